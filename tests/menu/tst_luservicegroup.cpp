// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildservicegroupfactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicegroup.h"
#include "luservicegroup_p.h"
#include "luservicegroupfactory.h"
#include "luserviceseparator.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QTest>

// Checks that a service group gets its values from a directory file or, without one, from its
// path, and that a group written to the database comes back with the same content. The round trip
// goes through a builder: menus are registered parent first, applications are put into them, the
// database is written, and the caches are cleared before anything is read. The fixture sets a
// German locale, which the translated name depends on, and is renewed around each test function.
class TestLuServiceGroup : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning, {{"LC_ALL", "de_DE.UTF-8"}}};

    // Adds the group header itself, so callers pass just the key lines. The file name is fixed, so
    // one test cannot hold two different directory files at once through this helper.
    QString directoryFile(const QByteArray &keys)
    {
        return LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/office.directory"), "[Desktop Entry]\n" + keys);
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void fromDirectoryFiles_data()
    {
        QTest::addColumn<QString>("relPath");
        QTest::addColumn<QByteArray>("keys"); // null: no file
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("noDisplay");
        QTest::addColumn<bool>("deleted");
        // Without a file the caption is the last part of the path: "Internet/Web/" gives "Web",
        // and the root "/" has no part left and gives an empty caption. The icon falls back to
        // "folder".
        QTest::newRow("no file") << "Office/" << QByteArray() << "Office" << "folder" << false << false;
        QTest::newRow("no file, nested") << "Internet/Web/" << QByteArray() << "Web" << "folder" << false << false;
        QTest::newRow("no file, root") << "/" << QByteArray() << "" << "folder" << false << false;
        QTest::newRow("translated name and icon") << "Office/" << QByteArray("Name=Office\nName[de]=Büro\nIcon=applications-office\n")
                                                  << QString::fromUtf8("Büro") << "applications-office" << false << false;
        QTest::newRow("NoDisplay") << "Office/" << QByteArray("Name=Office\nNoDisplay=true\n") << "Office" << "folder" << true << false;
        // There is no Name key here, so the caption still comes from the path. The result holds as
        // long as the tests do not run with GNOME as the current desktop.
        QTest::newRow("another desktop only") << "Office/" << QByteArray("OnlyShowIn=GNOME;\n") << "Office" << "folder" << true << false;
        QTest::newRow("caption with a dot") << "Office/" << QByteArray("Name=.hidden\n") << ".hidden" << "folder" << true << false;
        // Hidden sets the deleted flag and leaves noDisplay false; the two flags are independent
        // of each other.
        QTest::newRow("Hidden deletes") << "Office/" << QByteArray("Hidden=true\n") << "Office" << "folder" << false << true;
    }
    void fromDirectoryFiles()
    {
        QFETCH(QString, relPath);
        QFETCH(QByteArray, keys);
        QFETCH(QString, caption);
        QFETCH(QString, icon);
        QFETCH(bool, noDisplay);
        QFETCH(bool, deleted);
        // isNull() and not isEmpty() decides, so a row could still ask for a file with no keys by
        // passing an empty, non-null array.
        const QString file = keys.isNull() ? QString() : directoryFile(keys);
        const LuServiceGroup group(file, relPath);
        QCOMPARE(group.relPath(), relPath);
        QCOMPARE(group.caption(), caption);
        QCOMPARE(group.icon(), icon);
        QCOMPARE(group.noDisplay(), noDisplay);
        QCOMPARE(group.isDeleted(), deleted);
        // A group without a file still answers a path, made from its own: "Office/" gives
        // "Office/.directory".
        QCOMPARE(group.directoryEntryPath(), keys.isNull() ? relPath + QLatin1String(".directory") : file);
    }

    void separator()
    {
        const LuServiceSeparator separator;
        QVERIFY(separator.isSeparator());
        QVERIFY(separator.isType(EntrySeparator));
        QCOMPARE(separator.name(), QStringLiteral("separator"));
    }

    void storedAndReadBack()
    {
        const QString apps = m_env->systemDataDir() + QLatin1String("/applications");
        const LuService::Ptr writer = LuTestBuilder::application(apps, "writer", "Categories=Office;\n");
        const LuService::Ptr hidden = LuTestBuilder::application(apps, "hidden", "NoDisplay=true\n");
        const LuService::Ptr calc = LuTestBuilder::application(apps, "calc", QByteArray());
        {
            // The builder lives in its own block, so it is gone before the database is opened for
            // reading.
            LuTestBuilder builder;
            builder.addServiceSections({writer, hidden, calc});
            // The service sections have to be added first, because they create the factory fetched
            // here by position; the cast is not checked at run time.
            auto *groups = static_cast<LuBuildServiceGroupFactory *>(LuMirovaPrivate::get(&builder)->factories()->at(1));
            // The root comes first, then Office/, then Office/Sub/: a menu is attached to its
            // parent while it is registered, and a missing parent causes a warning.
            groups->addMenu(QStringLiteral("/"), QString(), {}, false);
            const LuServiceGroup::Ptr office = groups->addMenu(
                QStringLiteral("Office/"),
                directoryFile("Name=Office\nComment=Work\nX-LUMO-BaseGroup=office\nX-LUMO-SuppressGenericNames=Writer,Calc\n"), {}, false);
            office->setLayoutInfo({QStringLiteral(":M"), QStringLiteral(":F")});
            office->setShowEmptyMenu(true);
            office->setAllowInline(true);
            // Deliberately different from the 4 expected after reading, so a stored value would be
            // noticed.
            office->setInlineValue(7);
            groups->addMenu(QStringLiteral("Office/Sub/"), QString(), {}, false);
            groups->addServiceToMenu(QStringLiteral("Office/"), writer);
            groups->addServiceToMenu(QStringLiteral("Office/"), hidden);
            groups->addServiceToMenu(QStringLiteral("Office/Sub/"), calc);
            // A child group that is not registered is written but resolves to nothing.
            office->addEntry(LuServiceGroup::Ptr(new LuServiceGroup(QStringLiteral("Ghost/"))));
            office->addEntry(LuServiceSeparator::Ptr(new LuServiceSeparator));
            QVERIFY(builder.write(m_env->databasePath()));
        }
        // Drops what the process holds in memory, so the checks below see what the file contains.
        LuMirova::clearCaches();
        const LuServiceGroup::Ptr office = LuServiceGroup::group(QStringLiteral("Office/"));
        QVERIFY(office);
        QCOMPARE(office->caption(), QStringLiteral("Office"));
        QCOMPARE(office->comment(), QStringLiteral("Work"));
        QCOMPARE(office->baseGroupName(), QStringLiteral("office"));
        QCOMPARE(office->suppressGenericNames(), (QStringList{QStringLiteral("Writer"), QStringLiteral("Calc")}));
        QCOMPARE(office->layoutInfo(), (QStringList{QStringLiteral(":M"), QStringLiteral(":F")}));
        QVERIFY(office->showEmptyMenu());
        QVERIFY(office->allowInline());
        QVERIFY(!office->showInlineHeader());
        QCOMPARE(office->inlineValue(), 4); // not stored
        QCOMPARE(office->childCount(), 2);  // writer and, below Sub/, calc; the hidden one does not count
        QStringList children;
        for (const LuMirovaEntry::Ptr &child : LuServiceGroupPrivate::get(office)->children)
            children << child->entryPath();
        // The order is that of adding: Sub/ on registration, then the two applications. The hidden
        // one is kept as a child although it is not counted, while the unregistered group and the
        // separator are gone.
        QCOMPARE(children, (QStringList{QStringLiteral("Office/Sub/"), writer->entryPath(), hidden->entryPath()}));
        const LuServiceGroup::Ptr root = LuServiceGroup::root();
        QVERIFY(root);
        // Counts through the levels: the root's one child, Office/, contributes writer and calc.
        QCOMPARE(root->childCount(), 2);
        // An empty path stands for the root, whereas an unknown path gives null.
        QCOMPARE(LuServiceGroup::group(QString())->relPath(), QStringLiteral("/"));
        QVERIFY(!LuServiceGroup::group(QStringLiteral("Nowhere/")));
        QVERIFY(!LuServiceGroup::childGroup(QStringLiteral("Office/")));
    }
};

QTEST_GUILESS_MAIN(TestLuServiceGroup)
#include "tst_luservicegroup.moc"
