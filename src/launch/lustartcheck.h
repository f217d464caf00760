// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSTARTCHECK_H
#define LUSTARTCHECK_H

#include "luservice.h"

#include <QString>

class LuServiceCommand;
class LuTerminalFinder;

/*
 * What keeps an entry from starting, found before anything runs: a malformed Exec value, a
 * program that is not installed, a working directory (Path) that does not exist, Terminal=true
 * with no terminal. The launcher refuses by it, for a dry run as for a real one, and the doctor
 * reports by it, so that the two never disagree. A check costs a PATH lookup and a stat; the
 * terminal is looked for only for a Terminal=true entry, once per finder.
 *
 * The doctor is part of the main library and the launcher of the Launch component, which the
 * main library must not link (it would load QtDBus): both libraries build this class in.
 */
class LuStartCheck
{
public:
    // Why an entry cannot start, and how to fix it; the launcher hands it on as its Problem.
    struct Problem {
        QString reason; // what is wrong, one line; empty when nothing is
        QString fix;    // how to fix it, one line
        bool isNull() const { return reason.isEmpty(); }
    };

    // The problem of @p command, built for @p service; a null problem when it can start.
    static Problem problemOf(const LuService::Ptr &service, const LuServiceCommand &command,
                             LuTerminalFinder &terminals);
    // Whether @p program runs: a name found on PATH, or a path to an executable file.
    static bool isInstalled(const QString &program);
};

#endif
