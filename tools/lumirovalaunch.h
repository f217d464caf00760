// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVALAUNCH_H
#define LUMIROVALAUNCH_H

#include <QString>
#include <QStringList>

/*
 * The call from lumirova into its launch module. Starting programs needs the Launch library,
 * which loads QtDBus, libdbus and the service manager's library: a process that only answers
 * a query would pay for mapping and binding them all, more than the query itself costs. So the
 * tool does not link it; "open" and "launch" load the module, which does, from the library
 * directory beside the tool's own directory, and call lumirovaLaunch().
 *
 * Tool and module come from one build and one package: the request is a plain C++ struct.
 */
struct LumirovaLaunchRequest {
    enum Verb { Open, Launch };
    Verb verb = Open;
    QStringList arguments; // open: the files and URLs; launch: APP, then the files and URLs
    QString action;        // launch --action
    QString activationToken;
    bool dryRun = false;
    bool json = false;
};

/** The name of the module's entry point, which has the type of lumirovaLaunch(). */
#define LUMIROVA_LAUNCH_ENTRY "lumirovaLaunch"

/** Runs @p request and returns the tool's exit status; the caller has made the application object. */
extern "C" Q_DECL_EXPORT int lumirovaLaunch(const LumirovaLaunchRequest &request);

#endif
