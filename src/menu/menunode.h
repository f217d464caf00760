#ifndef MENUNODE_H
#define MENUNODE_H

#include "luservice.h"

#include <QDomElement>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AppPool;

/* One menu of the tree that the menu processing builds from the merged definition. */
class MenuNode
{
public:
    using ServiceSet = QHash<QString, LuService::Ptr>; // menu id → service

    explicit MenuNode(const QString &name = QString());

    MenuNode *child(const QString &name) const;
    /** Takes the child @p node out of the list and hands it over. */
    std::unique_ptr<MenuNode> takeChild(const MenuNode *node);

    QString menuName;
    QString directoryFilePath;
    std::vector<std::unique_ptr<MenuNode>> childMenus;
    ServiceSet included;
    ServiceSet excluded;
    QDomElement defaultLayoutElement;
    QDomElement layoutElement;
    bool markedDeleted = false;
    QStringList layoutCodes;
    AppPool *pool = nullptr;
};

#endif
