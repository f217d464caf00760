// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef TOOLMANUAL_H
#define TOOLMANUAL_H

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;

/** One command of a tool: its line of help, the options it takes, what its arguments are. */
struct ToolCommand {
    QString name;
    QString synopsis;
    QString description;
    QStringList options;   // besides --help, --version and --verbose
    QStringList arguments; // the kind of each argument: "type", "app", "file", "" (anything); the last repeats for "..."
};

/** A command line of the manual's EXAMPLES section and what it does. */
struct ToolExample {
    QString commandLine;
    QString description;
};

/*
 * The one source of a tool's help, its manual page and its shell completions, so that none of
 * them can tell another story: the tool prints its manual with --manual and a completion
 * script with --completion SHELL (bash, zsh, fish), and the build installs what they print.
 * The scripts ask the tool itself for the words that depend on the database
 * (--complete-words app|type|options:COMMAND).
 */
class ToolManual
{
public:
    ToolManual(const QString &program, const QString &summary, const QList<ToolCommand> &commands,
               const QList<QCommandLineOption> &options, const QString &exitStatus);

    /** The command lines the manual shows as examples. */
    void setExamples(const QList<ToolExample> &examples);

    /** Adds the options, and the hidden ones of the manual and the completions, to @p parser. */
    void addTo(QCommandLineParser &parser) const;
    /**
     * Prints the manual, a completion script or completion words when @p parser asks for one,
     * and returns true; @p words gives the words of a kind that needs the database.
     */
    bool answer(const QCommandLineParser &parser, const std::function<QStringList(const QString &kind)> &words) const;

    QString manPage() const;
    QString completion(const QString &shell) const;

private:
    QString filesSection() const;
    QString examplesSection() const;
    QString seeAlsoSection() const;
    QString bashCompletion() const;
    static QString bashFileCompletion(const QString &function);
    QString fishCompletion() const;
    QStringList optionWords(const QString &command) const;

    QString m_program;
    QString m_summary;
    QList<ToolCommand> m_commands;
    QList<QCommandLineOption> m_options;
    QString m_exitStatus;
    QList<ToolExample> m_examples;
};

#endif
