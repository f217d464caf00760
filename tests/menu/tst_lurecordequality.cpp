// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumenuentry.h"
#include "lumirova.h"
#include "luservice.h"
#include "luservicegroup.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QTest>

#include <algorithm>

// Records compare as the same record of the same database build, whichever lookup found them.
class TestLuRecordEquality : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    // Shared by build(), which writes the files, and by the lookups by path, so both use the same
    // spelling of the path.
    QString appPath(const char *id) const
    {
        return m_env->systemApplicationsDir() + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".desktop");
    }

    // Office/ with the applications calc and sheet, Games/ with chess.
    bool build()
    {
        // The id doubles as the application's name. The category for chess is "Game", which the
        // Include rule of the menu called Games matches.
        for (const auto &[id, category] : {std::pair{"calc", "Office"}, std::pair{"sheet", "Office"}, std::pair{"chess", "Game"}})
            LuTestEnvironment::writeApplication(appPath(id), id, "Categories=" + QByteArray(category) + ";\n");
        // No Layout element is given, and neither menu has sub-menus. A second call writes the
        // same content again, which is what rebuild() depends on.
        LuTestEnvironment::writeFile(m_env->userMenuFile(),
                                     "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" \"menu.dtd\">\n"
                                     "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                                     "<Menu><Name>Office</Name><Include><Category>Office</Category></Include></Menu>"
                                     "<Menu><Name>Games</Name><Include><Category>Game</Category></Include></Menu></Menu>\n");
        return LuTestBuilder::writeMenu(m_env->databasePath());
    }

    // The record a lookup answers: "id:<menu id>", "path:<id>" (its desktop file),
    // "name:<desktop name>", "all:<menu id>" (from the list of every service), "group:<path>",
    // "listed:<group path>" (the first sub-menu of the root listing it), "in:<menu id>" (as
    // the menu of Office/ lists it).
    LuMirovaEntry::Ptr lookUp(const QString &how) const
    {
        // Splits at the first colon: "id:calc.desktop" gives the kind "id" and the key
        // "calc.desktop".
        const QString key = how.section(QLatin1Char(':'), 1);
        const QString kind = how.section(QLatin1Char(':'), 0, 0);
        if (kind == QLatin1String("id"))
            return LuService::serviceByMenuId(key);
        // The key is the bare id here, as in "path:calc", because appPath() adds the directory and
        // the suffix.
        if (kind == QLatin1String("path"))
            return LuService::serviceByDesktopPath(appPath(qPrintable(key)));
        if (kind == QLatin1String("name"))
            return LuService::serviceByDesktopName(key);
        if (kind == QLatin1String("group"))
            return LuServiceGroup::group(key);
        if (kind == QLatin1String("all")) {
            const LuService::List all = LuService::allServices();
            const auto found = std::find_if(all.cbegin(), all.cend(), [&](const LuService::Ptr &s) { return s->menuId() == key; });
            // The list is local and drops its references on return, so the found object is handed
            // to a new pointer first. That needs the reference count to live in the object itself.
            return found == all.cend() ? LuMirovaEntry::Ptr() : LuMirovaEntry::Ptr(found->data());
        }
        // "listed" walks the root menu; what is left, such as "in", walks Office/.
        const LuServiceGroup::Ptr menu = LuServiceGroup::group(kind == QLatin1String("listed") ? QStringLiteral("/") : QStringLiteral("Office/"));
        for (const LuMenuEntry &item : menu->menuEntries()) {
            // The kind is tested first because group() is null for a service, and service() is
            // null for a group.
            if (item.isGroup() && item.group()->relPath() == key)
                return item.group();
            if (item.isService() && item.service()->menuId() == key)
                return item.service();
        }
        // Nothing matched. The callers check for null before they compare records.
        return {};
    }

