// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSUBDIRECTORIES_H
#define LUSUBDIRECTORIES_H

#include <QStringList>

#include <sys/stat.h>

/*
 * The subdirectories that freshness stamps cover: visible ones, symbolic links left out. Read
 * with readdir, since listing through QDir builds a file information object for every entry
 * and the MIME database's directories hold hundreds of files each; a directory whose link
 * count shows it has no subdirectories is not listed at all.
 */
class LuSubdirectories
{
public:
    /** The subdirectories of @p dir, whose own status is @p st. */
    static QStringList of(const QString &dir, const struct stat &st);
    /** The same, with the status read here; none for a directory that cannot be read. */
    static QStringList of(const QString &dir);
};

#endif
