// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirovainterface.h"
#include "lubuildservicefactory.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"
#include "vfoldermenu.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Stands for the build driver: the record of each desktop file, deleted ones included.
class RecordMaker : public LuBuildMirovaInterface
{
public:
    LuMirovaEntry::Ptr createService(const QString &path) override
    {
        // The new object goes straight into a counted pointer, so it is freed when the record is
        // turned down. Deleted records have to be handed on: the menu code needs to see them to
        // let a hidden copy mask the same application in a less important directory, as
        // deletedCopies() checks. Anything else that is not valid gives a null pointer.
        LuService::Ptr service(new LuService(path));
        return service->isValid() || service->isDeleted() ? LuMirovaEntry::Ptr(service) : LuMirovaEntry::Ptr();
    }
};

// name{menu ids}(deleted)<directory file name>[children] for every node of the tree.
QString outline(const MenuNode *node)
{
    // The ids are sorted so that the expected text does not depend on the order in which the
    // container returns its keys. The sub-menus are not sorted: their order is part of what the
    // tests check.
    QStringList ids = node->included.keys();
    ids.sort();
    QString text = node->menuName + QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}');
    if (node->markedDeleted)
        text += QLatin1String("(deleted)");
    // Only the file name is printed, because the directory part lies in the temporary environment
    // and differs from run to run. Without a directory file the brackets are left out, which keeps
    // the expected trees short.
    if (!node->directoryFilePath.isEmpty())
        text += QLatin1Char('<') + QFileInfo(node->directoryFilePath).fileName() + QLatin1Char('>');
    QStringList children;
    for (const auto &child : node->childMenus)
        children << outline(child.get());
    if (!children.isEmpty())
        text += QLatin1Char('[') + children.join(QLatin1Char(' ')) + QLatin1Char(']');
    return text;
}

// name{menu ids}<directory file name>(layout codes)[children] for every node of the tree.
QString layoutOutline(const MenuNode *node)
{
    QStringList ids = node->included.keys();
    ids.sort();
    // Unlike outline(), this form prints the brackets even when they are empty: a menu without a
    // directory file shows "<>". The deleted mark is not printed at all.
    QString text = node->menuName + QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1String("}<")
        + QFileInfo(node->directoryFilePath).fileName() + QLatin1String(">(") + node->layoutCodes.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList children;
    for (const auto &child : node->childMenus)
        children << layoutOutline(child.get());
    if (!children.isEmpty())
        text += QLatin1Char('[') + children.join(QLatin1Char(' ')) + QLatin1Char(']');
    return text;
}

// The root's name is fixed here, so the bodies start after it and the expected trees begin with
// "Applications".
QByteArray menu(const QByteArray &body)
{
    return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
           "<Menu><Name>Applications</Name>" + body + "</Menu>\n";
}

} // namespace

// Each test writes desktop files and a menu definition into a temporary environment, has
// VFolderMenu build the tree and compares it as one line of text. The applications written by
// init() are shared by nearly all tests, so adding one there changes many expected trees, above
// all those with an <All/> or <Not> rule. Unannounced warnings fail the test.
class TestVFolderMenuTree : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::FailOnWarning};
    std::unique_ptr<LuTestBuilder> m_builder;
    // Obtained from m_builder and set again whenever a new builder is made, in init() and
    // projectMenus(). A value from before a reset of m_builder must not be used afterwards.
    LuBuildServiceFactory *m_services = nullptr;
    RecordMaker m_records;

    QString apps() const { return m_env->systemApplicationsDir(); }

    void writeApp(const QString &path, const QByteArray &keys)
    {
        // The name is the file name up to its first dot, so games/chess.desktop is called "chess".
        // The keys are whole lines, each with its newline; an empty array gives an application
        // without categories.
        LuTestEnvironment::writeApplication(path, QFileInfo(path).baseName().toUtf8(), keys);
    }
    // Writes the definition as the user's root menu and returns the tree as text. The tree is
    // turned into text while the VFolderMenu still exists, so no caller holds a node that outlives
    // it.
    QString build(const QByteArray &definition, QStringList *layoutCodes = nullptr)
    {
        LuTestEnvironment::writeFile(m_env->userMenuFile(), definition);
        VFolderMenu folders(m_services, &m_records);
        const MenuNode *root = folders.buildMenuTree(QStringLiteral("applications.menu"));
        if (layoutCodes) {
            // Follows only the first sub-menu of each level. For Applications with A, which holds
            // Deep, it adds three entries; siblings of A would not be listed. The entries are
            // appended, so a caller using its list again has to clear it.
            for (const MenuNode *node = root; node; node = node->childMenus.empty() ? nullptr : node->childMenus.front().get())
                *layoutCodes << node->menuName + QLatin1Char('=') + node->layoutCodes.join(QLatin1Char(','));
        }
        return outline(root);
    }

