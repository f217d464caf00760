#include "lulocalecandidates.h"

QStringList LuLocaleCandidates::forProcess()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return fromLocaleName(QString::fromLocal8Bit(value));
    }
    return {};
}

QStringList LuLocaleCandidates::fromLocaleName(const QString &localeName)
{
    QString rest = localeName;
    QString modifier;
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
