// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestfixture.h"
#include "menuelement.h"
#include "vfoldermenu.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// The resolved document in one line: tag(text) for leaves, tag[children] for others; the
// origin stamps the merging adds are left out.
QString outline(const MenuElement *element)
{
    // A null document gives an empty string. An element without child elements gives the same, so
    // an empty result from load() means that nothing was read, not which of the two cases it was.
    if (!element)
        return QString();
    QStringList parts;
    for (const MenuElement *child : element->childElements()) {
        // An element counts as a leaf when it has no child elements, whatever its text: an empty
        // one prints as "Tag()", not "Tag[]". Attributes are not printed, so a test that depends
        // on them must look elsewhere.
        if (child->childElements().empty())
            parts << child->tag() + QLatin1Char('(') + child->text() + QLatin1Char(')');
        else
            parts << child->tag() + QLatin1Char('[') + outline(child) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(' '));
}

// @p levels of @p open ... @p close around @p inner.
QByteArray nested(const QByteArray &open, const QByteArray &close, int levels, const QByteArray &inner = QByteArray())
{
    // With two levels, "<And>", "</And>" and "x" give "<And><And>x</And></And>". The opening part
    // may hold more than a tag: the deep menu rows pass "<Menu><Name>m</Name>", so each level also
    // gets its name.
    return open.repeated(levels) + inner + close.repeated(levels);
}

// How many levels of sub-menus the document holds below its root.
int menuLevels(const MenuElement &menu)
{
    // The root itself is not counted: a root without sub-menus gives 0, one with only flat
    // sub-menus gives 1. The walk recurses once per level, so it relies on the loader having
    // bounded the depth.
    int deepest = 0;
    for (const MenuElement *child : menu.childElements()) {
        if (child->tag() == QLatin1String("Menu"))
            deepest = qMax(deepest, 1 + menuLevels(*child));
    }
    return deepest;
}

// The body is placed right below the root element, so callers supply the root's own <Name>. Inside
// a function with a local variable called "menu" this helper is hidden and has to be called as
// ::menu.
QByteArray menu(const QByteArray &body)
{
    return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n<Menu>" + body + "</Menu>\n";
}

} // namespace

