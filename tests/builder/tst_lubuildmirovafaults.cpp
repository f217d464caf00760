// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "luservice.h"
#include "lutestfixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

// Builds and writes on file systems that refuse them: small tmpfs mounts that the test makes
// read-only or fills up. Mounting needs root; the tests skip otherwise.
class TestLuBuildMirovaFaults : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestMenu};
    QStringList m_mounts;

    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    bool mountTmpfs(const QString &dir, const char *size)
    {
        QDir().mkpath(dir);
        if (!run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                           QLatin1String("size=") + QLatin1String(size), QStringLiteral("tmpfs"), dir}))
            return false;
        m_mounts.prepend(dir);
        return true;
    }
    static bool makeReadOnly(const QString &dir)
    {
        return run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), dir});
    }
    // Writes until the file system has no room left but @p spare bytes.
    static void fill(const QString &dir, qint64 spare)
    {
        QFile filler(dir + QLatin1String("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        qint64 written = 0;
        for (qint64 n; (n = filler.write(block)) > 0;)
            written += n;
        if (spare > 0)
            QVERIFY(filler.resize(qMax<qint64>(0, written - spare)));
    }
    void writeApps(int count, const QByteArray &name)
    {
        for (int i = 0; i < count; ++i)
            LuTestEnvironment::writeFile(m_env->userDataDir() + QStringLiteral("/applications/app%1.desktop").arg(i),
                                         "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=app\nMimeType=text/plain;\n");
    }
    QString cacheDir() const { return QFileInfo(LuMirova::absoluteFilePath()).absolutePath(); }
    // A first build of three applications, then a change that asks for another.
    void buildThenChange()
    {
        writeApps(3, "Old");
        QVERIFY(LuBuildMirova().recreate(false));
        QCOMPARE(LuService::allServices().size(), 3);
        QTest::qWait(20);
        writeApps(4, "New");
    }
    // Lookups keep answering from the database as it was.
    static void verifyOldAnswers()
    {
        LuMirova::clearCaches();
        const LuService::List all = LuService::allServices();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.first()->name(), QStringLiteral("Old"));
        QCOMPARE(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")).size(), 3);
    }

private Q_SLOTS:
    void init()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        QVERIFY(m_env.setUp());
        LuMirova::clearCaches();
    }
    void cleanup()
    {
        LuMirova::clearCaches();
        for (const QString &dir : std::as_const(m_mounts))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), dir});
        m_mounts.clear();
        m_env.tearDown();
    }

    void readOnlyCacheDirectory()
    {
        if (!mountTmpfs(cacheDir(), "4m"))
            QSKIP("cannot mount a tmpfs here");
        buildThenChange();
        QVERIFY(makeReadOnly(cacheDir()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't lock .*\\.lock\"?$")));
        QVERIFY(!LuBuildMirova().recreate(true));
        verifyOldAnswers();
    }

    // With no room at all the lock file cannot be written; with room for it, the database
    // cannot. Either way the build fails and the old file stays whole.
    void fullFileSystem_data()
    {
        QTest::addColumn<qint64>("spare");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no room for the lock") << qint64(0) << QStringLiteral("^Couldn't lock .*\\.lock\"?$");
        QTest::newRow("room for the lock only") << qint64(16384) << QStringLiteral("^ERROR (creating|writing) database .*No space left on device");
    }
    void fullFileSystem()
    {
        QFETCH(qint64, spare);
        QFETCH(QString, warning);
        if (!mountTmpfs(cacheDir(), "1m"))
            QSKIP("cannot mount a tmpfs here");
        buildThenChange();
        const QByteArray before = LuTestEnvironment::readFile(LuMirova::absoluteFilePath());
        fill(cacheDir(), spare);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(!LuBuildMirova().recreate(false));
        QCOMPARE(LuTestEnvironment::readFile(LuMirova::absoluteFilePath()), before);
        // No temporary left: the database, its checksum and search indexes, its dictionaries'
        // positions, its menu environment, the lock.
        QVERIFY(QDir(cacheDir()).entryList(QDir::Files | QDir::Hidden).size() <= 6);
        verifyOldAnswers();
    }

    void preferenceOnReadOnlyConfiguration()
    {
        writeApps(2, "Editor");
        const QString config = m_env->userConfigDir();
        const QString menus = LuTestEnvironment::readFile(config + QLatin1String("/menus/applications.menu"));
        if (!mountTmpfs(config, "1m"))
            QSKIP("cannot mount a tmpfs here");
        LuTestEnvironment::writeFile(config + QLatin1String("/menus/applications.menu"), menus.toUtf8());
        const QByteArray list = "# mine\n[Default Applications]\ntext/plain=app0.desktop;\n";
        const QString listPath = LuTestEnvironment::writeFile(config + QLatin1String("/mimeapps.list"), list);
        QVERIFY(makeReadOnly(config));
        const LuService::Ptr second = LuService::serviceByStorageId(QStringLiteral("app1.desktop"));
        QVERIFY(second);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write .*mimeapps\\.list")));
        QTest::ignoreMessage(QtWarningMsg, "Could not record \"app1.desktop\" as the default for \"text/plain\"");
        QVERIFY(!LuApplicationTrader::setPreferredService(QStringLiteral("text/plain"), second));
        QCOMPARE(LuTestEnvironment::readFile(listPath), list);
        // The command-line tool says so in one line and with its status. (It is not in Qt's test
        // mode: it is shown this process's directories.)
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_env->userDataDir());
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(LUMIROVA), {QStringLiteral("set-default"), QStringLiteral("text/plain"), QStringLiteral("app1.desktop")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
        const QByteArray error = tool.readAllStandardError();
        QVERIFY2(error.startsWith("lumirova: could not write the user's mimeapps.list: cannot write " + listPath.toUtf8() + ": ")
                     && error.endsWith('\n') && error.count('\n') == 1,
                 error.constData());
    }
};

QTEST_GUILESS_MAIN(TestLuBuildMirovaFaults)
#include "tst_lubuildmirovafaults.moc"
