// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopfile.h"
#include "lutestfixture.h"

#include <QDir>
#include <QTest>

// Checks what LuDesktopFile reads from desktop files that the tests write themselves. QtTest runs
// init() and cleanup() around each test function and each data row, so a row works in an
// environment that m_env has just set up. The functions ending in _data() run before init(), which
// is why their rows hold markers such as @plain or @root and the test functions put in the real
// paths.
class TestLuDesktopFile : public QObject
{
    Q_OBJECT

private:
    // The text opens the [Desktop Entry] group, so plain keys land there, while entries that carry
    // a group header of their own, as in actions(), start a second group. The path is fixed: a
    // second call in one test would replace the first file.
    QString desktopFile(const QByteArray &entries)
    {
        return LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/test.desktop"),
                                            "[Desktop Entry]\nType=Application\n" + entries);
    }

    // The German locale is what makes Name[de] win over Name in the tests that expect "Bearbeiter"
    // and "Neues Fenster".
    LuTestFixture m_env{LuTestFixture::FailOnWarning, {{"LC_ALL", "de_DE.UTF-8"}}};

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void relativePathsAreApplications()
    {
        // Written one level below applications, so that the relative name "old/editor.desktop" has
        // to be looked up there with its subdirectory.
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/applications/old/editor.desktop"),
                                     "[Desktop Entry]\nName=Editor\nName[de]=Bearbeiter\nComment=Edits\n");
        const LuDesktopFile file(QStringLiteral("old/editor.desktop"));
        QCOMPARE(file.fileName(), QStringLiteral("old/editor.desktop"));
        QCOMPARE(file.locationType(), QStandardPaths::ApplicationsLocation);
        QCOMPARE(file.readName(), QStringLiteral("Bearbeiter"));
        QCOMPARE(file.desktopGroup().name(), QStringLiteral("Desktop Entry"));
        QCOMPARE(file.desktopGroup().readEntry("Comment"), QStringLiteral("Edits"));

        // A name found nowhere still gives a usable object: its name is empty and its group does
        // not exist.
        const LuDesktopFile missing(QStringLiteral("nowhere.desktop"));
        QVERIFY(missing.readName().isEmpty());
        QVERIFY(!missing.desktopGroup().exists());
    }

    void noDisplay_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<bool>("noDisplay");
        QTest::newRow("plain entry") << QByteArray() << QByteArray() << false;
        QTest::newRow("NoDisplay=true") << QByteArray() << QByteArray("NoDisplay=true\n") << true;
        QTest::newRow("NoDisplay=false, shown in LUMO") << QByteArray() << QByteArray("NoDisplay=false\nOnlyShowIn=LUMO;\n") << false;
        // With no desktop set, LUMO is the one assumed: being in OnlyShowIn keeps the entry shown
        // here, while a list with GNOME alone hides it in the next row.
        QTest::newRow("only in LUMO and GNOME, desktop unset") << QByteArray() << QByteArray("OnlyShowIn=GNOME;LUMO;\n") << false;
        QTest::newRow("only in another desktop") << QByteArray() << QByteArray("OnlyShowIn=GNOME;\n") << true;
        QTest::newRow("not in LUMO, desktop unset") << QByteArray() << QByteArray("NotShowIn=LUMO;\n") << true;
        // XDG_CURRENT_DESKTOP is a colon-separated list, and a match on its second name is enough.
        QTest::newRow("second current desktop listed") << QByteArray("LXQt:GNOME") << QByteArray("OnlyShowIn=GNOME;\n") << false;
        QTest::newRow("OnlyShowIn decides before NotShowIn") << QByteArray("XFCE") << QByteArray("OnlyShowIn=XFCE;\nNotShowIn=XFCE;\n") << false;
        QTest::newRow("names are case-sensitive") << QByteArray("gnome") << QByteArray("OnlyShowIn=GNOME;\n") << true;
        QTest::newRow("not in another desktop") << QByteArray("LXQt") << QByteArray("NotShowIn=GNOME;\n") << false;
    }
    void noDisplay()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(QByteArray, entries);
        QFETCH(bool, noDisplay);
        // Set before the LuDesktopFile is made, so that noDisplay() sees this row's desktop
        // whichever of the two calls reads it.
        m_env->setVariable("XDG_CURRENT_DESKTOP", desktop.isEmpty() ? QByteArray() : desktop);
        QCOMPARE(LuDesktopFile(desktopFile(entries)).noDisplay(), noDisplay);
    }

    void tryExec_data()
    {
        QTest::addColumn<QString>("tryExec");
        QTest::addColumn<bool>("available");
        // The null string means that the file gets no TryExec line at all; tryExec() tells it
        // apart with isNull().
        QTest::newRow("no TryExec") << QString() << true;
        QTest::newRow("absolute executable") << "/bin/sh" << true;
        QTest::newRow("absolute missing") << "/nonexistent/program" << false;
        QTest::newRow("absolute not executable") << "@plain" << false;
        // Directories usually carry the execute bit too, so a check of that bit alone would accept
        // this one.
        QTest::newRow("absolute directory") << "/usr/bin" << false;
        QTest::newRow("name in PATH") << "sh" << true;
        QTest::newRow("name not in PATH") << "no-such-program-anywhere" << false;
    }
    void tryExec()
    {
        QFETCH(QString, tryExec);
        QFETCH(bool, available);
        // The "#!" line does not make the script a program: the row counts on writeFile() leaving
        // the execute bit off.
        if (tryExec == QLatin1String("@plain"))
            tryExec = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/plain"), "#!/bin/sh\n");
        const QByteArray entry = tryExec.isNull() ? QByteArray() : "TryExec=" + tryExec.toUtf8() + "\n";
        QCOMPARE(LuDesktopFile(desktopFile(entry)).tryExec(), available);
    }

    void actions()
    {
        const LuDesktopFile file(desktopFile("Actions=new-window;_SEPARATOR_;missing;\n"
                                             "[Desktop Action new-window]\nName=New Window\nName[de]=Neues Fenster\nExec=app --new\n"));
        // The list comes back as written, with the separator and the action that has no group;
        // hasActionGroup() is what tells a caller which ids can be used.
        QCOMPARE(file.readActions(), (QStringList{QStringLiteral("new-window"), QStringLiteral("_SEPARATOR_"), QStringLiteral("missing")}));
        QVERIFY(file.hasActionGroup(QStringLiteral("new-window")));
        QVERIFY(!file.hasActionGroup(QStringLiteral("missing")));
        const LuConfigGroup action = file.actionGroup(QStringLiteral("new-window"));
        QCOMPARE(action.name(), QStringLiteral("Desktop Action new-window"));
        QCOMPARE(action.readEntry("Name"), QStringLiteral("Neues Fenster"));
        QCOMPARE(action.readEntry("Exec"), QStringLiteral("app --new"));
    }

    void locateLocal_data()
    {
        QTest::addColumn<QString>("path");    // with @data, @config, @userdata, @root standing for the directories
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "applications/foo.desktop" << "@userdata/applications/foo.desktop";
        QTest::newRow("below a system data directory") << "@data/applications/old/foo.desktop" << "@userdata/applications/old/foo.desktop";
        QTest::newRow("below a system configuration directory") << "@config/menus/applications.menu" << "@userconfig/menus/applications.menu";
        QTest::newRow("already the user's") << "@userdata/applications/foo.desktop" << "@userdata/applications/foo.desktop";
        // A path below none of the known directories keeps only its file name:
        // @root/opt/apps/foo.desktop becomes @userdata/foo.desktop.
        QTest::newRow("elsewhere") << "@root/opt/apps/foo.desktop" << "@userdata/foo.desktop";
    }
    void locateLocal()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The parameter is a copy, so the fetched columns stay as they are. "@data" does not occur
        // inside "@userdata", nor "@config" inside "@userconfig", so no marker can eat a part of
        // another.
        const auto expand = [this](QString text) {
            return text.replace(QLatin1String("@userdata"), m_env->userDataDir())
                .replace(QLatin1String("@userconfig"), m_env->userConfigDir())
                .replace(QLatin1String("@data"), m_env->systemDataDir())
                .replace(QLatin1String("@config"), m_env->systemConfigDir())
                .replace(QLatin1String("@root"), m_env->root());
        };
        QCOMPARE(LuDesktopFile::locateLocal(expand(path)), expand(expected));
    }
};

QTEST_GUILESS_MAIN(TestLuDesktopFile)
#include "tst_ludesktopfile.moc"
