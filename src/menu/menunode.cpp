// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menunode.h"

#include <utility>

// Merges, moves and looks up menus in a tree where each node owns its children. Merging is
// mutually recursive: absorb() hands every sub-menu of the source to place(), which either appends
// it or absorbs it into the child of the same name. The priority is passed down unchanged, so one
// choice of winner holds for the whole subtree.
MenuNode::MenuNode(const QString &name)
    : menuName(name)
{
    included.reserve(43);
}

MenuNode *MenuNode::child(const QString &name) const
{
    for (const auto &node : childMenus) {
        if (node->menuName == name)
            return node.get();
    }
    return nullptr;
}

// Matches by address, not by name. The pointer is moved out before the erase, which would
// otherwise destroy the node; the remaining siblings keep their order.
std::unique_ptr<MenuNode> MenuNode::takeChild(const MenuNode *node)
{
    for (auto it = childMenus.begin(); it != childMenus.end(); ++it) {
        if (it->get() == node) {
            std::unique_ptr<MenuNode> taken = std::move(*it);
            childMenus.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void MenuNode::absorb(std::unique_ptr<MenuNode> source, Priority priority)
{
    absorbApplications(*source, priority);
    while (!source->childMenus.empty()) {
        std::unique_ptr<MenuNode> child = std::move(source->childMenus.front());
        source->childMenus.erase(source->childMenus.begin());
        // A copy, because place() takes the path by reference while the node that holds the name
        // is moved away and may be destroyed in the merge.
        const QString childName = child->menuName;
        place(childName, std::move(child), priority);
    }
    absorbDescription(*source, priority);
}

void MenuNode::absorbApplications(MenuNode &source, Priority priority)
{
    // What this menu has already decided stands: if it excludes a and the source includes a and b,
    // only b comes in. Source exclusions of applications included here are dropped in the same
    // way.
    if (priority == Priority::Target) {
        subtract(source.included, excluded);
        unite(included, source.included);
        subtract(source.excluded, included);
        unite(excluded, source.excluded);
    } else {
        // Here the source decides, so its exclusions first remove what this menu had included.
        subtract(included, source.excluded);
        unite(included, source.included);
        unite(excluded, source.excluded);
        markedDeleted = source.markedDeleted;
    }
}

void MenuNode::absorbDescription(const MenuNode &source, Priority priority)
{
    // With Target a value is taken only to fill a gap; with Source it replaces ours unless the
    // source has none.
    const auto take = [&](auto &mine, const auto &theirs, bool mineEmpty, bool theirsEmpty) {
        if (priority == Priority::Target ? mineEmpty : !theirsEmpty)
            mine = theirs;
    };
    take(directoryFilePath, source.directoryFilePath, directoryFilePath.isEmpty(), source.directoryFilePath.isEmpty());
    take(defaultLayoutElement, source.defaultLayoutElement, !defaultLayoutElement, !source.defaultLayoutElement);
    take(layoutElement, source.layoutElement, !layoutElement, !source.layoutElement);
}

// Handles one path component per call. For "Games/Old", first is "Games" and rest is "Old"; a
// missing "Games" is created, and the menu is then placed in it under the name "Old".
void MenuNode::place(const QString &path, std::unique_ptr<MenuNode> menu, Priority priority)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString first = slash < 0 ? path : path.left(slash);
    const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
    if (MenuNode *existing = child(first)) {
        if (rest.isEmpty())
            existing->absorb(std::move(menu), priority);
        else
            existing->place(rest, std::move(menu), priority);
        return;
    }
    if (rest.isEmpty()) {
        menu->menuName = path;
        childMenus.push_back(std::move(menu));
        return;
    }
    childMenus.push_back(std::make_unique<MenuNode>(first));
    childMenus.back()->place(rest, std::move(menu), priority);
}

// Menus along the path stay in the tree, even when the one taken was their last child.
std::unique_ptr<MenuNode> MenuNode::detach(const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString first = slash <= 0 ? path : path.left(slash);
    MenuNode *node = child(first);
    if (!node)
        return nullptr;
    if (slash <= 0)
        return takeChild(node);
    return node->detach(path.mid(slash + 1));
}

// The key is the service's own menu id, not the key it had in b.
void MenuNode::unite(ServiceSet &a, const ServiceSet &b)
{
    for (const LuService::Ptr &service : b)
        a.insert(service->menuId(), service);
}

void MenuNode::subtract(ServiceSet &a, const ServiceSet &b)
{
    for (const LuService::Ptr &service : b)
        a.remove(service->menuId());
}
