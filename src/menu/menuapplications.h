// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUAPPLICATIONS_H
#define MENUAPPLICATIONS_H

#include "menunode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class AppPool;
class LuBuildMirovaInterface;
class LuServiceFactory;
class MenuDirectories;

/*
 * The applications of the menu step: the desktop files below the <AppDir> directories, read
 * into records through the builder and kept in pools, one per menu that scans; the menus being
 * walked see the pools of their own and of the menus around them. The pools are indexed by
 * category for the rules, and remember which applications a rule has allocated to a menu.
 */
class MenuApplications
{
public:
    MenuApplications(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder, MenuDirectories &directories);
    ~MenuApplications();
    Q_DISABLE_COPY_MOVE(MenuApplications)

    /** No pool is current: the next scanning menu opens one. */
    void clearCurrentPool() { m_currentPool = nullptr; }
    /** Gives @p node a pool of its own unless a pool is current already. */
    void openPool(MenuNode *node);
    /** Makes the pool of @p node, if any, visible while the menu is walked. */
    void enterPool(const MenuNode *node);
    /** Leaves the pool of @p node, entered by enterPool(). */
    void leavePool(const MenuNode *node);

    /** Pools the desktop files below @p dir, an application directory. */
    void scanApplicationDir(const QString &dir);
    /** Pools the record of @p path under @p menuId; null when it is invalid or deleted. */
    LuService::Ptr takeService(const QString &path, const QString &menuId);
    /**
     * Adds the desktop files of @p defaultDirs (most important first) that no scan met to a
     * pool that no menu rule sees: every application is a service, whatever the menu shows.
     */
    void addApplicationsOutsideTheMenu(const QStringList &defaultDirs);
    /** Indexes the pools by category, with @p unallocatedOnly leaving out allocated applications. */
    void index(bool unallocatedOnly);
    void markAllocated(const MenuNode::ServiceSet &set);

    /** Every application of the visible pools. */
    MenuNode::ServiceSet all() const;
    /** The application of @p menuId in the visible pools, or null. */
    LuService::Ptr find(const QString &menuId) const;
    /** The applications of @p category in the visible pools. */
    MenuNode::ServiceSet inCategory(const QString &category) const;

private:
    using FoundFiles = QList<std::pair<QString, QString>>; // path and menu id, in walking order

    void scanApplications(const QString &dir, const QString &prefix);
    /** The records of @p found, read ahead on several threads, then pooled. */
    void takeServices(const FoundFiles &found);
    /** The desktop files below @p dir with their menu ids, appended to @p found in walking order. */
    void listApplications(const QString &dir, const QString &prefix, FoundFiles &found);
    void registerApplication(const QString &menuId, const LuService::Ptr &service);
    /** Takes the applications a rule has allocated out of @p pool. */
    void dropAllocated(AppPool &pool) const;
    /** Indexes @p pool by category, on several threads. */
    static void fileByCategory(AppPool &pool);

    LuServiceFactory *m_serviceFactory;
    LuBuildMirovaInterface *m_builder;
    MenuDirectories &m_directories;
    QSet<QString> m_scannedApplicationDirs; // canonical, with a trailing "/"
    QSet<QString> m_metMenuIds;             // of every desktop file the scans met
    std::unique_ptr<AppPool> m_outsidePool; // applications no menu rule sees
    AppPool *m_currentPool = nullptr;
    QList<AppPool *> m_poolStack; // innermost first
    std::vector<std::unique_ptr<AppPool>> m_allPools;
    QSet<QString> m_allocatedIds;
};

#endif
