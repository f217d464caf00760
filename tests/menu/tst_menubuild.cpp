// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "luservice.h"
#include "luservicegroup.h"
#include "luservicegroup_p.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QTest>

namespace {

// "path caption [layout]: sub-groups, then menu ids" for every group below @p group.
void listGroups(const LuServiceGroup::Ptr &group, QStringList &lines)
{
    // Names and groups are kept apart: the names go into this group's own line, the groups are
    // visited after it is complete.
    QStringList groups;
    QStringList apps;
    QList<LuServiceGroup::Ptr> subgroups;
    for (const LuMirovaEntry::Ptr &child : LuServiceGroupPrivate::get(group)->children) {
        if (child->isType(EntryServiceGroup)) {
            groups << child->entryPath();
            // The sub-group is fetched again by its path, so the walk also confirms that each
            // listed child can be found in the database.
            subgroups << LuServiceGroup::group(child->entryPath());
        } else {
            apps << static_cast<LuService *>(child.data())->menuId();
        }
    }
    // Only the applications are sorted, which makes the text independent of the order they were
    // collected in. Sub-groups keep their stored order, which is part of what is tested.
    apps.sort();
    lines << QStringLiteral("%1 %2 [%3]: %4").arg(group->relPath(), group->caption(), group->layoutInfo().join(QLatin1Char(',')),
                                                 (groups + apps).join(QLatin1Char(' ')));
    // Going down after the line is added puts each parent ahead of its sub-groups, as with Fun/
    // and Fun/Games/ in the expected list.
    for (const LuServiceGroup::Ptr &subgroup : std::as_const(subgroups))
        listGroups(subgroup, lines);
}

} // namespace

// Runs the whole menu step on real files: applications and directory files are written, a menu
// file sorts them, and the resulting tree is read back from the database as text and compared. The
// single test covers moved, hidden, empty and nested menus together, so a change to one
// application or rule may alter several expected lines.
class TestMenuBuild : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    // The name serves both as the file name and as the name handed to the entry, so the menu ids
    // below follow from it.
    void writeApp(const QString &dir, const char *name, const QByteArray &keys)
    {
        LuTestEnvironment::writeApplication(dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".desktop"), name, keys);
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void menuGroups()
    {
        const QString apps = m_env->systemDataDir() + QLatin1String("/applications");
        const QString userApps = m_env->userDataDir() + QLatin1String("/applications");
        writeApp(apps, "editor", "Categories=Utility;TextEditor;\n");
        writeApp(apps, "calc", "Categories=Utility;\n");
        // Lies in a sub-directory, which becomes part of the menu id: games/chess.desktop is known
        // as "games-chess.desktop".
        writeApp(apps + QLatin1String("/games"), "chess", "Categories=Game;\n");
        writeApp(apps, "web", "Categories=Network;\n");
        writeApp(apps, "removed", "Categories=Utility;\n");
        writeApp(userApps, "removed", "Hidden=true\n"); // the user's way to remove an application
        const QString directories = m_env->systemDataDir() + QLatin1String("/desktop-directories");
        LuTestEnvironment::writeFile(directories + QLatin1String("/utility.directory"), "[Desktop Entry]\nName=Accessories\nIcon=util\n");
        LuTestEnvironment::writeFile(directories + QLatin1String("/secret.directory"), "[Desktop Entry]\nName=Secret\nHidden=true\n");
        // Utility, Games and Secret claim the applications by category. Other takes only what no
        // menu claimed, which is nothing here, as even web is allocated to the hidden Secret menu.
        // The move puts Games below Fun, a menu that is not declared and has to be created on the
        // way.
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/applications.menu"),
                                     "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" \"menu.dtd\">\n"
                                     "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                                     "<Menu><Name>Utility</Name><Directory>utility.directory</Directory>"
                                     "<Include><Category>Utility</Category></Include>"
                                     "<Layout><Filename>editor.desktop</Filename><Merge type=\"all\"/></Layout></Menu>"
                                     "<Menu><Name>Games</Name><Include><Category>Game</Category></Include></Menu>"
                                     "<Menu><Name>Secret</Name><Directory>secret.directory</Directory>"
                                     "<Include><Category>Network</Category></Include></Menu>"
                                     "<Menu><Name>Other</Name><OnlyUnallocated/><Include><All/></Include></Menu>"
                                     "<Move><Old>Games</Old><New>Fun/Games</New></Move></Menu>\n");
        {
            LuTestBuilder builder;
            // No applications are passed in: the menu step finds them in the directories written
            // above, so it has to run before write().
            builder.addServiceSections({});
            builder.runMenuStep();
            QVERIFY(builder.write(m_env->databasePath()));
        }
        LuMirova::clearCaches();
        QStringList lines;
        listGroups(LuServiceGroup::root(), lines);
        // A menu without its own layout shows the default ":M,:F". In Utility/ the Filename
        // element becomes "editor.desktop" and the merge of type all becomes ":A". Other/ is
        // stored although it is empty, and Fun/, made by the move, comes last.
        QCOMPARE(lines, (QStringList{QStringLiteral("/  [:M,:F]: Utility/ Other/ Fun/") /* no .directory file: no caption */,
                                     QStringLiteral("Utility/ Accessories [editor.desktop,:A]: calc.desktop editor.desktop"),
                                     QStringLiteral("Other/ Other [:M,:F]: "),
                                     QStringLiteral("Fun/ Fun [:M,:F]: Fun/Games/"),
                                     QStringLiteral("Fun/Games/ Games [:M,:F]: games-chess.desktop")}));
        // The hidden group exists but is no child of the root.
        const LuServiceGroup::Ptr secret = LuServiceGroup::group(QStringLiteral("Secret/"));
        QVERIFY(secret);
        // The one child is web, so a hidden menu still receives its applications.
        QCOMPARE(secret->childCount(), 1);
        // The user's file takes precedence over the system file of the same name, so its Hidden
        // key removes the application from the database.
        QVERIFY(!LuService::serviceByMenuId(QStringLiteral("removed.desktop")));
        QCOMPARE(LuService::serviceByMenuId(QStringLiteral("games-chess.desktop"))->categories(), QStringList{QStringLiteral("Game")});
        // The directory of the menu file has to be among the recorded resource directories,
        // although it holds no applications.
        QVERIFY(LuMirova::self()->allResourceDirs().contains(m_env->userConfigDir() + QLatin1String("/menus")));
    }
};

QTEST_GUILESS_MAIN(TestMenuBuild)
#include "tst_menubuild.moc"
