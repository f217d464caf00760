// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGPARSER_H
#define LUCONFIGPARSER_H

#include <QByteArrayView>
#include <QString>

class LuConfigContents;

/*
 * Reads desktop-entry-style text in one pass over its bytes. Lines that break the syntax are
 * skipped with one warning naming the file and the line; nothing stops the read.
 */
class LuConfigParser
{
public:
    // Far beyond any real desktop entry or list; reading one costs several times its size.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    // A missing file adds nothing; a directory or an unreadable file adds nothing and warns.
    static void parseFile(const QString &path, LuConfigContents &into);
    // Why parseFile() reads nothing of @p path although something is there: it is a directory,
    // not a regular file, larger than the limit, or cannot be opened; empty when it would be
    // read, or when nothing is there. A stat and an open: for reports, not for every read.
    static QString refusalOf(const QString &path);
    static void parseBytes(QByteArrayView bytes, const QString &path, LuConfigContents &into);

    // Line classification shared with the writer, which edits files line by line.
    static QByteArrayView trimmed(QByteArrayView line);
    static bool isGroupHeader(QByteArrayView trimmedLine);
    static bool isComment(QByteArrayView trimmedLine);
    static bool isValidUtf8(QByteArrayView bytes);
};

#endif
