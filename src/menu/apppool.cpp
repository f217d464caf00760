// SPDX-License-Identifier: LGPL-2.1-or-later
#include "apppool.h"

// Reserves room in both hashes up front, so that filling them rehashes less often.
AppPool::AppPool()
{
    byMenuId.reserve(997);
    byCategory.reserve(53);
}
