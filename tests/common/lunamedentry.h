// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUNAMEDENTRY_H
#define LUNAMEDENTRY_H

#include "lumirovaentry.h"
#include "lumirovafactory.h"

#include <QDataStream>

/*
 * The smallest entry kind and factory over the base classes, for tests and benchmarks of the
 * database core: an entry is a name (its storage id) and an int payload, stored under the
 * type EntryMimeType in a section of any id.
 */
class LuNamedEntry : public LuMirovaEntry
{
public:
    using Ptr = QExplicitlySharedDataPointer<LuNamedEntry>;
    LuNamedEntry(const QString &name, qint32 payload, const QString &path = QString());
    LuNamedEntry(QDataStream &s, int offset);
    qint32 payload() const;
};

class LuNamedFactory : public LuMirovaFactory
{
public:
    LuNamedFactory(LuMirovaFactoryId id, LuMirova *db);
    LuMirovaFactoryId sectionId() const override { return m_id; }
    LuMirovaEntry *createEntryFromFile(const QString &) override { return nullptr; }
    LuMirovaEntry *createEntry(int offset) const override;
    /** The entry named @p name, checked against the dictionary's candidate; or null. */
    LuNamedEntry::Ptr find(const QString &name) const;

private:
    LuMirovaFactoryId m_id;
};

#endif
