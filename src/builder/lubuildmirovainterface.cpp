// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirovainterface.h"

// Defines the interface's destructor out of line, and a default that lets builders skip reading
// ahead.
LuBuildMirovaInterface::~LuBuildMirovaInterface() = default;

void LuBuildMirovaInterface::prepareServices(const QStringList &, const QStringList &)
{
}
