// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildservicegroupfactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicegroup.h"
#include "luservicegroup_p.h"
#include "luservicegroupfactory.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

// Exercises registration of menus in the build factory, the bytes written for an empty base group
// index, and the checks made when menu records are read. Each test starts with a fresh builder
// whose service sections exist already, so menus can be added at once. Warnings fail a test unless
// announced, so an expected message is declared just before the call that causes it. Reading back
// needs a written database and cleared caches, in that order.
class TestLuServiceGroupFactory : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};
    // Owns the factory that m_groups points to, so that pointer may be used only while this
    // builder exists.
    std::unique_ptr<LuTestBuilder> m_builder;
    LuBuildServiceGroupFactory *m_groups = nullptr;

    // Looks in the factory still being filled, so changes show before anything is written. The
    // path has to be registered, because the result of the lookup is used directly.
    QStringList childrenOf(const QString &menuPath) const
    {
        QStringList paths;
        for (const LuMirovaEntry::Ptr &child : LuServiceGroupPrivate::get(m_groups->lookupGroup(menuPath, false))->children)
            paths << child->entryPath();
        return paths;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        m_builder = std::make_unique<LuTestBuilder>();
        m_builder->addServiceSections({});
        // Possible only after addServiceSections(), which creates the factories; position 1 is the
        // one for groups.
        m_groups = static_cast<LuBuildServiceGroupFactory *>(LuMirovaPrivate::get(m_builder.get())->factories()->at(1));
    }
    void cleanup()
    {
        // The builder goes first, while the environment it was created in is still there.
        m_builder.reset();
        m_env.tearDown();
    }

    void registering()
    {
        const LuServiceGroup::Ptr first = m_groups->addMenu(QStringLiteral("/"), QString(), {}, false);
        QTest::ignoreMessage(QtWarningMsg, "( \"/\", \"\" ): menu already exists!");
        // A second registration of the same path warns and hands back the first group.
        QCOMPARE(m_groups->addMenu(QStringLiteral("/"), QString(), {}, false).data(), first.data());
        m_groups->addMenu(QStringLiteral("Games/"), QString(), {}, false);
        const QString hiddenFile = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/hidden.directory"),
                                                                "[Desktop Entry]\nName=Hidden\nHidden=true\n");
        // Both ways of marking a menu as deleted, the Hidden key and the last argument, keep it
        // registered but out of its parent's children.
        m_groups->addMenu(QStringLiteral("Hidden/"), hiddenFile, {}, false);
        m_groups->addMenu(QStringLiteral("Dropped/"), QString(), {}, true);
        QTest::ignoreMessage(QtWarningMsg, "( \"A/B/\", \"\" ): parent menu does not exist!");
        // A/B/ comes before its parent, so it is registered without being attached. Adding A/
        // afterwards does not make up for that, and A/ stays without children.
        m_groups->addMenu(QStringLiteral("A/B/"), QString(), {}, false);
        m_groups->addMenu(QStringLiteral("A/"), QString(), {}, false);
        QCOMPARE(childrenOf(QStringLiteral("/")), (QStringList{QStringLiteral("Games/"), QStringLiteral("A/")}));
        QVERIFY(childrenOf(QStringLiteral("A/")).isEmpty());
        QVERIFY(m_groups->lookupGroup(QStringLiteral("Hidden/"), false));

        const LuService::Ptr game = LuTestBuilder::application(m_env->root(), "game", QByteArray());
        m_groups->addServiceToMenu(QStringLiteral("Games/"), game);
        QCOMPARE(childrenOf(QStringLiteral("Games/")), QStringList{game->entryPath()});
        QTest::ignoreMessage(QtWarningMsg, "( \"Nowhere/\", \"game\" ): menu does not exists!");
        // An unknown menu is not created on the fly: the call warns and the application goes
        // nowhere.
        m_groups->addServiceToMenu(QStringLiteral("Nowhere/"), game);
        QTest::ignoreMessage(QtWarningMsg, "called!");
        // Groups come from addMenu() alone; asking this factory to build one from a file warns and
        // gives null.
        QVERIFY(!m_groups->createEntryFromFile(QStringLiteral("x.directory")));

        // Registering a group reused from an older database empties its children.
        const LuServiceGroup::Ptr reused(new LuServiceGroup(QStringLiteral("Reused/")));
        reused->addEntry(game);
        m_groups->addMenu(QStringLiteral("Reused/"), QString(), reused, false);
        QVERIFY(childrenOf(QStringLiteral("Reused/")).isEmpty());

        QVERIFY(m_builder->write(m_env->databasePath()));
        LuMirova::clearCaches();
        QVERIFY(LuServiceGroup::group(QStringLiteral("Hidden/")));
        QStringList rootChildren;
        const LuServiceGroup::Ptr root = LuServiceGroup::root();
        for (const LuMirovaEntry::Ptr &child : LuServiceGroupPrivate::get(root)->children)
            rootChildren << child->entryPath();
        QCOMPARE(rootChildren, (QStringList{QStringLiteral("Games/"), QStringLiteral("A/"), QStringLiteral("Reused/")}));
        // The root, Games/, Hidden/, Dropped/, A/B/, A/ and Reused/: everything registered is
        // written, whether or not it hangs below the root.
        QCOMPARE(LuMirovaPrivate::get(LuMirova::self())->serviceGroupFactory()->allEntries().size(), 7);
    }

    void emptyBaseGroupIndex()
    {
        m_groups->addMenu(QStringLiteral("/"), QString(), {}, false);
        QVERIFY(m_builder->write(m_env->databasePath()));
        const QByteArray bytes = LuTestEnvironment::readFile(m_env->databasePath());
        // The sum is 16: 4 bytes ahead of the table, 8 for the first pair, and 4 to reach the
        // second half of the second pair, which holds the position of the section.
        const qint32 section = LuTestBytes::intAt(bytes, 4 + 8 + 4); // the second pair of the factory table
        const qint32 baseIndex = LuTestBytes::intAt(bytes, section + 12);
        // With no base groups the index is still written, as two zero integers, so its position
        // stays valid.
        QCOMPARE(bytes.mid(baseIndex, 8), LuTestBytes::ints({0, 0}));
        // The first integer of the section is the position of the main dictionary. With one group
        // registered the index starts 8 + 68 + 4 = 80 bytes after it.
        QCOMPARE(baseIndex, LuTestBytes::intAt(bytes, section) + 8 + 4 * 17 + 4 * 1); // right after the main dictionary
    }

    void readSideRejects()
    {
        const LuService::Ptr game = LuTestBuilder::application(m_env->root(), "game", QByteArray());
        // This test needs a builder that knows the application, so the one from init() is given up
        // first. m_groups must not be used from here on.
        m_builder.reset();
        LuTestBuilder builder;
        builder.addServiceSections({game});
        static_cast<LuBuildServiceGroupFactory *>(LuMirovaPrivate::get(&builder)->factories()->at(1))->addMenu(QStringLiteral("/"), QString(), {}, false);
        QVERIFY(builder.write(m_env->databasePath()));
        LuMirova::clearCaches();
        LuServiceGroupFactory *groups = LuMirovaPrivate::get(LuMirova::self())->serviceGroupFactory();
        QVERIFY(!groups->lookupGroup(QStringLiteral("Absent/"), true)); // no message
        // A real position in the same database, but one that belongs to an application record,
        // which makes it a good probe for the range check on menu records.
        const int serviceOffset = LuService::serviceByMenuId(QStringLiteral("game.desktop"))->offset();
        // Matched by pattern because the offset depends on the database just written. Both
        // messages are expected from the one call below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^LuServiceGroupFactory: position \\d+ is outside the menu records$")));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
        QVERIFY(!groups->loadGroup(serviceOffset, true));
    }
};

QTEST_GUILESS_MAIN(TestLuServiceGroupFactory)
#include "tst_luservicegroupfactory.moc"
