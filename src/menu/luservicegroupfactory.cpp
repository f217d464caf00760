#include "luservicegroupfactory.h"

#include "lumirova.h"
#include "lumirovadict.h"
#include "lumirovareader.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QIODevice>

LuServiceGroupFactory::LuServiceGroupFactory(LuMirova *database)
    : LuMirovaFactory(FactoryServiceGroup, database)
{
    QDataStream *s = stream();
    if (db->isBuilding() || !s)
        return;
    *s >> baseGroupIndexOffset;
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
    return group && group->relPath() == menuPath ? group : LuServiceGroup::Ptr();
}

LuServiceGroup::Ptr LuServiceGroupFactory::loadGroup(int offset, bool deep) const
{
    return LuServiceGroup::Ptr(newGroup(offset, deep));
}

LuServiceGroup *LuServiceGroupFactory::newGroup(int offset, bool deep) const
{
    LuMirovaType type = EntryBase;
    QDataStream *s = db->findEntry(offset, type);
    if (type != EntryServiceGroup) {
        qCWarning(LU_SERVICES) << "LuServiceGroupFactory: unexpected object entry in LuMirova database (type = " << int(type) << ")";
        return nullptr;
    }
    auto *group = new LuServiceGroup(*s, offset, deep);
    if (group->isValid())
        return group;
    qCWarning(LU_SERVICES) << "LuServiceGroupFactory: corrupt object in LuMirova database!";
    delete group;
    return nullptr;
}
