// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGLOG_H
#define LUCONFIGLOG_H

#include <QLoggingCategory>

// The configuration component's own category: it is a sibling of the library, not part of it.
Q_DECLARE_LOGGING_CATEGORY(LU_CONFIG)

#endif
