// SPDX-License-Identifier: LGPL-2.1-or-later
// How long a lookup waits while the sources change under it: bench_rebuildwait [--count N]
// [--changes K] [--interval MS]. A generated data set of N desktop files (20,000 unless given,
// installed ones beside 20 of the user's) is built; then the main thread, as a program's GUI
// thread would, makes lookups without pause and runs its event loop between them: first for as
// long with nothing changing (the baseline: what the machine's own noise makes a lookup wait),
// then while one desktop file is edited and one added after each commit, K times (5 unless
// given). Every lookup is timed, on the clock and in the thread's CPU time, and counted as
// blocked when the thread gave the processor up during it (a voluntary context switch: a lock,
// a wait for the disk), as it would for a build. On a busy machine a lookup is also preempted
// now and then, which is the machine's doing and happens as much with nothing changing: the
// longest time of each phase is printed, then what the library itself may be blamed for, the
// longest lookup that blocked and the most CPU time one took, in microseconds; and the longest
// event-loop turn (where the commit's announcement runs). The freshness check interval is the
// library's own unless --interval sets it. Exits 1 when, while the sources changed, a lookup
// blocked or worked for 1 ms or more.
#include "desktopcorpus.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovarebuilder.h"
#include "luapplicationtrader.h"
#include "luservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include "scratchdir.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int userFileCount = 20;
constexpr qint64 boundNs = 1000000; // a lookup must never wait 1 ms

