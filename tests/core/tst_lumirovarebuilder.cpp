// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovarebuilder.h"
#include "lureaderthread.h"
#include "luservice.h"
#include "lutestfixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A thread with an event loop and a handle of its own: lookups run on it, and it counts the
// signals its handle emits, with the thread each came in.
class Reader : public LuReaderThread
{
public:
    Reader()
    {
        run([this] {
            LuMirova *handle = LuMirova::self();
            QObject::connect(handle, &LuMirova::databaseChanged, context(), [this] {
                ++databaseChanges;
                if (QThread::currentThread() != thread())
                    ++foreignSignals;
            });
            QObject::connect(handle, &LuMirova::applicationsChanged, context(),
                             [this](const QStringList &added, const QStringList &removed, const QStringList &changed) {
                                 ++applicationChanges;
                                 if (QThread::currentThread() != thread())
                                     ++foreignSignals;
                                 lastChanges = {added, removed, changed};
                             });
        });
    }
    ~Reader() { stop(); } // before the counters its slots write go
    // The comment of editor.desktop and whether player.desktop is known, as this thread sees them.
    QString answer()
    {
        QString seen;
        run([&] {
            const LuService::Ptr editor = LuService::serviceByStorageId(QStringLiteral("editor.desktop"));
            const bool player = LuService::serviceByStorageId(QStringLiteral("player.desktop")) != nullptr;
            seen = (editor ? editor->comment() : QStringLiteral("no editor")) + (player ? QStringLiteral("+player") : QString());
        });
        return seen;
    }
    bool readsPlainly()
    {
        bool plain = false;
        run([&] {
            LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
            plain = d->strategy == LuMirovaPrivate::UseFile && !d->mapped;
        });
        return plain;
    }

    std::atomic<int> databaseChanges{0};
    std::atomic<int> applicationChanges{0};
    std::atomic<int> foreignSignals{0};
    QList<QStringList> lastChanges; // written on the reader's thread, read after run()
};

// Holds every rebuild at the barrier until released, and counts the rebuilds that reached it.
class HeldRebuild
{
public:
    HeldRebuild()
    {
        LuMirovaRebuilder::setBarrier([this] {
            ++reached;
            m_entered.release();
            m_release.acquire();
        });
    }
    ~HeldRebuild()
    {
        m_release.release(100);
        LuMirovaRebuilder::setBarrier({});
        LuMirova::waitForRebuild(60000);
    }
    bool entered() { return m_entered.tryAcquire(1, 30000); }
    void release() { m_release.release(100); }

    std::atomic<int> reached{0};

private:
    QSemaphore m_entered;
    QSemaphore m_release;
};

} // namespace

