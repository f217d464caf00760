// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lusetupdoctor.h"
#include "lutestfixture.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

// Each check of the doctor on a fixture that shows what it finds.
class TestLuSetupDoctor : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase};

    QString userApp(const QString &id) const { return m_env->userApplicationsDir() + QLatin1Char('/') + id; }
    QString systemApp(const QString &id) const { return m_env->systemApplicationsDir() + QLatin1Char('/') + id; }
    // @p keys come after the Exec line, each with its own newline. The program "true" is one that
    // is found, so the entry gives no finding by itself, and a fixture adds just the key it is
    // about.
    static QByteArray app(const QByteArray &name, const QByteArray &keys = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + keys;
    }
    QString mimeApps() const { return m_env->userMimeAppsList(); }

    // Lays out the fixture @p name; "@user", "@system", "@config", "@home", "@db" in the
    // expected text stand for the directories.
    void prepare(const QString &name)
    {
        // Laid out for every fixture, as an application in good order that the lists of the other
        // fixtures can name. A name without a branch below, such as "none", leaves it at this one
        // file and no database.
        LuTestEnvironment::writeFile(userApp(QStringLiteral("editor.desktop")), app("Editor", "MimeType=text/plain;\n"));
        if (name == QLatin1String("refused"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("odd.desktop")), "[Desktop Entry]\nType=Acme\nName=Odd\n");
        else if (name == QLatin1String("link"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("link.desktop")), "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org/\n");
        else if (name == QLatin1String("directory entry"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("office.desktop")), "[Desktop Entry]\nType=Directory\nName=Office\n");
        else if (name == QLatin1String("malformed Exec"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("bad.desktop")),
                                         "[Desktop Entry]\nType=Application\nName=Bad\nExec=true a;b\n");
        else if (name == QLatin1String("missing program"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("gone.desktop")),
                                         "[Desktop Entry]\nType=Application\nName=Gone\nExec=acme-no-such-program %f\n");
        else if (name == QLatin1String("missing Path"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("here.desktop")), app("Here", "Path=" + m_env->root().toUtf8() + "/nowhere\n"));
        else if (name == QLatin1String("no terminal")) {
            // A PATH of "true" alone: no terminal of the list, TERMINAL unset.
            const QString bin = m_env->root() + QLatin1String("/bin");
            // A failing QVERIFY returns from prepare() alone; the calling test records the failure
            // and goes on.
            QVERIFY(QDir().mkpath(bin));
            // "true" has to stay reachable, or each application would be reported for its missing
            // program and not for the terminal. It is looked up here while the old PATH is still
            // in force; the variable changes only afterwards.
            QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("true")), bin + QLatin1String("/true")));
            m_env->setVariable("PATH", QFile::encodeName(bin));
            m_env->setVariable("TERMINAL", QByteArray());
            LuTestEnvironment::writeFile(userApp(QStringLiteral("console.desktop")), app("Console", "Terminal=true\n"));
        } else if (name == QLatin1String("default cannot start")) {
            // The application claims text/plain itself, so the only thing wrong with it as the
            // default is its program.
            LuTestEnvironment::writeFile(userApp(QStringLiteral("gone.desktop")),
                                         "[Desktop Entry]\nType=Application\nName=Gone\nExec=acme-no-such-program\nMimeType=text/plain;\n");
            LuTestEnvironment::writeFile(mimeApps(), "[Default Applications]\ntext/plain=gone.desktop;\n");
        }
        else if (name == QLatin1String("tryexec"))
            LuTestEnvironment::writeFile(userApp(QStringLiteral("tool.desktop")), app("Tool", "TryExec=acme-no-such-program\n"));
        else if (name == QLatin1String("unknown id"))
            LuTestEnvironment::writeFile(mimeApps(), "[Default Applications]\ntext/plain=editor.desktop;acme-missing.desktop;\n");
        else if (name == QLatin1String("unknown type"))
            LuTestEnvironment::writeFile(mimeApps(), "[Added Associations]\n\nacme/no-such-type=editor.desktop;\n");
        else if (name == QLatin1String("shadowed") || name == QLatin1String("user copy")) {
            // The same id lies in both directories, and the user's file takes precedence. What the
            // user's file says makes the difference: another name is reported as "shadowed",
            // Hidden=true as "user-copy".
            LuTestEnvironment::writeFile(systemApp(QStringLiteral("viewer.desktop")), app("Viewer"));
            LuTestEnvironment::writeFile(userApp(QStringLiteral("viewer.desktop")),
                                         name == QLatin1String("shadowed") ? app("My Viewer") : app("Viewer", "Hidden=true\n"));
        } else if (name == QLatin1String("flatpak"))
            QVERIFY(QDir().mkpath(m_env->home() + QLatin1String("/.local/share/flatpak/exports/share/applications")));
        else if (name == QLatin1String("desktop menu")) {
            // The menu file carries the desktop's name in lower case as its prefix, so the
            // variable and the file only work together.
            m_env->setVariable("XDG_CURRENT_DESKTOP", "LUMO");
            LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/lumo-applications.menu"),
                                         "<Menu><Name>Applications</Name><DefaultAppDirs/></Menu>\n");
        } else if (name == QLatin1String("unwritable cache")) {
            // A plain file stands where the database's path needs a directory. No directory can be
            // made beneath it, whatever rights the test runs with, which removing write permission
            // would not ensure for root.
            LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/plainfile"), "not a directory\n");
            m_env->setVariable("LUMOMIROVA", QFile::encodeName(m_env->root() + QLatin1String("/plainfile/cache/db")));
        } else if (name == QLatin1String("stale")) {
            // The order is the whole fixture: the database is built first, and the application
            // that appears afterwards makes it stale.
            QVERIFY(LuBuildMirova().recreate(false));
            LuTestEnvironment::writeFile(userApp(QStringLiteral("new.desktop")), app("New"));
        } else if (name == QLatin1String("lock")) {
            // The build runs before the lock file is written, so it does not meet the lock itself.
            // The file holds process number, program and host name, one to a line. The host is
            // this machine's own, as only here can it be told whether the process still runs.
            QVERIFY(LuBuildMirova().recreate(false));
            // What a build killed while it held the lock leaves: its process is gone.
            LuTestEnvironment::writeFile(m_env->databasePath() + QLatin1String(".lock"),
                                         "2147483646\nlubuildmirova6\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        } else if (name == QLatin1String("healthy")) {
            // Built after editor.desktop was written and with nothing changed since, so the
            // database is fresh.
            QVERIFY(LuBuildMirova().recreate(false));
        }
        // The builds above and earlier rows may have left answers in memory. The doctor has to see
        // the files and variables as they are now.
        LuMirova::clearCaches();
    }
    // "@user" and "@system" stand for the applications directories, while "@home", "@config" and
    // "@root" stand for the directories themselves. "@db" is the path of the database file, so
    // "@db.lock" gives the lock beside it.
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("@user"), m_env->userDataDir() + QLatin1String("/applications"))
            .replace(QLatin1String("@system"), m_env->systemDataDir() + QLatin1String("/applications"))
            .replace(QLatin1String("@config"), m_env->userConfigDir())
            .replace(QLatin1String("@home"), m_env->home())
            .replace(QLatin1String("@db"), m_env->databasePath())
            .replace(QLatin1String("@root"), m_env->root());
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void findings_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected"); // "severity check what"; what may be a part
        // What anythingWrong() has to say of all findings together. In these rows it is false for
        // severity 0 and true for 1 and 2.
        QTest::addColumn<bool>("wrong");
        QTest::newRow("refused") << "refused" << "1 desktop-file @user/odd.desktop is refused: Type=Acme is neither Application nor Service" << true;
        QTest::newRow("a link is no application, and no mistake") << "link"
                                                                  << "0 desktop-file @user/link.desktop is a Type=Link entry, not an application" << false;
        QTest::newRow("a directory entry is no application, and no mistake")
            << "directory entry" << "0 desktop-file @user/office.desktop is a Type=Directory entry, not an application" << false;
        QTest::newRow("malformed Exec") << "malformed Exec"
                                        << "1 desktop-file @user/bad.desktop cannot start: its Exec line is malformed: an unquoted \";\" in the Exec value" << true;
        QTest::newRow("program not on PATH") << "missing program"
                                             << "1 desktop-file @user/gone.desktop cannot start: its program acme-no-such-program is not installed" << true;
        QTest::newRow("missing Path") << "missing Path"
                                      << "1 desktop-file @user/here.desktop cannot start: its working directory @root/nowhere (Path) does not exist" << true;
        // Stops after x-terminal-emulator, so the terminals tried after it can change without
        // touching this row. The database is not built in this fixture, which is why the default
        // for the terminal scheme was not looked up.
        QTest::newRow("Terminal=true without a terminal")
            << "no terminal" << "1 desktop-file @user/console.desktop cannot start: it runs in a terminal, and no terminal was found: tried xdg-terminal-exec, "
                                "the default for x-scheme-handler/terminal (not looked up: the database is not built), TERMINAL (not set), x-terminal-emulator, "
            << true;
        QTest::newRow("a default that cannot start") << "default cannot start"
                                                     << "1 mimeapps @config/mimeapps.list:2: [Default Applications] text/plain: the default gone.desktop cannot start: "
                                                        "its program acme-no-such-program is not installed" << true;
        QTest::newRow("tryexec") << "tryexec" << "0 desktop-file @user/tool.desktop is hidden: its TryExec program acme-no-such-program is not installed" << false;
        QTest::newRow("unknown id") << "unknown id" << "1 mimeapps @config/mimeapps.list:2: [Default Applications] text/plain: acme-missing.desktop is not installed" << true;
        QTest::newRow("unknown type") << "unknown type" << "1 mimeapps @config/mimeapps.list:3: [Added Associations] acme/no-such-type: the MIME database does not know the type" << true;
        QTest::newRow("shadowed") << "shadowed" << "0 shadowed @system/viewer.desktop is shadowed by @user/viewer.desktop" << false;
        QTest::newRow("user copy") << "user copy" << "0 user-copy your copy @user/viewer.desktop hides @system/viewer.desktop" << false;
        // The finding names the data directory, one level above the applications directory that
        // the fixture makes, since XDG_DATA_DIRS lists data directories.
        QTest::newRow("flatpak") << "flatpak" << "1 data-dirs @home/.local/share/flatpak/exports/share (Flatpak applications of the user) is not in XDG_DATA_DIRS" << true;
        QTest::newRow("desktop menu") << "desktop menu" << "0 menu the root menu is @config/menus/lumo-applications.menu, of the desktop LUMO" << false;
        // No branch of prepare() knows "none". findings() asks for the same name at its end, to
        // check that the database is still missing.
        QTest::newRow("no database yet: the first lookup builds it") << "none" << "0 database there is no database at @db yet" << false;
        // Only severity and check are compared here; the text after them is left open.
        QTest::newRow("unwritable cache") << "unwritable cache" << "2 database " << true;
        QTest::newRow("stale") << "stale" << "1 database @db is stale" << true;
        QTest::newRow("lock left behind") << "lock" << "1 lock @db.lock was left behind by lubuildmirova6, process 2147483646, which is gone" << true;
        QTest::newRow("healthy") << "healthy" << "0 database @db is fresh" << false;
    }
    void findings()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        QFETCH(bool, wrong);
        prepare(fixture);
        const QList<LuSetupDoctor::Finding> found = LuSetupDoctor::examine();
        // Brings the findings into the form of the expected column, with the severity as its
        // number.
        QStringList lines;
        for (const LuSetupDoctor::Finding &finding : found)
            lines << QStringLiteral("%1 %2 %3").arg(int(finding.severity)).arg(finding.check, finding.what);
        expected = expand(expected);
        // One matching line is enough, as a fixture may bring other findings along. Comparing the
        // beginning lets the expected text stop early.
        const bool seen = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(expected); });
        // QVERIFY would only say that the value was false, so all findings are printed to show
        // what came instead.
        if (!seen)
            qWarning().noquote() << lines.join(QLatin1Char('\n'));
        QVERIFY(seen);
        // Judges the whole list and not just the line that was looked for, so a stray mistake
        // fails a row that expects none.
        QCOMPARE(LuSetupDoctor::anythingWrong(found), wrong);
        // The doctor changes nothing: no database appears where there was none.
        if (fixture == QLatin1String("none"))
            QVERIFY(!QFile::exists(m_env->databasePath()));
    }

    // A list that names an application by the id it had before a rename names it still.
    void formerIds()
    {
        prepare(QStringLiteral("none"));
        // The renamed application gives one former id with ".desktop" and one without. The list
        // below names both with the ending, and both must lead to the new file.
        LuTestEnvironment::writeFile(userApp(QStringLiteral("org.acme.New.desktop")), app("New", "X-Flatpak-RenamedFrom=old-new.desktop;acme-new;\n"));
        LuTestEnvironment::writeFile(mimeApps(), "[Default Applications]\ntext/plain=old-new.desktop;acme-new.desktop;\n");
        // Only findings about the lists matter here. One of them would mean that a former id was
        // taken for an application that is not installed.
        for (const LuSetupDoctor::Finding &finding : LuSetupDoctor::examine())
            QVERIFY2(finding.check != QLatin1String("mimeapps"), qPrintable(finding.what));
    }

    // Empty items of a list name nothing; a repeated group is pointed at where its value is read.
    void listLines()
    {
        prepare(QStringLiteral("none"));
        LuTestEnvironment::writeFile(mimeApps(), "[Default Applications]\nimage/png=;;;;;;\n[Added Associations]\n"
                                                 "text/plain=editor.desktop;\n[Default Applications]\n"
                                                 "text/plain=editor.desktop;;acme-missing.desktop;\n");
        QStringList mimeapps;
        for (const LuSetupDoctor::Finding &finding : LuSetupDoctor::examine()) {
            if (finding.check == QLatin1String("mimeapps"))
                mimeapps << finding.what;
        }
        // The whole list is compared, not a beginning as in findings(). That proves the other
        // half: neither the six semicolons of image/png nor the empty item before
        // acme-missing.desktop gives a finding.
        QCOMPARE(mimeapps, QStringList{expand(QStringLiteral("@config/mimeapps.list:6: [Default Applications] text/plain: "
                                                             "acme-missing.desktop is not installed"))});
    }
};

QTEST_GUILESS_MAIN(TestLuSetupDoctor)
#include "tst_lusetupdoctor.moc"
