// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSETUPDOCTOR_H
#define LUSETUPDOCTOR_H

#include "luservice_export.h"

#include <QList>
#include <QString>

/**
 * Checks the setup the database is built from and says what is wrong and how to fix it: the
 * root menu used and why, desktop files the reader refuses or hides, ids in the MIME application
 * lists that name no installed application, defaults for types the MIME database does not know,
 * desktop files shadowed by a more important copy or hidden by the user's own, data directories
 * of Flatpak, Snap or Nix that exist but are not in XDG_DATA_DIRS, a database that is missing,
 * stale or cannot be written, and a lock left behind.
 *
 * It reads every desktop file and list of the data and configuration directories, as a build
 * does (about a second at 20,000 files), and changes nothing: it never builds the database, so
 * it also works where none can be built. Any thread may call it.
 */
class LUSERVICE_EXPORT LuSetupDoctor
{
public:
    /** How much a finding matters. */
    enum Severity {
        Info,    ///< How things are, nothing wrong.
        Warning, ///< Something that gives answers the user probably does not expect.
        Error,   ///< Something that keeps the database from working.
    };

    /** One finding. */
    struct Finding {
        Severity severity = Info; ///< How much it matters.
        QString check;     ///< Which check found it: "menu", "desktop-file", "mimeapps", ...
        QString what;      ///< What was found, naming the files.
        QString fix;       ///< How to fix it; empty for information.
    };

    /** Every finding, in the order of the checks above. */
    static QList<Finding> examine();
    /** Whether @p findings hold a warning or an error. */
    static bool anythingWrong(const QList<Finding> &findings);
};

#endif
