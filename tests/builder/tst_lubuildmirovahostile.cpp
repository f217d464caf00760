// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservice.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

#include <sys/stat.h>

// Hostile file systems around the database and the menus: links, FIFOs and the like, each of
// which once made a build write where it must not, or made a process wait for ever.
class TestLuBuildMirovaHostile : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestMenu};

    void writeApp()
    {
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/applications/app.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=App\nExec=app\nMimeType=text/plain;\n");
    }
    // Runs a tool of ours in a process of its own, which this test can give up on: a hang is a
    // failure, not a stuck test. The tool is not in Qt's test mode, so it is shown this
    // process's writable directories.
    QProcess *start(const char *program, const QStringList &arguments, const QString &database)
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(m_env->toolEnvironment(database));
        process->start(QString::fromLocal8Bit(program), arguments);
        return process;
    }
    static bool finishes(QProcess *process)
    {
        if (process->waitForFinished(30000))
            return true;
        process->kill();
        process->waitForFinished();
        return false;
    }
    QString makeFifo(const char *name) const
    {
        const QString path = m_env->root() + QLatin1Char('/') + QLatin1String(name);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        writeApp();
    }
    void cleanup() { m_env.tearDown(); }

    // A database path that is a link: the link is replaced, its target never written.
    void linkedDatabasePath()
    {
        const QString target = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/precious"), "keep me\n");
        const QString link = m_env->root() + QLatin1String("/linked.db");
        QVERIFY(QFile::link(target, link));
        m_env->setVariable("LUMOMIROVA", QFile::encodeName(link));
        QVERIFY(LuBuildMirova().recreate(false));
        QCOMPARE(LuTestEnvironment::readFile(target), QByteArray("keep me\n"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(link).size() > 1000);
        LuMirova::clearCaches();
        QCOMPARE(LuService::allServices().size(), 1);
    }

    // A FIFO at the database path is refused by the builder and blocks no reader.
    void fifoAtTheDatabasePath()
    {
        const QString fifo = makeFifo("fifo.db");
        QVERIFY(!fifo.isEmpty());
        m_env->setVariable("LUMOMIROVA", QFile::encodeName(fifo));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ERROR creating database .*fifo\\.db\" : not a regular file$")));
        QVERIFY(!LuBuildMirova().recreate(false));
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        std::unique_ptr<QProcess> query(start(LUMIROVA, {QStringLiteral("mime"), QStringLiteral("text/plain")}, fifo));
        QVERIFY(finishes(query.get()));
        QCOMPARE(query->exitCode(), 1); // nothing to answer from
    }

    // A directory at the lock path never goes away by waiting: the build fails at once.
    void directoryAtTheLockPath()
    {
        m_env->useTestDatabase();
        QVERIFY(QDir().mkpath(m_env->databasePath() + QLatin1String(".lock")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't lock ")));
        QElapsedTimer clock;
        clock.start();
        LuBuildMirova builder;
        QVERIFY(!builder.recreate(LuBuildMirova::Reuse::Nothing));
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(builder.errorString().endsWith(QLatin1String(".lock is not a lock file")));
        // The error is the builder's: a success clears it.
        QVERIFY(QDir().rmdir(m_env->databasePath() + QLatin1String(".lock")));
        QVERIFY2(builder.recreate(LuBuildMirova::Reuse::Nothing), qPrintable(builder.errorString()));
        QVERIFY(builder.errorString().isEmpty());
    }

    // A lock held by a builder that does not go on (stopped, say): processes that want a
    // rebuild give up after the patience and keep answering from the database they have; the
    // command-line builder fails and says why.
    void lockHeldForEver()
    {
        m_env->useTestDatabase();
        QVERIFY(LuBuildMirova().recreate(false));
        QCOMPARE(LuService::allServices().size(), 1);
        QLockFile held(m_env->databasePath() + QLatin1String(".lock"));
        QVERIFY(held.tryLock(0));
        QTest::qWait(20);
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/applications/more.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=More\nExec=more\n");
        LuMirova::clearCaches();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't lock ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Rebuilding .* failed: \"another build holds ")));
        QCOMPARE(LuService::allServices().size(), 1); // the old answer, while the rebuild waits for the lock
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!LuMirova::waitForRebuild()); // given up after the default patience
        QVERIFY(clock.elapsed() < 15000);
        QCOMPARE(LuService::allServices().size(), 1);

        std::unique_ptr<QProcess> build(start(BUILDER, {QStringLiteral("--lock-timeout"), QStringLiteral("0.5")}, m_env->databasePath()));
        QVERIFY(finishes(build.get()));
        QCOMPARE(build->exitCode(), 1);
        QVERIFY(build->readAllStandardError().contains("lubuildmirova6: could not build "));
    }

    // A lock file without a holder's details (left empty or garbled) is stale at once, not after
    // the half minute QLockFile gives a lock of unknown age.
    void garbageLockFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02 no lock of ours\n");
    }
    void garbageLockFile()
    {
        QFETCH(QByteArray, contents);
        m_env->useTestDatabase();
        const QString lock = LuTestEnvironment::writeFile(m_env->databasePath() + QLatin1String(".lock"), contents);
        LuTestEnvironment::setModificationTime(lock, QDateTime::currentDateTime().addSecs(-10));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(LuBuildMirova().recreate(false));
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!QFile::exists(lock));
    }

    // A database cut inside the MIME type dictionary: the first MIME query reports it and has
    // it rebuilt, and the command-line check calls it stale.
    void truncatedInsideTheMimeTypeDictionary()
    {
        m_env->useTestDatabase();
        QVERIFY(LuBuildMirova().recreate(false));
        const QByteArray whole = LuTestEnvironment::readFile(m_env->databasePath());
        const qint32 section = LuTestBytes::intAt(whole, 8); // the first section: MIME types
        const qint32 dict = LuTestBytes::intAt(whole, section);
        const qint32 table = dict + 8 + 4 * LuTestBytes::intAt(whole, dict + 4);
        QVERIFY(table + 400 < whole.size());
        LuTestEnvironment::writeFile(m_env->databasePath(), whole.left(table + 400));
        std::unique_ptr<QProcess> check(start(BUILDER, {QStringLiteral("--check")}, m_env->databasePath()));
        QVERIFY(finishes(check.get()));
        QCOMPARE(check->exitCode(), 1);

        // Found when the file is opened: the first lookup rebuilds it and answers from the new one.
        LuMirova::clearCaches();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged: ")));
        QCOMPARE(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")).size(), 1);
        QVERIFY(LuTestEnvironment::readFile(m_env->databasePath()).size() >= whole.size()); // rebuilt
    }

    // Another program rewrites the mapped database in place (cp over it) again and again while
    // this process reads: no read dies, and every answer is one of the two databases'.
    void databaseRewrittenInPlace()
    {
        m_env->useTestDatabase();
        QVERIFY(LuBuildMirova().recreate(false));
        const QString small = m_env->root() + QLatin1String("/small.db");
        QVERIFY(QFile::copy(m_env->databasePath(), small));
        for (int i = 0; i < 40; ++i)
            LuTestEnvironment::writeFile(m_env->systemDataDir() + QStringLiteral("/applications/more%1.desktop").arg(i),
                                         "[Desktop Entry]\nType=Application\nName=More\nExec=more\nMimeType=text/plain;\n");
        QVERIFY(LuBuildMirova().recreate(false));
        const QString large = m_env->root() + QLatin1String("/large.db");
        QVERIFY(QFile::copy(m_env->databasePath(), large));
        LuMirova::clearCaches();
        QCOMPARE(LuService::allServices().size(), 41);
        QVERIFY(LuMirovaPrivate::get(LuMirova::self())->mapped); // read through the mapping

        QSet<qsizetype> seen;
        for (int round = 0; round < 30; ++round) {
            QProcess copy;
            copy.start(QStringLiteral("cp"), {round % 2 ? large : small, m_env->databasePath()});
            QVERIFY(copy.waitForStarted());
            while (copy.state() != QProcess::NotRunning) {
                const qsizetype count = LuService::allServices().size();
                seen.insert(count);
                LuService::serviceByStorageId(QStringLiteral("app.desktop"));
                LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain"));
                copy.waitForFinished(0);
            }
            QCOMPARE(copy.exitCode(), 0);
        }
        seen.remove(1);
        seen.remove(41);
        QVERIFY2(seen.isEmpty(), "an answer from neither database");
    }

    // A menu that merges a FIFO: the build goes on without it.
    void fifoAsAMergedMenu()
    {
        const QString fifo = makeFifo("fifo.menu");
        QVERIFY(!fifo.isEmpty());
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/applications.menu"),
                                     "<Menu><Name>Applications</Name><DefaultAppDirs/><MergeFile>" + QFile::encodeName(fifo)
                                         + "</MergeFile><Menu><Name>All</Name><Include><All/></Include></Menu></Menu>\n");
        std::unique_ptr<QProcess> build(start(BUILDER, {}, m_env->databasePath()));
        QVERIFY(finishes(build.get()));
        QCOMPARE(build->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLuBuildMirovaHostile)
#include "tst_lubuildmirovahostile.moc"
