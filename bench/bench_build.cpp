// Whole builds of generated data sets of 2,000 and 20,000 desktop files under a menu of a
// dozen category sub-menus: a full build, an incremental build after one desktop file was
// touched, and a freshness check with nothing changed.
#include "desktopcorpus.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

struct DataSet {
    explicit DataSet(int count)
    {
        files = DesktopCorpus().writeTo(dir.path() + QLatin1String("/share/applications"), count);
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
    QTemporaryDir dir;
    QStringList files;
};

DataSet &dataSet(int count)
{
    static std::map<int, std::unique_ptr<DataSet>> sets;
    auto &set = sets[count];
    if (!set)
        set = std::make_unique<DataSet>(count);
    set->use();
    return *set;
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
        QFile touched(set.files.at(round++ % set.files.size()));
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

void BM_FreshnessCheck(benchmark::State &state)
{
    dataSet(int(state.range(0)));
    LuBuildMirova().recreate(false);
    LuMirova::clearCaches();
    LuMirovaPrivate *d = LuMirova::self()->d_func();
    LuMirova::isAvailable();
    for (auto _ : state)
        benchmark::DoNotOptimize(d->needsRebuild());
}

} // namespace

BENCHMARK(BM_FullBuild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncrementalBuild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FreshnessCheck)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
