// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova_p.h"
#include "lurandomcases.h"
#include "lutestfixture.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <optional>

#include <time.h>

namespace {

constexpr qint64 msNs = 1000000;

// One answer of the interval test, with the precise clock's elapsed time before and after it.
struct Reading {
    int interval = 0;
    qint64 beforeNs = 0;
    bool due = false;
    qint64 afterNs = 0;
};

// How late a check may come: the coarse clock lags by less than a tick, and the whole
// milliseconds compared lose one more; twice that and 10 ms more, for a loaded machine whose
// ticks come late.
qint64 allowedLatenessNs()
{
    timespec tick;
    clock_getres(CLOCK_MONOTONIC_COARSE, &tick);
    return 2 * (qint64(tick.tv_sec) * 1000 * msNs + tick.tv_nsec + msNs) + 10 * msNs;
}

// The plain rule the check keeps, on the precise clock: with an interval of 0 every lookup
// checks; otherwise a check is due once the interval has passed, never before, and answered
// due at the latest allowedLatenessNs() after it.
bool keepsTheRule(const Reading &reading)
{
    const qint64 intervalNs = reading.interval * msNs;
    if (reading.interval == 0)
        return reading.due;
    if (reading.due)
        return reading.afterNs >= intervalNs;
    static const qint64 latenessNs = allowedLatenessNs();
    return reading.beforeNs < intervalNs + latenessNs;
}

// Spins for up to @p maxMicros (chosen at random), so that the answers fall at every point of
// the coarse clock's ticks.
void pause(QRandomGenerator &rng, int maxMicros)
{
    const qint64 pauseNs = rng.bounded(maxMicros + 1) * qint64(1000);
    QElapsedTimer spin;
    spin.start();
    while (spin.nsecsElapsed() < pauseNs) {
    }
}

// One case: a check made now, then the question asked at random moments until it is due. The
// first answer that breaks the rule, or nothing; @p readings counts the answers.
std::optional<Reading> firstBreach(int interval, QRandomGenerator &rng, int *readings)
{
    LuMirovaPrivate::setMsBetweenChecks(interval);
    QElapsedTimer lastCheck;
    lastCheck.start();
    for (;;) {
        pause(rng, 200);
        Reading reading;
        reading.interval = interval;
        reading.beforeNs = lastCheck.nsecsElapsed();
        reading.due = LuMirovaPrivate::intervalPassedSince(lastCheck);
        reading.afterNs = lastCheck.nsecsElapsed();
        ++*readings;
        if (!keepsTheRule(reading))
            return reading;
        if (reading.due)
            return std::nullopt;
    }
}

QString describe(const Reading &reading)
{
    return QStringLiteral("interval %1 ms: answered %2 between %3 and %4 us after the check")
        .arg(reading.interval)
        .arg(reading.due ? QStringLiteral("due") : QStringLiteral("not due"))
        .arg(reading.beforeNs / 1000.0, 0, 'f', 1)
        .arg(reading.afterNs / 1000.0, 0, 'f', 1);
}

// The smallest interval, not above @p reading's, at which some of a few tries breaks the rule,
// with the breach it gave.
Reading shrunk(const Reading &reading, QRandomGenerator &rng)
{
    int readings = 0;
    for (int interval = 0; interval < reading.interval; ++interval) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (const std::optional<Reading> smaller = firstBreach(interval, rng, &readings))
                return *smaller;
        }
    }
    return reading;
}

} // namespace

// The freshness check's interval, read on the coarse clock, against the plain rule on the
// precise one.
class TestLuMirovaCheckInterval : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;
    int m_savedInterval = 0;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        m_savedInterval = LuMirovaPrivate::msBetweenChecks();
    }
    void cleanup()
    {
        LuMirovaPrivate::setMsBetweenChecks(m_savedInterval);
        m_env.tearDown();
    }

    void aClockNeverStartedIsDue()
    {
        LuMirovaPrivate::setMsBetweenChecks(3600 * 1000);
        QVERIFY(LuMirovaPrivate::intervalPassedSince(QElapsedTimer()));
    }

    void dueNeverEarlyAndSoonAfter()
    {
        QVERIFY2(allowedLatenessNs() <= 50 * msNs, "the coarse clock ticks too seldom for this test");
        const quint32 seed = LuRandomCases::seed();
        QRandomGenerator rng(seed);
        const int cases = LuRandomCases::count(600);
        int readings = 0;
        for (int i = 0; i < cases; ++i) {
            // Intervals about as long as a tick of the coarse clock, and none.
            const int interval = rng.bounded(10) == 0 ? 0 : 1 + rng.bounded(5);
            if (const std::optional<Reading> breach = firstBreach(interval, rng, &readings)) {
                const Reading smallest = shrunk(*breach, rng);
                QFAIL(qPrintable(QStringLiteral("seed %1, case %2: %3; smallest: %4")
                                     .arg(seed)
                                     .arg(i)
                                     .arg(describe(*breach), describe(smallest))));
            }
        }
        qInfo("%d cases, %d answers", cases, readings);
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaCheckInterval)
#include "tst_lumirovacheckinterval.moc"
