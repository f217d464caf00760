// SPDX-License-Identifier: LGPL-2.1-or-later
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
    /**
     * The candidates of this process: those of each language of LANGUAGE in its order, then
     * those of the first of LC_ALL, LC_MESSAGES and LANG that is set, each suffix once.
     */
    static QStringList forProcess();
    static QStringList fromLocaleName(const QString &localeName);
    /**
     * forProcess() as one name, for the database file and its header: processes whose
     * translations differ get different names. "C" when nothing is translated.
     */
    static QString processLocaleName();
};

#endif
