// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menuapplications.h"

#include "apppool.h"
#include "lubuildmirovainterface.h"
#include "luparallel.h"
#include "luservicefactory.h"
#include "luservicelog.h"
#include "menudirectories.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

MenuApplications::MenuApplications(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder, MenuDirectories &directories)
    : m_serviceFactory(serviceFactory)
    , m_builder(builder)
    , m_directories(directories)
{
    m_allocatedIds.reserve(797);
}

MenuApplications::~MenuApplications() = default;

void MenuApplications::openPool(MenuNode *node)
{
    if (m_currentPool)
        return;
    m_allPools.push_back(std::make_unique<AppPool>());
    m_currentPool = m_allPools.back().get();
    m_poolStack.prepend(m_currentPool);
    node->pool = m_currentPool;
}

void MenuApplications::enterPool(const MenuNode *node)
{
    m_currentPool = node->pool;
    if (m_currentPool && (m_poolStack.isEmpty() || m_poolStack.first() != m_currentPool))
        m_poolStack.prepend(m_currentPool);
}

void MenuApplications::leavePool(const MenuNode *node)
{
    m_currentPool = node->pool;
    if (!m_currentPool || m_poolStack.isEmpty() || m_poolStack.first() != m_currentPool)
        return;
    m_poolStack.removeFirst();
    m_currentPool = nullptr;
}

void MenuApplications::scanApplicationDir(const QString &dir)
{
    m_scannedApplicationDirs.insert(dir);
    m_directories.add(dir);
    scanApplications(dir, QString());
}

// The builder's record for a desktop file. A deleted one (Hidden, or its TryExec program
// missing) is how a user removes an application: it masks the less important copies met before.
LuService::Ptr MenuApplications::takeService(const QString &path, const QString &menuId)
{
    m_metMenuIds.insert(menuId);
    const LuMirovaEntry::Ptr entry = m_builder->createService(path);
    if (!entry)
        return {};
    LuService::Ptr service(static_cast<LuService *>(entry.data()));
    if (service->isDeleted()) {
        if (m_currentPool && m_currentPool->byMenuId.remove(menuId))
            m_serviceFactory->removeEntry(menuId);
        return {};
    }
    registerApplication(menuId, service);
    return service;
}

void MenuApplications::scanApplications(const QString &dir, const QString &prefix)
{
    FoundFiles found;
    listApplications(dir, prefix, found);
    takeServices(found);
}

void MenuApplications::takeServices(const FoundFiles &found)
{
    QStringList paths;
    QStringList menuIds;
    paths.reserve(found.size());
    menuIds.reserve(found.size());
    for (const auto &[path, menuId] : found) {
        paths.append(path);
        menuIds.append(menuId);
    }
    m_builder->prepareServices(paths, menuIds);
    for (const auto &[path, menuId] : found)
        takeService(path, menuId);
}

void MenuApplications::addApplicationsOutsideTheMenu(const QStringList &defaultDirs)
{
    const QSet<QString> decidedByTheMenu = m_metMenuIds;
    AppPool *const menuPool = m_currentPool;
    m_outsidePool = std::make_unique<AppPool>();
    m_currentPool = m_outsidePool.get();
    // Least important first, as <DefaultAppDirs/> orders them: a more important copy masks.
    for (auto it = defaultDirs.crbegin(); it != defaultDirs.crend(); ++it) {
        const QString dir = MenuDirectories::resolve(*it, QString(), false);
        if (dir.isEmpty() || m_scannedApplicationDirs.contains(dir))
            continue;
        m_scannedApplicationDirs.insert(dir);
        m_directories.add(dir); // an application installed there later is seen
        FoundFiles found;
        listApplications(dir, QString(), found);
        found.removeIf([&](const std::pair<QString, QString> &file) { return decidedByTheMenu.contains(file.second); });
        takeServices(found);
    }
    m_currentPool = menuPool;
}

