// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

#include <sys/prctl.h>
#include <linux/capability.h>

// Sources the build cannot use: a root menu that cannot be read, parsed or used, and lists and
// desktop files too large or unreadable. None of them may empty the database or pass unsaid:
// the tools say each once on standard error, and the doctor reports it as an error.
class TestLuBuildMirovaRefusals : public QObject
{
    Q_OBJECT

    struct Run {
        int status = -1;
        QString out;
        QStringList errors; // the lines of standard error
    };

    LuTestFixture m_env;

    // A process of one of the tools, shown this process's writable directories (it is not in
    // Qt's test mode). With @p withoutReadOverride it loses what lets root read any file, so
    // that a file without read permission is unreadable for it too.
    Run run(const char *program, const QStringList &arguments, bool withoutReadOverride = false)
    {
        QProcess process;
        process.setProcessEnvironment(m_env->toolEnvironment(m_env->databasePath()));
        if (withoutReadOverride)
            process.setChildProcessModifier([] {
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            });
        process.start(QString::fromLocal8Bit(program), arguments);
        Run result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.errors = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return result;
    }

    // Whether a process of the tools could read @p path anyway (root keeps reading files
    // without read permission where it may not drop that power).
    bool readableWithoutOverride(const QString &path)
    {
        QProcess probe;
        probe.setChildProcessModifier([] {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        });
        probe.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("test -r \"$0\""), path});
        return probe.waitForFinished(30000) && probe.exitCode() == 0;
    }

    QString systemApplications() const { return m_env->systemApplicationsDir() + QLatin1Char('/'); }

    // An application for plain text, in the Accessories of the built-in menu, whose program is its name.
    void writeApplication(const QString &dir, const QByteArray &id, const QByteArray &name)
    {
        LuTestEnvironment::writeFile(dir + QString::fromLatin1(id),
                                     "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name.toLower()
                                         + " %f\nMimeType=text/plain;\nCategories=Utility;\n");
    }

    static QByteArray menu(const QByteArray &body)
    {
        return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n<Menu><Name>Applications</Name>"
            + body + "</Menu>\n";
    }

    static QByteArray nested(int levels)
    {
        QByteArray text;
        for (int i = 0; i < levels; ++i)
            text += "<Menu><Name>m</Name>";
        for (int i = 0; i < levels; ++i)
            text += "</Menu>";
        return text;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QVERIFY(m_env.setUp());
        writeApplication(systemApplications(), "app.desktop", "App");
    }
    void cleanup() { m_env.tearDown(); }

    void refusedSources_data()
    {
        QTest::addColumn<QString>("file");     // below the user's configuration or the system's applications
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("unreadable"); // written without read permission
        QTest::addColumn<QByteArray>("desktop"); // XDG_CURRENT_DESKTOP, whose menu is then installed
        QTest::addColumn<QString>("check");    // of the doctor's error
        QTest::addColumn<QString>("reason");   // in the warning and the doctor's error
        QTest::addColumn<QString>("menuGroup"); // where the application shows in the menu
        QTest::addColumn<bool>("buildSays");    // whether the build says it on standard error

        const QString userMenu = QStringLiteral("@config/menus/applications.menu");
        const QString accessories = QStringLiteral("Accessories/");
        const QByteArray none;
        QTest::newRow("unterminated root menu") << userMenu << QByteArray("<Menu><Name>Applications</Name>") << false << none
                                                << "menu" << "it does not parse: line 1" << accessories << true;
        QTest::newRow("unterminated root menu, the desktop's menu instead")
            << userMenu << QByteArray("<Menu><Name>Applications</Name>") << false << QByteArray("LXQt") << "menu"
            << "it does not parse: line 1" << "Tools/" << true;
        QTest::newRow("empty root menu") << userMenu << QByteArray() << false << none << "menu" << "it is empty" << accessories << true;
        QTest::newRow("garbage root menu") << userMenu << QByteArray("\x7f" "ELF\x02\x01 <<<< not a menu") << false << none << "menu"
                                           << "it does not parse" << accessories << true;
        QTest::newRow("unreadable root menu") << userMenu << menu("<DefaultAppDirs/>") << true << none << "menu"
                                              << "it cannot be read: Permission denied" << accessories << true;
        QTest::newRow("root menu without DefaultAppDirs")
            << userMenu << menu("<Menu><Name>Office</Name><Include><Category>Office</Category></Include></Menu>") << false << none
            << "menu" << "it names no application directory" << accessories << true;
        QTest::newRow("root menu refused for its depth") << userMenu << menu("<DefaultAppDirs/>" + nested(300)) << false << none
                                                         << "menu" << "its elements nest deeper than 256 levels" << accessories << true;

        QByteArray hugeList = "[Default Applications]\ntext/plain=app.desktop;\n";
        hugeList += QByteArray(4 * 1024 * 1024, '#').replace(QByteArray(80, '#'), QByteArray(79, '#') + '\n');
        QTest::newRow("mimeapps.list over 4 MiB") << QStringLiteral("@config/mimeapps.list") << hugeList << false << none
                                                  << "mimeapps" << "larger than 4194304 bytes" << accessories << true;
        QTest::newRow("desktop file over 4 MiB")
            << QStringLiteral("@apps/big.desktop")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Big\nExec=big\nComment=" + QByteArray(4 * 1024 * 1024, 'x') + "\n")
            << false << none << "desktop-file" << "larger than 4194304 bytes" << accessories << true;
        QTest::newRow("unreadable desktop file")
            << QStringLiteral("@apps/locked.desktop") << QByteArray("[Desktop Entry]\nType=Application\nName=Locked\nExec=locked\n")
            << true << none << "desktop-file" << "it cannot be read: Permission denied" << accessories << true;
    }
    void refusedSources()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(bool, unreadable);
        QFETCH(QByteArray, desktop);
        QFETCH(QString, check);
        QFETCH(QString, reason);
        QFETCH(QString, menuGroup);
        QFETCH(bool, buildSays);

        const QString path = QString(file).replace(QLatin1String("@config"), m_env->userConfigDir())
                                 .replace(QLatin1String("@apps/"), systemApplications());
        LuTestEnvironment::writeFile(path, contents);
        if (unreadable) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            if (readableWithoutOverride(path))
                QSKIP("this process cannot give up reading files without read permission (root without CAP_SETPCAP)");
        }
        if (!desktop.isEmpty()) {
            m_env->setVariable("XDG_CURRENT_DESKTOP", desktop);
            LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/menus/") + QString::fromLatin1(desktop.toLower())
                                             + QLatin1String("-applications.menu"),
                                         menu("<DefaultAppDirs/><Menu><Name>Tools</Name><Include><All/></Include></Menu>"));
        }

        // The build keeps the application and says once what it refused, and why.
        const Run build = run(BUILDER, {}, unreadable);
        QCOMPARE(build.status, 0);
        QVERIFY2(build.out.contains(QLatin1String(": 1 services,")), qPrintable(build.out));
        QCOMPARE(build.errors.size(), buildSays ? 1 : 0);
        if (buildSays)
            QVERIFY2(build.errors.first().contains(path) && build.errors.first().contains(reason), qPrintable(build.errors.first()));

        const Run offers = run(LUMIROVA, {QStringLiteral("mime"), QStringLiteral("text/plain")}, unreadable);
        QCOMPARE(offers.status, 0);
        QCOMPARE(offers.out, QStringLiteral("app.desktop\tApp\n"));
        const Run tree = run(LUMIROVA, {QStringLiteral("menu"), QStringLiteral("--flat")}, unreadable);
        QCOMPARE(tree.status, 0);
        QVERIFY2(tree.out.startsWith(menuGroup + QLatin1String("\tapp.desktop\t")), qPrintable(tree.out));

        const Run doctor = run(LUMIROVA, {QStringLiteral("doctor")}, unreadable);
        QCOMPARE(doctor.status, 1);
        const QStringList lines = doctor.out.split(QLatin1Char('\n'));
        const auto reported = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.startsWith(QLatin1String("error\t") + check + QLatin1Char('\t')) && line.contains(path) && line.contains(reason)
                && line.contains(QLatin1String(" -- "));
        });
        QVERIFY2(reported != lines.cend(), qPrintable(doctor.out));
        QVERIFY2(!doctor.out.contains(QLatin1String("[Desktop Entry] group")), qPrintable(doctor.out));
    }

    // A mode change leaves a file's stamp and its directory's as they were: the file that was
    // left out is still checked, and taken back once it can be read, from either directory.
    void aFileReadableAgainIsTakenBack_data()
    {
        QTest::addColumn<bool>("users");
        QTest::newRow("installed") << false;
        QTest::newRow("the user's own") << true;
    }
    void aFileReadableAgainIsTakenBack()
    {
        QFETCH(bool, users);
        const QString dir = users ? m_env->userDataDir() + QLatin1String("/applications/") : systemApplications();
        writeApplication(dir, "acme locked.desktop", "Locked");
        const QString path = dir + QLatin1String("acme locked.desktop");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        if (readableWithoutOverride(path))
            QSKIP("this process cannot give up reading files without read permission (root without CAP_SETPCAP)");
        QVERIFY(run(BUILDER, {}, true).out.contains(QLatin1String(": 1 services,")));
        QCOMPARE(run(BUILDER, {QStringLiteral("--check")}, true).status, 0);

        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Run check = run(BUILDER, {QStringLiteral("--check")}, true);
        QCOMPARE(check.status, 1);
        QVERIFY2(check.out.contains(QLatin1String("needs a rebuild")), qPrintable(check.out));
        const Run build = run(BUILDER, {}, true);
        QVERIFY2(build.out.contains(QLatin1String(": 2 services,")), qPrintable(build.out));
        QVERIFY(build.errors.isEmpty());
        QCOMPARE(run(LUMIROVA, {QStringLiteral("mime"), QStringLiteral("text/plain")}, true).out,
                 QStringLiteral("acme locked.desktop\tLocked\napp.desktop\tApp\n"));
    }

    // A valid menu that scans only a directory of its own changes the menu and nothing else:
    // the applications of the data directories are services, their copies shadowing and
    // masking as they do under <DefaultAppDirs/>.
    void applicationsLeftOutOfTheMenu_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // in the answer
        QTest::addColumn<QString>("absent");   // not in the answer, when set
        QTest::newRow("mime") << QStringList{"mime", "text/plain"} << "app.desktop\tMine" << "gone.desktop";
        QTest::newRow("default") << QStringList{"default", "text/plain"} << "app.desktop" << QString();
        QTest::newRow("show, the user's copy") << QStringList{"show", "app.desktop"} << "Mine" << QString();
        QTest::newRow("search --all") << QStringList{"search", "mine", "--all"} << "app.desktop" << QString();
        QTest::newRow("apps --all, the hidden copy masking") << QStringList{"apps", "--all"} << "app.desktop" << "gone.desktop";
        QTest::newRow("open") << QStringList{"open", "@root/notes.txt", "--dry-run"} << "mine " << QString();
        QTest::newRow("the menu holds only its own") << QStringList{"menu", "--flat"} << "Own/\textra.desktop" << "app.desktop";
    }
    void applicationsLeftOutOfTheMenu()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QFETCH(QString, absent);
        writeApplication(m_env->userDataDir() + QLatin1String("/applications/"), "app.desktop", "Mine");
        writeApplication(systemApplications(), "gone.desktop", "Gone");
        LuTestEnvironment::writeFile(m_env->userDataDir() + QLatin1String("/applications/gone.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
        const QString own = m_env->root() + QLatin1String("/own/");
        writeApplication(own, "extra.desktop", "Extra");
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/applications.menu"),
                                     menu("<Menu><Name>Own</Name><AppDir>" + own.toUtf8() + "</AppDir><Include><All/></Include></Menu>"));
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/notes.txt"), "plain words\n");
        // Opening checks that the program is there, even in a dry run.
        const QString program = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/bin/mine"), "#!/bin/sh\n");
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        m_env->setVariable("PATH", QFile::encodeName(m_env->root() + QLatin1String("/bin:")) + qgetenv("PATH"));
        arguments.replaceInStrings(QStringLiteral("@root"), m_env->root());

        const Run answer = run(LUMIROVA, arguments);
        QCOMPARE(answer.status, 0);
        QVERIFY2(answer.out.contains(expected), qPrintable(answer.out));
        if (!absent.isEmpty())
            QVERIFY2(!answer.out.contains(absent), qPrintable(answer.out));
        QVERIFY2(answer.errors.isEmpty(), qPrintable(answer.errors.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestLuBuildMirovaRefusals)
#include "tst_lubuildmirovarefusals.moc"