struct DataSet {
    explicit DataSet(int count)
    {
        DesktopCorpus installed;
        installed.writeTo(dir.path() + QLatin1String("/system/applications"), count);
        ids = installed.menuIds();
        DesktopCorpus().writeTo(dir.path() + QLatin1String("/share/applications"), userFileCount);
        DesktopCorpus::writeCategoryMenu(dir.path() + QLatin1String("/config/menus/applications.menu"));
        QFile::link(QStringLiteral("/usr/share/mime"), dir.path() + QLatin1String("/system/mime"));
        qputenv("XDG_DATA_HOME", (dir.path() + QLatin1String("/share")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (dir.path() + QLatin1String("/system")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QLatin1String("/config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + QLatin1String("/etc")).toLocal8Bit());
        qputenv("LUMOMIROVA", (dir.path() + QLatin1String("/bench.db")).toLocal8Bit());
    }
    // What a package upgrade does, in small: one installed file rewritten, one added.
    void change(int round) const
    {
        const QString apps = dir.path() + QLatin1String("/system/applications/");
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Bench " + QByteArray::number(round)
            + "\nExec=true\nMimeType=text/plain;\n";
        write(apps + QLatin1String("bench-edited.desktop"), entry);
        write(apps + QStringLiteral("bench-added-%1.desktop").arg(round), entry);
    }
    static void write(const QString &path, const QByteArray &contents)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(contents);
    }

    ScratchDir dir;
    QStringList ids;
};

// A lookup's time on the clock and in the thread's CPU, and whether it blocked.
class LookupClock
{
public:
    void start()
    {
        m_wall.start();
        m_cpu = cpuNs();
        m_switches = voluntarySwitches();
    }
    qint64 wallNs() const { return m_wall.nsecsElapsed(); }
    qint64 cpuNsSince() const { return cpuNs() - m_cpu; }
    bool blocked() const { return voluntarySwitches() != m_switches; }

private:
    static qint64 cpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    static long voluntarySwitches()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
    long m_switches = 0;
};

struct Waits {
    std::vector<qint64> all;
    qint64 longestDuringRebuild = 0;
    qint64 longestEventTurn = 0;
    qint64 longestBlocked = 0; // of the lookups that gave the processor up
    qint64 mostCpu = 0;
    int blockedLookups = 0;

    Waits() { all.reserve(1 << 24); } // no reallocation inside the timed loop
    void add(const LookupClock &clock)
    {
        const qint64 wall = clock.wallNs();
        const qint64 cpu = clock.cpuNsSince();
        all.push_back(wall);
        mostCpu = std::max(mostCpu, cpu);
        if (clock.blocked()) {
            ++blockedLookups;
            longestBlocked = std::max(longestBlocked, wall);
        }
    }

    qint64 longest() const { return all.empty() ? 0 : *std::max_element(all.cbegin(), all.cend()); }
    qint64 quantile(double q)
    {
        if (all.empty())
            return 0;
        const auto at = all.begin() + qsizetype(q * double(all.size() - 1));
        std::nth_element(all.begin(), at, all.end());
        return *at;
    }
};

// One lookup as a program makes them: a record by its id, and now and then the preferred
// application of a type (a list of the hundreds that open text/plain here is work, not waiting:
// on a busy machine its own time passes 1 ms).
void lookUp(const QStringList &ids, qsizetype i)
{
    LuService::serviceByStorageId(ids.at(i % ids.size()));
    if (i % 8 == 0)
        LuApplicationTrader::preferredService(QStringLiteral("text/plain"));
}

// Lookups without pause for @p ms, nothing changing.
Waits baseline(const QStringList &ids, qint64 ms)
{
    Waits waits;
    QElapsedTimer phase;
    phase.start();
    LookupClock clock;
    for (qsizetype i = 0; phase.elapsed() < ms; ++i) {
        clock.start();
        lookUp(ids, i);
        waits.add(clock);
        QCoreApplication::processEvents();
    }
    return waits;
}

bool firstBuild()
{
    LuBuildMirova builder;
    if (builder.recreate(LuBuildMirova::Reuse::Nothing))
        return true;
    std::fprintf(stderr, "bench_rebuildwait: the first build failed: %s\n", qPrintable(builder.errorString()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The longest time a lookup waits while the sources change."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("count"), QStringLiteral("Desktop files in the data set."), QStringLiteral("n"), QStringLiteral("20000")});
    parser.addOption({QStringLiteral("changes"), QStringLiteral("Changes of the sources to wait out."), QStringLiteral("k"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("interval"), QStringLiteral("Freshness check interval in ms (the library's own unless set)."),
                      QStringLiteral("ms")});
    parser.process(app);
    const int count = parser.value(QStringLiteral("count")).toInt();
    const int changes = parser.value(QStringLiteral("changes")).toInt();
    if (parser.isSet(QStringLiteral("interval")))
        LuMirovaPrivate::setMsBetweenChecks(parser.value(QStringLiteral("interval")).toInt());

    const DataSet set(count);
    QElapsedTimer build;
    build.start();
    if (!firstBuild())
        return 2;
    const qint64 buildMs = build.elapsed();
    LuMirova::clearCaches();
    int commits = 0;
    QObject::connect(LuMirova::self(), &LuMirova::databaseChanged, &app, [&] { ++commits; });
    for (qsizetype i = 0; i < set.ids.size(); ++i) // warm: every page the lookups touch is mapped
        lookUp(set.ids, i);

    Waits waits;
    LookupClock clock;
    QElapsedTimer turn;
    QElapsedTimer phase;
    phase.start();
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    int changed = 0;
    const QDeadlineTimer deadline(qint64(changes) * 60000);
    for (qsizetype i = 0; commits < changes && !deadline.hasExpired(); ++i) {
        // The next change once the last one is committed and has been looked up for a while.
        if (changed == commits && sinceCommit.elapsed() > 200)
            set.change(++changed);
        const bool rebuilding = LuMirovaRebuilder::isRunning();
        clock.start();
        lookUp(set.ids, i);
        waits.add(clock);
        if (rebuilding)
            waits.longestDuringRebuild = std::max(waits.longestDuringRebuild, waits.all.back());
        const int before = commits;
        turn.start();
        QCoreApplication::processEvents();
        waits.longestEventTurn = std::max(waits.longestEventTurn, turn.nsecsElapsed());
        if (commits != before)
            sinceCommit.start();
    }
    const qint64 changingMs = phase.elapsed();
    Waits quiet = baseline(set.ids, changingMs);
    const bool added = LuService::serviceByStorageId(QStringLiteral("bench-added-%1.desktop").arg(changed)) != nullptr;
    const qint64 longest = waits.longest();
    std::printf("%d desktop files (full build %lld ms), %d changes, %d commits, %zu lookups\n", count, buildMs, changed, commits,
                waits.all.size());
    std::printf("sources changing, %lld ms: lookup wait median %.1f us, 99.9%% %.1f us, longest %.1f us; longest during a rebuild %.1f us\n",
                changingMs, double(waits.quantile(0.5)) / 1000, double(waits.quantile(0.999)) / 1000, double(longest) / 1000,
                double(waits.longestDuringRebuild) / 1000);
    std::printf("nothing changing, as long: lookup wait median %.1f us, 99.9%% %.1f us, longest %.1f us\n",
                double(quiet.quantile(0.5)) / 1000, double(quiet.quantile(0.999)) / 1000, double(quiet.longest()) / 1000);
    std::printf("sources changing: %d lookups blocked, the longest %.1f us; the most CPU time of a lookup %.1f us\n",
                waits.blockedLookups, double(waits.longestBlocked) / 1000, double(waits.mostCpu) / 1000);
    std::printf("nothing changing: %d lookups blocked, the longest %.1f us; the most CPU time of a lookup %.1f us\n",
                quiet.blockedLookups, double(quiet.longestBlocked) / 1000, double(quiet.mostCpu) / 1000);
    std::printf("longest event-loop turn (the commit's announcement): %.1f us\n", double(waits.longestEventTurn) / 1000);
    std::printf("the last added application is %s\n", added ? "found" : "MISSING");
    std::printf("longest blocked lookup while the sources changed: %.1f us (bound: under %.0f us)\n",
                double(waits.longestBlocked) / 1000, double(boundNs) / 1000);
    const bool within = waits.longestBlocked < boundNs && waits.mostCpu < boundNs && commits == changes && added;
    std::printf("%s\n", within ? "within 1 ms" : "OVER: a lookup blocked or worked 1 ms or more, or a change was never committed");
    return within ? 0 : 1;
}
