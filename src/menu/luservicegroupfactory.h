// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEGROUPFACTORY_H
#define LUSERVICEGROUPFACTORY_H

#include "lumirovafactory.h"
#include "luservicegroup.h"

#include <memory>

/**
 * The menu group section: menu path → group. The section header adds int32
 * baseGroupIndexOffset, the position of a dictionary from each group's base group name to the
 * group, written after the main dictionary.
 */
class LuServiceGroupFactory : public LuMirovaFactory
{
public:
    explicit LuServiceGroupFactory(LuMirova *db);
    ~LuServiceGroupFactory() override;

    LuMirovaFactoryId sectionId() const override;
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    /** The group at @p offset, loaded deep. */
    LuMirovaEntry *createEntry(int offset) const override;

    /** The group with that menu path, checked against the dictionary's candidate; or null. */
    virtual LuServiceGroup::Ptr lookupGroup(const QString &menuPath, bool deep);
    LuServiceGroup::Ptr loadGroup(int offset, bool deep) const;

protected:
    /** The group at @p offset with no reference taken yet, or null. */
    LuServiceGroup *newGroup(int offset, bool deep) const;

    std::unique_ptr<LuMirovaDict> baseGroupIndex;
    qint32 baseGroupIndexOffset = 0;
};

#endif
