// Lookups through the public front doors, on databases of 2,000 and 20,000 generated services:
// by desktop entry name, storage id and menu id, hits and misses, and the offers of a type that
// ten applications open.
#include "desktopcorpus.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservice.h"
#include "luservicefactory.h"
#include "lutestbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

const QString tenOffers = QStringLiteral("x-scheme-handler/benchten");

struct Database {
    explicit Database(int count)
    {
        const QString apps = dir.path() + QLatin1String("/applications");
        QStringList paths = DesktopCorpus().writeTo(apps, count);
        for (int i = 0; i < 10; ++i) {
            const QString tenPath = apps + QStringLiteral("/ten%1.desktop").arg(i);
            QFile file(tenPath);
            if (file.open(QIODevice::WriteOnly))
                file.write("[Desktop Entry]\nType=Application\nName=Ten\nExec=ten\nMimeType=" + tenOffers.toLatin1() + ";\n");
            paths << tenPath;
        }
        LuService::List services;
        for (const QString &file : std::as_const(paths)) {
            LuService::Ptr service(new LuService(file));
            const QString menuId = file.mid(apps.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            service->setMenuId(menuId);
            services << service;
            menuIds << menuId;
            desktopNames << service->desktopEntryName();
        }
        LuTestBuilder builder;
        builder.addServiceSections(services);
        path = dir.path() + QLatin1String("/bench.db");
        builder.write(path);
    }
    QTemporaryDir dir;
    QString path;
    QStringList menuIds;
    QStringList desktopNames;
};

Database &database(int count)
{
    static std::map<int, std::unique_ptr<Database>> cache;
    static int current = 0;
    auto &slot = cache[count];
    if (!slot)
        slot = std::make_unique<Database>(count);
    if (current != count) {
        qputenv("LUMOMIROVA", slot->path.toLocal8Bit());
        LuMirova::clearCaches();
        current = count;
    }
    return *slot;
}

template<typename Lookup>
void lookups(benchmark::State &state, const QStringList &keys, Lookup lookup)
{
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(keys[i]));
        if (++i == keys.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

QStringList missing(const QStringList &keys)
{
    QStringList out;
    for (const QString &key : keys)
        out << key + QLatin1String("-missing");
    return out;
}

void BM_ByDesktopName(benchmark::State &state)
{
    const Database &db = database(int(state.range(0)));
    lookups(state, state.range(1) ? db.desktopNames : missing(db.desktopNames), &LuService::serviceByDesktopName);
}

void BM_ByStorageId(benchmark::State &state)
{
    const Database &db = database(int(state.range(0)));
    lookups(state, state.range(1) ? db.menuIds : missing(db.menuIds), &LuService::serviceByStorageId);
}

void BM_ByMenuId(benchmark::State &state)
{
    const Database &db = database(int(state.range(0)));
    lookups(state, state.range(1) ? db.menuIds : missing(db.menuIds), &LuService::serviceByMenuId);
}

void BM_TenOffers(benchmark::State &state)
{
    database(int(state.range(0)));
    for (auto _ : state) {
        LuMirova *handle = LuMirova::self();
        handle->ensureCacheValid();
        LuMimeTypeFactory *mime = handle->d_func()->mimeTypeFactory();
        const LuServiceOffer::List offers = handle->d_func()->serviceFactory()->offers(
            mime->offsetOfMimeType(tenOffers), mime->offersOffsetFor(tenOffers));
        if (offers.size() != 10)
            state.SkipWithError(qPrintable(QStringLiteral("the type has %1 offers, not ten").arg(offers.size())));
        benchmark::DoNotOptimize(offers.size());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Arguments: services in the database, and 1 for hits, 0 for misses.
BENCHMARK(BM_ByDesktopName)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_ByStorageId)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_ByMenuId)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_TenOffers)->Arg(2000)->Arg(20000);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // as in the programs that use the library
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
