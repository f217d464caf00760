// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSHELL_H
#define LUSHELL_H


#include <QString>

/** Shell-like treatment of paths. */
namespace LuShell
{
/**
 * Replaces a leading "~" (alone or before "/") with the home directory ($HOME) and a leading
 * "~user" with that user's home directory. An unknown user, and any other text, is returned
 * unchanged.
 */
QString tildeExpand(const QString &path);
}

#endif
