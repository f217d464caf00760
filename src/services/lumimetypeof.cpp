#include "lumimetypeof.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace {

const QLatin1String schemePrefix("x-scheme-handler/");

// A scheme of two or more characters: "c:" is rather a drive, and a path has none.
bool hasScheme(const QString &argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() >= 2 && argument.startsWith(url.scheme() + QLatin1Char(':'));
}

} // namespace

QString LuMimeTypeOf::file(const QString &path)
{
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
}

QString LuMimeTypeOf::name(const QString &name)
{
    const QString fileName = name.startsWith(QLatin1Char('.')) ? QLatin1Char('x') + name : name;
    return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
}

QString LuMimeTypeOf::url(const QUrl &url)
{
    if (url.isLocalFile())
        return file(url.toLocalFile());
    if (url.scheme().isEmpty())
        return QString();
    return schemePrefix + url.scheme().toLower();
}

QString LuMimeTypeOf::argument(const QString &argument)
{
    if (argument.isEmpty())
        return QString();
    if (argument.startsWith(schemePrefix))
        return argument.size() > schemePrefix.size() ? argument : QString();
    const QMimeDatabase mimeDatabase;
    const QMimeType named = mimeDatabase.mimeTypeForName(argument);
    if (named.isValid())
        return named.name();
    if (argument.startsWith(QLatin1Char('.')) && !argument.contains(QLatin1Char('/')))
        return name(argument);
    if (hasScheme(argument))
        return url(QUrl(argument));
    if (QFileInfo::exists(argument))
        return file(argument);
    // "major/minor" that is no file: a type, if one the MIME database does not know.
    if (isTypeName(argument))
        return argument;
    return name(QFileInfo(argument).fileName());
}

bool LuMimeTypeOf::isTypeName(const QString &text)
{
    static const QRegularExpression typeName(QStringLiteral("^[A-Za-z0-9][\\w.+-]*/[\\w.+-]+$"));
    return typeName.match(text).hasMatch();
}

QUrl LuMimeTypeOf::urlOf(const QString &argument)
{
    if (hasScheme(argument))
        return QUrl(argument);
    return QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
}
