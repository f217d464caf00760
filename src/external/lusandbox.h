// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSANDBOX_H
#define LUSANDBOX_H


/** Facts about the sandbox the process runs in. */
namespace LuSandbox
{
/** True inside a Flatpak sandbox, which always has "/.flatpak-info". */
bool isFlatpak();
}

#endif
