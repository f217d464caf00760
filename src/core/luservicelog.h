// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICELOG_H
#define LUSERVICELOG_H

#include <QLoggingCategory>

// "lx.service.mirova": database core, builder, menu processing.
Q_DECLARE_LOGGING_CATEGORY(LU_MIROVA)
// "lx.service.services": records, lookups, queries, groups.
Q_DECLARE_LOGGING_CATEGORY(LU_SERVICES)

// The application's default category, for the few messages that belong to no subsystem.
inline const QLoggingCategory &LU_DEFAULT()
{
    return *QLoggingCategory::defaultCategory();
}

#endif
