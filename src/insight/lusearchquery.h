// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSEARCHQUERY_H
#define LUSEARCHQUERY_H

#include "lusearchtext.h"
#include "luservicesearch.h"

#include <QByteArray>
#include <QString>

#include <optional>

/*
 * A folded search text and how it ranks an application's text (LuSearchText::View): a whole
 * word of the name first, then a word start of the name, then a word start of a keyword, then
 * the text anywhere, then its letters in order in the name. The rules are those of the
 * UTF-16 strings the texts were folded as, applied to their UTF-8: a word boundary is a
 * character that is not a letter or number, and a character past U+FFFF, which UTF-16 holds
 * as two surrogates, is neither; letters in order are compared as UTF-16 units. A query with
 * a lone surrogate, which UTF-8 cannot spell (its bytes hold a question mark there), is ranked
 * on the fields converted back to UTF-16.
 * Ranking reads only the bytes it is given, whatever they hold. Immutable; any thread.
 */
class LuSearchQuery
{
public:
    /** The query @p folded, as LuServiceSearch::fold() gives it. */
    explicit LuSearchQuery(const QString &folded);

    /** lettersOf() the query: an application lacking any of them cannot match. */
    quint64 letters() const { return m_letters; }
    /** How @p entry matches, or nothing. */
    std::optional<LuServiceSearch::Rank> rankOf(const LuSearchText::View &entry) const;

private:
    std::optional<LuServiceSearch::Rank> wordRankOf(const LuSearchText::View &entry) const;
    std::optional<LuServiceSearch::Rank> wordRankOfUnits(const LuSearchText::View &entry) const;
    bool inOrderIn(QByteArrayView name) const;

    QString m_text;
    QByteArray m_utf8;
    quint64 m_letters = 0;
    bool m_wellFormed = true; // no lone surrogate
};

#endif
