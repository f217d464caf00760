// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef APPPOOL_H
#define APPPOOL_H

#include "luservice.h"

#include <QHash>
#include <QString>

/* The applications found by the scans of one or more menus, by menu id and by category. */
class AppPool
{
public:
    AppPool();

    QHash<QString, LuService::Ptr> byMenuId;
    QHash<QString, LuService::List> byCategory;
};

#endif