private Q_SLOTS:
    void init()
    {
        // The environment comes first, as the builder and all paths below depend on it. The
        // applications differ on purpose: editor has two categories, plain has none, and chess
        // lies in a subdirectory, which makes its menu id games-chess.desktop.
        QVERIFY(m_env.setUp());
        m_builder = std::make_unique<LuTestBuilder>();
        m_services = m_builder->addServiceSections({});
        writeApp(apps() + QLatin1String("/editor.desktop"), "Categories=Utility;TextEditor;\n");
        writeApp(apps() + QLatin1String("/calc.desktop"), "Categories=Utility;\n");
        writeApp(apps() + QLatin1String("/games/chess.desktop"), "Categories=Game;\n");
        writeApp(apps() + QLatin1String("/web.desktop"), "Categories=Network;\n");
        writeApp(apps() + QLatin1String("/plain.desktop"), QByteArray());
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/util.directory"),
                                     "[Desktop Entry]\nName=Utilities\n");
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/tools.directory"),
                                     "[Desktop Entry]\nName=Tools\n");
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/extra-dirs/util.directory"), "[Desktop Entry]\nName=Extra\n");
    }
    void cleanup()
    {
        // The builder goes before the environment, so that it is never left standing on
        // directories that have been taken away.
        m_builder.reset();
        m_env.tearDown();
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("tree");

        // The data function runs before init(), when the environment has no paths yet. The rows
        // therefore carry @apps, @data and @root, which rules() replaces.
        const QByteArray appDir = "<AppDir>" + QByteArray() + "@apps</AppDir>";
        // Utility takes calc and editor. Other matches everything but, through OnlyUnallocated,
        // keeps only what no other menu took: chess, plain and web.
        QTest::newRow("categories, then what is left")
            << QByteArray(appDir + "<Menu><Name>Utility</Name><Include><Category>Utility</Category></Include></Menu>"
                                   "<Menu><Name>Other</Name><OnlyUnallocated/><Include><All/></Include></Menu>")
            << "Applications{}[Utility{calc.desktop,editor.desktop} Other{games-chess.desktop,plain.desktop,web.desktop}]";
        // The And leaves calc alone, since editor is in Utility but also in TextEditor. The XML
        // comment between the two conditions must not be taken for a condition.
        QTest::newRow("And with Not, a comment between")
            << QByteArray(appDir + "<Menu><Name>U</Name><Include><And><Category>Utility</Category><!-- no editors -->"
                                   "<Not><Category>TextEditor</Category></Not></And></Include></Menu>")
            << "Applications{}[U{calc.desktop}]";
        QTest::newRow("Or") << QByteArray(appDir + "<Menu><Name>Fun</Name><Include><Or><Category>Game</Category>"
                                                   "<Category>Network</Category></Or></Include></Menu>")
                            << "Applications{}[Fun{games-chess.desktop,web.desktop}]";
        // A subdirectory of the AppDir becomes a prefix of the id, joined with a dash:
        // games/chess.desktop is addressed as games-chess.desktop. An id that no file has adds
        // nothing and gives no warning.
        QTest::newRow("Filename and a subdirectory prefix")
            << QByteArray(appDir + "<Menu><Name>F</Name><Include><Filename>games-chess.desktop</Filename>"
                                   "<Filename>missing.desktop</Filename></Include></Menu>")
            << "Applications{}[F{games-chess.desktop}]";
        // A Not directly below Include starts from all applications: five minus the two in Utility
        // leaves three, plain among them although it has no category.
        QTest::newRow("Not alone") << QByteArray(appDir + "<Menu><Name>N</Name><Include><Not><Category>Utility</Category></Not></Include></Menu>")
                                   << "Applications{}[N{games-chess.desktop,plain.desktop,web.desktop}]";
        QTest::newRow("Exclude after Include") << QByteArray(appDir + "<Menu><Name>U</Name><Include><Category>Utility</Category></Include>"
                                                                      "<Exclude><Filename>calc.desktop</Filename></Exclude></Menu>")
                                               << "Applications{}[U{editor.desktop}]";
        // The rules work in document order on the set gathered so far. Here the Exclude meets an
        // empty set and removes nothing, so calc comes in with the Include; in the row before, the
        // opposite order removes it.
        QTest::newRow("Include after Exclude") << QByteArray(appDir + "<Menu><Name>U</Name><Exclude><Filename>calc.desktop</Filename></Exclude>"
                                                                      "<Include><Category>Utility</Category></Include></Menu>")
                                               << "Applications{}[U{calc.desktop,editor.desktop}]";
        // A category nobody has, an element that is not a rule and an And without conditions each
        // match nothing. The empty And in particular must not match everything. The menu itself
        // stays in the tree.
        QTest::newRow("unknown rules give nothing") << QByteArray(appDir + "<Menu><Name>U</Name><Include><Category>None</Category>"
                                                                           "<Bogus/><And/></Include></Menu>")
                                                    << "Applications{}[U{}]";
        // The last of the two marks counts, so A is not deleted. B stays in the tree with its flag
        // set; building the tree does not remove it.
        QTest::newRow("Deleted then NotDeleted") << QByteArray(appDir + "<Menu><Name>A</Name><Deleted/><NotDeleted/></Menu><Menu><Name>B</Name><Deleted/></Menu>")
                                                 << "Applications{}[A{} B{}(deleted)]";
        // none.directory is named first but the last Directory counts. T has no DirectoryDir of
        // its own and finds tools.directory through the one of the root.
        QTest::newRow("the last Directory, the later DirectoryDir first")
            << QByteArray(appDir + "<DirectoryDir>@data/desktop-directories</DirectoryDir><Menu><Name>U</Name>"
                          "<DirectoryDir>@root/extra-dirs</DirectoryDir><Directory>none.directory</Directory>"
                          "<Directory>util.directory</Directory></Menu><Menu><Name>T</Name><Directory>tools.directory</Directory></Menu>")
            << "Applications{}[U{}<util.directory> T{}<tools.directory>]";
        // Tools does not exist and is created empty on the way; Utility becomes Util below it with
        // its applications. Nothing is left under the old name.
        QTest::newRow("Move into a new intermediate menu")
            << QByteArray(appDir + "<Menu><Name>Utility</Name><Include><Category>Utility</Category></Include></Menu>"
                                   "<Move><Old>Utility</Old><New>Tools/Util</New></Move>")
            << "Applications{}[Tools{}[Util{calc.desktop,editor.desktop}]]";
        // The applications of A join those of B, but where both name a directory file, that of the
        // target stays: tools.directory, not util.directory.
        QTest::newRow("Move onto an existing sibling")
            << QByteArray("<DirectoryDir>@data/desktop-directories</DirectoryDir>" + appDir
                          + "<Menu><Name>A</Name><Directory>util.directory</Directory><Include><Category>Game</Category></Include></Menu>"
                            "<Menu><Name>B</Name><Directory>tools.directory</Directory><Include><Category>Network</Category></Include></Menu>"
                            "<Move><Old>A</Old><New>B</New></Move>")
            << "Applications{}[B{games-chess.desktop,web.desktop}<tools.directory>]";
        QTest::newRow("a menu named twice") << QByteArray(appDir + "<Menu><Name>U</Name><Include><Filename>calc.desktop</Filename></Include></Menu>"
                                                                   "<Menu><Name>U</Name><Include><Filename>web.desktop</Filename></Include></Menu>")
                                            << "Applications{}[U{calc.desktop,web.desktop}]";
    }
    void rules()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, tree);
        body.replace("@apps", apps().toUtf8()).replace("@data", m_env->systemDataDir().toUtf8()).replace("@root", m_env->root().toUtf8());
        QCOMPARE(build(menu(body)), tree);
    }

    // A relative AppDir or DirectoryDir that no "menus" directory holds stands for nothing,
    // not for the working directory.
    void relativeDirectoryThatIsNowhere()
    {
        // Both files are put exactly where a lookup in the working directory would find them.
        // Should "nowhere" become an empty path, stray.desktop or util.directory would show up in
        // the tree.
        writeApp(m_env->root() + QLatin1String("/stray.desktop"), "Categories=Utility;\n");
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/util.directory"), "[Desktop Entry]\nName=Stray\n");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_env->root()));
        const QString tree = build(menu("<AppDir>nowhere</AppDir><DirectoryDir>nowhere</DirectoryDir>"
                                        "<Menu><Name>U</Name><Directory>util.directory</Directory><Include><All/></Include></Menu>"));
        // The working directory is restored before the comparison, because a failing QCOMPARE
        // leaves the function at once and the following tests would then run from the temporary
        // directory.
        QDir::setCurrent(previous);
        QCOMPARE(tree, QStringLiteral("Applications{}[U{}]"));
    }

    void legacyDirectories()
    {
        const QString legacy = m_env->root() + QLatin1String("/applnk");
        // letters has no category, so it can reach the Office menu only through the legacy folder
        // it lies in, while sheet also fits the menu's own rule.
        writeApp(legacy + QLatin1String("/Office/letters.desktop"), QByteArray());
        writeApp(legacy + QLatin1String("/Office/sheet.desktop"), "Categories=Office;\n");
        writeApp(legacy + QLatin1String("/top.desktop"), QByteArray());
        // The first argument is the target and the second the link: Office/loop points to the top
        // of the legacy tree, so a scan that follows it would never end.
        QVERIFY(QFile::link(legacy, legacy + QLatin1String("/Office/loop"))); // leads back into itself
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Legacy directory .*loop\" leads back into .* and is not scanned again")));
        const QString tree = build(menu("<AppDir>" + apps().toUtf8() + "</AppDir><LegacyDir prefix=\"old-\">" + legacy.toUtf8()
                                        + "</LegacyDir><Menu><Name>Office</Name><Include><Category>Office</Category></Include></Menu>"
                                          "<Menu><Name>Other</Name><OnlyUnallocated/><Include><All/></Include></Menu>"));
        // The legacy sub-menu merges into the menu of the same name; what it found counts as allocated.
        QCOMPARE(tree, QStringLiteral("Applications{old-top.desktop}[Office{old-letters.desktop,old-sheet.desktop}<.directory> "
                                      "Other{calc.desktop,editor.desktop,games-chess.desktop,plain.desktop,web.desktop}]"));
    }

    // Links that reach one directory along many paths (each directory of a chain holds two
    // links to the next: 2^n paths) have it scanned once; a chain of real directories stops
    // at 32 levels.
    void legacyDirectoriesOverLinks()
    {
        const QString legacy = m_env->root() + QLatin1String("/applnk");
        const int levels = 16;
        // d0 to d15 each hold the links a and b to the next directory. Followed path by path, d16
        // would be reached 2^16 = 65,536 times.
        for (int i = 0; i < levels; ++i) {
            const QString dir = legacy + QStringLiteral("/d%1").arg(i);
            QVERIFY(QDir().mkpath(dir));
            // The target does not exist yet when the link is made; a symbolic link allows that.
            // The next pass creates it, and for the last pair writing deep.desktop into d16 does.
            for (const char *link : {"/a", "/b"})
                QVERIFY(QFile::link(legacy + QStringLiteral("/d%1").arg(i + 1), dir + QLatin1String(link)));
        }
        writeApp(legacy + QStringLiteral("/d%1/deep.desktop").arg(levels), QByteArray());
        QString chain = m_env->root() + QLatin1String("/deep");
        // The chain l0 to l39 is 40 directories deep, 8 more than are scanned. l32 is the first
        // one beyond the limit and the one the warning names.
        for (int i = 0; i < 40; ++i)
            chain += QStringLiteral("/l%1").arg(i);
        QVERIFY(QDir().mkpath(chain));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Legacy directory .*/l32\" lies beyond 32 levels or 10000 directories and is not scanned$")));
        VFolderMenu folders(m_services, &m_records);
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/applications.menu"),
                                     menu("<LegacyDir>" + legacy.toUtf8() + "/d0</LegacyDir><LegacyDir>" + m_env->root().toUtf8()
                                          + "/deep</LegacyDir>"));
        const MenuNode *root = folders.buildMenuTree(QStringLiteral("applications.menu"));
        int nodes = 0;
        int depth = 0;
        // The type has to be written out, because the lambda calls itself and needs a name it can
        // capture.
        std::function<void(const MenuNode *, int)> count = [&](const MenuNode *node, int level) {
            ++nodes;
            depth = qMax(depth, level);
            for (const auto &child : node->childMenus)
                count(child.get(), level + 1);
        };
        count(root, 0);
        QCOMPARE(depth, 32); // l0 to l31 below the root
        // One root, the 16 directories d1 to d16 with one node each, and the 32 from l0 to l31: 49
        // nodes. d0 and "deep" are the named legacy directories, so their contents belong to the
        // root and they add no node.
        QCOMPARE(nodes, 1 + levels + 32);
        // Scanning a directory only once must not lose it: the application at the end of the links
        // still has to appear.
        QVERIFY(outline(root).contains(QLatin1String("deep.desktop")));
    }

    // A deleted copy (Hidden, or a missing TryExec program) in a more important directory
    // removes the application; one in a less important directory masks nothing.
    void deletedCopies_data()
    {
        // The user's copy of editor replaces the system's in the last row and removes it in the
        // first two; calc has no copy and stays throughout.
        QTest::addColumn<QByteArray>("userCopy");
        QTest::addColumn<QString>("tree");
        QTest::newRow("hidden user copy") << QByteArray("Hidden=true\n") << "Applications{}[U{calc.desktop}]";
        QTest::newRow("user copy without its program") << QByteArray("TryExec=no-such-program-4711\n") << "Applications{}[U{calc.desktop}]";
        QTest::newRow("plain user copy") << QByteArray("Categories=Utility;\n") << "Applications{}[U{calc.desktop,editor.desktop}]";
    }
    void deletedCopies()
    {
        QFETCH(QByteArray, userCopy);
        QFETCH(QString, tree);
        const QString user = m_env->root() + QLatin1String("/user-apps");
        writeApp(user + QLatin1String("/editor.desktop"), userCopy);
        // The user's directory comes second, and the later AppDir is the more important one.
        // Swapping the two would turn this into the case of hiddenCopyInALessImportantDirectory().
        const QByteArray body = "<AppDir>" + apps().toUtf8() + "</AppDir><AppDir>" + user.toUtf8()
            + "</AppDir><Menu><Name>U</Name><Include><Category>Utility</Category></Include></Menu>";
        QCOMPARE(build(menu(body)), tree);
        // Building the tree alone does not make the application findable by its storage id, not
        // even in the row where it is part of the tree. After finishServices() it is found by its
        // menu id, and only when it was not deleted.
        QCOMPARE(bool(m_services->findServiceByStorageId(QStringLiteral("editor.desktop"))), false); // before finishServices
        m_services->finishServices();
        QCOMPARE(bool(m_services->findServiceByMenuId(QStringLiteral("editor.desktop"))), tree.contains(QLatin1String("editor")));
    }

    void hiddenCopyInALessImportantDirectory()
    {
        const QString system = m_env->root() + QLatin1String("/vendor-apps");
        writeApp(system + QLatin1String("/editor.desktop"), "Hidden=true\n");
        // The hidden copy is in the first and so less important AppDir. The later directory
        // supplies a usable editor.desktop, which stays in the menu.
        const QByteArray body = "<AppDir>" + system.toUtf8() + "</AppDir><AppDir>" + apps().toUtf8()
            + "</AppDir><Menu><Name>U</Name><Include><Category>Utility</Category></Include></Menu>";
        QCOMPARE(build(menu(body)), QStringLiteral("Applications{}[U{calc.desktop,editor.desktop}]"));
    }

    void layoutCodes()
    {
        QStringList codes;
        // The returned tree is ignored, as only the codes matter. Only A carries a Layout; the
        // root and Deep have to get theirs from the DefaultLayout.
        build(menu("<AppDir>" + m_env->root().toUtf8() + "/apps</AppDir><DefaultLayout show_empty=\"true\" inline=\"true\" inline_limit=\"3\" inline_header=\"false\">"
                   "<Merge type=\"menus\"/><Separator/><Merge type=\"files\"/></DefaultLayout>"
                   "<Menu><Name>A</Name><Layout><Filename>x.desktop</Filename><Menuname inline=\"true\" inline_limit=\"2\">B</Menuname>"
                   "<Merge type=\"all\"/></Layout><Menu><Name>Deep</Name></Menu></Menu>"),
              &codes);
        // The attributes of DefaultLayout become one leading code, ":OME I IL[3] NIH ", whose
        // closing space belongs to it; the three children follow as :M, :S and :F. In A the
        // Menuname gives "/B" and then a code for its own attributes, ":OI IL[2] ". Deep shows
        // that a Layout is not inherited: it has the codes of the root's default, not those of A.
        QCOMPARE(codes, (QStringList{QStringLiteral("Applications=:OME I IL[3] NIH ,:M,:S,:F"),
                                     QStringLiteral("A=x.desktop,/B,:OI IL[2] ,:A"),
                                     QStringLiteral("Deep=:OME I IL[3] NIH ,:M,:S,:F")}));
        // build() appends to the list, so the first result has to go. Without a Merge the Layout
        // is kept and :M and :F are added after it, which gives "/B,:M,:F"; the root, without any
        // layout, gets just these two.
        codes.clear();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("contains a Layout or DefaultLayout tag without the mandatory Merge tag")));
        build(menu("<AppDir>" + m_env->root().toUtf8() + "/apps</AppDir><Menu><Name>A</Name><Layout><Menuname>B</Menuname></Layout></Menu>"), &codes);
        QCOMPARE(codes, (QStringList{QStringLiteral("Applications=:M,:F"), QStringLiteral("A=/B,:M,:F")}));
    }

    // Without a root menu file: the menu of the session's desktop, else the built-in one.
    void rootMenuFallbacks_data()
    {
        QTest::addColumn<QByteArray>("desktops");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("menuFile"); // written below the system's "menus", when set
        QTest::addColumn<QString>("tree");
        // plain has no category and ends up in Other, the other four in the menus of their
        // categories. Menus without applications are part of the tree too.
        const QString builtIn = QStringLiteral(
            "Applications{}[Accessories{calc.desktop,editor.desktop} Development{} Education{} Games{games-chess.desktop} "
            "Graphics{} Internet{web.desktop} Multimedia{} Office{} Science{} Settings{} System{} Other{plain.desktop}]");
        QTest::newRow("no menu anywhere") << QByteArray() << QByteArray() << QString() << builtIn;
        // LUMO is tried first and has no menu file, then GNOME, whose lower-cased name leads to
        // gnome-applications.menu.
        QTest::newRow("desktop names, lower-cased, in order")
            << QByteArray("LUMO:GNOME") << QByteArray() << QStringLiteral("gnome-applications.menu")
            << QStringLiteral("Applications{}[Games{games-chess.desktop}]");
        QTest::newRow("a desktop without a menu") << QByteArray("LUMO") << QByteArray()
                                                  << QStringLiteral("gnome-applications.menu") << builtIn;
        // GNOME alone would find the file, as the row above shows. With a prefix set, the desktop
        // names are not tried and the built-in menu is used.
        QTest::newRow("a prefix that names no file") << QByteArray("GNOME") << QByteArray("acme-")
                                                     << QStringLiteral("gnome-applications.menu") << builtIn;
    }
    void rootMenuFallbacks()
    {
        QFETCH(QByteArray, desktops);
        QFETCH(QByteArray, prefix);
        QFETCH(QString, menuFile);
        QFETCH(QString, tree);
        // Both variables are set in each row, even to an empty value, so that the session in which
        // the tests run cannot decide the outcome.
        m_env->setVariable("XDG_CURRENT_DESKTOP", desktops);
        m_env->setVariable("XDG_MENU_PREFIX", prefix);
        if (!menuFile.isEmpty()) {
            // The file holds only a Games menu, so its tree cannot be confused with the built-in
            // one. No applications.menu is written in this test, as that would end the search
            // before the fallbacks.
            LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/menus/") + menuFile,
                                         menu("<DefaultAppDirs/><Menu><Name>Games</Name><Include><Category>Game</Category></Include></Menu>"));
        }
        VFolderMenu folders(m_services, &m_records);
        QCOMPARE(outline(folders.buildMenuTree(QStringLiteral("applications.menu"))), tree);
    }

    // The project's own menus over the examples' applications, against the trees the DOM
    // reader the library used before built for them.
    void projectMenus_data()
    {
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("tree");
        // An application may be in several menus: Diff is in Accessories and in Development.
        // Office is the only menu with a layout of its own, the others show the codes of the
        // default. Other holds Settings, which no other menu took.
        QTest::newRow("the examples' menu")
            << false
            << QStringLiteral(
               "Applications{}<applications.directory>(:M,:S,:F)[Accessories{org.example.Archiver.desktop,org.example.Calculator.desktop,org.example.Diff.desktop,org.example.Notes.desktop,org.example.TextEditor.desktop}<utility.directory>(:M,:S,:F)"
               " Development{org.example.Diff.desktop,org.example.IDE.desktop}<development.directory>(:M,:S,:F)"
               " Graphics{org.example.Fonts.desktop,org.example.ImageViewer.desktop,org.example.Paint.desktop,org.example.Scanner.desktop}<graphics.directory>(:M,:S,:F)"
               " Internet{org.example.Browser.desktop,org.example.Chat.desktop,org.example.Feeds.desktop,org.example.Mail.desktop,org.example.Torrent.desktop}<network.directory>(:M,:S,:F)"
               " Office{org.example.Calendar.desktop,org.example.Contacts.desktop,org.example.DocumentViewer.desktop,org.example.Presentation.desktop,org.example.Spreadsheet.desktop,org.example.Writer.desktop}<office.directory>(org.example.DocumentViewer.desktop,:A)"
               " System{org.example.Files.desktop,org.example.Monitor.desktop}<system.directory>(:M,:S,:F)[Terminals{terminal.desktop}<>(:M,:S,:F)]"
               " Other{org.example.Settings.desktop}<other.directory>(:M,:S,:F)"
               " Media{}<>(:M,:S,:F)[Sound and Video{org.example.Camera.desktop,org.example.MusicPlayer.desktop,org.example.Recorder.desktop,org.example.VideoPlayer.desktop}<multimedia.directory>(:M,:S,:F)]]");
        // The applications are the same as above, so differences come from the menu alone:
        // terminal.desktop is directly in System instead of in a sub-menu, and no menu has a
        // directory file. A change to the example applications affects both rows.
        QTest::newRow("the built-in menu")
            << true
            << QStringLiteral(
               "Applications{}<>(:M,:F)[Accessories{org.example.Archiver.desktop,org.example.Calculator.desktop,org.example.Diff.desktop,org.example.Notes.desktop,org.example.TextEditor.desktop}<>(:M,:F)"
               " Development{org.example.Diff.desktop,org.example.IDE.desktop}<>(:M,:F) Education{}<>(:M,:F)"
               " Games{}<>(:M,:F)"
               " Graphics{org.example.Fonts.desktop,org.example.ImageViewer.desktop,org.example.Paint.desktop,org.example.Scanner.desktop}<>(:M,:F)"
               " Internet{org.example.Browser.desktop,org.example.Chat.desktop,org.example.Feeds.desktop,org.example.Mail.desktop,org.example.Torrent.desktop}<>(:M,:F)"
               " Multimedia{org.example.Camera.desktop,org.example.MusicPlayer.desktop,org.example.Recorder.desktop,org.example.VideoPlayer.desktop}<>(:M,:F)"
               " Office{org.example.Calendar.desktop,org.example.Contacts.desktop,org.example.DocumentViewer.desktop,org.example.Presentation.desktop,org.example.Spreadsheet.desktop,org.example.Writer.desktop}<>(:M,:F)"
               " Science{}<>(:M,:F) Settings{}<>(:M,:F)"
               " System{org.example.Files.desktop,org.example.Monitor.desktop,terminal.desktop}<>(:M,:F)"
               " Other{org.example.Settings.desktop}<>(:M,:F)]");
    }
    void projectMenus()
    {
        QFETCH(bool, builtIn);
        QFETCH(QString, tree);
        // The order is that of init(): the old builder goes first, then comes the new environment,
        // then a new builder. The applications of init() must not be there, since they would
        // appear in both trees.
        m_builder.reset();
        QVERIFY(m_env.setUp()); // a new environment, without the files of init()
        m_builder = std::make_unique<LuTestBuilder>();
        m_services = m_builder->addServiceSections({});
        const QString examples = QStringLiteral(LUSERVICE_SOURCE_DIR "/examples/");
        for (const char *dir : {"applications", "desktop-directories"}) {
            // Without a flag for subdirectories only the files directly in the folder are visited.
            // fileName() belongs to the entry that next() returned last, so it has to be read
            // after that call.
            QDirIterator it(examples + QLatin1String(dir), QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                // All three values are given to a single arg() call, so a "%1" inside a path would
                // not be taken for a placeholder.
                LuTestEnvironment::writeFile(QStringLiteral("%1/%2/%3").arg(m_env->systemDataDir(), QLatin1String(dir), it.fileName()),
                                             LuTestEnvironment::readFile(path));
            }
        }
        // For the built-in row no root menu is written, and its absence is what brings the
        // built-in one into play.
        if (!builtIn)
            LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/applications.menu"),
                                         LuTestEnvironment::readFile(examples + QLatin1String("config/menus/applications.menu")));
        VFolderMenu folders(m_services, &m_records);
        QCOMPARE(layoutOutline(folders.buildMenuTree(QStringLiteral("applications.menu"))), tree);
    }
};

// No display is needed, as the guiless main creates only a QCoreApplication. The include after it
// brings in the moc output for the class defined above.
QTEST_GUILESS_MAIN(TestVFolderMenuTree)
#include "tst_vfoldermenutree.moc"
