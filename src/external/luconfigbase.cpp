// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfigbase.h"

#include "luconfiggroup.h"

// Makes group handles that hold a plain pointer to this configuration, which therefore must
// outlive them.
LuConfigBase::~LuConfigBase() = default;

LuConfigGroup LuConfigBase::group(const QString &name)
{
    return LuConfigGroup(this, name);
}

const LuConfigGroup LuConfigBase::group(const QString &name) const
{
    return LuConfigGroup(this, name);
}
