// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIMEAPPSWRITER_H
#define LUMIMEAPPSWRITER_H

#include <QString>

/*
 * The user's associations, edited in the user's "mimeapps.list" as GIO edits them. Every edit
 * is decided from the file as it is under its lock and made by the configuration component's
 * lossless writer: comments, unknown groups and the lines of other types stay byte for byte.
 * A type stands for each key of the file that the reading of the lists files under it (its
 * aliases too); a type given here is a canonical name, or a URL scheme's. Each returns true
 * when the file says what was asked, written or already so; false, with a warning, when it
 * could not be written.
 */
class LuMimeAppsWriter
{
public:
    /** What removeAssociation() records besides taking the application out. */
    enum Removal {
        TakeOut,   // out of the type's added associations and defaults, nothing more
        KeepAway,  // and into its removed associations, against what else offers it
    };

    /** The file written: "mimeapps.list" in the user's writable configuration directory. */
    static QString userList();
    /**
     * Whether removeAssociation() takes out what @p group of the list @p file (a canonical
     * path, as lists are read) offers: the user's list's defaults and added associations.
     */
    static bool removalTakesOut(const QString &file, const QString &group);
    // Each edit below is false, with the reason in error (may be null), when the list cannot be written.
    /** @p id at the end of the type's added associations unless there already; out of its removed ones. */
    static bool addAssociation(const QString &type, const QString &id, QString *error);
    /** @p id first in the type's added associations; out of its removed ones. */
    static bool setLastUsed(const QString &type, const QString &id, QString *error);
    /** @p id out of the type's added associations and defaults, and with KeepAway first in its removed ones. */
    static bool removeAssociation(const QString &type, const QString &id, Removal removal, QString *error);
    /** Every key of the type out of the defaults, added and removed associations. */
    static bool resetAssociations(const QString &type, QString *error);
};

#endif
