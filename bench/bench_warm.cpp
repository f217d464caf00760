// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's side of the in-process comparison with GIO, on the database the environment
// names (already built):
//   bench_warm TYPE ID     per-call medians, warm: queryByMimeType(TYPE), preferredService(TYPE),
//                          serviceByStorageId(ID), the floor (one dictionary probe, the record
//                          there and its key compared), the freshness check, and
//                          allServices() with every name read, and two searches
//   bench_warm --first ID  in a fresh process: the first serviceByStorageId(ID) (open, map,
//                          freshness check, lookup), and the heap the library keeps after it
//                          and after a queryByMimeType("text/plain") whose answer was dropped
//   bench_warm --first-search TEXT  in a fresh process whose database is open: the first
//                          search for TEXT, and the resident and private dirty memory it added
//   bench_warm --bare FILE a bare Qt process that maps FILE and reads every page, the memory
//                          floor of a query process
// Lines are "name<TAB>value" with times in microseconds and memory in kilobytes.
#include "luapplicationtrader.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "luservice.h"
#include "luservice_p.h"
#include "luservicefactory.h"
#include "luservicefactory_p.h"
#include "luservicesearch.h"

#include <QCoreApplication>
#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The menu id dictionary is the service section's own; the floor reads it directly.
struct FloorAccess : LuServiceFactory {
    static const LuMirovaDict *menuIds(LuServiceFactory *factory) { return (factory->*(&FloorAccess::d_func))()->menuIdDict.get(); }
};

template<typename Op>
double medianMicros(Op op)
{
    op(); // warm
    int batch = 1;
    for (;;) { // grow the batch until it takes a millisecond, so the clock's cost vanishes
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            op();
        if (Clock::now() - start >= std::chrono::milliseconds(1) || batch >= (1 << 20))
            break;
        batch *= 2;
    }
    std::vector<double> perCall;
    for (int round = 0; round < 15; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            op();
        perCall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / batch);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
}

// Heap bytes in use, in kilobytes: what the process holds, whatever the allocator keeps in
// reserve or has returned to the system. The mapped database is not heap.
long heapKilobytes()
{
    return long(mallinfo2().uordblks / 1024);
}

void print(const char *name, double value)
{
    std::printf("%s\t%.3f\n", name, value);
}

int warm(const QString &type, const QString &id)
{
    if (!LuService::serviceByStorageId(id)) {
        std::fprintf(stderr, "no service %s\n", qPrintable(id));
        return 1;
    }
    LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
    LuServiceFactory *factory = d->serviceFactory();
    const LuMirovaDict *menuIds = FloorAccess::menuIds(factory);
    print("queryByMimeType", medianMicros([&] { LuApplicationTrader::queryByMimeType(type); }));
    print("preferredService", medianMicros([&] { LuApplicationTrader::preferredService(type); }));
    print("serviceByStorageId", medianMicros([&] { LuService::serviceByStorageId(id); }));
    // What any lookup through a perfect-hash dictionary must do: probe, read the record there,
    // and compare its key, since the dictionary answers every key.
    print("floor", medianMicros([&] {
        const std::unique_ptr<LuMirovaEntry> entry(factory->createEntry(menuIds->find_string(id)));
        if (entry)
            LuServicePrivate::get(static_cast<LuService *>(entry.get()))->itemEquals(LuServicePrivate::MenuIdItem, id);
    }));
    print("freshnessCheck", medianMicros([&] { d->needsRebuild(); }));
    // What a launcher's search field asks as the user types: a word start that many names
    // share, and a text that matches nothing.
    print("searchBrow", medianMicros([&] { LuServiceSearch::search(QStringLiteral("brow")); }));
    print("searchNothing", medianMicros([&] { LuServiceSearch::search(QStringLiteral("xylophone")); }));
    print("allServicesNames", medianMicros([&] {
        qsizetype length = 0;
        for (const LuService::Ptr &service : LuService::allServices())
            length += service->name().size();
        if (length == 0)
            std::fprintf(stderr, "no names\n");
    }));
    return 0;
}

int first(const QString &id)
{
    const long before = heapKilobytes();
    const auto start = Clock::now();
    const bool found = LuService::serviceByStorageId(id) != nullptr;
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (!found) {
        std::fprintf(stderr, "no service %s\n", qPrintable(id));
        return 1;
    }
    const long afterLookup = heapKilobytes();
    const qsizetype offers = LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")).size();
    print("firstQuery", micros);
    print("keptAfterLookup", double(afterLookup - before));
    print("keptAfterQuery", double(heapKilobytes() - before)); // the query's answer is gone again
    print("offersOfTextPlain", double(offers));
    return 0;
}

// A field of /proc/self/smaps_rollup, in kilobytes.
long rollupKilobytes(const char *field)
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int firstSearch(const QString &text)
{
    LuMirova::self()->ensureCacheValid();
    const long rssBefore = rollupKilobytes("Rss");
    const long privateBefore = rollupKilobytes("Private_Dirty");
    const auto start = Clock::now();
    const qsizetype found = LuServiceSearch::search(text).size();
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    print("firstSearch", micros);
    print("matches", double(found));
    print("addedResident", double(rollupKilobytes("Rss") - rssBefore));
    print("addedPrivateDirty", double(rollupKilobytes("Private_Dirty") - privateBefore));
    return 0;
}

int bare(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const uchar *map = file.map(0, file.size());
    if (!map)
        return 1;
    unsigned sum = 0;
    for (qint64 i = 0; i < file.size(); i += 4096)
        sum += map[i];
    return sum == 1 ? 2 : 0; // keeps the reads
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--first"))
        return first(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("--first-search"))
        return firstSearch(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("--bare"))
        return bare(args[1]);
    if (args.size() == 2)
        return warm(args[0], args[1]);
    std::fprintf(stderr, "usage: bench_warm TYPE ID | --first ID | --first-search TEXT | --bare FILE\n");
    return 2;
}
