// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludirwatch.h"
#include "lutestfixture.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

// Long enough for inotify events and the watcher's gathering of a burst to be over.
constexpr int settleMs = 300;

// Checks which signals LuDirWatch sends when files and directories are made, changed, replaced,
// moved or deleted. Most tests follow one pattern: set up the watcher and its spies, touch the
// file system, wait for the expected count, then wait settleMs more so that a surplus signal would
// still be counted. The spies have to exist before the change, since they record only what is
// emitted after they are connected. m_env gives each test function and data row its own directory
// tree.
class TestLuDirWatch : public QObject
{
    Q_OBJECT

private:
    // Declared after the watcher in each test, so that the spies are destroyed before the object
    // they are connected to.
    struct Spies {
        explicit Spies(LuDirWatch *watch)
            : created(watch, &LuDirWatch::created), dirty(watch, &LuDirWatch::dirty), deleted(watch, &LuDirWatch::deleted)
        {
        }
        QSignalSpy created;
        QSignalSpy dirty;
        QSignalSpy deleted;
        void settle() { QTest::qWait(settleMs); }
        // The order is created, dirty, deleted: {1, 0, 1} means one creation, no change and one
        // deletion.
        QList<int> counts() const { return {int(created.count()), int(dirty.count()), int(deleted.count())}; }
    };

    // QSaveFile writes a temporary file and renames it over the path on commit(). The path then
    // names another inode, which a watch on the old file knows nothing about.
    static void replaceAtomically(const QString &path, const QByteArray &contents)
    {
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        QVERIFY(file.commit());
    }

    LuTestFixture m_env;

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void missingFileIsNoticedWhenCreated()
    {
        // Neither the file nor its directory exists yet.
        const QString path = m_env->root() + QLatin1String("/cache/deeper/db");
        LuDirWatch watch;
        Spies spies(&watch);
        watch.addFile(path);
        // Added twice on purpose: the creation must still be reported once.
        watch.addFile(path);
        QVERIFY(QDir().mkpath(m_env->root() + QLatin1String("/cache")));
        // Waiting after each level lets the watcher move on from "/cache" to "/cache/deeper"
        // before the next step is made.
        spies.settle();
        QVERIFY(QDir().mkpath(m_env->root() + QLatin1String("/cache/deeper")));
        spies.settle();
        LuTestEnvironment::writeFile(path, "one");
        QTRY_COMPARE(spies.created.count(), 1);
        QCOMPARE(spies.created.first().first().toString(), path);
        // QTRY_COMPARE returns as soon as the count is 1; only this further wait could show a
        // second signal.
        spies.settle();
        QCOMPARE(spies.counts(), (QList<int>{1, 0, 0}));
    }

