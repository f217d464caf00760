// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfiglog.h"

// Defines the logging category; by default its debug messages are off.
Q_LOGGING_CATEGORY(LU_CONFIG, "lx.config", QtInfoMsg)
