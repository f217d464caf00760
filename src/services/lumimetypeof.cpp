#include "lumimetypeof.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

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

QUrl LuMimeTypeOf::urlOf(const QString &argument)
{
    if (hasScheme(argument))
        return QUrl(argument);
    return QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
}
