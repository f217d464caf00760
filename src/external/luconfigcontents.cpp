// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfigcontents.h"

// Keeps groups in a hash for lookup and their names in a list for order; group() adds a missing
// group to both, while findGroup() returns null and changes nothing.
LuConfigContents::EntryMap &LuConfigContents::group(const QString &name)
{
    auto it = m_groups.find(name);
    if (it == m_groups.end()) {
        it = m_groups.insert(name, EntryMap());
        m_order.append(name);
    }
    return it.value();
}

const LuConfigContents::EntryMap *LuConfigContents::findGroup(const QString &name) const
{
    const auto it = m_groups.constFind(name);
    return it == m_groups.constEnd() ? nullptr : &it.value();
}

void LuConfigContents::clear()
{
    m_groups.clear();
    m_order.clear();
}
