// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovamapping.h"
#include "luservice.h"
#include "lutestfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

// A reader of the database in a process of its own, doing what a program around the library
// may do to processes and signals, while the test rewrites the file under it in place. It is
// this test binary, started again with "--reader MODE DIR".
namespace reader {

// What two lookups answer, one line each: the services, and the offers for text/plain. Each
// must be one file's; the two may come from different files.
QString answer()
{
    QStringList services;
    for (const LuService::Ptr &service : LuService::allServices())
        services.append(service->storageId());
    services.sort();
    QStringList offers;
    for (const LuService::Ptr &service : LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")))
        offers.append(service->storageId());
    return QLatin1String("services ") + services.join(QLatin1Char(' ')) + QLatin1String("\noffers ") + offers.join(QLatin1Char(' '));
}

void noteSignal(int, siginfo_t *, void *)
{
}

// A program that takes the real-time signals for itself once the library is running: every
// one that has a handler gets the program's.
void replaceRealTimeHandlers()
{
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL))
            continue;
        struct sigaction own {};
        own.sa_sigaction = noteSignal;
        own.sa_flags = SA_SIGINFO;
        sigemptyset(&own.sa_mask);
        sigaction(signal, &own, nullptr);
    }
}

void blockRealTimeSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Forks without exec; the parent exits at once, and the child goes on once it is gone.
bool continueInAnOrphan()
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child > 0)
        _exit(0);
    while (getppid() == parent)
        usleep(1000);
    return true;
}

// Answers until DIR/stop appears, then until the answer is the one written there (the file
// the test copied last), and writes every answer it gave to DIR/answers.
int run(const QString &mode, const QString &dir)
{
    if (mode == QLatin1String("blocked"))
        blockRealTimeSignals();
    if (mode == QLatin1String("file"))
        LuMirovaPrivate::get(LuMirova::self())->setStrategyFromString(QStringLiteral("file"));
    QSet<QString> answers{answer()};
    if (mode == QLatin1String("handler"))
        replaceRealTimeHandlers();
    if (mode == QLatin1String("forked") && !continueInAnOrphan())
        return 3;
    LuTestEnvironment::writeFile(dir + QLatin1String("/ready"), QByteArray::number(getpid()));
    const QString stop = dir + QLatin1String("/stop");
    while (!QFile::exists(stop))
        answers.insert(answer());
    const QString expected = QString::fromUtf8(LuTestEnvironment::readFile(stop));
    QString last = answer();
    // A mapping rescued from a rewrite keeps the old bytes until the freshness check (every
    // 1.5 s) sees the new file.
    for (int i = 0; i < 1000 && last != expected; ++i) {
        QThread::msleep(10);
        last = answer();
    }
    answers.insert(last);
    QByteArray out;
    for (const QString &lines : std::as_const(answers))
        out += lines.toUtf8() + '\n';
    out += "last\t" + last.toUtf8().replace('\n', '\t') + '\n';
    LuTestEnvironment::writeFile(dir + QLatin1String("/answers"), out);
    return 0;
}

} // namespace reader

