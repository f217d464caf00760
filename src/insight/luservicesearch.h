// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICESEARCH_H
#define LUSERVICESEARCH_H

#include "luservice.h"
#include "luservice_export.h"

#include <QFlags>
#include <QList>
#include <QString>

/**
 * Finds applications by what people type: "paint", "text edit", "firefox". The name (translated
 * and as written), the generic name, the keywords, the comment, the desktop id and the name of
 * the program the entry runs are searched, case- and accent-insensitively, and the matches
 * ranked: a whole word of the name first, then a word of the name that starts with the text,
 * then a keyword or generic name, then the text anywhere, then its letters in order in the name.
 *
 * The builder writes every application's folded texts, and their order of names, into an
 * index file beside the database; the first search on a thread maps it (about 2 ms for a
 * thousand matches among 20,000 applications, its pages shared with every process that
 * searches), and each search scans it, rejecting most applications by the letters they lack
 * before their texts are read. Of a match's record only the path is read: its other fields
 * are read when asked. Where the index is missing, of another build or damaged, the first search
 * reads every record of the database and folds their texts itself (a few hundred bytes per
 * application, held by the thread). A rebuilt or replaced database is read anew. Without a
 * usable database the answer is empty. Any thread; each keeps its own mapping or texts.
 */
class LUSERVICE_EXPORT LuServiceSearch
{
public:
    /** How an application matched, best first. */
    enum Rank {
        NameWord,    ///< A whole word of the name (or the whole name) is the text.
        NamePrefix,  ///< A word of the name starts with the text.
        Keyword,     ///< A keyword or the generic name is, or starts with, the text.
        Substring,   ///< The text occurs in one of the searched fields.
        Subsequence, ///< The text's letters occur in the name in the same order.
    };

    /** Which applications a search looks at. */
    enum SearchOption {
        ShownOnly = 0x0, ///< Only applications shown in this desktop: the default.
        IncludeHidden = 0x1, ///< Also those not shown here (NoDisplay, OnlyShowIn, NotShowIn) and services that are not applications.
    };
    /** A combination of SearchOption values. */
    Q_DECLARE_FLAGS(SearchOptions, SearchOption)

    /** A match and how it matched. */
    struct Match {
        LuService::Ptr service; ///< The application.
        Rank rank = Subsequence; ///< How it matched.
    };

    /**
     * The applications that match @p text, best first (by rank, then name, then desktop id);
     * those not shown in this desktop (NoDisplay, OnlyShowIn, NotShowIn) and services that are
     * not applications only with IncludeHidden in @p options. Empty for an empty text, when
     * nothing matches, and without a usable database (LuMirova::self()->errorString() then
     * says why).
     */
    static QList<Match> find(const QString &text, SearchOptions options = ShownOnly);
    /** The services of find(), in its order. */
    static LuService::List search(const QString &text, SearchOptions options = ShownOnly);

    /** @p text as searches compare it: accents removed, case folded, spaces and control characters collapsed to one space. */
    static QString fold(const QString &text);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LuServiceSearch::SearchOptions)

#endif
