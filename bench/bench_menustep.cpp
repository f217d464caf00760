// The menu step of a build (menu tree, allocation of the applications, menu groups) for
// generated sets of 2,000 and 20,000 desktop files under a menu of a dozen category sub-menus
// and an "Other" menu of what is left.
#include "desktopcorpus.h"
#include "lutestbuilder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// A private home whose data directory holds the generated applications and whose
// configuration holds the menu.
struct DataSet {
    explicit DataSet(int count)
    {
        const QString data = dir.path() + QLatin1String("/share");
        DesktopCorpus().writeTo(data + QLatin1String("/applications"), count);
        DesktopCorpus::writeCategoryMenu(dir.path() + QLatin1String("/config/menus/applications.menu"));
    }
    void use() const
    {
        qputenv("XDG_DATA_HOME", (dir.path() + QLatin1String("/share")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", "/usr/share"); // the machine's MIME database
        qputenv("XDG_CONFIG_HOME", (dir.path() + QLatin1String("/config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + QLatin1String("/no-system-config")).toLocal8Bit());
    }
    QTemporaryDir dir;
};

void BM_MenuStep(benchmark::State &state)
{
    static std::map<int, std::unique_ptr<DataSet>> sets;
    auto &set = sets[int(state.range(0))];
    if (!set)
        set = std::make_unique<DataSet>(int(state.range(0)));
    set->use();
    for (auto _ : state) {
        state.PauseTiming();
        auto builder = std::make_unique<LuTestBuilder>();
        builder->addServiceSections({});
        state.ResumeTiming();
        builder->runMenuStep();
        state.PauseTiming();
        builder.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = double(state.range(0));
    state.counters["per file"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate
                                                                               | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_MenuStep)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
