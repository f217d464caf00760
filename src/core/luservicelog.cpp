// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicelog.h"

// Info and above are on; debug messages need a logging rule.
Q_LOGGING_CATEGORY(LU_MIROVA, "lx.service.mirova", QtInfoMsg)
Q_LOGGING_CATEGORY(LU_SERVICES, "lx.service.services", QtInfoMsg)
