// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusharedconfig.h"

// Hands its arguments on to LuConfig unchanged; the constructor is private, so openConfig() is the
// way to make one.
LuSharedConfig::LuSharedConfig(const QString &fileName, OpenFlags flags, QStandardPaths::StandardLocation type)
    : LuConfig(fileName, flags, type)
{
}

LuSharedConfig::~LuSharedConfig() = default;

LuSharedConfig::Ptr LuSharedConfig::openConfig(const QString &fileName, OpenFlags flags,
                                               QStandardPaths::StandardLocation type)
{
    // The Ptr takes the first reference; the last one to go deletes the configuration.
    return Ptr(new LuSharedConfig(fileName, flags, type));
}