private Q_SLOTS:
    // Every test row starts from a freshly built database. QVERIFY returns on failure, so build()
    // is not run on an environment that did not set up.
    void init()
    {
        QVERIFY(m_env.setUp());
        QVERIFY(build());
    }
    void cleanup() { m_env.tearDown(); }

    // Each row holds two lookUp() keys and whether their records should be equal. The first four
    // reach one record by two routes; the last three name different records, the final one even of
    // different kinds.
    void twoLookups_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("equal");
        QTest::newRow("service by menu id and by path") << "id:calc.desktop" << "path:calc" << true;
        QTest::newRow("service by name and from every service") << "name:calc" << "all:calc.desktop" << true;
        QTest::newRow("service by menu id and in the menu") << "id:calc.desktop" << "in:calc.desktop" << true;
        QTest::newRow("group by path and in the menu") << "group:Office/" << "listed:Office/" << true;
        QTest::newRow("two services") << "id:calc.desktop" << "id:sheet.desktop" << false;
        QTest::newRow("two groups") << "group:Office/" << "group:Games/" << false;
        QTest::newRow("a group and a service") << "group:Office/" << "id:calc.desktop" << false;
    }
    void twoLookups()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, equal);
        const LuMirovaEntry::Ptr a = lookUp(first);
        const LuMirovaEntry::Ptr b = lookUp(second);
        QVERIFY(a && b);
        QVERIFY(a.data() != b.data()); // two objects: the records are compared, not the pointers
        QCOMPARE(*a == *b, equal);
        // Swapped operands show that equality is symmetric, also when a group is compared with a
        // service.
        QCOMPARE(*b == *a, equal);
        // The != operator is checked on its own, so that it cannot drift from ==.
        QCOMPARE(*a != *b, !equal);
    }

    // Reopening the same file keeps the records equal; a rebuild, even of unchanged files, makes
    // records of another database.
    void rebuild_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("service") << "id:calc.desktop";
        QTest::newRow("group") << "group:Office/";
        QTest::newRow("menu item") << "in:sheet.desktop";
    }
    void rebuild()
    {
        QFETCH(QString, record);
        const LuMirovaEntry::Ptr before = lookUp(record);
        // Drops cached state so that the next lookup opens the file again. The earlier record
        // stays usable, as its pointer still holds it.
        LuMirova::clearCaches();
        const LuMirovaEntry::Ptr reopened = lookUp(record);
        QVERIFY(before && reopened);
        QVERIFY(*before == *reopened);
        // Same files, same content, new database. The test does not clear the caches itself this
        // time, yet the next lookup must answer from the new build.
        QVERIFY(build());
        const LuMirovaEntry::Ptr after = lookUp(record);
        QVERIFY(after);
        // The path is unchanged, so the inequality below comes from the build and not from having
        // found another entry.
        QCOMPARE(after->entryPath(), before->entryPath());
        QVERIFY(*before != *after);
        QVERIFY(!(*before == *after));
    }

    void recordsNotFromADatabase()
    {
        const LuService::Ptr stored = LuService::serviceByMenuId(QStringLiteral("calc.desktop"));
        QVERIFY(stored);
        // Copies the object by value, with no lookup involved.
        const LuService copy(*stored);
        QVERIFY(copy == *stored); // a copy is the same record, even once changed
        LuService changed(*stored);
        // Equality follows the identity of the record, not its fields: a different terminal
        // setting does not make it unequal.
        changed.setTerminal(true);
        QVERIFY(changed == *stored);
        // Built straight from the desktop file. Two such objects equal each other, but not the
        // stored record of the same application.
        const LuService fromFile(appPath("calc"));
        const LuService fromFileAgain(appPath("calc"));
        QVERIFY(fromFile == fromFileAgain);
        QVERIFY(fromFile != *stored); // not read from this database
        // Default-constructed entries carry no record, yet they equal one another and differ from
        // a stored one.
        QVERIFY(LuMirovaEntry() == LuMirovaEntry()); // separators
        QVERIFY(LuMirovaEntry() != *stored);
    }

    void menuListingsCompare()
    {
        const LuServiceGroup::Ptr office = LuServiceGroup::group(QStringLiteral("Office/"));
        QVERIFY(office);
        const LuMenuEntry::List first = office->menuEntries(LuServiceGroup::KeepSeparators);
        // Calc and sheet. This menu has no separators, so KeepSeparators adds none.
        QCOMPARE(first.size(), 2);
        // A second lookup and a second walk must give an equal list, compared item by item through
        // the equality of LuMenuEntry.
        QCOMPARE(LuServiceGroup::group(QStringLiteral("Office/"))->menuEntries(LuServiceGroup::KeepSeparators), first);
        QVERIFY(first.at(0) != first.at(1));
        // An item that holds a service never equals a separator, while two separators are equal.
        QVERIFY(first.at(0) != LuMenuEntry());
        QVERIFY(LuMenuEntry() == LuMenuEntry());
    }
};

// No GUI is needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLuRecordEquality)
#include "tst_lurecordequality.moc"