void MenuApplications::listApplications(const QString &dir, const QString &prefix, FoundFiles &found)
{
    qCDebug(LU_MIROVA) << "Looking up applications under" << dir;
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir;
    const QByteArray encoded = QFile::encodeName(base);
    DIR *listing = opendir(encoded.constData());
    if (!listing)
        return;
    // The kinds come from the listing itself: a stat per entry cost most of the walk over a
    // large directory. Names are taken in order, so that the walk does not depend on how the
    // file system lists them.
    QList<std::pair<QString, bool>> entries; // name, whether it is a directory
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '.') // hidden, or the directory itself or its parent
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const bool desktopFile = name.endsWith(QLatin1String(".desktop"));
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN || (type == DT_LNK && desktopFile)) {
            // Unknown to this file system's listing, or a link: a linked desktop file counts,
            // a linked directory does not.
            const QByteArray path = encoded + '/' + entry->d_name;
            if (type == DT_UNKNOWN && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                type = DT_DIR;
            else if (stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                type = DT_REG;
        }
        if (type == DT_DIR)
            entries.append({name, true});
        else if (type == DT_REG && desktopFile)
            entries.append({name, false});
    }
    closedir(listing);
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, isDir] : std::as_const(entries)) {
        const QString path = base + QLatin1Char('/') + name;
        if (isDir)
            listApplications(path, prefix + name + QLatin1Char('-'), found);
        else
            found.append({path, prefix + name});
    }
}

void MenuApplications::registerApplication(const QString &menuId, const LuService::Ptr &service)
{
    service->setMenuId(menuId);
    m_currentPool->byMenuId.insert(menuId, service);
    m_serviceFactory->addEntry(service);
}

void MenuApplications::index(bool unallocatedOnly)
{
    for (const auto &pool : m_allPools) {
        if (unallocatedOnly)
            dropAllocated(*pool);
        fileByCategory(*pool);
    }
}

// Whether each application is allocated is asked on several threads: the records of a build
// keep their menu ids as bytes until asked.
void MenuApplications::dropAllocated(AppPool &pool) const
{
    const LuService::List members = pool.byMenuId.values();
    std::vector<char> allocated(size_t(members.size()), 0);
    LuParallel::run(members.size(), 256, [&](qsizetype i) {
        allocated[size_t(i)] = m_allocatedIds.contains(members.at(i)->menuId());
    });
    QSet<const LuService *> dropped;
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (allocated[size_t(i)])
            dropped.insert(members.at(i).data());
    }
    if (dropped.isEmpty())
        return;
    for (auto it = pool.byMenuId.begin(); it != pool.byMenuId.end();)
        it = dropped.contains(it->data()) ? pool.byMenuId.erase(it) : std::next(it);
}

// The pool is filed in pieces on several threads, each piece into categories of its own, and
// the pieces are joined in their order: every category then lists its applications in the
// order of one pass over the pool.
void MenuApplications::fileByCategory(AppPool &pool)
{
    const LuService::List members = pool.byMenuId.values();
    const qsizetype pieces = std::min<qsizetype>(members.size(), 64);
    std::vector<QHash<QString, LuService::List>> filed(static_cast<size_t>(pieces));
    LuParallel::run(pieces, 4, [&](qsizetype piece) {
        const qsizetype end = members.size() * (piece + 1) / pieces;
        for (qsizetype i = members.size() * piece / pieces; i < end; ++i) {
            const QStringList categories = members.at(i)->categories();
            for (const QString &category : categories)
                filed[size_t(piece)][category].append(members.at(i));
        }
    });
    pool.byCategory.clear();
    for (const QHash<QString, LuService::List> &piece : filed) {
        for (auto it = piece.cbegin(); it != piece.cend(); ++it)
            pool.byCategory[it.key()] += it.value();
    }
}

void MenuApplications::markAllocated(const MenuNode::ServiceSet &set)
{
    for (const LuService::Ptr &service : set)
        m_allocatedIds.insert(service->menuId());
}

MenuNode::ServiceSet MenuApplications::all() const
{
    MenuNode::ServiceSet all;
    for (const AppPool *pool : m_poolStack)
        MenuNode::unite(all, pool->byMenuId);
    return all;
}

LuService::Ptr MenuApplications::find(const QString &menuId) const
{
    for (const AppPool *pool : m_poolStack) {
        const auto it = pool->byMenuId.constFind(menuId);
        if (it != pool->byMenuId.constEnd())
            return *it;
    }
    return {};
}

MenuNode::ServiceSet MenuApplications::inCategory(const QString &category) const
{
    MenuNode::ServiceSet result;
    for (const AppPool *pool : m_poolStack) {
        for (const LuService::Ptr &service : pool->byCategory.value(category))
            result.insert(service->menuId(), service);
    }
    return result;
}
