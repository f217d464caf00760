// SPDX-License-Identifier: LGPL-2.1-or-later
// The menu step of a build (menu tree, allocation of the applications, menu groups) for
// generated sets of 2,000 and 20,000 desktop files under a menu of a dozen category sub-menus
// and an "Other" menu of what is left; and the reading and merging of a large menu definition
// alone, 500 and 5,000 sub-menus with rules and layouts, a tenth of them in merged files.
#include "desktopcorpus.h"
#include "lutestbuilder.h"
#include "vfoldermenu.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include "scratchdir.h"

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
    ScratchDir dir;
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

// A definition of @p menus sub-menus, every tenth of them in a file of the merged directory.
struct Definition {
    explicit Definition(int menus)
    {
        const QString config = dir.path() + QLatin1String("/config/menus/");
        QDir().mkpath(config + QLatin1String("applications-merged"));
        QByteArray root = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
                          "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
                          "<Menu>\n  <Name>Applications</Name>\n  <DefaultAppDirs/>\n  <DefaultDirectoryDirs/>\n  <DefaultMergeDirs/>\n";
        for (int i = 0; i < menus; ++i) {
            const QByteArray menu = subMenu(i);
            if (i % 10)
                root += menu;
            else
                write(config + QStringLiteral("applications-merged/m%1.menu").arg(i), "<Menu><Name>Applications</Name>" + menu + "</Menu>\n");
        }
        write(config + QLatin1String("applications.menu"), root + "</Menu>\n");
    }
    static QByteArray subMenu(int i)
    {
        const QByteArray n = QByteArray::number(i);
        return "  <Menu>\n    <Name>Menu " + n + "</Name>\n    <Directory>m" + n + ".directory</Directory>\n"
               "    <Include>\n      <And>\n        <Category>C" + n + "</Category>\n        <Or><Category>A</Category><Filename>f"
            + n + ".desktop</Filename></Or>\n        <Not><Category>Settings</Category></Not>\n      </And>\n    </Include>\n"
                  "    <!-- a comment -->\n    <Layout><Merge type=\"menus\"/><Separator/><Menuname inline=\"true\">Sub</Menuname><Merge type=\"files\"/></Layout>\n"
                  "  </Menu>\n";
    }
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    void use() const
    {
        qputenv("XDG_DATA_HOME", (dir.path() + QLatin1String("/share")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (dir.path() + QLatin1String("/no-system-data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QLatin1String("/config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + QLatin1String("/no-system-config")).toLocal8Bit());
    }
    ScratchDir dir;
};

void BM_MenuDefinition(benchmark::State &state)
{
    static std::map<int, std::unique_ptr<Definition>> definitions;
    auto &definition = definitions[int(state.range(0))];
    if (!definition)
        definition = std::make_unique<Definition>(int(state.range(0)));
    definition->use();
    for (auto _ : state) {
        VFolderMenu menu(nullptr, nullptr); // loading the definition reads no desktop file
        menu.loadRootDocument(QStringLiteral("applications.menu"));
        benchmark::DoNotOptimize(menu.readFiles().size());
    }
    state.counters["menus"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_MenuDefinition)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuStep)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
