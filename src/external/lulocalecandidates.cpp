// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lulocalecandidates.h"

#include <QCryptographicHash>

// Turns the locale variables of the environment into an ordered list of suffixes. forProcess()
// passes each name through fromLocaleName(), which cuts it into language, country and modifier,
// and merges the results; processLocaleName() joins that list into one name. Nothing is cached, so
// a changed environment shows in the next call.
QStringList LuLocaleCandidates::forProcess()
{
    QStringList candidates;
    // The first occurrence keeps its place: "de_AT:de" gives de_AT, de, and the second de is
    // dropped.
    const auto addAll = [&](const QStringList &more) {
        for (const QString &candidate : more) {
            if (!candidates.contains(candidate))
                candidates.append(candidate);
        }
    };
    const QStringList languages = QString::fromLocal8Bit(qgetenv("LANGUAGE")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &language : languages)
        addAll(fromLocaleName(language));
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        // An empty variable counts as unset, so an empty LC_ALL leaves the choice to LC_MESSAGES,
        // then LANG.
        if (!value.isEmpty()) {
            addAll(fromLocaleName(QString::fromLocal8Bit(value)));
            break;
        }
    }
    return candidates;
}

QString LuLocaleCandidates::processLocaleName()
{
    const QStringList candidates = forProcess();
    if (candidates.isEmpty())
        return QStringLiteral("C");
    const QString name = candidates.join(QLatin1Char('+'));
    // A file name has room for a few languages; a longer list is named by its digest.
    if (name.size() <= 64)
        return name;
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QStringList LuLocaleCandidates::fromLocaleName(const QString &localeName)
{
    QString rest = localeName;
    QString modifier;
    // The modifier is cut off before the encoding, as cutting at the dot would drop it too:
    // "de_DE.UTF-8@euro" gives "euro", then "de_DE", and ends as de_DE@euro, de_DE, de@euro, de.
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        rest.truncate(dot);
    QString country;
    const qsizetype underscore = rest.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        country = rest.mid(underscore + 1);
        rest.truncate(underscore);
    }
    const QString &lang = rest;
    if (lang.isEmpty() || lang == QLatin1String("C") || lang == QLatin1String("POSIX"))
        return {};

    QStringList candidates;
    const QString withCountry = lang + QLatin1Char('_') + country;
    if (!country.isEmpty() && !modifier.isEmpty())
        candidates << withCountry + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        candidates << withCountry;
    if (!modifier.isEmpty())
        candidates << lang + QLatin1Char('@') + modifier;
    candidates << lang;
    return candidates;
}
