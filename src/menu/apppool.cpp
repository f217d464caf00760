#include "apppool.h"

AppPool::AppPool()
{
    byMenuId.reserve(997);
    byCategory.reserve(53);
}
