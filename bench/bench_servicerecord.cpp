// SPDX-License-Identifier: LGPL-2.1-or-later
// Service records per second: read from desktop files (what a build does for each file), and
// written to and read back from a database stream.
#include "desktopcorpus.h"
#include "lunamedentry.h"
#include "lubuildmirova.h"
#include "luservice.h"

#include <QBuffer>
#include <QDataStream>
#include "scratchdir.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times three operations on service records: parsing a desktop file, saving one record and loading
// one record. The benchmarks share one generated set of 3000 files, which corpus() writes on first
// use and keeps for the life of the process. The write and read benchmarks each build their own
// static Section from it before their timed loop. Each loop steps through the records in turn and
// wraps at the end, so the figure averages over differing records.
struct Corpus {
    Corpus()
    {
        // Set before any file of the corpus is parsed; "de" is one of the locales the generated
        // files carry translations for.
        qputenv("LC_ALL", "de_DE.UTF-8");
        paths = DesktopCorpus().writeTo(dir.path(), 3000);
    }
    ScratchDir dir;
    QStringList paths;
};

Corpus &corpus()
{
    static Corpus instance;
    return instance;
}

void BM_ReadDesktopFile(benchmark::State &state)
{
    const QStringList &paths = corpus().paths;
    qsizetype i = 0;
    for (auto _ : state) {
        const LuService service(paths[i]);
        benchmark::DoNotOptimize(service.isValid());
        if (++i == paths.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// A section holding every record of the corpus, as the builder writes it.
struct Section {
    Section()
    {
        LuBuildMirova builder;
        auto *factory = new LuNamedFactory(FactoryService, &builder);
        for (const QString &path : std::as_const(corpus().paths)) {
            LuService::Ptr service(new LuService(path));
            factory->addEntry(service);
            // The list holds the same objects the factory saves, since BM_ReadRecord later asks
            // them for their offsets into bytes.
            records << service;
        }
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QDataStream s(&out);
        s.setVersion(QDataStream::Qt_5_3);
        // Occupies the first four bytes, so nothing that save() writes starts at position 0.
        s << qint32(0);
        factory->save(s);
    }
    LuService::List records;
    QByteArray bytes;
};

void BM_WriteRecord(benchmark::State &state)
{
    static Section section;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream s(&buffer);
    s.setVersion(QDataStream::Qt_5_3);
    LuBuildMirova builder;
    qsizetype i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *factory = new LuNamedFactory(FactoryService, &builder);
        factory->addEntry(section.records[i]);
        // Without the rewind each save would append, and the buffer would grow with the iteration
        // count.
        buffer.seek(0);
        state.ResumeTiming();
        factory->save(s);
        if (++i == section.records.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadRecord(benchmark::State &state)
{
    static Section section;
    QBuffer buffer(&section.bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    s.setVersion(QDataStream::Qt_5_3);
    qsizetype i = 0;
    for (auto _ : state) {
        const int offset = section.records[i]->offset();
        // The constructor expects the stream four bytes past the record's offset, and gets the
        // offset itself as an argument.
        buffer.seek(offset + 4);
        const LuService service(s, offset);
        benchmark::DoNotOptimize(service.name());
        if (++i == section.records.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ReadDesktopFile);
BENCHMARK(BM_WriteRecord);
BENCHMARK(BM_ReadRecord);

BENCHMARK_MAIN();