class TestLuMirovaRebuilder : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::TestMenu | LuTestFixture::EveryLookupChecks};

    QString apps() const { return m_env->userApplicationsDir(); }
    void writeApp(const char *name, const QByteArray &keys)
    {
        LuTestEnvironment::writeApplication(apps() + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".desktop"), name, keys);
    }
    // A database of editor and viewer, then a change that needs a rebuild: player.desktop added,
    // editor.desktop edited.
    void buildThenChange()
    {
        writeApp("editor", "Comment=old\n");
        writeApp("viewer", "Comment=viewer\n");
        QVERIFY(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))); // no database: built here
        QTest::qWait(20); // past the file system clock's tick
    }
    void change()
    {
        writeApp("player", "Comment=player\n");
        writeApp("editor", "Comment=new\n");
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
    }
    void cleanup()
    {
        QVERIFY(LuMirova::waitForRebuild(60000));
        m_env.tearDown();
    }

    void lookupsAnswerWhileTheRebuildRuns_data()
    {
        QTest::addColumn<QByteArray>("strategy");
        QTest::newRow("mapped") << QByteArray("mmap");
        QTest::newRow("plain reads") << QByteArray("file");
    }
    void lookupsAnswerWhileTheRebuildRuns()
    {
        QFETCH(QByteArray, strategy);
        m_env->setDatabaseStrategy(strategy);
        buildThenChange();
        Reader first;
        Reader second;
        QCOMPARE(first.answer(), QStringLiteral("old"));
        QCOMPARE(second.answer(), QStringLiteral("old"));
        QCOMPARE(first.readsPlainly(), strategy == "file");
        {
            HeldRebuild held;
            change();
            QCOMPARE(first.answer(), QStringLiteral("old")); // notices, starts the rebuild, answers
            QVERIFY(held.entered());
            for (int i = 0; i < 20; ++i) {
                QCOMPARE(first.answer(), QStringLiteral("old"));
                QCOMPARE(second.answer(), QStringLiteral("old"));
            }
            QVERIFY(LuMirovaRebuilder::isRunning());
            QVERIFY(!LuMirova::waitForRebuild(50)); // held: the time runs out
            held.release();
            QVERIFY(LuMirova::waitForRebuild());
            // The file watch of the readers sees the new file too, before their next lookup
            // opens it: it must not announce it again.
            QTest::qWait(500);
            for (Reader *reader : {&first, &second}) {
                reader->run([] {}); // its queued announcements are delivered by now
                QCOMPARE(reader->databaseChanges.load(), 1);
                QCOMPARE(reader->applicationChanges.load(), 1);
                QCOMPARE(reader->foreignSignals.load(), 0);
                QCOMPARE(reader->lastChanges,
                         (QList<QStringList>{{QStringLiteral("player.desktop")}, {}, {QStringLiteral("editor.desktop")}}));
            }
            QCOMPARE(first.answer(), QStringLiteral("new+player"));
            QCOMPARE(second.answer(), QStringLiteral("new+player"));
            QCOMPARE(held.reached.load(), 1); // one rebuild, however many threads noticed
        }
    }

    // Nothing waits for the database once its sources are as they were built.
    void waitingWithNothingToBuild()
    {
        buildThenChange();
        QVERIFY(LuMirova::waitForRebuild(0));
        QVERIFY(!LuMirovaRebuilder::isRunning());
    }

    // waitForRebuild() checks at once, whatever the interval, and answers from the new database.
    void waitingChecksAtOnce()
    {
        LuMirovaPrivate::setMsBetweenChecks(3600 * 1000);
        buildThenChange();
        change();
        QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("old"));
        QVERIFY(LuMirova::waitForRebuild());
        QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("new"));
    }

    // The thread that started the rebuild ends, and its handle with it, while the worker runs.
    void handleGoneBeforeTheCommit()
    {
        buildThenChange();
        HeldRebuild held;
        {
            Reader gone;
            QCOMPARE(gone.answer(), QStringLiteral("old"));
            change();
            QCOMPARE(gone.answer(), QStringLiteral("old"));
            QVERIFY(held.entered());
        }
        held.release();
        QVERIFY(LuMirova::waitForRebuild());
        QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("new"));
    }

    // A program that returns from main() while its rebuild runs ends normally, the new
    // database committed: the application's end waited for the worker.
    void exitWhileRebuilding()
    {
        buildThenChange();
        change();
        QProcess probe;
        probe.start(QStringLiteral(EXIT_PROBE), {});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0); // 3: the rebuild had ended before main() returned
        LuMirova::clearCaches();
        QVERIFY(LuMirova::isFresh()); // never builds: the probe's rebuild did
    }

    // A child forked while the worker holds the build slot has neither: it can build at once.
    void forkedChildHasNoWorker()
    {
        buildThenChange();
        HeldRebuild held;
        change();
        LuService::serviceByStorageId(QStringLiteral("editor.desktop"));
        QVERIFY(held.entered());
        const pid_t child = fork();
        if (child == 0) {
            const bool idle = !LuMirovaRebuilder::isRunning();
            { const LuMirovaRebuilder::BuildSlot slot; } // would wait for ever for the parent's worker
            _exit(idle ? 0 : 1);
        }
        QVERIFY(child > 0);
        int status = -1;
        const QDeadlineTimer deadline(30000);
        while (waitpid(child, &status, WNOHANG) == 0 && !deadline.hasExpired())
            QTest::qWait(10);
        if (!deadline.hasExpired()) {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        } else {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            QFAIL("the forked child waited for its parent's rebuild");
        }
        held.release();
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaRebuilder)
#include "tst_lumirovarebuilder.moc"
