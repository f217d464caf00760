// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENULEGACYDIRS_H
#define MENULEGACYDIRS_H

#include "menunode.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>

class MenuApplications;
class MenuDirectories;

/*
 * The <LegacyDir> trees: each directory of desktop files becomes a menu of its own, its
 * sub-directories sub-menus; an application without categories is placed where it lies. The
 * menu built for a directory waits until the walk absorbs it into the menu that names it.
 *
 * A directory reached again through a symbolic link while it is being scanned is reported once
 * and not entered again; the kernel's trees are never entered, and the scan stays within
 * bounds of depth and count.
 */
class MenuLegacyDirs
{
public:
    MenuLegacyDirs(MenuApplications &applications, MenuDirectories &directories);
    Q_DISABLE_COPY_MOVE(MenuLegacyDirs)

    /** Builds the menu of the legacy directory @p dir, whose menu ids take @p prefix. */
    void scan(const QString &dir, const QString &prefix);
    /** Absorbs the menu built for @p dir into @p node, the legacy menu winning; once. */
    void absorbInto(MenuNode *node, const QString &dir);

private:
    /**
     * Whether the scan goes into @p dir, @p depth levels below its LegacyDir: once per
     * directory however many links lead there.
     */
    bool enters(const QString &dir, int depth);
    void scanDir(const QString &dir, const QString &prefix, int depth, MenuNode *node);

    MenuApplications &m_applications;
    MenuDirectories &m_directories;
    std::map<QString, std::unique_ptr<MenuNode>> m_menus; // by directory, until absorbed
    QStringList m_scanChain;                         // canonical directories being scanned
    QSet<std::pair<quint64, quint64>> m_visited;      // device and inode, for one LegacyDir
};

#endif
