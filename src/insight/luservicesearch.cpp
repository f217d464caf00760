// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicesearch.h"
#include "luservicesearch_p.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicefactory.h"
#include "lusearchindex.h"
#include "lusearchtext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using View = LuSearchText::View;

// What the calling thread searches: the builder's index of its database, mapped, or without
// a usable one the texts folded from every record.
struct SearchSource {
    quint64 identity = 0; // of the database the texts belong to
    LuSearchIndex mapped;
    bool usesIndex = false;
    std::vector<LuSearchText> folded;
};

thread_local std::unique_ptr<SearchSource> t_source;

// Whether @p needle occurs in @p haystack: the first byte found with memchr, which scans many
// bytes at a time, then compared. Folded text holds a given letter rarely enough that this beats
// a general search for the short texts people type.
bool containsBytes(QByteArrayView haystack, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    const char *at = haystack.data();
    const char *const end = haystack.data() + haystack.size();
    while (end - at >= needle.size()) {
        at = static_cast<const char *>(std::memchr(at, needle.front(), size_t(end - at - needle.size() + 1)));
        if (!at)
            return false;
        if (std::memcmp(at, needle.data(), size_t(needle.size())) == 0)
            return true;
        ++at;
    }
    return false;
}

bool inOrder(QStringView pattern, QStringView text)
{
    qsizetype matched = 0;
    for (qsizetype i = 0; i < text.size() && matched < pattern.size(); ++i) {
        if (text.at(i) == pattern.at(matched))
            ++matched;
    }
    return matched == pattern.size();
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// The best of a whole word and a word start of @p query in @p field, if either occurs.
std::optional<LuServiceSearch::Rank> wordRank(QStringView field, QStringView query, LuServiceSearch::Rank word,
                                              LuServiceSearch::Rank prefix)
{
    std::optional<LuServiceSearch::Rank> best;
    for (qsizetype at = field.indexOf(query); at >= 0; at = field.indexOf(query, at + 1)) {
        if (at > 0 && isWordChar(field.at(at - 1)))
            continue;
        const qsizetype end = at + query.size();
        if (end == field.size() || !isWordChar(field.at(end)))
            return word;
        best = prefix;
    }
    return best;
}

std::optional<LuServiceSearch::Rank> rankOf(const View &entry, QStringView query, QByteArrayView queryUtf8,
                                            quint64 queryLetters)
{
    const QStringView text = entry.text;
    // Most applications hold the text nowhere: a byte search tells that fastest.
    if (!containsBytes(entry.utf8, queryUtf8)) {
        // Only the letters in order remain, and only for a name.
        const QStringView name = text.first(entry.nameEnd);
        if (query.size() >= 2 && (entry.nameLetters & queryLetters) == queryLetters && inOrder(query, name))
            return LuServiceSearch::Subsequence;
        return std::nullopt;
    }
    const QStringView names = text.first(entry.untranslatedEnd);
    if (const auto rank = wordRank(names, query, LuServiceSearch::NameWord, LuServiceSearch::NamePrefix))
        return rank;
    const QStringView keywords = text.sliced(entry.untranslatedEnd, entry.keywordsEnd - entry.untranslatedEnd);
    if (wordRank(keywords, query, LuServiceSearch::Keyword, LuServiceSearch::Keyword))
        return LuServiceSearch::Keyword;
    return LuServiceSearch::Substring;
}

// The texts of the calling thread's database, mapped or read again when it is another one.
const SearchSource *sourceOfDatabase(LuServiceFactory **factory)
{
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    LuMirovaPrivate *d = LuMirovaPrivate::get(handle);
    *factory = d->serviceFactory();
    if (!*factory || d->identity == 0) {
        t_source.reset();
        return nullptr;
    }
    if (!t_source || t_source->identity != d->identity) {
        auto source = std::make_unique<SearchSource>();
        source->identity = d->identity;
        source->usesIndex = source->mapped.open(d->dbFilePath, d->headerStamp);
        if (!source->usesIndex) {
            const LuService::List services = (*factory)->allServices();
            source->folded.reserve(size_t(services.size()));
            for (const LuService::Ptr &service : services)
                source->folded.push_back(LuSearchText::of(*service));
        }
        t_source = std::move(source);
    }
    return t_source.get();
}

// Calls @p consider with the view of every application of @p source whose text holds each of
// @p letters, and of no other: most are rejected by their letters, before their texts are read.
template<typename Consider>
void forEachCandidate(const SearchSource &source, quint64 letters, Consider consider)
{
    if (source.usesIndex) {
        for (qsizetype i = 0; i < source.mapped.size(); ++i) {
            if ((source.mapped.lettersAt(i) & letters) == letters)
                consider(source.mapped.at(i));
        }
        return;
    }
    for (const LuSearchText &text : source.folded) {
        const View view = text.view();
        if ((view.letters & letters) == letters)
            consider(view);
    }
}

} // namespace

bool LuServiceSearchPrivate::readsIndex()
{
    return t_source && t_source->usesIndex;
}

QString LuServiceSearch::fold(const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
    // Decomposed, an accented letter is its base letter and a mark, which is dropped.
    const QString decomposed = ascii ? text : text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    bool space = false;
    for (QChar c : decomposed) {
        // A control character (the fields' own separator among them) parts words as a space does.
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            space = !folded.isEmpty();
            continue;
        }
        if (!ascii && c.category() == QChar::Mark_NonSpacing)
            continue;
        if (space)
            folded += QLatin1Char(' ');
        space = false;
        folded += c;
    }
    return folded.toCaseFolded();
}

QList<LuServiceSearch::Match> LuServiceSearch::find(const QString &text, SearchOptions options)
{
    const bool includeHidden = options.testFlag(IncludeHidden);
    // A lookup that meets damage rebuilds the file and answers again from the new one.
    return LuMirovaPrivate::answerSoundly([&]() -> QList<Match> {
        const QString query = fold(text);
        LuServiceFactory *factory = nullptr;
        const SearchSource *source = query.isEmpty() ? nullptr : sourceOfDatabase(&factory);
        if (!source)
            return {};
        struct Hit {
            View entry;
            Rank rank;
        };
        std::vector<Hit> hits;
        const quint64 queryLetters = LuSearchText::lettersOf(query);
        const QByteArray queryUtf8 = query.toUtf8();
        forEachCandidate(*source, queryLetters, [&](const View &entry) {
            if (entry.hidden && !includeHidden)
                return;
            if (const auto rank = rankOf(entry, query, queryUtf8, queryLetters))
                hits.push_back({entry, *rank});
        });
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (const int order = a.entry.text.first(a.entry.nameEnd).compare(b.entry.text.first(b.entry.nameEnd)))
                return order < 0;
            return a.entry.storageId < b.entry.storageId;
        });
        QList<Match> matches;
        matches.reserve(qsizetype(hits.size()));
        for (const Hit &hit : hits) {
            LuService::Ptr service(static_cast<LuService *>(factory->createEntry(hit.entry.offset)));
            if (service)
                matches.append({service, hit.rank});
        }
        return matches;
    });
}

LuService::List LuServiceSearch::search(const QString &text, SearchOptions options)
{
    LuService::List services;
    const QList<Match> matches = find(text, options);
    for (const Match &match : matches)
        services.append(match.service);
    return services;
}
