// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICECOMMAND_H
#define LUSERVICECOMMAND_H

#include "luservice.h"
#include "luservice_export.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class LuServiceCommandPrivate;

/**
 * The command lines that start an application, or one of its desktop actions, on a list of
 * files or URLs, as the Desktop Entry standard defines its Exec key: arguments separated by
 * spaces, double quotes around any argument holding a reserved character, with `"`, `` ` ``,
 * `$` and `\` escaped inside them; the field codes %f and %u (one process per file), %F and %U
 * (one process for all), %i, %c, %k and %%; the deprecated codes dropped. A malformed value
 * (an unquoted reserved character, an open quote, a stray escape, an unknown field code, a
 * field code inside quotes, more than one file code, a list code or %i inside an argument) is
 * refused with a reason, never guessed at.
 *
 * Each argument of a vector is one argument of the program: nothing goes through a shell, so a
 * file name's spaces, quotes, `$`, `;` or line breaks reach the program as they are.
 *
 * Building one parses the Exec value once; nothing else is read, and a record from a
 * database that was replaced since serves as well as a fresh one. Any thread may use one.
 */
class LUSERVICE_EXPORT LuServiceCommand
{
public:
    /** The command of @p service, or of its desktop action named @p action when one is given. */
    explicit LuServiceCommand(const LuService::Ptr &service, const QString &action = QString());
    /** A copy of @p other; copies share their parsed value until one of them changes. */
    LuServiceCommand(const LuServiceCommand &other);
    /** Makes this a copy of @p other. */
    LuServiceCommand &operator=(const LuServiceCommand &other);
    ~LuServiceCommand();

    /** False when there is no such action or no Exec value, or the value is malformed. */
    bool isValid() const;
    /** Why the command is not valid, or why the last argumentVectors() gave none; one line. */
    QString errorString() const;

    /**
     * Splits @p commandLine by the quoting rules of the Exec value (so that "urxvt -hold" or
     * "\"my term\" -e" is a program and its arguments); the field codes expand to nothing. Empty,
     * with @p error set when given, for a malformed line. Costs one pass over the text.
     */
    static QStringList splitCommandLine(const QString &commandLine, QString *error = nullptr);

    /** Whether the program takes files or URLs at all (one of %f, %F, %u, %U). */
    bool takesFiles() const;
    /** Whether it takes URLs, not only local file names (%u or %U). */
    bool takesUrls() const;
    /** Whether one process takes every file (%F or %U). */
    bool takesMany() const;

    /**
     * The argument vectors, program first, that open @p urls: one per URL for %f and %u, one
     * for all for %F and %U, one that ignores them when the program takes none. Local files
     * are given as file names to %f and %F and as "file:" URLs to %u and %U. A URL that is not
     * local is left out for a program that takes file names only (see skippedUrls()); the other
     * files still get their vectors. Empty, with errorString() saying why, when the command is
     * not valid, or when URLs were given and every one of them was left out.
     */
    QList<QStringList> argumentVectors(const QList<QUrl> &urls = {});
    /** The URLs the last argumentVectors() left out: remote ones, for a program of local files. */
    QList<QUrl> skippedUrls() const;

    /** The directory to start the program in (the entry's Path key), or empty. */
    QString workingDirectory() const;
    /** Whether the entry asks to be run in a terminal (Terminal=true). */
    bool runsInTerminal() const;

private:
    QSharedDataPointer<LuServiceCommandPrivate> d;
};

#endif
