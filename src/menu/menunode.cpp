#include "menunode.h"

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
