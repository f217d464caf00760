// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef TOOLLOGGING_H
#define TOOLLOGGING_H

#include <QCommandLineOption>

class QCommandLineParser;

/*
 * The tools' standard error holds their own one-line errors; the library's log lines join
 * them only when the user asks with --verbose, and then its debug lines too.
 */
class ToolLogging
{
public:
    /** The --verbose option. */
    static QCommandLineOption option();
    /** Silences or opens the library's logging as the parsed @p parser says. */
    static void apply(const QCommandLineParser &parser);
};

#endif
