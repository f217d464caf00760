#ifndef LULOCALECANDIDATES_H
#define LULOCALECANDIDATES_H

#include <QStringList>

/*
 * The locale suffixes a translated key is looked up with, best first, following the desktop
 * entry rules: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang. The encoding part
 * (".UTF-8") plays no role, and the C and POSIX locales translate nothing.
 */
class LuLocaleCandidates
{
public:
    // From LC_ALL, LC_MESSAGES or LANG, the first that is set, as the C library chooses.
    static QStringList forProcess();
    static QStringList fromLocaleName(const QString &localeName);
};

#endif
