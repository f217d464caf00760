// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusearchquery.h"

#include <cstring>

namespace {

using Rank = LuServiceSearch::Rank;

// Where @p needle next occurs in @p haystack from @p from on, or -1: the first byte found with
// memchr, which scans many bytes at a time, then compared. Folded text holds a given letter
// rarely enough that this beats a general search for the short texts people type.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0)
{
    if (needle.isEmpty())
        return from <= haystack.size() ? from : -1;
    const char *const begin = haystack.data();
    const char *const end = begin + haystack.size();
    for (const char *at = begin + from; end - at >= needle.size(); ++at) {
        at = static_cast<const char *>(std::memchr(at, needle.front(), size_t(end - at - needle.size() + 1)));
        if (!at)
            return -1;
        if (std::memcmp(at, needle.data(), size_t(needle.size())) == 0)
            return at - begin;
    }
    return -1;
}

constexpr char32_t malformed = 0xfffd;

bool isContinuation(uchar byte)
{
    return (byte & 0xc0) == 0x80;
}

// The character that starts at @p at of @p bytes, and its length in bytes: a malformed
// sequence is one byte of U+FFFD.
char32_t decodeAt(QByteArrayView bytes, qsizetype at, qsizetype *length)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    *length = 1;
    if (lead < 0x80)
        return lead;
    const qsizetype size = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (size == 0 || bytes.size() - at < size)
        return malformed;
    char32_t c = lead & (0x7f >> size);
    for (qsizetype i = 1; i < size; ++i) {
        if (!isContinuation(byte(at + i)))
            return malformed;
        c = c << 6 | (byte(at + i) & 0x3f);
    }
    *length = size;
    return c;
}

// A letter or number parts no words. A character past U+FFFF is two surrogates in the UTF-16
// the texts were folded as, and a surrogate is neither.
bool isWordChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return c <= 0xffff && QChar::isLetterOrNumber(c);
}

bool isWordCharAt(QByteArrayView field, qsizetype at)
{
    qsizetype length;
    return isWordChar(decodeAt(field, at, &length));
}

bool isWordCharBefore(QByteArrayView field, qsizetype at)
{
    qsizetype start = at - 1;
    while (start > 0 && at - start < 4 && isContinuation(uchar(field.at(start))))
        --start;
    qsizetype length;
    const char32_t c = decodeAt(field, start, &length);
    return start + length == at && isWordChar(c);
}

// The best of a whole word and a word start of @p query in @p field, if either occurs.
std::optional<Rank> wordRank(QByteArrayView field, QByteArrayView query, Rank word, Rank prefix)
{
    std::optional<Rank> best;
    for (qsizetype at = find(field, query); at >= 0; at = find(field, query, at + 1)) {
        if (at > 0 && isWordCharBefore(field, at))
            continue;
        const qsizetype end = at + query.size();
        if (end == field.size() || !isWordCharAt(field, end))
            return word;
        best = prefix;
    }
    return best;
}

// As wordRank(), in UTF-16 units.
std::optional<Rank> wordRankOfUnits(QStringView field, QStringView query, Rank word, Rank prefix)
{
    std::optional<Rank> best;
    for (qsizetype at = field.indexOf(query); at >= 0; at = field.indexOf(query, at + 1)) {
        if (at > 0 && field.at(at - 1).isLetterOrNumber())
            continue;
        const qsizetype end = at + query.size();
        if (end == field.size() || !field.at(end).isLetterOrNumber())
            return word;
        best = prefix;
    }
    return best;
}

} // namespace

LuSearchQuery::LuSearchQuery(const QString &folded)
    : m_text(folded), m_utf8(folded.toUtf8()), m_letters(LuSearchText::lettersOf(m_utf8)), m_wellFormed(folded.isValidUtf16())
{
}

std::optional<Rank> LuSearchQuery::rankOf(const LuSearchText::View &entry) const
{
    // Most applications hold the text nowhere: a byte search tells that fastest.
    if (find(entry.text, m_utf8) < 0) {
        // Only the letters in order remain, and only for a name.
        if (m_text.size() >= 2 && (entry.nameLetters & m_letters) == m_letters && inOrderIn(entry.name()))
            return LuServiceSearch::Subsequence;
        return std::nullopt;
    }
    return m_wellFormed ? wordRankOf(entry) : wordRankOfUnits(entry);
}

std::optional<Rank> LuSearchQuery::wordRankOf(const LuSearchText::View &entry) const
{
    const QByteArrayView names = entry.text.first(entry.untranslatedEnd);
    if (const auto rank = wordRank(names, m_utf8, LuServiceSearch::NameWord, LuServiceSearch::NamePrefix))
        return rank;
    const QByteArrayView keywords = entry.text.sliced(entry.untranslatedEnd, entry.keywordsEnd - entry.untranslatedEnd);
    if (wordRank(keywords, m_utf8, LuServiceSearch::Keyword, LuServiceSearch::Keyword))
        return LuServiceSearch::Keyword;
    return LuServiceSearch::Substring;
}

std::optional<Rank> LuSearchQuery::wordRankOfUnits(const LuSearchText::View &entry) const
{
    const QString names = QString::fromUtf8(entry.text.first(entry.untranslatedEnd));
    if (const auto rank = ::wordRankOfUnits(names, m_text, LuServiceSearch::NameWord, LuServiceSearch::NamePrefix))
        return rank;
    const QString keywords = QString::fromUtf8(entry.text.sliced(entry.untranslatedEnd, entry.keywordsEnd - entry.untranslatedEnd));
    if (::wordRankOfUnits(keywords, m_text, LuServiceSearch::Keyword, LuServiceSearch::Keyword))
        return LuServiceSearch::Keyword;
    return LuServiceSearch::Substring;
}

// Whether the query's UTF-16 units occur in order among those of @p name, which is UTF-8.
bool LuSearchQuery::inOrderIn(QByteArrayView name) const
{
    qsizetype matched = 0;
    const auto take = [&](char16_t unit) {
        if (unit == m_text.at(matched).unicode())
            ++matched;
    };
    for (qsizetype at = 0, length = 0; at < name.size() && matched < m_text.size(); at += length) {
        const char32_t c = decodeAt(name, at, &length);
        if (c <= 0xffff) {
            take(char16_t(c));
        } else {
            take(QChar::highSurrogate(c));
            if (matched < m_text.size())
                take(QChar::lowSurrogate(c));
        }
    }
    return matched == m_text.size();
}
