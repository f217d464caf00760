// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QFile>
#include <QProcess>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// What GIO and libqtxdg users ask of the trader: the recommended and fallback applications, where
// the default comes from, and the association writes, on lists written by GIO itself.
class TestLuAssociations : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    // The arrow reaches the environment that the fixture holds, while init() and cleanup() call
    // the fixture itself with a dot.
    QString applicationsDir() const { return m_env->systemApplicationsDir(); }
    QString userList() const { return m_env->userMimeAppsList(); }

    // The applications every case has, and a database built from them and the lists, as a
    // rebuild after a change of a list would build it.
    void build()
    {
        // The order of offers in the tests follows from this table. With no list, text/x-csrc gets
        // ide and multi by name and editor through its parent text/plain, image/png gets viewer,
        // and audio/flac gets nothing. A new entry for one of these types changes the expected
        // lists of several tests.
        const QList<std::pair<const char *, QByteArray>> apps = {
            {"editor", "MimeType=text/plain;\n"},
            {"viewer", "MimeType=image/png;\n"},
            {"ide", "MimeType=text/x-csrc;\n"},
            // Names the type (by its alias) and its parent: filed under the parent.
            {"multi", "MimeType=text/plain;text/x-c;\n"},
            {"gnome-only", "OnlyShowIn=GNOME;\nMimeType=text/x-csrc;text/plain;\n"},
        };
        // A failing QVERIFY leaves build() but not the test that called it: the failure is
        // recorded and the caller goes on to its next line.
        QVERIFY(LuTestBuilder::writeServices(m_env->databasePath(), LuTestBuilder::applications(applicationsDir(), apps)));
    }
    // Takes the bare name used in the data tables and looks it up as a menu id: "ide" becomes
    // "ide.desktop". The tests call build() first, so that the applications are there to be found.
    static LuService::Ptr app(const QString &name)
    {
        return LuService::serviceByMenuId(name + QLatin1String(".desktop"));
    }
    // Keeps the order and any repeated entry, so comparing the result checks the ranking and not
    // just the set.
    static QStringList names(const LuService::List &services)
    {
        QStringList out;
        for (const LuService::Ptr &service : services)
            out << service->desktopEntryName();
        return out;
    }
    // True when the names of part occur in whole in the same order, gaps allowed: {ide, editor} is
    // in order within {ide, multi, editor}, {editor, ide} is not. An empty part is in order within
    // anything. It says nothing about how often a name occurs, which recommendedAndFallback()
    // checks with sorted lists.
    static bool inOrderWithin(const QStringList &part, const QStringList &whole)
    {
        qsizetype at = 0;
        for (const QString &name : part) {
            // The search resumes where the last name was found, so a name that stands earlier in
            // whole gives -1.
            at = whole.indexOf(name, at);
            if (at < 0)
                return false;
        }
        return true;
    }
    // Counts lines from 1, as an editor does, and returns 0 when no line begins with start. The
    // first match wins. LuDefaultOrigin::line() is compared with this number, and it is 0 as well
    // when there is no default.
    static int lineOf(const QString &file, const QByteArray &start)
    {
        const QList<QByteArray> lines = LuTestEnvironment::readFile(file).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(start))
                return int(i + 1);
        }
        return 0;
    }

    // `gio mime TYPE APP` for each pair, in this test's home; the list it wrote, or empty when
    // it wrote somewhere else.
    QByteArray writeWithGio(const QList<std::pair<QString, QString>> &defaults)
    {
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            return QByteArray();
        // GIO takes no application whose program is missing: stand-ins for them, on a PATH of their own.
        const QString bin = m_env->binDir();
        // The program is named after the id without its suffix: editor.desktop needs an executable
        // called editor. The copy is there because remove() changes the string it is called on.
        for (const auto &[type, id] : defaults)
            LuTestEnvironment::writeProgram(bin + QLatin1Char('/') + QString(id).remove(QLatin1String(".desktop")), "#!/bin/sh\nexit 0\n");
        // Starts from the real environment and replaces the variables that lead to lists and
        // applications, so that gio reads and writes below the test's directories and not in the
        // home of whoever runs the test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin);
        environment.insert(QStringLiteral("HOME"), m_env->home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_env->userConfigDir());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_env->userDataDir());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_env->systemDataDir());
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_env->systemConfigDir());
        // Nothing of the machine's session: no virtual file system daemon, no bus.
        environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // One process after the other, in the order given, since each run changes the list the
        // previous one left. Setting viewer and then editor for image/png makes editor the
        // default, yet leaves viewer first in the added associations; writesAreLossless() builds
        // on that difference.
        for (const auto &[type, id] : defaults) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(gio, {QStringLiteral("mime"), type, id});
            // waitForFinished() is also false when the program did not start. A process still
            // running after 30 seconds is killed when the QProcess goes out of scope.
            if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                qWarning("gio mime %s %s failed: %s", qPrintable(type), qPrintable(id), process.readAllStandardError().constData());
                // An empty answer makes the caller skip its row instead of failing it, so a gio
                // that does not work here shows as a warning and a skip.
                return QByteArray();
            }
        }
        return LuTestEnvironment::readFile(userList());
    }

    // The data tables carry these as int, which QtTest can store in a column without further
    // registration; the tests cast them back. writesRecordTheNameReadersUse() uses -1, outside the
    // enum, for setPreferredService().
    enum Write { Add, Remove, Reset, LastUsed };

    // Lets one data row name the write it wants. Reset ignores the service, so a null one may be
    // passed with it.
    static bool write(Write write, const QString &type, const LuService::Ptr &service)
    {
        switch (write) {
        case Add: return LuApplicationTrader::addAssociation(type, service);
        case Remove: return LuApplicationTrader::removeAssociation(type, service);
        case Reset: return LuApplicationTrader::resetAssociations(type);
        case LastUsed: return LuApplicationTrader::setLastUsedService(type, service);
        }
        // Reached only with a value that is none of the enumerators. There is no default label, so
        // a compiler can warn when an enumerator is added and not handled.
        return false;
    }