class TestLuMappingGuard : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::TestMenu};
    QString m_small, m_large;             // two databases of different sizes
    QString m_smallAnswer, m_largeAnswer; // what a reader of each answers
    QString m_smallDataDir;

    // Builds a database of count applications from a data directory of its own, which stays
    // unchanged: the database is fresh whichever of the two a reader finds at its path.
    QString buildDatabase(const QString &name, int count, QString *answer)
    {
        const QString dataDir = m_env->root() + QLatin1Char('/') + name;
        for (int i = 0; i < count; ++i)
            LuTestEnvironment::writeFile(dataDir + QStringLiteral("/applications/%1-%2.desktop").arg(name).arg(i),
                                         "[Desktop Entry]\nType=Application\nName=Editor " + QByteArray::number(i)
                                             + "\nComment=Edits plain text in a window of its own\nExec=edit %f\nMimeType=text/plain;\n");
        m_env->setVariable("XDG_DATA_DIRS", QFile::encodeName(dataDir + QLatin1Char(':') + m_env->systemDataDir()));
        LuMirova::clearCaches();
        if (!LuBuildMirova().recreate(false))
            return QString();
        *answer = reader::answer();
        const QString copy = m_env->root() + QLatin1Char('/') + name + QLatin1String(".db");
        return QFile::copy(m_env->databasePath(), copy) ? copy : QString();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        QVERIFY(m_env.setUp());
        m_large = buildDatabase(QStringLiteral("large"), 60, &m_largeAnswer);
        m_smallDataDir = m_env->root() + QLatin1String("/small");
        m_small = buildDatabase(QStringLiteral("small"), 30, &m_smallAnswer);
        QVERIFY(!m_small.isEmpty() && !m_large.isEmpty());
        QVERIFY(m_smallAnswer != m_largeAnswer);
        LuMirova::clearCaches();
    }
    void cleanup() { m_env.tearDown(); }

    // A reader in another process while the database is copied over in place eight times,
    // alternately by the larger and the smaller one: it is not killed, the copies are not
    // held up by it, every answer is the whole answer of one of the two files, and in the end
    // it answers from the file copied last.
    void readerOfARewrittenFile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("mapped, nothing in the way") << QStringLiteral("plain");
        QTest::newRow("forked child of an exited parent") << QStringLiteral("forked");
        QTest::newRow("handler replaced after the first lookup") << QStringLiteral("handler");
        QTest::newRow("signal blocked before the first lookup") << QStringLiteral("blocked");
        QTest::newRow("plain reads by the file strategy") << QStringLiteral("file");
    }
    void readerOfARewrittenFile()
    {
        QFETCH(QString, mode);
        const QString live = m_env->root() + QLatin1String("/live.db");
        QVERIFY(QFile::copy(m_small, live));
        const QString dir = m_env->root() + QLatin1String("/reader");
        QVERIFY(QDir().mkpath(dir));
        m_env->setVariable("LUMOMIROVA", QFile::encodeName(live));
        m_env->setVariable("XDG_DATA_DIRS", QFile::encodeName(m_smallDataDir + QLatin1Char(':') + m_env->systemDataDir()));
        m_env->setVariable("XDG_CONFIG_HOME", QFile::encodeName(m_env->userConfigDir()));
        m_env->setVariable("XDG_DATA_HOME", QFile::encodeName(m_env->userDataDir()));

        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reader"), mode, dir});
        QVERIFY(process.waitForStarted());
        const QString ready = dir + QLatin1String("/ready");
        // The file is there before the pid is in it: waited for until it holds one.
        const auto written = [&ready] { return !LuTestEnvironment::readFile(ready).isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT(written() || process.state() == QProcess::NotRunning, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(written(), 1000); // the parent of a forked reader exits
        const pid_t pid = LuTestEnvironment::readFile(ready).toInt();
        QVERIFY(pid > 0);
        const auto killReader = qScopeGuard([pid] { ::kill(pid, SIGKILL); });

        for (int round = 0; round < 8; ++round) {
            // Written in small blocks, as a copy over a slow disk would: many cut states.
            QProcess copy;
            copy.start(QStringLiteral("dd"), {QStringLiteral("if=") + (round % 2 ? m_small : m_large), QStringLiteral("of=") + live,
                                              QStringLiteral("bs=1024"), QStringLiteral("status=none")});
            QVERIFY(copy.waitForStarted());
            QVERIFY2(copy.waitForFinished(120000), "the copy was held for the lease-break time");
            QCOMPARE(copy.exitCode(), 0);
            QTest::qWait(5);
        }
        LuTestEnvironment::writeFile(dir + QLatin1String("/stop"), m_smallAnswer.toUtf8());
        const QString answersFile = dir + QLatin1String("/answers");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(answersFile) || ::kill(pid, 0) != 0, 60000);
        QVERIFY2(QFile::exists(answersFile), "the reader died");
        if (mode != QLatin1String("forked")) {
            QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 0);
        }

        const QStringList lines = QString::fromUtf8(LuTestEnvironment::readFile(answersFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QStringList whole = m_smallAnswer.split(QLatin1Char('\n')) + m_largeAnswer.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("last\t")))
                QCOMPARE(line.mid(5), QString(m_smallAnswer).replace(QLatin1Char('\n'), QLatin1Char('\t')));
            else
                QVERIFY2(whole.contains(line), qPrintable(QLatin1String("a torn answer: ") + line));
        }
    }

    // Pages given back read the same bytes again, both while the mapping is the file's and
    // once a rewrite in place has left it for a private copy, whose pages are its only copy.
    void releasedPagesKeepTheirBytes()
    {
        const QByteArray before = LuTestEnvironment::readFile(m_large);
        const QString live = m_env->root() + QLatin1String("/live.db");
        QVERIFY(QFile::copy(m_large, live));
        const std::shared_ptr<const LuMirovaMapping> mapping = LuMirovaMapping::open(live);
        if (!mapping)
            QSKIP("no read lease on this file system");
        const auto mapped = [&] { return QByteArray(mapping->data(), mapping->size()); };
        QCOMPARE(mapped(), before);
        mapping->releaseResidentPages();
        QCOMPARE(mapped(), before);
        QProcess copy; // in place, as cp does: the writer waits until the mapping is a copy
        copy.start(QStringLiteral("dd"), {QStringLiteral("if=") + m_small, QStringLiteral("of=") + live,
                                          QStringLiteral("conv=notrunc"), QStringLiteral("status=none")});
        QVERIFY(copy.waitForStarted());
        QVERIFY2(copy.waitForFinished(120000), "the copy was held for the lease-break time");
        QCOMPARE(copy.exitCode(), 0);
        QVERIFY(LuTestEnvironment::readFile(live) != before);
        QCOMPARE(mapped(), before);
        mapping->releaseResidentPages();
        QCOMPARE(mapped(), before);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--reader") == 0) {
        QCoreApplication app(argc, argv);
        return reader::run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestLuMappingGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lumappingguard.moc"
