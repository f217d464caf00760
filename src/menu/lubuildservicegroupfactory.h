// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUILDSERVICEGROUPFACTORY_H
#define LUBUILDSERVICEGROUPFACTORY_H

#include "luservice.h"
#include "luservicegroupfactory.h"

/**
 * Fills the menu group section of a new database: registers each menu, links it into its
 * parent, files applications into menus, and writes the section with its base-group dictionary.
 */
class LuBuildServiceGroupFactory : public LuServiceGroupFactory
{
public:
    explicit LuBuildServiceGroupFactory(LuMirova *db);
    ~LuBuildServiceGroupFactory() override;

    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    /** Registers a group under its menu path, with its children cleared. */
    void addEntry(const LuMirovaEntry::Ptr &entry) override;
    LuMirovaEntry *createEntry(int offset) const override;
    void save(QDataStream &stream) override;
    void saveHeader(QDataStream &stream) override;
    /** The group registered under @p menuPath, or null. */
    LuServiceGroup::Ptr lookupGroup(const QString &menuPath, bool deep) override;

    /**
     * Registers the group for @p menuPath (@p entry, or one read from @p directoryPath) and
     * makes it a child of its parent menu unless it is deleted.
     */
    LuServiceGroup::Ptr addMenu(const QString &menuPath, const QString &directoryPath, LuServiceGroup::Ptr entry,
                                bool isDeleted);
    void addServiceToMenu(const QString &menuPath, const LuService::Ptr &service);
    /**
     * Registers @p group, read from the database being replaced, as it is there: its children
     * and their count are written back as they were read. For a build whose menu did not change.
     */
    void takeOverGroup(const LuServiceGroup::Ptr &group);

private:
    LuServiceGroup::Ptr registeredGroup(const QString &menuPath) const;
    void countShownApplications();
};

#endif