    void changesAreReportedOncePerBurst()
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/db"), "start");
        LuDirWatch watch;
        Spies spies(&watch);
        watch.addFile(path);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            for (int i = 0; i < 5; ++i) {
                file.write("more");
                // Each flush hands its four bytes to the system, so the watcher is faced with five
                // separate writes instead of one.
                file.flush();
            }
        }
        QTRY_COMPARE(spies.dirty.count(), 1);
        spies.settle();
        QCOMPARE(spies.counts(), (QList<int>{0, 1, 0}));
    }

    void replacedFileStaysWatched()
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/db"), "start");
        LuDirWatch watch;
        Spies spies(&watch);
        watch.addFile(path);
        for (int round = 1; round <= 3; ++round) {
            replaceAtomically(path, "round " + QByteArray::number(round));
            // Round 2 waits for a total of 2, and so on: the count is never reset, so after three
            // rounds it stands at 3 and the plain write below makes it 4.
            QTRY_COMPARE(spies.dirty.count(), round);
            spies.settle();
            QCOMPARE(spies.dirty.count(), round);
        }
        // A plain write after the renames still reaches the new file's watch.
        LuTestEnvironment::writeFile(path, "written in place, longer than before");
        QTRY_COMPARE(spies.dirty.count(), 4);
        QCOMPARE(spies.created.count(), 0);
    }

    void deletionAndRecreation()
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/db"), "start");
        LuDirWatch watch;
        Spies spies(&watch);
        watch.addFile(path);
        QVERIFY(QFile::remove(path));
        // The deletion is awaited before the file is written again; without that, both steps could
        // fall into one burst and look like a change.
        QTRY_COMPARE(spies.deleted.count(), 1);
        LuTestEnvironment::writeFile(path, "again");
        QTRY_COMPARE(spies.created.count(), 1);
        spies.settle();
        QCOMPARE(spies.counts(), (QList<int>{1, 0, 1}));
    }

    void removedFileIsQuiet()
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/db"), "start");
        LuDirWatch watch;
        Spies spies(&watch);
        watch.addFile(path);
        QVERIFY(watch.contains(path));
        watch.removeFile(path);
        QVERIFY(!watch.contains(path));
        LuTestEnvironment::writeFile(path, "changed");
        // No signal is expected, so there is nothing to wait for but the full time.
        spies.settle();
        QCOMPARE(spies.counts(), (QList<int>{0, 0, 0}));
    }

    // A directory moved away and made again is the new directory: what happens in it later is
    // still reported, whether the kernel watches it or, past the watch limit, a poll does.
    void directoryMadeAgain_data()
    {
        QTest::addColumn<int>("maximumWatches");
        // A negative maximum leaves the directory to the kernel's watches; 0 allows none, so the
        // poll has to notice the changes.
        QTest::newRow("kernel watches") << -1;
        QTest::newRow("past the watch limit") << 0;
    }
    void directoryMadeAgain()
    {
        QFETCH(int, maximumWatches);
        const QString dir = m_env->root() + QLatin1String("/applications");
        QVERIFY(QDir().mkpath(dir));
        LuDirWatch watch;
        watch.setMaximumWatches(maximumWatches);
        // Connected before addFile(), in case the limit is reported from inside that call.
        QSignalSpy limit(&watch, &LuDirWatch::watchLimitReached);
        Spies spies(&watch);
        watch.addFile(dir);
        QVERIFY(QDir(m_env->root()).rename(QStringLiteral("applications"), QStringLiteral("applications.old")));
        QVERIFY(QDir().mkpath(dir));
        // The move and the new directory follow each other without a wait, so either signal is
        // accepted as notice of them.
        QTRY_VERIFY_WITH_TIMEOUT(spies.dirty.count() + spies.created.count() >= 1, 5000);
        spies.settle();
        const int before = int(spies.dirty.count());
        LuTestEnvironment::writeFile(dir + QLatin1String("/new.desktop"), "[Desktop Entry]\n");
        QTRY_VERIFY_WITH_TIMEOUT(spies.dirty.count() > before, 5000);
        // The old directory is not watched in its place.
        const int wait = maximumWatches < 0 ? settleMs : 3 * LuDirWatch::pollIntervalMs();
        // Lets the signals for new.desktop run out before the count is taken as the base for the
        // old directory. Polling needs longer, hence three of its intervals.
        QTest::qWait(wait);
        const int after = int(spies.dirty.count());
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/applications.old/old.desktop"), "[Desktop Entry]\n");
        QTest::qWait(wait);
        QCOMPARE(int(spies.dirty.count()), after);
        // The limit is reported once when no watch is allowed, and not at all with kernel watches.
        QCOMPARE(int(limit.count()), maximumWatches < 0 ? 0 : 1);
    }

    void slotMayDeleteTheWatcher()
    {
        const QString first = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/a"), "a");
        const QString second = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/b"), "b");
        auto *watch = new LuDirWatch;
        watch->addFile(first);
        watch->addFile(second);
        bool deleted = false;
        // The slot deletes the sender while it is emitting. Both files have changed by then, so
        // the report for the second may still be due, and a second call would fail on the first
        // check.
        connect(watch, &LuDirWatch::dirty, this, [&] {
            QVERIFY(!deleted);
            deleted = true;
            delete watch;
        });
        LuTestEnvironment::writeFile(first, "changed a");
        LuTestEnvironment::writeFile(second, "changed b");
        QTRY_VERIFY(deleted);
        // Keeps the event loop and the captured locals alive for a while, so that anything the
        // deleted watcher left behind gets its chance to run.
        QTest::qWait(settleMs);
    }
};

QTEST_GUILESS_MAIN(TestLuDirWatch)
#include "tst_ludirwatch.moc"
