// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicesearch.h"
#include "luservicesearch_p.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovacursor.h"
#include "lumirovamapping.h"
#include "luparallel.h"
#include "luservice_p.h"
#include "luservicefactory.h"
#include "luservicelog.h"
#include "lusearchindex.h"
#include "lusearchquery.h"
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
        // An index of a database cut short or grown in place names records that are not there.
        source->usesIndex = source->mapped.open(d->dbFilePath, d->headerStamp)
            && (!d->mapped || source->mapped.databaseSize() == d->mapped->size());
        if (!source->usesIndex) {
            const LuService::List services = (*factory)->allServices();
            source->folded.reserve(size_t(services.size()));
            for (const LuService::Ptr &service : services)
                source->folded.push_back(LuSearchText::of(*service));
            LuSearchText::order(source->folded);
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

// The service of the record at @p offset of the mapped database of @p d, for a match, made
// from its path alone (its fields are read when asked, and the few a list shows cost their
// fields), and checked as the factory checks a record it hands out; null when the record is
// not one, or @p impossible when it holds impossible values. Any thread, once @p offset is
// known to lie among the records.
LuService::Ptr soundServiceAt(const LuMirovaPrivate &d, qint32 offset, char *impossible)
{
    const LuMirovaMapping &mapping = *d.mapped;
    if (offset < 0 || offset > mapping.size() - 4 || LuMirovaCursor(QByteArrayView(mapping.data() + offset, 4)).readInt32() != EntryService)
        return {};
    LuService::Ptr service(LuServicePrivate::fromMapping(d.mapped, offset));
    if (service->entryPath().isEmpty() || !LuMirovaCursor::isSoundText(service->entryPath()))
        return {};
    if (LuServicePrivate::get(service.data())->holdsImpossibleValues()) {
        *impossible = 1;
        return {};
    }
    LuServicePrivate::get(service.data())->databaseIdentity = d.identity;
    return service;
}

// The services of the records at @p offsets, without those that are damaged, which are flagged
// as the factory flags them. Made and checked on several threads: a search may match thousands
// of applications, and a check walks all of a record, most of whose pages are not mapped in yet.
QList<LuService::Ptr> soundServicesAt(LuServiceFactory *factory, const std::vector<qint32> &offsets)
{
    const LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
    QList<LuService::Ptr> services(qsizetype(offsets.size()));
    if (!d->mapped) {
        for (size_t i = 0; i < offsets.size(); ++i)
            services[qsizetype(i)] = LuService::Ptr(static_cast<LuService *>(factory->createEntry(offsets[i])));
        return services;
    }
    std::vector<char> among(offsets.size()); // the layout is read on its handle's thread
    for (size_t i = 0; i < offsets.size(); ++i)
        among[i] = d->layout.holdsRecord(FactoryService, offsets[i]) ? 1 : 0;
    std::vector<char> impossible(offsets.size(), 0);
    LuParallel::run(qsizetype(offsets.size()), 64, [&](qsizetype i) {
        if (among[size_t(i)])
            services[i] = soundServiceAt(*d, offsets[size_t(i)], &impossible[size_t(i)]);
    });
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (services.at(qsizetype(i)))
            continue;
        if (impossible[i])
            qCWarning(LU_SERVICES) << "LuServiceSearch: the service record at" << offsets[i] << "holds impossible values";
        LuMirovaPrivate::flagDamageOnce();
    }
    return services;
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
        const QString folded = fold(text);
        LuServiceFactory *factory = nullptr;
        const SearchSource *source = folded.isEmpty() ? nullptr : sourceOfDatabase(&factory);
        if (!source)
            return {};
        struct Hit {
            qint32 offset;
            quint32 order;
            Rank rank;
        };
        std::vector<Hit> hits;
        const LuSearchQuery query(folded);
        forEachCandidate(*source, query.letters(), [&](const View &entry) {
            if (entry.hidden && !includeHidden)
                return;
            if (const auto rank = query.rankOf(entry))
                hits.push_back({entry.offset, entry.order, *rank});
        });
        // The order of names and ids was settled when the texts were made: no text is read again.
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
        });
        std::vector<qint32> offsets;
        offsets.reserve(hits.size());
        for (const Hit &hit : hits)
            offsets.push_back(hit.offset);
        const QList<LuService::Ptr> services = soundServicesAt(factory, offsets);
        QList<Match> matches;
        matches.reserve(qsizetype(hits.size()));
        for (size_t i = 0; i < hits.size(); ++i) {
            if (services.at(qsizetype(i)))
                matches.append({services.at(qsizetype(i)), hits[i].rank});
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
