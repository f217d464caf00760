// SPDX-License-Identifier: LGPL-2.1-or-later
// A handle switching to the database a rebuild committed takes over what the worker learnt of
// it (its mapping, layout and stamps) instead of opening the file at a lookup: it must then
// read as a handle that opened the file itself.
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovarebuilder.h"
#include "lurandomcases.h"
#include "lureaderthread.h"
#include "luservice.h"
#include "lutestenvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// A second thread of the program, asking.
class Reader : public LuReaderThread
{
public:
    QString comment()
    {
        QString seen;
        run([&] {
            const LuService::Ptr editor = LuService::serviceByStorageId(QStringLiteral("editor.desktop"));
            seen = editor ? editor->comment() : QStringLiteral("no editor");
        });
        return seen;
    }
};

// Holds every rebuild at the barrier until the object goes.
class HeldRebuild
{
public:
    HeldRebuild()
    {
        LuMirovaRebuilder::setBarrier([this] {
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

private:
    QSemaphore m_entered;
    QSemaphore m_release;
};

// What a handle knows of its open database, everything a lookup or a freshness check reads.
struct Opened {
    QString path;
    quint64 identity = 0;
    qint64 modified = 0;
    qint64 headerStamp = 0;
    QString language;
    quint32 signature = 0;
    QMap<QString, qint64> dirStamps;
    QMap<QString, qint64> fileStamps;
    int openState = 0;
    QList<qint64> held; // at seeded positions: bit 0 offers, then one bit per section where a record may begin
    bool operator==(const Opened &other) const
    {
        return path == other.path && identity == other.identity && modified == other.modified && headerStamp == other.headerStamp
            && language == other.language && signature == other.signature && dirStamps == other.dirStamps
            && fileStamps == other.fileStamps && openState == other.openState && held == other.held;
    }
};

// Positions all over the file, the same for every handle asked, and what the layout says of each.
QList<qint64> layoutAnswers(const LuMirovaPrivate *d, qint64 size)
{
    QRandomGenerator random(LuRandomCases::seed());
    QList<qint64> answers;
    const int count = LuRandomCases::count(4000);
    for (int i = 0; i < count; ++i) {
        const qint64 position = qint64(random.bounded(quint64(size + 8)));
        qint64 answer = d->layout.holdsOffers(position) ? 1 : 0;
        int bit = 2;
        for (LuMirovaFactoryId id : {FactoryService, FactoryMimeType, FactoryServiceGroup, FactoryCTime}) {
            if (d->layout.holdsRecord(id, position))
                answer |= bit;
            bit <<= 1;
        }
        answers.append(answer);
    }
    return answers;
}

Opened openedBy(const LuMirovaPrivate *d)
{
    Opened opened;
    opened.path = d->dbFilePath;
    opened.identity = d->identity;
    opened.modified = d->openedFileTime;
    opened.headerStamp = d->headerStamp;
    opened.language = d->headerLanguage;
    opened.signature = d->headerSignature;
    opened.dirStamps = d->dirStamps;
    opened.fileStamps = d->fileStamps;
    opened.openState = d->openState;
    opened.held = layoutAnswers(d, QFileInfo(d->dbFilePath).size());
    return opened;
}

} // namespace

class TestLuMirovaSwitch : public QObject
{
    Q_OBJECT

    std::unique_ptr<LuTestEnvironment> m_env;
    int m_savedInterval = 0;

    QString apps() const { return m_env->userDataDir() + QLatin1String("/applications"); }
    void writeApp(const char *name, const QByteArray &keys)
    {
        LuTestEnvironment::writeFile(apps() + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".desktop"),
                                     "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\nExec=run\n" + keys);
    }
    void setStrategy(const QByteArray &strategy)
    {
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1Char('/') + QCoreApplication::applicationName()
                                         + QLatin1String("rc"),
                                     "[LuMirova]\nstrategy=" + strategy + "\n");
    }
    void buildThenChange()
    {
        writeApp("editor", "Comment=old\n");
        writeApp("viewer", "Comment=viewer\n");
        QVERIFY(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))); // no database: built here
        QTest::qWait(20); // past the file system clock's tick
        writeApp("player", "Comment=player\n");
        writeApp("editor", "Comment=new\n");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }
    void init()
    {
        m_env = std::make_unique<LuTestEnvironment>();
        QVERIFY(m_env->isValid());
        m_env->useTestDatabase();
        LuMirovaPrivate::setupTestMenu();
        m_savedInterval = LuMirovaPrivate::msBetweenChecks();
        LuMirovaPrivate::setMsBetweenChecks(0); // every lookup checks
    }
    void cleanup()
    {
        QVERIFY(LuMirova::waitForRebuild(60000));
        LuMirovaPrivate::setMsBetweenChecks(m_savedInterval);
        LuMirova::clearCaches();
        m_env.reset();
    }

    // Two readers switch to the committed file: a mapped one shares the worker's mapping and
    // reads as a reader that opened the file itself; one that reads plainly opens it itself.
    void switchedHandleReadsAsOneThatOpenedTheFile_data()
    {
        QTest::addColumn<QByteArray>("strategy");
        QTest::newRow("mapped") << QByteArray("mmap");
        QTest::newRow("plain reads") << QByteArray("file");
    }
    void switchedHandleReadsAsOneThatOpenedTheFile()
    {
        QFETCH(QByteArray, strategy);
        setStrategy(strategy);
        Reader switched;
        Reader reopened;
        buildThenChange();
        QCOMPARE(switched.comment(), QStringLiteral("old"));
        QCOMPARE(reopened.comment(), QStringLiteral("old"));
        QVERIFY(LuMirova::waitForRebuild()); // main's own lookup noticed and rebuilt

        quint64 generation = 0;
        const std::shared_ptr<const LuMirovaPrepared> prepared = LuMirovaRebuilder::committedDatabase(&generation);
        QVERIFY(prepared);
        QVERIFY(!prepared->stale);
        QCOMPARE(switched.comment(), QStringLiteral("new"));
        reopened.run([] { LuMirova::clearCaches(); });
        QCOMPARE(reopened.comment(), QStringLiteral("new"));

        Opened bySwitch, byOpening;
        const void *switchedMapping = nullptr;
        const void *reopenedMapping = nullptr;
        switched.run([&] {
            LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
            bySwitch = openedBy(d);
            switchedMapping = d->mapped.get();
        });
        reopened.run([&] {
            LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
            LuMirova::self()->allResourceDirs(); // a handle that opened the file itself reads its stamps when asked
            byOpening = openedBy(d);
            reopenedMapping = d->mapped.get();
        });
        QCOMPARE(bySwitch.path, byOpening.path);
        QCOMPARE(bySwitch.identity, LuMirovaRebuilder::committedFile());
        QCOMPARE(bySwitch.dirStamps, byOpening.dirStamps);
        QCOMPARE(bySwitch.fileStamps, byOpening.fileStamps);
        QVERIFY(bySwitch == byOpening);
        if (strategy == "mmap") {
            QCOMPARE(switchedMapping, static_cast<const void *>(prepared->file.mapped.get()));
            QVERIFY(reopenedMapping != switchedMapping);
        } else {
            QCOMPARE(switchedMapping, nullptr);
            QCOMPARE(reopenedMapping, nullptr);
        }
    }

    // The worker checks the sources against the file it commits: when they changed again
    // meanwhile, the handle that takes it over answers from it and starts the next rebuild.
    void takingOverAStaleDatabaseRebuilds()
    {
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        d->strategy = LuMirovaPrivate::UseMmap;
        buildThenChange();
        QVERIFY(d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing));
        const std::shared_ptr<const LuMirovaPrepared> prepared = d->prepare();
        QVERIFY(prepared);
        QVERIFY(prepared->stale);
        LuMirova::clearCaches();
        HeldRebuild held;
        QVERIFY(d->adopt(*prepared));
        QVERIFY(held.entered());
        QVERIFY(LuMirovaRebuilder::isRunning());
        QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("old"));
    }

    // A file learnt for other data directories than the handle's own now, or replaced since
    // the worker learnt it, is not taken over: the next access opens what the path names.
    void aFileTheHandleWouldNotOpenIsNotTakenOver_data()
    {
        QTest::addColumn<bool>("otherEnvironment");
        QTest::newRow("another environment") << true;
        QTest::newRow("the file replaced since") << false;
    }
    void aFileTheHandleWouldNotOpenIsNotTakenOver()
    {
        QFETCH(bool, otherEnvironment);
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        d->strategy = LuMirovaPrivate::UseMmap;
        writeApp("editor", "Comment=old\n");
        QVERIFY(LuService::serviceByStorageId(QStringLiteral("editor.desktop")));
        const std::shared_ptr<const LuMirovaPrepared> prepared = d->prepare();
        QVERIFY(prepared);
        LuMirova::clearCaches();
        if (otherEnvironment) {
            m_env->setVariable("LUMOMIROVA", (m_env->root() + QLatin1String("/other.db")).toLocal8Bit());
        } else {
            QTest::qWait(20); // past the file system clock's tick
            writeApp("editor", "Comment=new\n");
            QVERIFY(LuBuildMirova().recreate(false));
        }
        QVERIFY(!d->adopt(*prepared));
        QCOMPARE(d->openState, LuMirovaPrivate::NotOpen);
        QVERIFY(!d->mapped);
        if (!otherEnvironment)
            QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("new"));
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaSwitch)
#include "tst_lumirovaswitch.moc"
