// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicegroupfactory.h"
#include "lumirova_p.h"
#include "luservicegroup_p.h"

#include "lumirova.h"
#include "lumirovadict.h"
#include "lumirovareader.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QIODevice>

// Loads menu groups from the database, by menu path or by record offset. lookupGroup() turns a
// path into an offset and goes on through loadGroup(), while createEntry() starts from an offset;
// both end in newGroup(), which checks the record and gives null when it cannot be used. While the
// database is being built, or without a stream, the constructor leaves baseGroupIndex null.
LuServiceGroupFactory::LuServiceGroupFactory(LuMirova *database)
    : LuMirovaFactory(FactoryServiceGroup, database)
{
    QDataStream *s = stream();
    if (LuMirovaPrivate::get(database)->isBuilding() || !s)
        return;
    *s >> baseGroupIndexOffset;
    // The dictionary lies elsewhere in the same stream, at baseGroupIndexOffset, so the position
    // just after the section header is kept and restored once the dictionary is set up.
    const qint64 afterHeader = s->device()->pos();
    baseGroupIndex = std::make_unique<LuMirovaDict>(s, baseGroupIndexOffset);
    LuMirovaReader::seek(*s, afterHeader);
}

LuServiceGroupFactory::~LuServiceGroupFactory() = default;

LuMirovaFactoryId LuServiceGroupFactory::sectionId() const
{
    return FactoryServiceGroup;
}

LuMirovaEntry *LuServiceGroupFactory::createEntryFromFile(const QString &)
{
    return nullptr;
}

LuMirovaEntry *LuServiceGroupFactory::createEntry(int offset) const
{
    return newGroup(offset, true);
}

LuServiceGroup::Ptr LuServiceGroupFactory::lookupGroup(const QString &menuPath, bool deep)
{
    if (!mirovaDict())
        return {};
    const int offset = mirovaDict()->find_string(menuPath);
    if (offset == 0)
        return {};
    const LuServiceGroup::Ptr group = loadGroup(offset, deep);
    // The dictionary can yield another group's offset for a path it does not hold, so the path
    // stored in the record decides.
    return group && group->relPath() == menuPath ? group : LuServiceGroup::Ptr();
}

LuServiceGroup::Ptr LuServiceGroupFactory::loadGroup(int offset, bool deep) const
{
    return LuServiceGroup::Ptr(newGroup(offset, deep));
}

LuServiceGroup *LuServiceGroupFactory::newGroup(int offset, bool deep) const
{
    // Checked before findEntry(), so that an offset outside the menu records is not read as one.
    if (!LuMirovaPrivate::get(database())->layout.holdsRecord(FactoryServiceGroup, offset)) {
        qCWarning(LU_SERVICES) << "LuServiceGroupFactory: position" << offset << "is outside the menu records";
        LuMirovaPrivate::flagDamageOnce();
        return nullptr;
    }
    LuMirovaType type = EntryBase;
    QDataStream *s = LuMirovaPrivate::get(database())->findEntry(offset, type);
    if (type != EntryServiceGroup) {
        qCWarning(LU_SERVICES) << "LuServiceGroupFactory: unexpected object entry in LuMirova database (type = " << int(type) << ")";
        LuMirovaPrivate::flagDamageOnce();
        return nullptr;
    }
    auto *group = new LuServiceGroup(*s, offset, deep);
    LuServiceGroupPrivate::get(group)->databaseIdentity = LuMirovaPrivate::get(database())->identity; // see operator==()
    if (LuServiceGroupPrivate::get(group)->holdsImpossibleValues) {
        qCWarning(LU_SERVICES) << "LuServiceGroupFactory: the menu record at" << offset << "holds impossible values";
        LuMirovaPrivate::flagDamageOnce();
        // No shared pointer holds the group yet, so it must be deleted by hand before returning
        // null.
        delete group;
        return nullptr;
    }
    if (group->isValid())
        return group;
    qCWarning(LU_SERVICES) << "LuServiceGroupFactory: corrupt object in LuMirova database!";
    delete group;
    return nullptr;
}
