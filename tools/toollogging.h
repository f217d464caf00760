#ifndef TOOLLOGGING_H
#define TOOLLOGGING_H

class QCommandLineParser;

/*
 * The tools' standard error holds their own one-line errors; the library's log lines join
 * them only when the user asks with --verbose, and then its debug lines too.
 */
class ToolLogging
{
public:
    /** Adds --verbose to @p parser. */
    static void addOption(QCommandLineParser &parser);
    /** Silences or opens the library's logging as the parsed @p parser says. */
    static void apply(const QCommandLineParser &parser);
};

#endif
