// SPDX-License-Identifier: LGPL-2.1-or-later
// Whole builds of generated data sets of 2,000 and 20,000 desktop files under a menu of a
// dozen category sub-menus: a full build, an incremental build after one desktop file was
// touched, one after a file got another category, and a freshness check with nothing changed.
// The files are installed ones, in the system data directory, with a user's 20 of their own
// beside them; the freshness check is also measured with every file in the user's directory,
// where each one is stamped on its own.
#include "desktopcorpus.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include "scratchdir.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int userFileCount = 20;

struct DataSet {
    DataSet(int count, bool userOwned)
    {
        files = DesktopCorpus().writeTo(dir.path() + (userOwned ? QLatin1String("/share/applications") : QLatin1String("/system/applications")),
                                        count);
        if (!userOwned)
            DesktopCorpus().writeTo(dir.path() + QLatin1String("/share/applications"), userFileCount);
        DesktopCorpus::writeCategoryMenu(dir.path() + QLatin1String("/config/menus/applications.menu"));
        QDir().mkpath(dir.path() + QLatin1String("/system"));
        QFile::link(QStringLiteral("/usr/share/mime"), dir.path() + QLatin1String("/system/mime"));
    }
    void use() const
    {
        qputenv("XDG_DATA_HOME", (dir.path() + QLatin1String("/share")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (dir.path() + QLatin1String("/system")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QLatin1String("/config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + QLatin1String("/etc")).toLocal8Bit());
        qputenv("LUMOMIROVA", (dir.path() + QLatin1String("/bench.db")).toLocal8Bit());
        LuMirova::clearCaches();
    }
    ScratchDir dir;
    QStringList files;
};

DataSet &dataSet(int count, bool userOwned = false)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<DataSet>> sets;
    auto &set = sets[{count, userOwned}];
    if (!set)
        set = std::make_unique<DataSet>(count, userOwned);
    set->use();
    return *set;
}

// The @p round-th installed file that no file of the user's shadows: the user's copies have
// the names of the first installed ones, and a change to a shadowed file is no change to what
// the database holds.
QString unshadowedFile(const DataSet &set, int round)
{
    return set.files.at(userFileCount + round % (set.files.size() - userFileCount));
}

void setCounters(benchmark::State &state)
{
    state.counters["per file"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate
                                                                                | benchmark::Counter::kInvert);
}

void BM_FullBuild(benchmark::State &state)
{
    dataSet(int(state.range(0)));
    for (auto _ : state) {
        if (!LuBuildMirova().recreate(false))
            state.SkipWithError("the build failed");
        LuMirova::clearCaches();
    }
    setCounters(state);
}

void BM_IncrementalBuild(benchmark::State &state)
{
    DataSet &set = dataSet(int(state.range(0)));
    LuBuildMirova().recreate(false);
    LuMirova::clearCaches();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile touched(unshadowedFile(set, round++));
        if (touched.open(QIODevice::Append))
            touched.write("X-Touched=1\n");
        touched.close();
        LuMirova::clearCaches();
        state.ResumeTiming();
        if (!LuBuildMirova().recreate(true))
            state.SkipWithError("the build failed");
    }
    setCounters(state);
}

// As BM_IncrementalBuild, but the edit gives the file another category, which the menu files
// elsewhere: the menu step runs and the offers are collected, as in a full build.
void BM_IncrementalBuildMenuEdit(benchmark::State &state)
{
    DataSet &set = dataSet(int(state.range(0)));
    LuBuildMirova().recreate(false);
    LuMirova::clearCaches();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile edited(unshadowedFile(set, round++));
        QByteArray contents;
        if (edited.open(QIODevice::ReadOnly))
            contents = edited.readAll().replace("\nCategories=", "\nCategories=Settings;");
        edited.close();
        if (edited.open(QIODevice::WriteOnly | QIODevice::Truncate))
            edited.write(contents);
        edited.close();
        LuMirova::clearCaches();
        state.ResumeTiming();
        if (!LuBuildMirova().recreate(true))
            state.SkipWithError("the build failed");
    }
    setCounters(state);
}

void BM_FreshnessCheck(benchmark::State &state)
{
    dataSet(int(state.range(0)), state.range(1) != 0);
    LuBuildMirova().recreate(false);
    LuMirova::clearCaches();
    LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
    LuMirova::isAvailable();
    for (auto _ : state)
        benchmark::DoNotOptimize(d->needsRebuild());
}

} // namespace

BENCHMARK(BM_FullBuild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncrementalBuild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncrementalBuildMenuEdit)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Arguments: the number of files, and whether they are all the user's own.
BENCHMARK(BM_FreshnessCheck)->Args({2000, 0})->Args({20000, 0})->Args({2000, 1})->Args({20000, 1})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
