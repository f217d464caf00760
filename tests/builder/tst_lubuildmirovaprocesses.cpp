// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "luconfig.h"
#include "luconfiggroup.h"
#include "lumirova.h"
#include "luservice.h"
#include "lutestfixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtEndian>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The bytes of a database with its build time (the header's one field that may differ between
// builds of the same files) set to zero.
QByteArray withoutBuildTime(QByteArray bytes)
{
    constexpr int dataDirsAt = 4 + 4 * 8 + 4; // version, four sections, the table's end
    if (bytes.size() < dataDirsAt + 4)
        return bytes;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + dataDirsAt);
    const qsizetype stampAt = dataDirsAt + 4 + (length == 0xFFFFFFFF ? 0 : qsizetype(length));
    if (stampAt + 8 <= bytes.size())
        bytes.replace(stampAt, 8, QByteArray(8, '\0'));
    return bytes;
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// Builders in other processes (the command-line builder), against this process's database.
class TestLuBuildMirovaProcesses : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::TestMenu};

    // In the system directories: the other process is not in Qt's test mode, so the user's
    // writable directories differ between the two.
    void writeApps(int count)
    {
        const QString apps = m_env->systemDataDir() + QLatin1String("/applications");
        for (int i = 0; i < count; ++i)
            LuTestEnvironment::writeFile(apps + QStringLiteral("/app%1.desktop").arg(i),
                                         "[Desktop Entry]\nType=Application\nName=App " + QByteArray::number(i)
                                             + "\nExec=app\nCategories=Utility;\nMimeType=text/plain;image/png;\n"
                                               "Name[de]=Anwendung\nComment=A generated application of some length\n");
    }
    // One round of lookups, against the five applications as first written ("App i", text/plain
    // and image/png) or as rewritten ("New i", text/plain only).
    // What is wrong with the answers of this moment, or nothing.
    static QString wrongAnswer()
    {
        const LuService::List all = LuService::allServices();
        if (all.size() != 5)
            return QStringLiteral("%1 services").arg(all.size());
        for (const LuService::Ptr &service : all) {
            const QString number = service->desktopEntryName().mid(3);
            if (service->name() != QLatin1String("App ") + number && service->name() != QLatin1String("New ") + number)
                return QStringLiteral("service named ") + service->name();
        }
        const LuService::Ptr first = LuService::serviceByStorageId(QStringLiteral("app0.desktop"));
        if (!first)
            return QStringLiteral("no app0.desktop");
        if (first->hasMimeType(QStringLiteral("image/png")) != first->name().startsWith(QLatin1String("App")))
            return QStringLiteral("app0.desktop mixes old and new");
        const int offers = LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")).size();
        return offers == 5 ? QString() : QStringLiteral("%1 text/plain offers").arg(offers);
    }
    static QProcess *startBuilder(const QStringList &arguments)
    {
        auto *builder = new QProcess;
        builder->start(QStringLiteral(BUILDER), arguments);
        return builder;
    }

    QString userApps() const { return m_env->home() + QLatin1String("/.local/share/applications/"); }
    QString systemApps() const { return m_env->systemApplicationsDir() + QLatin1Char('/'); }
    QString menuFile() const { return m_env->systemConfigDir() + QLatin1String("/menus/applications.menu"); }
    QString userList() const { return m_env->home() + QLatin1String("/.config/mimeapps.list"); }
    static QByteArray appKeys(const QByteArray &name, const char *category)
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=app\nCategories=" + category
            + "\nMimeType=text/plain;image/png;\n";
    }
    static QByteArray menu(const char *categoryOfB)
    {
        return "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
               "<Menu><Name>A</Name><Directory>a.directory</Directory><Include><Category>Utility</Category></Include></Menu>"
               "<Menu><Name>B</Name><Directory>b.directory</Directory><Include><Category>" + QByteArray(categoryOfB)
            + "</Category></Include></Menu></Menu>\n";
    }
    // Applications in the system's and the user's directories, with equal names and equal
    // offers, menus with directory files, and a list that adds offers.
    void writeBuildSet()
    {
        for (int i = 0; i < 12; ++i) {
            const QByteArray keys = appKeys(i % 3 == 0 ? QByteArray("Same") : "App " + QByteArray::number(i), i % 2 ? "Utility;" : "Office;");
            LuTestEnvironment::writeFile(systemApps() + QStringLiteral("app%1.desktop").arg(i, 2, 10, QLatin1Char('0')), keys);
            LuTestEnvironment::writeFile(systemApps() + QStringLiteral("vendor/app%1.desktop").arg(i), keys);
            LuTestEnvironment::writeFile(userApps() + QStringLiteral("mine%1.desktop").arg(i), keys);
        }
        const QByteArray group = "[Desktop Entry]\nName=Tools\n";
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/a.directory"), group);
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/b.directory"), group);
        LuTestEnvironment::writeFile(userList(), "[Added Associations]\nimage/png=app05.desktop;app03.desktop;\n");
        LuTestEnvironment::writeFile(menuFile(), menu("Office"));
    }
    // The command-line builder, writing @p database, behind @p prefix (taskset, say).
    static bool build(const QString &database, const QStringList &prefix, bool full = true)
    {
        QProcess builder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMOMIROVA"), database);
        builder.setProcessEnvironment(environment);
        const QStringList command = prefix + QStringList{QStringLiteral(BUILDER)} + (full ? QStringList{QStringLiteral("--full")} : QStringList());
        builder.start(command.first(), command.mid(1));
        return builder.waitForFinished(60000) && builder.exitCode() == 0;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        const QString menu = QLatin1String("/menus/applications.menu");
        LuTestEnvironment::writeFile(m_env->systemConfigDir() + menu, LuTestEnvironment::readFile(m_env->userConfigDir() + menu));
        QVERIFY(QFile::remove(m_env->userConfigDir() + menu));
    }
    void cleanup() { m_env.tearDown(); }

    // Without --full the builder first asks whether anything changed since the build, file by
    // file: a file rewritten in place keeps its directory's time, which alone would not tell.
    void upToDateUnlessASourceChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("nothing") << QString() << QStringList() << false;
        QTest::newRow("nothing, with --full") << QString() << QStringList{QStringLiteral("--full")} << true;
        QTest::newRow("a system desktop file rewritten in place") << QStringLiteral("rewrite") << QStringList() << true;
        QTest::newRow("a desktop file added") << QStringLiteral("add") << QStringList() << true;
        QTest::newRow("a directory file where there was no directory") << QStringLiteral("directory") << QStringList()
                                                                        << true;
        QTest::newRow("the database damaged") << QStringLiteral("damage") << QStringList() << true;
    }
    void upToDateUnlessASourceChanged()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, arguments);
        QFETCH(bool, rebuilt);
        writeApps(5);
        const auto run = [](const QStringList &args) {
            std::unique_ptr<QProcess> builder(startBuilder(args));
            builder->waitForFinished(60000);
            return std::make_pair(builder->exitCode(), QString::fromLocal8Bit(builder->readAllStandardOutput()));
        };
        QCOMPARE(run({}).first, 0);
        const ino_t built = inodeOf(m_env->databasePath());
        if (change == QLatin1String("rewrite")) {
            struct stat dir;
            QCOMPARE(::stat(QFile::encodeName(systemApps()).constData(), &dir), 0);
            LuTestEnvironment::writeFile(systemApps() + QLatin1String("app0.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=New 0\nExec=app\n");
            const struct timespec times[2] = {dir.st_atim, dir.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(systemApps()).constData(), times, 0), 0);
        } else if (change == QLatin1String("add")) {
            LuTestEnvironment::writeFile(systemApps() + QLatin1String("app9.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=App 9\nExec=app\n");
        } else if (change == QLatin1String("directory")) {
            LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/Utility.directory"),
                                         "[Desktop Entry]\nType=Directory\nName=Tools\n");
        } else if (change == QLatin1String("damage")) {
            QFile database(m_env->databasePath());
            QVERIFY(database.open(QIODevice::ReadWrite));
            QVERIFY(database.seek(database.size() - 1));
            QVERIFY(database.putChar('\x7f'));
        }
        QCOMPARE(run({QStringLiteral("--check")}).first, rebuilt && arguments.isEmpty() ? 1 : 0);
        const auto [code, output] = run(arguments);
        QCOMPARE(code, 0);
        QCOMPARE(output.endsWith(QLatin1String(": up to date\n")), !rebuilt);
        QCOMPARE(inodeOf(m_env->databasePath()) != built, rebuilt);
        // Once built again, nothing is left to do.
        QVERIFY(run({}).second.endsWith(QLatin1String(": up to date\n")));
        QCOMPARE(run({QStringLiteral("--check")}).first, 0);
    }

    // The second builder waits for the lock and finds nothing left to do.
    void waitingBuilderWritesNothing()
    {
        writeApps(5);
        QVERIFY(LuBuildMirova().recreate(false));
        const ino_t written = inodeOf(m_env->databasePath());
        // Another build is running (this process holds the lock): the builder waits for it. A
        // full build, since without --full an up-to-date database is answered at once.
        QLockFile lock(m_env->databasePath() + QLatin1String(".lock"));
        QVERIFY(lock.tryLock(0));
        std::unique_ptr<QProcess> other(startBuilder({QStringLiteral("--full")}));
        QVERIFY(other->waitForStarted());
        QVERIFY(!other->waitForFinished(500));
        lock.unlock();
        QVERIFY(other->waitForFinished(30000));
        QCOMPARE(other->exitCode(), 0);
        QCOMPARE(inodeOf(m_env->databasePath()), written); // not replaced again
    }

    void killedBuilderLeavesAUsableDatabase()
    {
        writeApps(3000);
        QVERIFY(LuBuildMirova().recreate(false));
        const QByteArray before = LuTestEnvironment::readFile(m_env->databasePath());
        std::unique_ptr<QProcess> other(startBuilder({QStringLiteral("--full")}));
        QVERIFY(other->waitForStarted());
        QTest::qWait(100);
        const qint64 pid = other->processId();
        if (pid > 0) // 0 once it has finished: kill(0) would hit this process's own group
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY(other->state() == QProcess::NotRunning || other->waitForFinished(10000));
        // Either the old database or a complete new one, never a part of one.
        const QByteArray after = LuTestEnvironment::readFile(m_env->databasePath());
        QVERIFY(after == before || after.size() > 1000);
        LuMirova::clearCaches();
        QCOMPARE(LuService::allServices().size(), 3000);
    }

    // The command-line builder stopped by the debugger at a point of its run and killed there
    // with SIGKILL: the database stays the old one, whole, and keeps answering.
    void builderKilledAtAPoint_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("reading desktop files") << QStringLiteral("LuBuildMirovaPrivate::createService");
        QTest::newRow("building the menu") << QStringLiteral("LuBuildMirovaPrivate::runMenuStep");
        QTest::newRow("writing the database") << QStringLiteral("LuBuildMirovaPrivate::writeDatabase");
        QTest::newRow("committing the file") << QStringLiteral("QSaveFile::commit");
    }
    void builderKilledAtAPoint()
    {
        QFETCH(QString, function);
        const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
        if (gdb.isEmpty())
            QSKIP("gdb is not installed");
        writeApps(20);
        QVERIFY(LuBuildMirova().recreate(false));
        const QByteArray before = LuTestEnvironment::readFile(m_env->databasePath());
        QProcess debugger;
        debugger.setProcessChannelMode(QProcess::MergedChannels);
        debugger.start(gdb, {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-ex"), QStringLiteral("set breakpoint pending on"),
                             QStringLiteral("-ex"), QLatin1String("break ") + function, QStringLiteral("-ex"), QStringLiteral("run"),
                             QStringLiteral("-ex"), QStringLiteral("signal SIGKILL"), QStringLiteral("--args"),
                             QStringLiteral(BUILDER), QStringLiteral("--full")});
        QVERIFY(debugger.waitForFinished(120000));
        const QByteArray output = debugger.readAll();
        if (output.contains("ptrace: Operation not permitted"))
            QSKIP("the debugger may not trace processes here");
        QVERIFY2(QString::fromLocal8Bit(output).contains(QRegularExpression(QStringLiteral("Breakpoint 1(\\.\\d+)?, "))), output.constData());
        // With idle threads of the pool still there, gdb may report the kill as registers it
        // can no longer read.
        QVERIFY2(output.contains("terminated with signal SIGKILL") || output.contains("Couldn't get registers: No such process"),
                 output.constData());
        QCOMPARE(LuTestEnvironment::readFile(m_env->databasePath()), before);
        LuMirova::clearCaches();
        QCOMPARE(LuService::allServices().size(), 20);
    }

    // A builder that died holding the lock leaves the lock file behind; its owner is gone, so the
    // next build takes the lock over at once instead of waiting for it.
    void staleLockOfDeadBuilderDoesNotBlock()
    {
        writeApps(5);
        const QString lockPath = m_env->databasePath() + QLatin1String(".lock");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QLockFile lock(lockPath);
            ::_exit(lock.tryLock(0) ? 0 : 1); // no destructor: the lock file stays
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(lockPath));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(LuBuildMirova().recreate(false));
        QVERIFY2(clock.elapsed() < 10000, "the build waited for a lock whose owner is dead");
        QVERIFY(!QFile::exists(lockPath));
        LuMirova::clearCaches();
        QCOMPARE(LuService::allServices().size(), 5);
    }

    // Threads with handles of their own look up while another process replaces the database
    // again and again: each answer is the old content or the new one, never a mixture.
    void lookupsWhileAnotherProcessRebuilds()
    {
        writeApps(5);
        QCOMPARE(LuService::allServices().size(), 5);
        QTest::qWait(20);
        for (int i = 0; i < 5; ++i)
            LuTestEnvironment::writeFile(m_env->systemDataDir() + QStringLiteral("/applications/app%1.desktop").arg(i),
                                         "[Desktop Entry]\nType=Application\nName=New " + QByteArray::number(i)
                                             + "\nExec=app\nMimeType=text/plain;\n");
        const QString loop = QStringLiteral("for i in 1 2 3 4 5 6 7 8; do \"$0\" --full || exit 1; done");
        QProcess rebuilder;
        rebuilder.start(QStringLiteral("sh"), {QStringLiteral("-c"), loop, QStringLiteral(BUILDER)});
        QVERIFY(rebuilder.waitForStarted());
        std::atomic<bool> done{false};
        std::atomic<int> wrongAnswers{0};
        std::atomic<int> lookups{0};
        std::vector<std::unique_ptr<QThread>> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back(QThread::create([&] {
                while (!done) {
                    const QString wrong = wrongAnswer();
                    if (!wrong.isEmpty() && wrongAnswers++ == 0)
                        qWarning() << "wrong answer:" << wrong;
                    ++lookups;
                }
            }));
            readers.back()->start();
        }
        QVERIFY(rebuilder.waitForFinished(120000));
        done = true;
        for (const auto &reader : readers)
            QVERIFY(reader->wait(30000));
        QCOMPARE(rebuilder.exitCode(), 0);
        QVERIFY(lookups > 0);
        QCOMPARE(wrongAnswers.load(), 0);
    }

    // Ten processes record ten defaults at once; the locked read-modify-write keeps every one.
    void concurrentDefaultsAreAllKept()
    {
        writeApps(10);
        QVERIFY(LuBuildMirova().recreate(false));
        const QStringList types = {QStringLiteral("text/plain"), QStringLiteral("image/png"), QStringLiteral("application/xml"),
                                   QStringLiteral("text/x-csrc"), QStringLiteral("image/jpeg"), QStringLiteral("text/html"),
                                   QStringLiteral("application/pdf"), QStringLiteral("audio/mpeg"), QStringLiteral("video/mp4"),
                                   QStringLiteral("application/zip")};
        std::vector<std::unique_ptr<QProcess>> setters;
        for (int i = 0; i < types.size(); ++i) {
            setters.emplace_back(new QProcess);
            setters.back()->start(QStringLiteral(LUMIROVA), {QStringLiteral("set-default"), types.at(i), QStringLiteral("app%1.desktop").arg(i)});
        }
        for (const auto &setter : setters) {
            QVERIFY(setter->waitForFinished(60000));
            QCOMPARE(setter->exitCode(), 0);
        }
        // The other processes are not in Qt's test mode: their settings are under XDG_CONFIG_HOME.
        LuConfig list(m_env->home() + QLatin1String("/.config/mimeapps.list"), LuConfig::SimpleConfig);
        const LuConfigGroup defaults = list.group(QStringLiteral("Default Applications"));
        for (int i = 0; i < types.size(); ++i)
            QCOMPARE(defaults.readXdgListEntry(types.at(i)), QStringList{QStringLiteral("app%1.desktop").arg(i)});
    }

    // Two builds of the same files in separate processes (each with its own hash seed), the
    // second on one core, give the same bytes but for the build time, and so does a build that
    // reuses the first one's entries; offers that tie come from the more important data
    // directory first, then in the order of their ids.
    void buildsAreReproducible()
    {
        writeBuildSet();
        const QString first = m_env->root() + QLatin1String("/first.db");
        QVERIFY(build(first, {}));
        const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
        const QString second = m_env->root() + QLatin1String("/second.db");
        QVERIFY(build(second, taskset.isEmpty() ? QStringList() : QStringList{taskset, QStringLiteral("-c"), QStringLiteral("0")}));
        QCOMPARE(withoutBuildTime(LuTestEnvironment::readFile(second)), withoutBuildTime(LuTestEnvironment::readFile(first)));
        const QString reused = m_env->root() + QLatin1String("/reused.db");
        QVERIFY(QFile::copy(first, reused));
        QVERIFY(build(reused, {}, false));
        QCOMPARE(withoutBuildTime(LuTestEnvironment::readFile(reused)), withoutBuildTime(LuTestEnvironment::readFile(first)));

        QProcess query;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMOMIROVA"), first);
        query.setProcessEnvironment(environment);
        query.start(QStringLiteral(LUMIROVA), {QStringLiteral("mime"), QStringLiteral("text/plain")});
        QVERIFY(query.waitForFinished(60000));
        const QList<QByteArray> offers = query.readAllStandardOutput().split('\n');
        QVERIFY(offers.size() > 14);
        QVERIFY(offers.at(0).startsWith("mine0.desktop\t"));
        QVERIFY(offers.at(1).startsWith("mine1.desktop\t"));
        QVERIFY(offers.at(2).startsWith("mine10.desktop\t"));
        QVERIFY(offers.at(12).startsWith("app00.desktop\t"));
    }

    void reuseMatchesAFullBuild_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"touched", "added", "removed", "edited", "hidden by the user", "moved to the user",
                                   "menu changed", "list changed", "directory file changed"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    // After each kind of change a build that takes over what did not change writes the bytes
    // of a build that reads everything again.
    void reuseMatchesAFullBuild()
    {
        QFETCH(QString, change);
        writeBuildSet();
        const QString database = m_env->root() + QLatin1String("/reused.db");
        QVERIFY(build(database, {}));
        const QString app = systemApps() + QLatin1String("app04.desktop");
        QFile touched(app);
        if (change == QLatin1String("touched"))
            QVERIFY(touched.open(QIODevice::ReadWrite) && touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        else if (change == QLatin1String("added"))
            LuTestEnvironment::writeFile(systemApps() + QLatin1String("app99.desktop"), appKeys("Added", "Office;"));
        else if (change == QLatin1String("removed"))
            QVERIFY(QFile::remove(app));
        else if (change == QLatin1String("edited"))
            LuTestEnvironment::writeFile(app, "[Desktop Entry]\nType=Application\nName=Edited\nExec=other\nMimeType=image/png;\n");
        else if (change == QLatin1String("hidden by the user"))
            LuTestEnvironment::writeFile(userApps() + QLatin1String("app04.desktop"), "[Desktop Entry]\nHidden=true\n");
        else if (change == QLatin1String("moved to the user"))
            QVERIFY(QFile::rename(app, userApps() + QLatin1String("app04.desktop")));
        else if (change == QLatin1String("menu changed"))
            LuTestEnvironment::writeFile(menuFile(), menu("Utility"));
        else if (change == QLatin1String("list changed"))
            LuTestEnvironment::writeFile(userList(), "[Default Applications]\ntext/plain=app07.desktop;\n[Removed Associations]\nimage/png=app05.desktop;\n");
        else
            LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/a.directory"), "[Desktop Entry]\nName=Other tools\n");
        QVERIFY(build(database, {}, false));
        const QString full = m_env->root() + QLatin1String("/full.db");
        QVERIFY(build(full, {}));
        QCOMPARE(withoutBuildTime(LuTestEnvironment::readFile(database)), withoutBuildTime(LuTestEnvironment::readFile(full)));
    }

    // Another program (one that takes no lock, as GIO's does not) replaces mimeapps.list by
    // rename while set-default is between reading and replacing it: set-default makes its edit
    // again on the new contents, and the other program's lines stay.
    void listReplacedDuringAWrite()
    {
        const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
        if (gdb.isEmpty())
            QSKIP("gdb is not installed");
        writeApps(2);
        const QString list = LuTestEnvironment::writeFile(m_env->home() + QLatin1String("/.config/mimeapps.list"),
                                                          "[Default Applications]\nimage/png=app0.desktop;\n");
        const QString peer = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/peer.list"),
                                                          "[Default Applications]\nimage/png=app0.desktop;\n"
                                                          "[Added Associations]\naudio/flac=app1.desktop;\n");
        QProcess debugger;
        debugger.setProcessChannelMode(QProcess::MergedChannels);
        // The leak checker of a sanitizer build cannot run under a tracer.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) + QLatin1String(":detect_leaks=0"));
        debugger.setProcessEnvironment(environment);
        const QString replace = QStringLiteral("shell cp %1 %2.new && mv %2.new %2").arg(peer, list);
        debugger.start(gdb, {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-ex"), QStringLiteral("set breakpoint pending on"),
                             QStringLiteral("-ex"), QStringLiteral("break LuConfigWriter::applyChanges"), QStringLiteral("-ex"), QStringLiteral("run"),
                             QStringLiteral("-ex"), replace, QStringLiteral("-ex"), QStringLiteral("delete"), QStringLiteral("-ex"), QStringLiteral("continue"),
                             QStringLiteral("--args"), QStringLiteral(LUMIROVA), QStringLiteral("set-default"), QStringLiteral("text/plain"),
                             QStringLiteral("app1.desktop")});
        QVERIFY(debugger.waitForFinished(120000));
        const QByteArray output = debugger.readAll();
        if (output.contains("ptrace: Operation not permitted"))
            QSKIP("the debugger may not trace processes here");
        QVERIFY2(output.contains("exited normally"), output.constData());
        const QByteArray written = LuTestEnvironment::readFile(list);
        QVERIFY2(written.contains("audio/flac=app1.desktop;"), written.constData());
        QVERIFY2(written.contains("text/plain=app1.desktop;"), written.constData());
    }

    void replacementByAnotherProcessIsAnnounced()
    {
        writeApps(5);
        QCOMPARE(LuService::allServices().size(), 5);
        LuMirova *handle = LuMirova::self();
        QSignalSpy changed(handle, &LuMirova::databaseChanged);
        QTest::qWait(20);
        std::unique_ptr<QProcess> other(startBuilder({QStringLiteral("--full")}));
        QVERIFY(other->waitForFinished(30000));
        QCOMPARE(other->exitCode(), 0);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(LuService::allServices().size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestLuBuildMirovaProcesses)
#include "tst_lubuildmirovaprocesses.moc"
