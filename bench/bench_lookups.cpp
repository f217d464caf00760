// SPDX-License-Identifier: LGPL-2.1-or-later
// Lookups through the public front doors, on databases of 2,000 and 20,000 generated services
// with a mimeapps.list of a few hundred entries: by desktop entry name, storage id and menu id,
// hits and misses; the offers of a type that ten applications open; the application trader's
// queries; and the time to collect and write the offers.
#include "desktopcorpus.h"
#include "luapplicationtrader.h"
#include "lubuildservicefactory.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservice.h"
#include "luservicefactory.h"
#include "lutestbuilder.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QMimeDatabase>
#include "scratchdir.h"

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
        for (const QString &file : std::as_const(paths)) {
            LuService::Ptr service(new LuService(file));
            const QString menuId = file.mid(apps.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            service->setMenuId(menuId);
            allServices << service;
            menuIds << menuId;
            desktopNames << service->desktopEntryName();
        }
        writeMimeAppsList();
        // The build stamps the lists it reads: the lookups must find the same ones, or their
        // first freshness check rebuilds the database from the machine's own files.
        qputenv("XDG_CONFIG_HOME", configDir().toLocal8Bit());
        LuTestBuilder builder;
        builder.addServiceSections(allServices);
        path = dir.path() + QLatin1String("/bench.db");
        builder.write(path);
    }
    // 300 types, each with a default and two added applications.
    void writeMimeAppsList()
    {
        QByteArray defaults = "[Default Applications]\n";
        QByteArray added = "[Added Associations]\n";
        const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
        for (int i = 0; i < 300 && i < types.size(); ++i) {
            const QByteArray type = types[i].name().toLatin1();
            defaults += type + '=' + menuIds[(i * 7) % menuIds.size()].toLatin1() + ";\n";
            added += type + '=' + menuIds[(i * 13) % menuIds.size()].toLatin1() + ';'
                + menuIds[(i * 17) % menuIds.size()].toLatin1() + ";\n";
        }
        QDir().mkpath(configDir());
        QFile file(configDir() + QLatin1String("/mimeapps.list"));
        if (file.open(QIODevice::WriteOnly))
            file.write(defaults + '\n' + added);
    }
    QString configDir() const { return dir.path() + QLatin1String("/config"); }
    LuService::List allServices;
    ScratchDir dir;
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
        qputenv("XDG_CONFIG_HOME", slot->configDir().toLocal8Bit());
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
        LuMimeTypeFactory *mime = LuMirovaPrivate::get(handle)->mimeTypeFactory();
        const LuServiceOffer::List offers = LuMirovaPrivate::get(handle)->serviceFactory()->offers(
            mime->offsetOfMimeType(tenOffers), mime->offersOffsetFor(tenOffers));
        if (offers.size() != 10)
            state.SkipWithError(qPrintable(QStringLiteral("the type has %1 offers, not ten").arg(offers.size())));
        benchmark::DoNotOptimize(offers.size());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QueryByMimeType(benchmark::State &state)
{
    database(int(state.range(0)));
    const QString type = state.range(1) ? QStringLiteral("text/plain") : QStringLiteral("x-scheme-handler/none");
    for (auto _ : state)
        benchmark::DoNotOptimize(LuApplicationTrader::queryByMimeType(type).size());
    state.SetItemsProcessed(state.iterations());
}

void BM_PreferredService(benchmark::State &state)
{
    database(int(state.range(0)));
    const QString type = state.range(1) ? QStringLiteral("text/plain") : QStringLiteral("x-scheme-handler/none");
    for (auto _ : state)
        benchmark::DoNotOptimize(LuApplicationTrader::preferredService(type));
    state.SetItemsProcessed(state.iterations());
}

// finishServices (maps, dictionaries, offers from the services and the list) and the section's
// writing, offer list included, on fresh builder factories each round.
void BM_CollectAndWriteOffers(benchmark::State &state)
{
    Database &db = database(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        LuService::List fresh;
        for (const LuService::Ptr &service : std::as_const(db.allServices))
            fresh << LuService::Ptr(new LuService(*service));
        auto builder = std::make_unique<LuTestBuilder>();
        LuBuildServiceFactory *services = builder->addServiceSections(fresh);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream s(&buffer);
        s.setVersion(QDataStream::Qt_5_3);
        s << qint32(0);
        state.ResumeTiming();
        services->finishServices();
        LuMirovaPrivate::get(builder.get())->factories()->first()->save(s); // the MIME type section, for its entry positions
        services->save(s);
        state.PauseTiming();
        builder.reset();
        state.ResumeTiming();
    }
}

} // namespace

// Arguments: services in the database, and 1 for hits, 0 for misses.
BENCHMARK(BM_ByDesktopName)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_ByStorageId)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_ByMenuId)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_TenOffers)->Arg(2000)->Arg(20000);
// Arguments: services, and 1 for text/plain, 0 for a type nothing handles.
BENCHMARK(BM_QueryByMimeType)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_PreferredService)->ArgsProduct({{2000, 20000}, {1, 0}});
BENCHMARK(BM_CollectAndWriteOffers)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // as in the programs that use the library
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
