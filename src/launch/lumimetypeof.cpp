// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumimetypeof.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSysInfo>

#include <cstring>

namespace {

const QLatin1String schemePrefix("x-scheme-handler/");

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The length of the RFC 3986 scheme @p text starts with, before its ":"; 0 when it has none.
qsizetype schemeLength(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text.front()))
        return 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(':'))
            return i;
        if (!isAsciiLetter(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+')
            && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return 0;
    }
    return 0;
}

// Whether all of @p text is a scheme name, as "x-scheme-handler/" has it after its slash.
bool isSchemeName(const QString &text)
{
    return !text.isEmpty() && schemeLength(QString(text + QLatin1Char(':'))) == text.size();
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text after a scheme as a URL may hold it: what RFC 3986 allows stays as written, a "%"
// that starts an escape too; everything else (spaces, quotes, "{}", "|", "\", a second "#",
// letters beyond ASCII as their UTF-8 bytes) is percent-encoded. "[" and "]" are kept in the
// host, where they enclose an IPv6 address, unless @p brackets is false: for the rare text
// where they make no valid host.
QByteArray encodedRest(const QString &rest, bool brackets)
{
    static const char allowed[] = "-._~:/?#@!$&'()*+,;=";
    const QByteArray utf8 = rest.toUtf8();
    qsizetype authorityEnd = 0;
    if (utf8.startsWith("//")) {
        authorityEnd = utf8.size();
        for (const char delimiter : {'/', '?', '#'}) {
            const qsizetype at = utf8.indexOf(delimiter, 2);
            if (at >= 0 && at < authorityEnd)
                authorityEnd = at;
        }
    }
    QByteArray out;
    out.reserve(utf8.size());
    bool fragment = false;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        const bool escape = c == '%' && i + 2 < utf8.size() && isHexDigit(utf8.at(i + 1)) && isHexDigit(utf8.at(i + 2));
        const bool bracket = brackets && i < authorityEnd && (c == '[' || c == ']');
        const bool keep = alnum || escape || bracket || (c != '\0' && c != '#' && std::strchr(allowed, c))
            || (c == '#' && !fragment);
        if (c == '#')
            fragment = true;
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

// The URL of text that starts with a scheme of @p length: the scheme in lower case, the rest
// kept. Not invalid for want of trying: brackets stay for an IPv6 host and are encoded where
// they make none; only a host that no encoding mends ("https://[x") leaves it invalid.
QUrl urlOfSchemeText(const QString &text, qsizetype length)
{
    const QByteArray scheme = text.left(length).toLower().toLatin1() + ':';
    const QString rest = text.mid(length + 1);
    QUrl url = QUrl::fromEncoded(scheme + encodedRest(rest, true), QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl::fromEncoded(scheme + encodedRest(rest, false), QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl::fromEncoded(scheme + encodedRest(rest, false), QUrl::TolerantMode);
    return url;
}

// A "file:" URL names this machine when it names no host, "localhost" or this machine's name.
bool isThisMachine(const QString &host)
{
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

LuMimeTypeOf::Argument localFile(LuMimeTypeOf::Argument argument, const QString &path)
{
    const QFileInfo info(path);
    argument.url = QUrl::fromLocalFile(info.absoluteFilePath());
    if (info.exists()) {
        argument.kind = LuMimeTypeOf::File;
        argument.type = LuMimeTypeOf::file(path);
    } else {
        argument.kind = LuMimeTypeOf::MissingFile;
        argument.type = LuMimeTypeOf::name(info.fileName());
    }
    return argument;
}

LuMimeTypeOf::Argument urlArgument(LuMimeTypeOf::Argument argument, qsizetype schemeSize)
{
    const QUrl url = urlOfSchemeText(argument.text, schemeSize);
    if (url.scheme() != QLatin1String("file")) {
        argument.kind = LuMimeTypeOf::Url;
        argument.url = url;
        argument.type = schemePrefix + argument.text.left(schemeSize).toLower();
        if (!url.isValid())
            argument.error = QStringLiteral("%1 has no valid URL form: %2").arg(argument.text, url.errorString());
        return argument;
    }
    const QString host = url.host(QUrl::FullyDecoded);
    if (!isThisMachine(host)) {
        argument.kind = LuMimeTypeOf::OtherHost;
        argument.error = QStringLiteral("%1 names a file on the host %2; only files of this machine (file:///PATH or "
                                        "file://localhost/PATH) can be used")
                             .arg(argument.text, host);
        return argument;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    return localFile(argument, path.isEmpty() ? QStringLiteral("/") : path);
}

} // namespace

QString LuMimeTypeOf::file(const QString &path)
{
    const QMimeDatabase mimeDatabase;
    const QString type = mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
    if (type != QLatin1String("application/x-zerosize"))
        return type;
    // As GIO has it: an empty file is what its name says, else text, so that "touch notes"
    // gives a file an editor opens rather than one nothing opens.
    const QMimeType byName = mimeDatabase.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
    return byName.isDefault() ? QStringLiteral("text/plain") : byName.name();
}

QString LuMimeTypeOf::name(const QString &name)
{
    const QString fileName = name.startsWith(QLatin1Char('.')) ? QLatin1Char('x') + name : name;
    return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
}

QString LuMimeTypeOf::url(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        if (!isThisMachine(url.host(QUrl::FullyDecoded)))
            return QString();
        const QString path = url.path(QUrl::FullyDecoded);
        return file(path.isEmpty() ? QStringLiteral("/") : path);
    }
    if (url.scheme().isEmpty())
        return QString();
    return schemePrefix + url.scheme().toLower();
}

// The steps in the order a user means them: what exists on the disk is never second-guessed,
// a scheme makes a URL whatever follows it, and only then do names stand for types.
// The type @p text names, or an invalid one. MIME type names are compared without regard to
// case ("TEXT/PLAIN" is text/plain), and the answer has the MIME database's own spelling; only
// a name not found as written costs a walk over every type.
namespace {

QMimeType typeNamed(const QString &text)
{
    const QMimeDatabase mimeDatabase;
    const QMimeType named = mimeDatabase.mimeTypeForName(text);
    if (named.isValid())
        return named;
    const QList<QMimeType> all = mimeDatabase.allMimeTypes();
    for (const QMimeType &type : all) {
        if (type.name().compare(text, Qt::CaseInsensitive) == 0)
            return type;
        const QStringList aliases = type.aliases();
        for (const QString &alias : aliases) {
            if (alias.compare(text, Qt::CaseInsensitive) == 0)
                return type;
        }
    }
    return QMimeType();
}

} // namespace

LuMimeTypeOf::Argument LuMimeTypeOf::read(const QString &text)
{
    Argument argument;
    argument.text = text;
    if (text.isEmpty()) {
        argument.error = QStringLiteral("an empty argument names no file, URL or type");
        return argument;
    }
    if (QFileInfo::exists(text))
        return localFile(argument, text);
    if (const qsizetype schemeSize = schemeLength(text))
        return urlArgument(argument, schemeSize);
    if (text.startsWith(schemePrefix, Qt::CaseInsensitive)) {
        const QString scheme = text.mid(schemePrefix.size());
        argument.kind = Type;
        argument.known = isSchemeHandler(text);
        argument.type = argument.known ? schemePrefix + scheme.toLower() : text;
        return argument;
    }
    if (isTypeName(text)) {
        const QMimeType named = typeNamed(text);
        argument.kind = Type;
        argument.known = named.isValid();
        argument.type = argument.known ? named.name() : text;
        return argument;
    }
    if (text.size() > 1 && text.startsWith(QLatin1Char('.')) && !text.contains(QLatin1Char('/'))) {
        argument.kind = Extension;
        argument.type = name(text);
        return argument;
    }
    return localFile(argument, text);
}

QString LuMimeTypeOf::argument(const QString &argument)
{
    return read(argument).type;
}

// "major/minor": an ASCII letter or digit first, then letters, digits, "_", ".", "+" and "-"
// on both sides of one "/". Checked by hand: a regular expression costs a cold query its
// compilation, a tenth of what the query itself costs.
bool LuMimeTypeOf::isTypeName(const QString &text)
{
    const auto isNameChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('+')
            || c == QLatin1Char('-');
    };
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == text.size() - 1 || text.at(0).unicode() > 127 || !text.at(0).isLetterOrNumber())
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (i != slash && !isNameChar(text.at(i)))
            return false;
    }
    return true;
}

bool LuMimeTypeOf::isSchemeHandler(const QString &text)
{
    return text.startsWith(schemePrefix, Qt::CaseInsensitive) && isSchemeName(text.mid(schemePrefix.size()));
}

QUrl LuMimeTypeOf::urlOf(const QString &argument)
{
    const Argument read = LuMimeTypeOf::read(argument);
    switch (read.kind) {
    case File:
    case MissingFile:
    case Url:
        return read.url;
    case Type:
    case Extension:
        return QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    case Nothing:
    case OtherHost:
        break;
    }
    return QUrl();
}
