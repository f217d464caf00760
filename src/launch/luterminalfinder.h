// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUTERMINALFINDER_H
#define LUTERMINALFINDER_H

#include <QString>
#include <QStringList>

/*
 * The terminal that runs a Terminal=true entry, looked for once per finder, in this order:
 * xdg-terminal-exec (it takes the command right after it); the default application for
 * "x-scheme-handler/terminal", with the option its X-TerminalArgExec or X-ExecArg key names;
 * TERMINAL, split by the quoting rules of the Exec value so that it may carry arguments; then
 * the first installed of a list of known terminals, each with the option it takes a command
 * after. What was looked at is kept for the message when none is found.
 *
 * A search costs a PATH lookup per candidate and, for the default, a query of the database;
 * OnlyAFreshDatabase asks the database only when it is fresh, so that the doctor never builds
 * it. One thread uses one finder.
 */
class LuTerminalFinder
{
public:
    enum DefaultLookup {
        AskTheDatabase,     // query the default as every lookup does, building when needed
        OnlyAFreshDatabase, // skip the default unless the database is fresh
    };

    explicit LuTerminalFinder(DefaultLookup lookup = AskTheDatabase);

    // The terminal and the options before the command; empty when there is none.
    QStringList prefix();
    // What was looked at, in order, for "no terminal was found: tried ...".
    QString tried();

    // The options after which @p program (a name or a path) takes the command to run.
    static QStringList commandOptionOf(const QString &program);

private:
    void find();
    bool fromDefault();
    bool fromVariable();
    bool fromList();

    DefaultLookup m_lookup;
    bool m_searched = false;
    QStringList m_prefix;
    QStringList m_tried;
};

#endif
