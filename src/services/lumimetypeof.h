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
    /** The type of the local file @p path, by content and name; "inode/directory" for a directory. */
    static QString file(const QString &path);
    /** The type a file named @p name would have by its name alone (".png" and "x.png" alike). */
    static QString name(const QString &name);
    /** The type of @p url: its local file for "file:", "x-scheme-handler/<scheme>" otherwise. */
    static QString url(const QUrl &url);
    /**
     * What the command-line tools make of an argument: a MIME type name (or alias) as it is,
     * an extension (".png"), a URL with a scheme, an existing file, "major/minor" as a type
     * the MIME database does not know, else a file name that does not exist yet, by its name.
     */
    static QString argument(const QString &argument);
    /** Whether @p text has the form of a type name, "major/minor", whether the type exists or not. */
    static bool isTypeName(const QString &text);
    /** @p argument as a URL: a URL with a scheme as it is, anything else as a local path. */
    static QUrl urlOf(const QString &argument);
};

#endif