// Each test writes menu files into the directories of a temporary environment, loads one through
// VFolderMenu and compares the resolved document as text. Warnings count as failures here, so an
// expected one is announced with QTest::ignoreMessage before the load that causes it. An announced
// message that never comes fails the test as well, which also proves that the warning was given.
class TestVFolderMenuLoading : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::FailOnWarning};

    // The trailing slash is part of the value: callers append a file name directly, and merging()
    // cuts the slash off again where its placeholder is followed by one.
    QString userMenus() const { return m_env->userConfigDir() + QLatin1String("/menus/"); }
    QString systemMenus() const { return m_env->systemConfigDir() + QLatin1String("/menus/"); }

    QString load(const char *file = "applications.menu")
    {
        // Loading a document needs neither a service factory nor a record maker, hence the two
        // null pointers. A fresh object per call keeps one load from influencing the next, which
        // menuPrefix() and brokenFiles() need as they load several times.
        VFolderMenu menu(nullptr, nullptr);
        menu.loadRootDocument(QString::fromLatin1(file));
        return outline(menu.document());
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    // The rows show two rules throughout: what a merge brings in stands at the place of the
    // merging element, and the <Name> of a merged file is dropped in favour of the merging menu's
    // own.
    void merging_data()
    {
        QTest::addColumn<QByteArray>("root");          // the user's applications.menu
        QTest::addColumn<QList<QByteArray>>("files");  // further files: "path below menus/\ncontents"
        QTest::addColumn<QString>("outline");

        using Files = QList<QByteArray>;
        // Of /x, /y, /x the first /x is dropped, not the second. The position matters because a
        // later directory takes precedence over an earlier one.
        QTest::newRow("later AppDir wins") << menu("<Name>A</Name><AppDir>/x</AppDir><AppDir>/y</AppDir><AppDir>/x</AppDir>")
                                           << Files() << "Name(A) AppDir(/y) AppDir(/x)";
        QTest::newRow("last Layout stays") << menu("<Name>A</Name><AppDir>/x</AppDir><Layout><Merge type=\"files\"/></Layout><Layout><Filename>a.desktop</Filename></Layout>")
                                           << Files() << "Name(A) AppDir(/x) Layout[Filename(a.desktop)]";
        // The two Office menus become one at the place of the later one, so Games now comes first.
        // The children of the earlier Office precede those of the later, and both Name elements
        // are kept.
        QTest::newRow("a menu twice is one") << menu("<Name>A</Name><AppDir>/x</AppDir><Menu><Name>Office</Name><Include><Category>Office</Category></Include></Menu>"
                                                     "<Menu><Name>Games</Name></Menu><Menu><Name>Office</Name><Directory>o.directory</Directory></Menu>")
                                             << Files() << "Name(A) AppDir(/x) Menu[Name(Games)] Menu[Name(Office) Include[Category(Office)] Name(Office) Directory(o.directory)]";
        // Moves are matched by their Old text: the later one supplies New(Z), and New(Y) is gone.
        QTest::newRow("Move folds under its Old") << menu("<Name>A</Name><AppDir>/x</AppDir><Move><Old>X</Old><New>Y</New></Move><Move><Old>X</Old><New>Z</New></Move>")
                                                  << Files() << "Name(A) AppDir(/x) Move[Old(X) New(Z)]";
        QTest::newRow("relative MergeFile") << menu("<Name>A</Name><MergeFile>extra.menu</MergeFile><AppDir>/after</AppDir>")
                                            << Files{"extra.menu\n" + menu("<Name>Ignored</Name><AppDir>/extra</AppDir>")}
                                            << "Name(A) AppDir(/extra) AppDir(/after)";
        // "@menus" stands for the absolute path of the user's menu directory. Qt Test runs a data
        // function before init(), so the path is not known yet; merging() fills it in, and only in
        // the root document, not in the further files.
        QTest::newRow("absolute MergeFile") << menu("<Name>A</Name><MergeFile>@menus/elsewhere/abs.menu</MergeFile>")
                                            << Files{"elsewhere/abs.menu\n" + menu("<Name>Abs</Name><AppDir>/abs</AppDir>")}
                                            << "Name(A) AppDir(/abs)";
        // b.menu is listed, and so written, before a.menu. The expected /a before /b can therefore
        // not come from the order in which the files were made.
        QTest::newRow("MergeDir in name order") << menu("<Name>A</Name><DefaultMergeDirs/>")
                                                << Files{"applications-merged/b.menu\n" + menu("<Name>B</Name><AppDir>/b</AppDir>"),
                                                         "applications-merged/a.menu\n" + menu("<Name>A2</Name><AppDir>/a</AppDir>")}
                                                << "Name(A) AppDir(/a) AppDir(/b)";
        QTest::newRow("absolute MergeDir") << menu("<Name>A</Name><MergeDir>@menus/elsewhere</MergeDir>")
                                           << Files{"elsewhere/x.menu\n" + menu("<Name>X</Name><AppDir>/x</AppDir>")}
                                           << "Name(A) AppDir(/x)";
        // two.menu exists only as sub/two.menu. It is found because the name is resolved against
        // the directory of one.menu, the file that holds the element, and not against that of the
        // root menu.
        QTest::newRow("nested MergeFile relative to its file") << menu("<Name>A</Name><MergeFile>sub/one.menu</MergeFile>")
                                                               << Files{"sub/one.menu\n" + menu("<Name>1</Name><MergeFile>two.menu</MergeFile>"),
                                                                        "sub/two.menu\n" + menu("<Name>2</Name><AppDir>/two</AppDir>")}
                                                               << "Name(A) AppDir(/two)";
        QTest::newRow("a file merging itself") << menu("<Name>A</Name><MergeFile>applications.menu</MergeFile><AppDir>/root</AppDir>")
                                               << Files() << "Name(A) AppDir(/root)";
        // The chain is applications.menu, b.menu, applications.menu. The third step is refused
        // with a warning, while what b.menu itself contributed stays.
        QTest::newRow("a cycle through two files") << menu("<Name>A</Name><MergeFile>b.menu</MergeFile>")
                                                   << Files{"b.menu\n" + menu("<Name>B</Name><AppDir>/b</AppDir><MergeFile>applications.menu</MergeFile>")}
                                                   << "Name(A) AppDir(/b)";
        // From within merged/, the path "../merged" leads back to the same directory under another
        // spelling, so comparing the paths as written would not reveal the cycle.
        QTest::newRow("a merged directory merging itself") << menu("<Name>A</Name><MergeDir>merged</MergeDir>")
                                                           << Files{"merged/m.menu\n" + menu("<Name>M</Name><AppDir>/m</AppDir><MergeDir>../merged</MergeDir>")}
                                                           << "Name(A) AppDir(/m)";
        QTest::newRow("a merged file naming the default merge directories")
            << menu("<Name>A</Name><DefaultMergeDirs/>")
            << Files{"applications-merged/acme.menu\n" + menu("<Name>Applications</Name><AppDir>/acme</AppDir><DefaultMergeDirs/>")}
            << "Name(A) AppDir(/acme)";
        // Nothing follows the first newline, so the file is written with no content. As a merged
        // file it is skipped without a message, unlike the empty root menu in brokenFiles().
        QTest::newRow("an empty merged file") << menu("<Name>A</Name><MergeFile>empty.menu</MergeFile><AppDir>/x</AppDir>")
                                              << Files{"empty.menu\n"} << "Name(A) AppDir(/x)";
        QTest::newRow("a merged file that is missing") << menu("<Name>A</Name><MergeFile>missing.menu</MergeFile><AppDir>/x</AppDir>")
                                                       << Files() << "Name(A) AppDir(/x)";
    }
    void merging()
    {
        QFETCH(QByteArray, root);
        QFETCH(QList<QByteArray>, files);
        QFETCH(QString, outline);
        // userMenus() ends in a slash and "@menus" is followed by one in the rows, so one is
        // chopped off to keep the path free of a double slash.
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"),
                                     root.replace("@menus", userMenus().chopped(1).toUtf8()));
        for (const QByteArray &file : std::as_const(files)) {
            // Only the first newline separates path and contents. The contents hold newlines of
            // their own, for example after the document type.
            const qsizetype newline = file.indexOf('\n');
            LuTestEnvironment::writeFile(userMenus() + QString::fromLatin1(file.left(newline)), file.mid(newline + 1));
        }
        // Only the rows with a cycle may announce the warning, since the others would fail for a
        // message that never comes. The texts are compared with the row names, so renaming a row
        // means changing it here too.
        if (QTest::currentDataTag() == QLatin1String("a file merging itself")
            || QTest::currentDataTag() == QLatin1String("a cycle through two files")
            || QTest::currentDataTag() == QLatin1String("a merged directory merging itself")
            || QTest::currentDataTag() == QLatin1String("a merged file naming the default merge directories"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("merges itself through .* and is not merged again")));
        QCOMPARE(load(), outline);
    }

    void parentFile()
    {
        LuTestEnvironment::writeFile(systemMenus() + QLatin1String("applications.menu"),
                                     menu("<Name>System</Name><AppDir>/system</AppDir>"));
        // type="parent" brings in the file of the same name from the system's configuration
        // directory. It stands before the user's AppDir, which leaves /user last and so the more
        // important one.
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"),
                                     menu("<Name>User</Name><MergeFile type=\"parent\"/><AppDir>/user</AppDir>"));
        QCOMPARE(load(), QStringLiteral("Name(User) AppDir(/system) AppDir(/user)"));
    }

    void defaultDirectories()
    {
        QVERIFY(QDir().mkpath(m_env->systemDataDir() + QLatin1String("/desktop-directories")));
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"),
                                     menu("<Name>A</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"));
        const QStringList apps = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
        QStringList expected{QStringLiteral("Name(A)")};
        // QStandardPaths lists the most important directory first, whereas in a menu the last
        // AppDir wins. The list is therefore walked backwards: [user, system] has to become
        // AppDir(system) AppDir(user).
        for (auto it = apps.crbegin(); it != apps.crend(); ++it)
            expected << QStringLiteral("AppDir(%1)").arg(*it);
        expected << QStringLiteral("DirectoryDir(%1/desktop-directories)").arg(m_env->systemDataDir());
        QCOMPARE(load(), expected.join(QLatin1Char(' ')));
    }

    void menuPrefix()
    {
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"), menu("<Name>Plain</Name><AppDir>/x</AppDir>"));
        // The prefix is set while no prefixed file exists, so the plain name is still used. Once
        // lumo-applications.menu appears, it wins even though it lies in the system directory and
        // the plain file in the user's.
        m_env->setVariable("XDG_MENU_PREFIX", "lumo-");
        QCOMPARE(load(), QStringLiteral("Name(Plain) AppDir(/x)"));
        LuTestEnvironment::writeFile(systemMenus() + QLatin1String("lumo-applications.menu"), menu("<Name>Prefixed</Name><AppDir>/x</AppDir>"));
        QCOMPARE(load(), QStringLiteral("Name(Prefixed) AppDir(/x)"));
    }

    void brokenFiles()
    {
        // A merged file that cannot be parsed costs only its own contents: the root's name and the
        // AppDir after the merge remain.
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"),
                                     menu("<Name>A</Name><MergeFile>bad.menu</MergeFile><AppDir>/x</AppDir>"));
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("bad.menu"), "this is not XML <<<");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Parse error in .*bad.menu, line 1")));
        QCOMPARE(load(), QStringLiteral("Name(A) AppDir(/x)"));

        LuTestEnvironment::writeFile(userMenus() + QLatin1String("zero.menu"), "");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Load error \\(.*zero.menu\\)")));
        QCOMPARE(load("zero.menu"), QString());

        // The two spaces in the pattern belong to the message and must stay. The file name after
        // it, which does not end in ".menu", gives an empty result too, but no message is
        // announced for it.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("\"missing.menu\"  not found in ")));
        QCOMPARE(load("missing.menu"), QString());
        QCOMPARE(load("not-a-menu.txt"), QString());
    }

    // Nesting beyond any real menu is refused before it reaches the recursive walks.
    void deepMenus_data()
    {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<QByteArray>("merged"); // "deep.menu" below menus/, when set
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("levels"); // of the menu loaded: the built-in one (1) for a refused root
        const QByteArray subMenu = "<Menu><Name>m</Name>";
        QTest::newRow("20,000 nested menus") << menu("<Name>A</Name>" + nested(subMenu, "</Menu>", 20000)) << QByteArray()
                                             << QStringLiteral("nests its elements deeper than 256 levels and is not read") << 1;
        // The limit counts elements of any kind: there is just one sub-menu here, and the depth
        // comes from the And rules inside its Include.
        QTest::newRow("30,000 nested rules")
            << menu("<Name>A</Name><Menu><Name>m</Name><Include>" + nested("<And>", "</And>", 30000, "<Category>X</Category>")
                    + "</Include></Menu>")
            << QByteArray() << QStringLiteral("nests its elements deeper than 256 levels and is not read") << 1;
        // Each file stays below the limit of 256 with its 100 sub-menus, so both are read.
        // Together they would reach 200 levels, and the merged menu is cut at 128 instead of being
        // refused.
        QTest::newRow("menus stacked by merged files")
            << menu("<Name>A</Name><AppDir>/x</AppDir>" + nested(subMenu, "</Menu>", 100, "<MergeFile>deep.menu</MergeFile>"))
            << menu("<Name>B</Name>" + nested(subMenu, "</Menu>", 100))
            << QStringLiteral("Sub-menus nest deeper than 128 levels; the deeper ones are left out") << 128;
        // XML forbids "--" inside a comment, so each pair of dashes becomes a dash and a space.
        // The length stays at 4 MiB, as two bytes replace two, and the text around it takes the
        // file over the limit.
        QTest::newRow("larger than 4 MiB") << menu("<Name>A</Name><!--" + QByteArray(4 * 1024 * 1024, '-').replace("--", "- ") + "-->")
                                           << QByteArray() << QStringLiteral("bytes and is not read") << 1;
    }
    void deepMenus()
    {
        QFETCH(QByteArray, root);
        QFETCH(QByteArray, merged);
        QFETCH(QString, warning);
        QFETCH(int, levels);
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"), root);
        if (!merged.isEmpty())
            LuTestEnvironment::writeFile(userMenus() + QLatin1String("deep.menu"), merged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        // A refused root menu is replaced by the built-in one, one level deep.
        if (merged.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^The menu .*applications.menu cannot be used: ")));
        VFolderMenu folders(nullptr, nullptr);
        folders.loadRootDocument(QStringLiteral("applications.menu"));
        // This check has to come first, because the next line dereferences the document.
        QVERIFY(folders.document());
        QCOMPARE(menuLevels(*folders.document()), levels);
    }

    void directories()
    {
        const QString merged = userMenus() + QLatin1String("applications-merged");
        QVERIFY(QDir().mkpath(merged));
        VFolderMenu menu(nullptr, nullptr);
        // With true as the last argument a relative path stays relative and only gains its closing
        // slash. With false it is looked up below the menu directories and comes back absolute,
        // which is why the directory was created first.
        QCOMPARE(menu.resolveDir(QStringLiteral("applications-merged"), QString(), true), QStringLiteral("applications-merged/"));
        QCOMPARE(menu.resolveDir(QStringLiteral("applications-merged"), QString(), false), merged + QLatin1Char('/'));
        // The ".." is resolved as well, so one directory has one spelling: <root>/home/../home
        // becomes the home directory with a slash.
        QCOMPARE(menu.resolveDir(m_env->root() + QLatin1String("/home/../home"), QString(), false), m_env->home() + QLatin1Char('/'));
        QCOMPARE(menu.resolveDir(QStringLiteral("sub"), QStringLiteral("base/"), true), QStringLiteral("base/sub/"));

        LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"), ::menu("<Name>A</Name><DefaultMergeDirs/>"));
        LuTestEnvironment::writeFile(merged + QLatin1String("/x.menu"), ::menu("<Name>X</Name>"));
        menu.loadRootDocument(QStringLiteral("applications.menu"));
        // Exactly one entry is expected: the merge directory that the load met. The home directory
        // resolved above on the same object is not registered.
        QCOMPARE(menu.registeredDirectories(), QStringList{merged + QLatin1Char('/')});
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVFolderMenuLoading)
#include "tst_vfoldermenuloading.moc"
