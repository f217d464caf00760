// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUENVIRONMENT_H
#define MENUENVIRONMENT_H

#include <QByteArray>
#include <QString>

/*
 * What the menu groups and search texts of a database were made under besides their source
 * files, kept in a file of its own beside the database (the database path + ".menu"), so that
 * the format stays as it is: the session's desktops, the menu prefix, the configuration
 * directories, the platform. A later build may take the groups or texts over only when all of
 * them are the same, since each decides which menu file is read or which applications count
 * as shown.
 *
 *     stamp 1767000000000
 *     desktops LUMO:GNOME
 *     ...
 *
 * The first line is the build stamp of the database it goes with, so that a file left by
 * another build never vouches for this one. Written with a QSaveFile under the build's lock.
 * Stateless and thread-safe.
 */
class MenuEnvironment
{
public:
    /** The environment of the calling process, as the file holds it (without the stamp line). */
    static QByteArray current();
    /** Where the file of the database at @p databasePath is. */
    static QString filePath(const QString &databasePath);
    /** Writes the file for the database at @p databasePath, built at @p buildStamp; false on failure. */
    static bool write(const QString &databasePath, qint64 buildStamp);
    /**
     * Whether the file beside @p databasePath was written for its build of @p buildStamp under
     * the environment this process has now. False when it is missing or unreadable.
     */
    static bool holds(const QString &databasePath, qint64 buildStamp);
    /** What write() writes. */
    static QByteArray contents(qint64 buildStamp);
};

#endif
