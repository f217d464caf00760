// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIMETYPEOF_H
#define LUMIMETYPEOF_H

#include "luservice_export.h"

#include <QString>
#include <QUrl>

/**
 * The MIME type of what a user names: a local file (by its content and its name), a name or
 * an extension alone, or a URL (a "file:" URL as its local file, any other scheme as
 * "x-scheme-handler/<scheme>"). The answers are those of the shared MIME database through
 * QMimeDatabase; the application database is not read. Any thread may call these.
 */
class LUSERVICE_EXPORT LuMimeTypeOf
{
public:
    /** What an argument of a command names; see read(). */
    enum Kind {
        Nothing,     ///< The empty text: names nothing.
        File,        ///< An existing file or directory.
        Url,         ///< A URL that is no local file ("https:", "mailto:", ...).
        Type,        ///< A MIME type (by name or alias), a scheme handler, or unknown text of the form "major/minor".
        Extension,   ///< ".ext" alone, with no such file.
        MissingFile, ///< The name of a file that does not exist.
        OtherHost,   ///< A "file:" URL naming another machine, which cannot be opened here.
    };

    /** An argument as read(): what it is, the URL it stands for and its type. */
    struct Argument {
        Kind kind = Nothing; ///< What the text names.
        QString text;        ///< The text as given.
        /**
         * For a File or a MissingFile, its "file:" URL (absolute, host-less); for a Url, the URL
         * with its scheme in lower case and what a URL may not hold percent-encoded; else empty.
         */
        QUrl url;
        /**
         * The MIME type: of the file by content and name, of a missing file or an extension by
         * its name, "x-scheme-handler/<scheme>" for a Url, the canonical name of a known Type
         * (an unknown one as written); empty for Nothing and OtherHost.
         */
        QString type;
        bool known = false; ///< For a Type: whether the MIME database knows it (a scheme handler counts as known).
        /**
         * Why the text names nothing usable: for Nothing, OtherHost, and a Url whose host no
         * encoding makes valid ("https://[x"), whose url is then invalid; empty otherwise.
         */
        QString error;
    };

    /** The type of the local file @p path, by content and name; "inode/directory" for a directory. */
    static QString file(const QString &path);
    /** The type a file named @p name would have by its name alone (".png" and "x.png" alike). */
    static QString name(const QString &name);
    /** The type of @p url: its local file for "file:", "x-scheme-handler/<scheme>" otherwise. */
    static QString url(const QUrl &url);
    /**
     * What @p text names, read the same way by every command: an existing file or directory
     * first (relative names such as ".bashrc" included); then text starting with a URL scheme
     * (a letter, then letters, digits, "+", "-" or ".", then ":") as a URL, never refused and
     * never a file name ("file:" URLs of this machine as their local file); then a MIME type or
     * alias; then ".ext" as an extension; else a file name that does not exist. Costs a stat of
     * the file and, for files and types, a look into the shared MIME database.
     */
    static Argument read(const QString &text);
    /** The type of read(@p argument): empty for an empty text or a file URL of another host. */
    static QString argument(const QString &argument);
    /** Whether @p text has the form of a type name, "major/minor", whether the type exists or not. */
    static bool isTypeName(const QString &text);
    /** Whether @p text is "x-scheme-handler/" followed by an RFC 3986 scheme name. */
    static bool isSchemeHandler(const QString &text);
    /**
     * The URL read(@p argument) gives: a URL as it reads it, a file (present or not) as its
     * absolute "file:" URL, a type or an extension as the file of that name; an invalid QUrl for
     * an empty text or a file URL of another host.
     */
    static QUrl urlOf(const QString &argument);
};

#endif
