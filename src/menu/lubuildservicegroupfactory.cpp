// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildservicegroupfactory.h"

#include "lumirovadict.h"
#include "luparallel.h"
#include "luservicegroup_p.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>

#include <vector>

// Collects the menu groups of a database being built and writes them out with an index by base
// group name. Menus come in through addMenu(), parents before children, and addServiceToMenu()
// then fills them; takeOverGroup() registers a group whose stored children are to be kept. Groups
// are held in the builder entries under their menu path, and the path is also how a parent is
// found. save() comes last, as it first counts the applications each group shows and then writes
// the groups, the index and the header.
LuBuildServiceGroupFactory::LuBuildServiceGroupFactory(LuMirova *database)
    : LuServiceGroupFactory(database)
{
    baseGroupIndex = std::make_unique<LuMirovaDict>();
}

LuBuildServiceGroupFactory::~LuBuildServiceGroupFactory() = default;

LuMirovaEntry *LuBuildServiceGroupFactory::createEntryFromFile(const QString &)
{
    qCWarning(LU_MIROVA) << "called!";
    return nullptr;
}

void LuBuildServiceGroupFactory::addEntry(const LuMirovaEntry::Ptr &entry)
{
    LuMirovaFactory::addEntry(entry);
    auto *group = static_cast<LuServiceGroup *>(entry.data());
    // A group reused from the older database starts empty, and its entries are those the build
    // gives it, never the older database's.
    LuServiceGroupPrivate::get(group)->children.clear();
    LuServiceGroupPrivate::get(group)->deep = true;
    // A group without a base name stays out of the index; it can still be found by its menu path.
    if (!group->baseGroupName().isEmpty())
        baseGroupIndex->add(group->baseGroupName(), entry);
}

LuMirovaEntry *LuBuildServiceGroupFactory::createEntry(int) const
{
    return nullptr;
}

LuServiceGroup::Ptr LuBuildServiceGroupFactory::registeredGroup(const QString &menuPath) const
{
    // Yields null for an unknown path as well as for an entry of another type, so callers can test
    // the result before using it.
    const LuMirovaEntry::Ptr entry = builderEntries()->value(menuPath);
    if (!entry || !entry->isType(EntryServiceGroup))
        return {};
    return LuServiceGroup::Ptr(static_cast<LuServiceGroup *>(entry.data()));
}

LuServiceGroup::Ptr LuBuildServiceGroupFactory::lookupGroup(const QString &menuPath, bool)
{
    const LuMirovaEntry::Ptr entry = builderEntries()->value(menuPath);
    return LuServiceGroup::Ptr(static_cast<LuServiceGroup *>(entry.data()));
}

LuServiceGroup::Ptr LuBuildServiceGroupFactory::addMenu(const QString &menuPath, const QString &directoryPath,
                                                        LuServiceGroup::Ptr entry, bool isDeleted)
{
    // The first registration of a path wins: a second one gets the existing group back, and the
    // group passed in is dropped.
    if (const LuMirovaEntry::Ptr existing = builderEntries()->value(menuPath)) {
        qCWarning(LU_MIROVA).nospace() << "( " << menuPath << ", " << directoryPath << " ): menu already exists!";
        return LuServiceGroup::Ptr(static_cast<LuServiceGroup *>(existing.data()));
    }
    if (!entry)
        entry = LuServiceGroup::Ptr(new LuServiceGroup(directoryPath, menuPath));
    // Resets the cached count to -1, since a group passed in may carry one that belongs to its
    // earlier children.
    LuServiceGroupPrivate::get(entry)->childCountCache = -1;
    addEntry(entry);
    if (menuPath == QLatin1String("/"))
        return entry;
    // Menu paths end in a slash, which is cut off before the last remaining one is looked for.
    // "/Games/Arcade/" gives the parent "/Games/", and "/Games/" gives "/", as its only other
    // slash is at position 0.
    const QString withoutSlash = menuPath.left(menuPath.size() - 1);
    const qsizetype slash = withoutSlash.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slash < 1 ? QStringLiteral("/") : withoutSlash.left(slash + 1);
    if (const LuServiceGroup::Ptr parent = registeredGroup(parentPath)) {
        // A deleted menu stays registered under its path but is not listed in its parent.
        if (!isDeleted && !entry->isDeleted())
            parent->addEntry(entry);
    } else {
        qCWarning(LU_MIROVA).nospace() << "( " << menuPath << ", " << directoryPath << " ): parent menu does not exist!";
    }
    return entry;
}

