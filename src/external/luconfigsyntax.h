// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGSYNTAX_H
#define LUCONFIGSYNTAX_H

#include <QString>
#include <QStringList>

#include <optional>

/*
 * The value syntax of desktop-entry-style files.
 *
 * Values are stored raw, as they stand in the file; escapes are resolved when a value is read,
 * because the list separators need the escaped form to tell "\;" from ";".
 *   string escapes: \s (space) \n \t \r \\ ; any other backslash pair is kept as written
 *   list items:     separated by an unescaped separator, "\<sep>" is a literal separator,
 *                   a trailing separator is optional
 */
class LuConfigSyntax
{
public:
    static QString unescape(QStringView raw);
    /** Shares @p raw itself when it holds no escape, which is the common case. */
    static QString unescape(const QString &raw);
    static QString escape(QStringView value);
    static QStringList splitList(QStringView raw, QChar separator);
    static QString joinList(const QStringList &items, QChar separator, bool trailingSeparator);
    static std::optional<bool> parseBool(QStringView text);

    // Names a caller may write without changing the structure of the file.
    static bool isValidKey(QStringView key);
    static bool isValidGroupName(QStringView group);
};

#endif