private Q_SLOTS:
    // QtTest runs init() and cleanup() around each data row, not just around each test function,
    // so a list written for one row is not there for the next. cleanup() also runs after a failed
    // row.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    // The recommended column holds what names the type itself, in its key or through a list; the
    // fallback column holds what comes only from a parent type. An application that does both, as
    // multi does for text/x-csrc, counts as recommended and is not repeated.
    void recommendedAndFallback_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("recommended");
        QTest::addColumn<QStringList>("fallback");
        QTest::newRow("own and inherited offers") << QByteArray() << "text/x-csrc" << QStringList{"ide", "multi"} << QStringList{"editor"};
        QTest::newRow("asked by an alias") << QByteArray() << "text/x-c" << QStringList{"ide", "multi"} << QStringList{"editor"};
        // A removal reaches inherited offers too: editor names only text/plain, yet the line for
        // text/x-csrc takes it out of the fallbacks of that type. What is left is multi.
        QTest::newRow("a removal") << QByteArray("[Removed Associations]\ntext/x-csrc=ide.desktop;editor.desktop;\n") << "text/x-csrc"
                                   << QStringList{"multi"} << QStringList();
        // The viewer does not name text/x-csrc in its own key. The list's line is enough to make
        // it recommended, and puts it ahead of the applications that do.
        QTest::newRow("a list's added association names the type")
            << QByteArray("[Added Associations]\ntext/x-csrc=viewer.desktop;\n") << "text/x-csrc" << QStringList{"viewer", "ide", "multi"}
            << QStringList{"editor"};
        // No application names text/markdown, so nothing is recommended. The default for the
        // parent text/plain still decides the order of the fallbacks: multi moves ahead of editor.
        QTest::newRow("a default that is only inherited") << QByteArray("[Default Applications]\ntext/plain=multi.desktop;\n")
                                                          << "text/markdown" << QStringList() << QStringList{"multi", "editor"};
        // Its key is not read in this desktop: it comes only as the list adds it, for the parent.
        QTest::newRow("an application of another desktop that a list adds for the parent")
            << QByteArray("[Added Associations]\ntext/plain=gnome-only.desktop;\n") << "text/x-csrc" << QStringList{"ide", "multi"}
            << QStringList{"gnome-only", "editor"};
        // A URL scheme has no parent type to inherit from, so its fallbacks are empty.
        QTest::newRow("a URL scheme") << QByteArray("[Added Associations]\nx-scheme-handler/acme=viewer.desktop;\n")
                                      << "x-scheme-handler/acme" << QStringList{"viewer"} << QStringList();
        QTest::newRow("no application") << QByteArray() << "audio/flac" << QStringList() << QStringList();
    }
    void recommendedAndFallback()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, type);
        QFETCH(QStringList, recommended);
        QFETCH(QStringList, fallback);
        // The list must be in place before build(), which works it into the database. A row
        // without a list leaves the file out altogether instead of writing an empty one.
        if (!list.isEmpty())
            LuTestEnvironment::writeFile(userList(), list);
        build();
        const QStringList query = names(LuApplicationTrader::queryByMimeType(type));
        const QStringList named = names(LuApplicationTrader::recommendedServices(type));
        const QStringList inherited = names(LuApplicationTrader::fallbackServices(type));
        QCOMPARE(named, recommended);
        QCOMPARE(inherited, fallback);
        // The query's applications, each in one of the two, in the query's order.
        QVERIFY(inOrderWithin(named, query));
        QVERIFY(inOrderWithin(inherited, query));
        // Sorted, the two lists together must equal the query, which catches an application that
        // is missing from both or present in both. For text/x-csrc, {ide, multi} and {editor} give
        // editor, ide, multi, and so must the query.
        QStringList together = named + inherited;
        together.sort();
        QStringList all = query;
        all.sort();
        QCOMPARE(together, all);
        // A filter applies to both alike.
        if (!query.isEmpty()) {
            // Filtering out the query's first application must take it from whichever list holds
            // it and leave the rest in order. For the text/markdown row the query is multi,
            // editor; without multi the recommendations stay empty and the fallbacks are editor.
            const QString first = query.first();
            const auto notFirst = [&](const LuService::Ptr &service) { return service->desktopEntryName() != first; };
            QStringList rest = named + inherited;
            rest.removeAll(first);
            QCOMPARE(names(LuApplicationTrader::recommendedServices(type, notFirst)) + names(LuApplicationTrader::fallbackServices(type, notFirst)),
                     rest);
        }
    }

    void defaultOrigin_data()
    {
        QTest::addColumn<QByteArray>("desktop"); // XDG_CURRENT_DESKTOP
        QTest::addColumn<QString>("file");       // where the list goes, below the root: user or system configuration
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        const QByteArray choice("# picked in the settings\n[Default Applications]\ntext/plain=multi.desktop;\n");
        QTest::newRow("the user's list") << QByteArray() << "user/mimeapps.list" << choice << "text/plain" << "multi"
                                         << int(LuDefaultOrigin::UserList) << "Default Applications" << "text/plain";
        QTest::newRow("a system list") << QByteArray() << "system/mimeapps.list" << choice << "text/plain" << "multi"
                                       << int(LuDefaultOrigin::SystemList) << "Default Applications" << "text/plain";
        // The desktop's name is looked for in lower case: LUMO reads lumo-mimeapps.list.
        QTest::newRow("the user's desktop-specific list") << QByteArray("LUMO") << "user/lumo-mimeapps.list" << choice << "text/plain" << "multi"
                                                          << int(LuDefaultOrigin::UserList) << "Default Applications" << "text/plain";
        QTest::newRow("a system desktop-specific list") << QByteArray("LUMO") << "system/lumo-mimeapps.list" << choice << "text/plain"
                                                        << "multi" << int(LuDefaultOrigin::SystemList) << "Default Applications" << "text/plain";
        // With no default for the type, the first added association decides, and the origin names
        // that group. The editor does not list image/png itself, so the answer can only come from
        // the line.
        QTest::newRow("the user's added association")
            << QByteArray() << "user/mimeapps.list" << QByteArray("[Added Associations]\nimage/png=editor.desktop;\n") << "image/png"
            << "editor" << int(LuDefaultOrigin::UserList) << "Added Associations" << "image/png";
        // The key is the one that stands in the file, text/plain, and not the type that was asked
        // for, text/markdown. Someone who wants to change the default needs the line that really
        // decides it.
        QTest::newRow("the user's default for the parent type") << QByteArray() << "user/mimeapps.list" << choice << "text/markdown"
                                                               << "multi" << int(LuDefaultOrigin::UserList) << "Default Applications"
                                                               << "text/plain";
        // With no list in play the origin points into the .desktop file of the application, at its
        // MimeType key.
        QTest::newRow("no list: the application's own key") << QByteArray() << QString() << QByteArray() << "image/png" << "viewer"
                                                            << int(LuDefaultOrigin::Application) << "Desktop Entry" << "MimeType";
        QTest::newRow("no application") << QByteArray() << QString() << QByteArray() << "audio/flac" << QString()
                                        << int(LuDefaultOrigin::NoDefault) << QString() << QString();
        QTest::newRow("an unknown type") << QByteArray() << QString() << QByteArray() << "not-a/type" << QString()
                                         << int(LuDefaultOrigin::NoDefault) << QString() << QString();
    }
    void defaultOrigin()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(QString, file);
        QFETCH(QByteArray, list);
        QFETCH(QString, type);
        QFETCH(QString, preferred);
        QFETCH(int, source);
        QFETCH(QString, group);
        QFETCH(QString, key);
        // Set before the build and the query, because the current desktop decides which
        // desktop-specific lists count.
        m_env->setVariable("XDG_CURRENT_DESKTOP", desktop);
        QString path;
        if (!file.isEmpty()) {
            const QString dir = file.startsWith(QLatin1String("user/")) ? m_env->userConfigDir() : m_env->systemConfigDir();
            // The part from the slash on is appended to the directory: "user/lumo-mimeapps.list"
            // gives the user's directory followed by "/lumo-mimeapps.list". The path that was
            // written is kept for the comparison with the origin's file.
            path = LuTestEnvironment::writeFile(dir + file.mid(file.indexOf(QLatin1Char('/'))), list);
        }
        build();
        const LuDefaultOrigin origin = LuApplicationTrader::defaultOrigin(type);
        QCOMPARE(int(origin.source()), source);
        QCOMPARE(origin.isValid(), source != LuDefaultOrigin::NoDefault);
        // A system list gives a valid origin without being the user's choice, and so does an
        // application's own key.
        QCOMPARE(origin.isUserChoice(), source == LuDefaultOrigin::UserList);
        QCOMPARE(origin.group(), group);
        QCOMPARE(origin.key(), key);
        // Without a default there is no service to ask for its name, so this case checks that the
        // other fields are empty and ends here.
        if (preferred.isEmpty()) {
            QVERIFY(!origin.service());
            QVERIFY(origin.file().isEmpty());
            QCOMPARE(origin.line(), 0);
            return;
        }
        QCOMPARE(origin.service()->desktopEntryName(), preferred);
        // What the database puts first, too.
        QCOMPARE(LuApplicationTrader::preferredService(type)->desktopEntryName(), preferred);
        // These rows write no list, so path is still empty; the origin must then be the
        // application's own file.
        if (source == LuDefaultOrigin::Application)
            path = applicationsDir() + QLatin1Char('/') + preferred + QLatin1String(".desktop");
        QCOMPARE(origin.file(), path);
        // The expected number is read from the file itself, since the layout of a .desktop file is
        // up to the builder. The equals sign keeps a longer key with the same beginning from
        // matching.
        QCOMPARE(origin.line(), lineOf(path, key.toUtf8() + '='));
    }

    // Each write on a list that GIO wrote, with a comment and a group of another program added:
    // everything but the lines of the write stays byte for byte, and the next build answers
    // with the write.
    void writesAreLossless_data()
    {
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QByteArray>("extra");        // appended to GIO's file before the write
        QTest::addColumn<QList<QByteArray>>("edits"); // pairs: what stands in the file, what the write makes of it
        QTest::addColumn<QByteArray>("appended");     // what the write adds at the end
        QTest::addColumn<QStringList>("offers");      // queryByMimeType(type) after the rebuild
        using Edits = QList<QByteArray>;
        // The new application goes behind the editor that GIO wrote, but ahead of multi, which is
        // offered only through its own key.
        QTest::newRow("add puts the application last in the added associations")
            << int(Add) << "text/plain" << "viewer" << QByteArray()
            << Edits{"[Added Associations]\ntext/plain=editor.desktop;\n", "[Added Associations]\ntext/plain=editor.desktop;viewer.desktop;\n"}
            << QByteArray() << QStringList{"editor", "viewer", "multi"};
        // Two lines change: multi leaves the removed associations, where viewer stays, and joins
        // the added ones. Left in both groups it would be added and removed at once.
        QTest::newRow("add takes the application out of the removed associations")
            << int(Add) << "text/plain" << "multi" << QByteArray("\n[Removed Associations]\ntext/plain=multi.desktop;viewer.desktop;\n")
            << Edits{"text/plain=editor.desktop;\n", "text/plain=editor.desktop;multi.desktop;\n", "text/plain=multi.desktop;viewer.desktop;\n",
                     "text/plain=viewer.desktop;\n"}
            << QByteArray() << QStringList{"editor", "multi"};
        QTest::newRow("add of an application already there changes nothing")
            << int(Add) << "text/plain" << "editor" << QByteArray() << Edits() << QByteArray() << QStringList{"editor", "multi"};
        // The new key goes at the end of the existing group, below the image/png line. In the
        // offers editor now comes before multi: both stand under the parent text/plain, where
        // GIO's default puts editor first.
        QTest::newRow("add under an alias files the canonical type")
            << int(Add) << "text/x-c" << "viewer" << QByteArray()
            << Edits{"image/png=viewer.desktop;editor.desktop;\n", "image/png=viewer.desktop;editor.desktop;\ntext/x-csrc=viewer.desktop;\n"}
            << QByteArray()
            << QStringList{"viewer", "ide", "editor", "multi"};
        // The editor does not name image/png, so nothing offers it once its default and its added
        // association are gone, and a removed association would have nothing to hold back.
        QTest::newRow("remove of what only the user's lines offer leaves no removed association")
            << int(Remove) << "image/png" << "editor" << QByteArray()
            << Edits{"image/png=editor.desktop\n", "", "image/png=viewer.desktop;editor.desktop;\n", "image/png=viewer.desktop;\n"}
            << QByteArray() << QStringList{"viewer"};
        // Taking viewer out of the added associations is not enough, as its own MimeType key would
        // bring it back. The removal has to be written down, in a new group at the end of the
        // file.
        QTest::newRow("remove of an application that names the type records its removal")
            << int(Remove) << "image/png" << "viewer" << QByteArray()
            << Edits{"image/png=viewer.desktop;editor.desktop;\n", "image/png=editor.desktop;\n"}
            << QByteArray("\n[Removed Associations]\nimage/png=viewer.desktop;\n") << QStringList{"editor"};
        // The removal is filed under text/x-csrc, so the editor stays an offer for the parent
        // text/plain.
        QTest::newRow("remove of an inherited application records its removal")
            << int(Remove) << "text/x-csrc" << "editor" << QByteArray() << Edits()
            << QByteArray("\n[Removed Associations]\ntext/x-csrc=editor.desktop;\n") << QStringList{"ide", "multi"};
        QTest::newRow("remove puts the application first in the removed associations")
            << int(Remove) << "text/x-csrc" << "editor" << QByteArray("\n[Removed Associations]\ntext/x-csrc=ide.desktop;\n")
            << Edits{"text/x-csrc=ide.desktop;\n", "text/x-csrc=editor.desktop;ide.desktop;\n"} << QByteArray() << QStringList{"multi"};
        // Only the lines of the type go; the heading of the removed associations stays even though
        // nothing is left below it. The viewer is offered again through its own key.
        QTest::newRow("reset takes the type out of each group")
            << int(Reset) << "image/png" << QString() << QByteArray("\n[Removed Associations]\nimage/png=multi.desktop;\n")
            << Edits{"image/png=editor.desktop\n", "", "image/png=viewer.desktop;editor.desktop;\n", "", "image/png=multi.desktop;\n", ""}
            << QByteArray() << QStringList{"viewer"};
        // The extra text opens a second group of added associations with the same key. Were only
        // the first line taken, the second would go on offering viewer.
        QTest::newRow("reset takes every line of a key written twice")
            << int(Reset) << "text/plain" << QString() << QByteArray("\n[Added Associations]\ntext/plain=viewer.desktop;\n")
            << Edits{"text/plain=editor.desktop\n", "", "text/plain=editor.desktop;\n", "", "text/plain=viewer.desktop;\n", ""}
            << QByteArray() << QStringList{"editor", "multi"};
        // Having nothing to do counts as success: the write must answer true and leave the file as
        // it is.
        QTest::newRow("reset of a type the list does not name changes nothing")
            << int(Reset) << "audio/flac" << QString() << QByteArray() << Edits() << QByteArray() << QStringList();
        // The front of the added associations is not the front of the offers: the default that GIO
        // wrote for editor still comes first, then multi and viewer. Recording a use does not
        // change the default.
        QTest::newRow("last used moves the application to the front")
            << int(LastUsed) << "image/png" << "multi" << QByteArray()
            << Edits{"image/png=viewer.desktop;editor.desktop;\n", "image/png=multi.desktop;viewer.desktop;editor.desktop;\n"} << QByteArray()
            << QStringList{"editor", "multi", "viewer"};
        // The viewer already stands first among the added associations, so that line is untouched
        // and only the removal goes. Its emptied heading stays.
        QTest::newRow("last used takes the application out of the removed associations")
            << int(LastUsed) << "image/png" << "viewer" << QByteArray("\n[Removed Associations]\nimage/png=viewer.desktop;\n")
            << Edits{"[Removed Associations]\nimage/png=viewer.desktop;\n", "[Removed Associations]\n"}
            << QByteArray() << QStringList{"editor", "viewer"};
    }
    void writesAreLossless()
    {
        QFETCH(int, write);
        QFETCH(QString, type);
        QFETCH(QString, app);
        QFETCH(QByteArray, extra);
        QFETCH(QList<QByteArray>, edits);
        QFETCH(QByteArray, appended);
        QFETCH(QStringList, offers);
        // Needed before gio runs, which looks up the ids among the installed applications, and
        // before the write, which has to know what an application offers by itself.
        build();
        // GIO's default for a type is also its first added association.
        const QByteArray written = writeWithGio({{QStringLiteral("text/plain"), QStringLiteral("editor.desktop")},
                                                 {QStringLiteral("image/png"), QStringLiteral("viewer.desktop")},
                                                 {QStringLiteral("image/png"), QStringLiteral("editor.desktop")}});
        if (written.isEmpty())
            QSKIP("gio is not installed, or wrote no list where this test looks for it");
        // The edits in the table quote these lines of GIO literally. If GIO writes them in another
        // form, the row fails here and shows the whole list, instead of further down at an edit
        // that matches nothing.
        QVERIFY2(written.contains("[Default Applications]\n") && written.contains("text/plain=editor.desktop\n")
                     && written.contains("image/png=viewer.desktop;editor.desktop;\n"),
                 written.constData());
        const QByteArray before = "# kept by hand\n" + written + "\n[Acme Settings]\n# another program's group\nkey=value;\n" + extra;
        LuTestEnvironment::writeFile(userList(), before);
        QByteArray expected = before;
        // Each pair works on the result of the pairs before it, and the index moves by two to step
        // from one old text to the next.
        for (qsizetype i = 0; i + 1 < edits.size(); i += 2) {
            const qsizetype at = expected.indexOf(edits.at(i));
            // The old text must occur exactly once. If it stood in two places, the expected file
            // might be changed in the wrong group and the comparison would mean nothing.
            QVERIFY2(at >= 0 && expected.indexOf(edits.at(i), at + 1) < 0, edits.at(i).constData());
            expected.replace(at, edits.at(i).size(), edits.at(i + 1));
        }
        expected += appended;
        // The fetched variables write and app hide the member functions of the same names, hence
        // the explicit qualifiers. A row without an application passes a null service.
        QVERIFY(this->write(Write(write), type, app.isEmpty() ? LuService::Ptr() : TestLuAssociations::app(app)));
        QCOMPARE(LuTestEnvironment::readFile(userList()), expected);
        // Queries are answered from the database, so the write shows in the offers once it has
        // been rebuilt from the changed list.
        build();
        QCOMPARE(names(LuApplicationTrader::queryByMimeType(type)), offers);
    }

    // The checks of setPreferredService(): nothing is written for what no reader would use.
    void writesRefuseBadInput_data()
    {
        // The warns column separates two kinds of refusal: a type that cannot be used is reported
        // with a warning, while a missing type or application just gives false.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("warns");
        QTest::newRow("a wildcard") << "image/*" << "viewer" << true;
        QTest::newRow("a type nobody knows") << "not-a/type" << "viewer" << true;
        QTest::newRow("two types in one") << "image/png,image/jpeg" << "viewer" << true;
        // Written out as it is, this type would end its line and open a group of its own in the
        // user's list.
        QTest::newRow("a group smuggled in") << "text/plain\n[Evil]\nx=y" << "viewer" << true;
        QTest::newRow("a scheme handler without a scheme") << "x-scheme-handler/" << "viewer" << true;
        QTest::newRow("no type") << "" << "viewer" << false;
        QTest::newRow("no application") << "image/png" << "" << false;
    }
    void writesRefuseBadInput()
    {
        QFETCH(QString, type);
        QFETCH(QString, app);
        QFETCH(bool, warns);
        const QByteArray before("# chosen by hand\n[Added Associations]\nimage/png=viewer.desktop;\n");
        LuTestEnvironment::writeFile(userList(), before);
        build();
        const LuService::Ptr service = app.isEmpty() ? LuService::Ptr() : TestLuAssociations::app(app);
        for (const Write each : {Add, Remove, LastUsed, Reset}) {
            // In the row without an application the type is a good one, so a reset would succeed
            // and delete the image/png line that the comparison at the end expects.
            if (each == Reset && !warns && !type.isEmpty())
                continue; // a reset takes no application
            // One announcement covers one message, so it is repeated for each write. An announced
            // message that does not come fails the test, which makes the warning itself part of
            // what is checked.
            if (warns)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to change the associations of")));
            QVERIFY(!write(each, type, service));
        }
        // Compared once after all the writes of the row: none of them may have touched the file,
        // not even its comment.
        QCOMPARE(LuTestEnvironment::readFile(userList()), before);
    }

    // A write takes a type as the queries take it, whatever its case, and records the name a
    // reader looks up: a scheme in lower case, a type as the MIME database spells it.
    void writesRecordTheNameReadersUse_data()
    {
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("recorded");
        QTest::newRow("a type in capitals") << int(Add) << "TEXT/PLAIN" << QByteArray("text/plain");
        QTest::newRow("a scheme in capitals") << int(Add) << "x-scheme-handler/HTTPS" << QByteArray("x-scheme-handler/https");
        QTest::newRow("the prefix in capitals") << int(LastUsed) << "X-Scheme-Handler/Mailto" << QByteArray("x-scheme-handler/mailto");
        // Lower case is not the rule for types as it is for schemes. The MIME database spells this
        // one with a capital E, and the recorded key has to match that spelling.
        QTest::newRow("a type spelled in mixed case, in lower case") << int(Add) << "application/vnd.ms-excel.sheet.macroenabled.12"
                                                                      << QByteArray("application/vnd.ms-excel.sheet.macroEnabled.12");
        // The -1 stands for setPreferredService(), which is held to the same rule although it is
        // not one of the enumerators.
        QTest::newRow("a default for a scheme in capitals") << -1 << "x-scheme-handler/HTTPS" << QByteArray("x-scheme-handler/https");
    }
    void writesRecordTheNameReadersUse()
    {
        QFETCH(int, write);
        QFETCH(QString, typed);
        QFETCH(QByteArray, recorded);
        build();
        const LuService::Ptr viewer = app(QStringLiteral("viewer"));
        QVERIFY(write < 0 ? LuApplicationTrader::setPreferredService(typed, viewer) : this->write(Write(write), typed, viewer));
        const QByteArray list = LuTestEnvironment::readFile(userList());
        // The newline in front ties the name to the start of a line, so a longer key that ends in
        // the same name does not count.
        QVERIFY2(list.contains("\n" + recorded + "=viewer.desktop;"), list.constData());
        // The spelling that was typed must not have a line of its own beside the recorded one.
        if (typed.toUtf8() != recorded)
            QVERIFY2(!list.contains(typed.toUtf8() + '='), list.constData());
    }

    // Each write that answers false says why in its error string: what it refused, or the list
    // it could not write.
    void writesSayWhyTheyFail_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("reason"); // @list: the user's list, @dir: its directory, a file here
        QTest::newRow("a type nobody knows") << "not-a/type" << "viewer" << "not-a/type is no known MIME type or URL scheme";
        QTest::newRow("no type") << "" << "viewer" << "no MIME type given";
        QTest::newRow("no application") << "image/png" << "" << "no application given";
        QTest::newRow("no configuration directory") << "image/png" << "viewer" << "cannot write @list: cannot create the directory @dir";
    }
    void writesSayWhyTheyFail()
    {
        QFETCH(QString, type);
        QFETCH(QString, app);
        QFETCH(QString, reason);
        build();
        const bool listBlocked = reason.contains(QLatin1String("@list"));
        if (listBlocked) {
            // A plain file in place of the directory makes creating it fail for root too, which
            // taking away permissions would not do.
            QVERIFY(QDir(m_env->userConfigDir()).removeRecursively());
            LuTestEnvironment::writeFile(m_env->userConfigDir(), QByteArray());
        }
        // The paths exist only once the fixture is set up, so the table carries placeholders that
        // are filled in here.
        reason.replace(QLatin1String("@list"), userList()).replace(QLatin1String("@dir"), m_env->userConfigDir());
        const LuService::Ptr service = app.isEmpty() ? LuService::Ptr() : TestLuAssociations::app(app);
        using Write3 = bool (*)(const QString &, const LuService::Ptr &, QString *);
        // Default arguments are not part of a function pointer's type, so each call passes all
        // three. resetAssociations() takes no service and is wrapped in a lambda, which converts
        // to the pointer type because it captures nothing.
        const QList<std::pair<const char *, Write3>> writes = {
            {"setPreferredService", LuApplicationTrader::setPreferredService},
            {"addAssociation", LuApplicationTrader::addAssociation},
            {"removeAssociation", LuApplicationTrader::removeAssociation},
            {"setLastUsedService", LuApplicationTrader::setLastUsedService},
            {"resetAssociations", [](const QString &mimeType, const LuService::Ptr &, QString *error) {
                 return LuApplicationTrader::resetAssociations(mimeType, error);
             }},
        };
        for (const auto &[name, write] : writes) {
            // The name is compared as text through QByteArray; comparing two const char pointers
            // would compare addresses.
            if (app.isEmpty() && QByteArray(name) == "resetAssociations")
                continue; // it takes no application
            // Its configuration keeps a choice it could not write and tries again at each later
            // write, warning each time; the faults test sees its reason through the tool.
            if (listBlocked && QByteArray(name) == "setPreferredService")
                continue;
            // Only the unknown type warns; a missing type or application is told through the error
            // string alone. The pattern stops after the words that setPreferredService() shares
            // with the other writes.
            if (type == QLatin1String("not-a/type"))
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to ")));
            if (listBlocked)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write ")));
            // Filled beforehand and anew for each write, so that one which answers false without
            // giving a reason fails the comparison instead of passing with text left by the one
            // before.
            QString error = QStringLiteral("untouched");
            QVERIFY2(!write(type, service, &error), name);
            QCOMPARE(error, reason);
        }
    }
};

// Runs with a QCoreApplication and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestLuAssociations)
#include "tst_luassociations.moc"