void LuBuildServiceGroupFactory::addServiceToMenu(const QString &menuPath, const LuService::Ptr &service)
{
    if (const LuServiceGroup::Ptr group = registeredGroup(menuPath))
        group->addEntry(service);
    else
        qCWarning(LU_MIROVA).nospace() << "( " << menuPath << ", " << service->name() << " ): menu does not exists!";
}

void LuBuildServiceGroupFactory::takeOverGroup(const LuServiceGroup::Ptr &group)
{
    LuServiceGroupPrivate::get(group)->keepsStoredChildren = true;
    // Calls the base class directly, because addEntry() of this class would clear the children
    // that are to be kept.
    LuMirovaFactory::addEntry(group);
    if (!group->baseGroupName().isEmpty())
        baseGroupIndex->add(group->baseGroupName(), group);
}

void LuBuildServiceGroupFactory::save(QDataStream &stream)
{
    // Has to run before the base class saves the groups, as the counts are part of what they
    // write.
    countShownApplications();
    LuMirovaFactory::save(stream);
    baseGroupIndexOffset = qint32(stream.device()->pos());
    baseGroupIndex->save(stream);
    // The index offset is known only after the groups are written, so the header is written after
    // that. The end position is remembered and restored, so that whatever is saved next follows
    // the index.
    const qint64 end = stream.device()->pos();
    saveHeader(stream);
    stream.device()->seek(end);
}

// A group saves the count of the applications it shows, which asks each record whether it
// shows: asked on several threads first, as saving goes on one.
void LuBuildServiceGroupFactory::countShownApplications()
{
    const LuMirovaEntry::List groups = builderEntries()->values();
    // Keyed by address, so a service listed in several menus is asked only once.
    QHash<const LuService *, bool> shown;
    for (const LuMirovaEntry::Ptr &group : groups) {
        for (const LuMirovaEntry::Ptr &child : std::as_const(LuServiceGroupPrivate::get(static_cast<LuServiceGroup *>(group.data()))->children)) {
            if (child->isType(EntryService))
                shown.insert(static_cast<const LuService *>(child.data()), false);
        }
    }
    const QList<const LuService *> services = shown.keys();
    // One char per service rather than vector<bool>, whose packed bits would make threads writing
    // neighbouring elements race. Each thread writes only the elements of its own indexes, so no
    // lock is needed.
    std::vector<char> shows(size_t(services.size()), 0);
    LuParallel::run(services.size(), 256, [&](qsizetype i) { shows[size_t(i)] = !services.at(i)->noDisplay(); });
    // The answers go back into the hash on this thread, after the parallel part; the threads never
    // touch the hash itself.
    for (qsizetype i = 0; i < services.size(); ++i)
        shown[services.at(i)] = shows[size_t(i)] != 0;
    for (const LuMirovaEntry::Ptr &group : groups) {
        LuServiceGroupPrivate::get(static_cast<LuServiceGroup *>(group.data()))->countChildren([&](const LuService &service) {
            return shown.value(&service);
        });
    }
}

void LuBuildServiceGroupFactory::saveHeader(QDataStream &stream)
{
    // The offset follows the fields of the base header, and a reader has to take them in the same
    // order.
    LuMirovaFactory::saveHeader(stream);
    stream << baseGroupIndexOffset;
}
