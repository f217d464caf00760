// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfigsyntax.h"

namespace {

// Converts between the raw text kept in a file and the values callers use, and checks names before
// they are written. Reading a list cuts the raw text at unescaped separators first and then
// resolves the escapes of each piece; writing escapes each item before joining. The functions
// share no state, so they can be called in any order. A null character from the escape lookup
// means that the letter names no known escape.
QChar escapedChar(QChar c)
{
    switch (c.unicode()) {
    case 's': return QLatin1Char(' ');
    case 'n': return QLatin1Char('\n');
    case 't': return QLatin1Char('\t');
    case 'r': return QLatin1Char('\r');
    case '\\': return QLatin1Char('\\');
    default: return QChar();
    }
}

// Resolves string escapes, and "\<separator>" when a separator is given.
QString unescapePiece(QStringView raw, QChar separator)
{
    if (!raw.contains(QLatin1Char('\\')))
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        // Taking both characters at once keeps an escaped backslash from starting another escape:
        // \\n gives a backslash and the letter n, not a line break.
        const QChar next = raw[++i];
        const QChar resolved = escapedChar(next);
        if (!resolved.isNull())
            out += resolved;
        else if (!separator.isNull() && next == separator)
            out += separator;
        else {
            out += c;
            out += next;
        }
    }
    return out;
}

bool hasControlChar(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

QString LuConfigSyntax::unescape(QStringView raw)
{
    return unescapePiece(raw, QChar());
}

QString LuConfigSyntax::unescape(const QString &raw)
{
    return raw.contains(QLatin1Char('\\')) ? unescapePiece(raw, QChar()) : raw;
}

QString LuConfigSyntax::escape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case ' ':
            // Only a leading space needs protection: the parser trims it.
            out += (i == 0) ? QLatin1String("\\s") : QLatin1String(" ");
            break;
        default: out += c;
        }
    }
    return out;
}

QStringList LuConfigSyntax::splitList(QStringView raw, QChar separator)
{
    QStringList items;
    qsizetype start = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('\\')) {
            ++i; // the escaped character never separates
            continue;
        }
        if (raw[i] == separator) {
            items.append(unescapePiece(raw.mid(start, i - start), separator));
            start = i + 1;
        }
    }
    // With ; as separator, a\;b;c; gives a;b and c: start has reached the end, so the trailing
    // separator adds no empty item. In a;;b the middle item is empty and kept.
    if (start < raw.size())
        items.append(unescapePiece(raw.mid(start), separator));
    return items;
}

QString LuConfigSyntax::joinList(const QStringList &items, QChar separator, bool trailingSeparator)
{
    const QString escapedSeparator = QLatin1Char('\\') + separator;
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        // Escaping comes first, so a;b becomes a\;b. In the other order the new backslash would be
        // doubled and the separator would split the item again.
        out += escape(items[i]).replace(separator, escapedSeparator);
    }
    if (trailingSeparator && !items.isEmpty())
        out += separator;
    return out;
}

std::optional<bool> LuConfigSyntax::parseBool(QStringView text)
{
    const QStringView t = text.trimmed();
    for (const char *word : {"true", "1", "yes", "on"}) {
        if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char *word : {"false", "0", "no", "off"}) {
        if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return false;
    }
    // An unknown word is told apart from false, so the caller can choose its own fallback.
    return std::nullopt;
}

bool LuConfigSyntax::isValidKey(QStringView key)
{
    if (key.isEmpty() || key != key.trimmed() || key.startsWith(QLatin1Char('#'))
        || hasControlChar(key))
        return false;
    for (QChar c : key) {
        // The parser ends a key at the first =, so key a=b with value c would read back as key a
        // with value b=c.
        if (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return false;
    }
    return true;
}

bool LuConfigSyntax::isValidGroupName(QStringView group)
{
    return !group.isEmpty() && !hasControlChar(group) && !group.contains(QLatin1Char('['))
        && !group.contains(QLatin1Char(']'));
}
