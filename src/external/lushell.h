#ifndef LUSHELL_H
#define LUSHELL_H

#include "luservice_export.h"

#include <QString>

/** Shell-like treatment of paths. */
namespace LuShell
{
/**
 * Replaces a leading "~" (alone or before "/") with the home directory ($HOME) and a leading
 * "~user" with that user's home directory. An unknown user, and any other text, is returned
 * unchanged.
 */
LUSERVICE_EXPORT QString tildeExpand(const QString &path);
}

#endif
