// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUNODE_H
#define MENUNODE_H

#include "luservice.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AppPool;
class MenuElement;

/* One menu of the tree that the menu processing builds from the merged definition. */
class MenuNode
{
public:
    using ServiceSet = QHash<QString, LuService::Ptr>; // menu id → service

    /** Which of two menus that become one keeps its own: who wins where both have something. */
    enum class Priority {
        Source, // the menu taken in: a legacy directory's menus over the definition's
        Target, // the menu that takes it in: a moved menu does not override where it lands
    };

    explicit MenuNode(const QString &name = QString());

    MenuNode *child(const QString &name) const;
    /** Takes the child @p node out of the list and hands it over. */
    std::unique_ptr<MenuNode> takeChild(const MenuNode *node);
    /** Makes @p source, its applications and sub-menus part of this menu. */
    void absorb(std::unique_ptr<MenuNode> source, Priority priority);
    /** Puts @p menu at @p path below this menu, creating the menus on the way, merging into one there. */
    void place(const QString &path, std::unique_ptr<MenuNode> menu, Priority priority);
    /** Takes the menu at @p path below this one out of the tree; null when there is none. */
    std::unique_ptr<MenuNode> detach(const QString &path);

    QString menuName;
    QString directoryFilePath;
    std::vector<std::unique_ptr<MenuNode>> childMenus;
    ServiceSet included;
    ServiceSet excluded;
    const MenuElement *defaultLayoutElement = nullptr; // in the merged definition
    const MenuElement *layoutElement = nullptr;
    bool markedDeleted = false;
    QStringList layoutCodes;
    AppPool *pool = nullptr;

    /** Adds the services of @p b to @p a, replacing those of equal menu ids. */
    static void unite(ServiceSet &a, const ServiceSet &b);
    /** Removes the menu ids of @p b from @p a. */
    static void subtract(ServiceSet &a, const ServiceSet &b);

private:
    void absorbApplications(MenuNode &source, Priority priority);
    void absorbDescription(const MenuNode &source, Priority priority);
};

#endif
