#ifndef LUSANDBOX_H
#define LUSANDBOX_H

#include "luservice_export.h"

/** Facts about the sandbox the process runs in. */
namespace LuSandbox
{
/** True inside a Flatpak sandbox, which always has "/.flatpak-info". */
LUSERVICE_EXPORT bool isFlatpak();
}

#endif
