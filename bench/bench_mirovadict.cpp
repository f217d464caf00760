// SPDX-License-Identifier: LGPL-2.1-or-later
// Dictionary lookups (hit and miss) and saving, on realistic keys: desktop file names as the
// generator makes them and the machine's MIME type names.
#include "desktopcorpus.h"
#include "lubuildmirova.h"
#include "lumirovadict.h"
#include "lunamedentry.h"

#include <QBuffer>
#include <QDataStream>
#include <QMimeDatabase>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Returns exactly count keys: the sorted MIME type names first, then generated file names to fill
// up. If the machine knows 900 types, a count of 1000 takes 100 generated names; if it knows 1100,
// the last 100 types are cut and no name is generated.
QStringList realisticKeys(int count)
{
    QStringList keys;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types)
        keys << type.name();
    keys.sort();
    DesktopCorpus corpus;
    while (keys.size() < count)
        keys << corpus.next().relativePath.replace(QLatin1Char('/'), QLatin1Char('-'));
    keys.resize(count);
    return keys;
}

// A saved section of one entry per key, and a dictionary reading it in place.
struct SavedDictionary {
    // The builder and its factory serve only to produce the bytes; the lookups later read those
    // bytes through the member stream.
    explicit SavedDictionary(int count)
        : keys(realisticKeys(count))
    {
        LuBuildMirova builder;
        auto *factory = new LuNamedFactory(FactoryMimeType, &builder);
        for (int i = 0; i < keys.size(); ++i)
            factory->addEntry(LuMirovaEntry::Ptr(new LuNamedEntry(keys[i], i)));
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QDataStream s(&out);
        s.setVersion(QDataStream::Qt_5_3);
        // Four bytes ahead of the section, so it starts at offset 4; the header read below skips
        // the same four.
        s << qint32(0);
        factory->save(s);
        out.close();
        buffer.setBuffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        stream.setDevice(&buffer);
        stream.setVersion(QDataStream::Qt_5_3);
        // A separate stream, so the one the dictionary reads from is not moved. The section's
        // first qint32 is the dictionary's offset.
        QDataStream header(bytes);
        header.skipRawData(4);
        qint32 dictOffset = 0;
        header >> dictOffset;
        dict = std::make_unique<LuMirovaDict>(&stream, dictOffset);
        // A miss is a real key with a suffix, text/plain-absent for text/plain, so it shares its
        // beginning with a stored key.
        for (const QString &key : std::as_const(keys))
            misses << key + QLatin1String("-absent");
    }
    QStringList keys;
    QStringList misses;
    QByteArray bytes;
    QBuffer buffer;
    QDataStream stream;
    // Declared last and so destroyed first, before the stream, buffer and bytes it was built on.
    // These point at one another, so the object must stay where it was constructed.
    std::unique_ptr<LuMirovaDict> dict;
};

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count; the cache keeps one dictionary per size for all those calls, shared by hits and misses.
SavedDictionary &saved(int count)
{
    static std::map<int, std::unique_ptr<SavedDictionary>> cache;
    auto &slot = cache[count];
    if (!slot)
        slot = std::make_unique<SavedDictionary>(count);
    return *slot;
}

void lookup(benchmark::State &state, bool hit)
{
    SavedDictionary &d = saved(int(state.range(0)));
    const QStringList &keys = hit ? d.keys : d.misses;
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.dict->find_string(keys[i]));
        // Wraps by comparison, which spares the timed loop a division: with 1000 keys, index 999
        // is followed by 0.
        if (++i == keys.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FindStringHit(benchmark::State &state)
{
    lookup(state, true);
}

void BM_FindStringMiss(benchmark::State &state)
{
    lookup(state, false);
}

// Keys and entries are made once, outside the timing. Each iteration fills a new dictionary and
// writes it to an empty buffer, so the time covers the adding as well as the saving.
void BM_Save(benchmark::State &state)
{
    const QStringList keys = realisticKeys(int(state.range(0)));
    LuMirovaEntry::List entries;
    for (int i = 0; i < keys.size(); ++i)
        entries << LuMirovaEntry::Ptr(new LuNamedEntry(keys[i], i));
    for (auto _ : state) {
        LuMirovaDict dict;
        for (int i = 0; i < keys.size(); ++i)
            dict.add(keys[i], entries[i]);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream s(&buffer);
        s.setVersion(QDataStream::Qt_5_3);
        dict.save(s);
        benchmark::DoNotOptimize(bytes.size());
    }
    // Counts keys, not saves: 3 iterations over 10,000 keys are 30,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_FindStringHit)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindStringMiss)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
