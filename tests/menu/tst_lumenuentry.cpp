// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumenuentry.h"
#include "luservice.h"
#include "luservicegroup.h"
#include "luservicegroup_p.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QTest>

#include <clocale>

// Writes desktop and menu files, builds a database from them, and compares the typed listing of
// Office/ with expected strings. Table rows pass a layout and options to walk(), which builds the
// menu through office() and flattens the result through describe(). The options type is declared
// here because walk() carries it in a test data column, and QTest stores column values by
// meta-type.
Q_DECLARE_METATYPE(LuServiceGroup::EntriesOptions)

namespace {

// "G:<menu path>", "A:<menu id>" or "-" for each item, as a menu shows them.
QStringList describe(const LuMenuEntry::List &entries)
{
    QStringList out;
    for (const LuMenuEntry &entry : entries) {
        // The kind is told by which pointer is non-null, not by isGroup() or isSeparator(), which
        // kinds() checks. An item with neither pointer comes out as "-".
        if (const LuServiceGroup::Ptr group = entry.group())
            out << QLatin1String("G:") + group->relPath();
        else if (const LuService::Ptr service = entry.service())
            out << QLatin1String("A:") + service->menuId();
        else
            out << QStringLiteral("-");
    }
    return out;
}

} // namespace

// The typed listing of a menu built from real menu files: the order the layout gives, and what
// is left out unless asked for.
class TestLuMenuEntry : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    // The id becomes the file name, so "calc" gives calc.desktop, the menu id the expected lists
    // spell as "A:calc.desktop". The keys are whole lines, each with its own newline.
    void writeApp(const char *id, const char *name, const QByteArray &keys)
    {
        LuTestEnvironment::writeApplication(m_env->systemApplicationsDir() + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".desktop"),
                                            name, keys);
    }

    // Office/ holds the applications Calc, Editor, Sheet and Secret (NoDisplay), and the
    // sub-menus Drawing/ (one application), Empty/ (none) and Quiet/ (one application, but its
    // directory file says NoDisplay); @p layout is Office's own.
    LuServiceGroup::Ptr office(const QByteArray &layout)
    {
        writeApp("calc", "Calc", "Categories=Office;\n");
        writeApp("editor", "Editor", "Categories=Office;\n");
        writeApp("sheet", "Sheet", "Categories=Office;\n");
        // Its category matches Office like the three above, so NoDisplay alone keeps it out of the
        // default listing.
        writeApp("secret", "Secret", "Categories=Office;\nNoDisplay=true\n");
        // X-Drawing and X-Quiet are not in Office's own Include rule, so these two applications
        // turn up in the sub-menus and not beside Calc.
        writeApp("paint", "Paint", "Categories=X-Drawing;\n");
        writeApp("whisper", "Whisper", "Categories=X-Quiet;\n");
        // The Quiet menu below refers to this file by name in its Directory element; that is where
        // its NoDisplay comes from.
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/desktop-directories/quiet.directory"),
                                     "[Desktop Entry]\nName=Quiet\nNoDisplay=true\n");
        // The layout is spliced in as a child of Office, before its sub-menus. An empty one leaves
        // Office without a Layout element, so the default order applies. No application has the
        // category X-None, which is what makes Empty/ empty.
        LuTestEnvironment::writeFile(m_env->userMenuFile(),
                                     "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" \"menu.dtd\">\n"
                                     "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                                     "<Menu><Name>Office</Name><Include><Category>Office</Category></Include>"
                                     + layout
                                     + "<Menu><Name>Drawing</Name><Include><Category>X-Drawing</Category></Include></Menu>"
                                       "<Menu><Name>Empty</Name><Include><Category>X-None</Category></Include></Menu>"
                                       "<Menu><Name>Quiet</Name><Directory>quiet.directory</Directory>"
                                       "<Include><Category>X-Quiet</Category></Include></Menu>"
                                       "</Menu></Menu>\n");
        // QVERIFY returns without a value and cannot be used in a function that returns a pointer,
        // so failure is passed on as null and the callers check it.
        if (!LuTestBuilder::writeMenu(m_env->databasePath()))
            return {};
        return LuServiceGroup::group(QStringLiteral("Office/"));
    }

private Q_SLOTS:
    // Byte order of the C locale, whatever the machine's locale is.
    void initTestCase() { std::setlocale(LC_COLLATE, "C"); }
    // QTest runs init() and cleanup() around each data row, so no row sees the menu file or
    // database of the one before.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    // Each row gives Office's layout, the listing options and the expected items in order. Column
    // names and types must match the QFETCH lines in walk().
    void walk_data()
    {
        using Options = LuServiceGroup::EntriesOptions;
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<Options>("options");
        QTest::addColumn<QStringList>("entries");
        const QStringList shownApps{"A:calc.desktop", "A:editor.desktop", "A:sheet.desktop"};
        QTest::newRow("default layout: menus, then files") << QByteArray() << Options() << QStringList{"G:Office/Drawing/"} + shownApps;
        // A single flag is wrapped in Options because the streamed type must equal the column
        // type; a bare enumerator would be another type. Secret sorts between Editor and Sheet,
        // and Empty/ stays out, as this flag does not cover empty menus.
        QTest::newRow("NoDisplay on request") << QByteArray() << Options(LuServiceGroup::WithNoDisplay)
                                              << QStringList{"G:Office/Drawing/", "G:Office/Quiet/", "A:calc.desktop", "A:editor.desktop",
                                                             "A:secret.desktop", "A:sheet.desktop"};
        // Quiet/ is still missing: it has an application, so it is hidden by NoDisplay and not by
        // being empty.
        QTest::newRow("empty menus on request") << QByteArray() << Options(LuServiceGroup::WithEmptyGroups)
                                                << QStringList{"G:Office/Drawing/", "G:Office/Empty/"} + shownApps;
        QTest::newRow("everything on request") << QByteArray() << (LuServiceGroup::WithEmptyGroups | LuServiceGroup::WithNoDisplay)
                                               << QStringList{"G:Office/Drawing/", "G:Office/Empty/", "G:Office/Quiet/", "A:calc.desktop",
                                                              "A:editor.desktop", "A:secret.desktop", "A:sheet.desktop"};
        // With type "all" menus and files are sorted as one list: Calc, Drawing, Editor, Sheet.
        QTest::newRow("merged all, interleaved by name")
            << QByteArray("<Layout><Merge type=\"all\"/></Layout>") << Options()
            << QStringList{"A:calc.desktop", "G:Office/Drawing/", "A:editor.desktop", "A:sheet.desktop"};
        // Sheet is placed by name, so the files merge at the end yields just Calc and Editor and
        // does not repeat it.
        const QByteArray separated = "<Layout><Filename>sheet.desktop</Filename><Separator/><Merge type=\"menus\"/>"
                                     "<Separator/><Merge type=\"files\"/></Layout>";
        QTest::newRow("separators") << separated << Options(LuServiceGroup::KeepSeparators)
                                    << QStringList{"A:sheet.desktop", "-", "G:Office/Drawing/", "-", "A:calc.desktop", "A:editor.desktop"};
        QTest::newRow("separators only on request")
            << separated << Options() << QStringList{"A:sheet.desktop", "G:Office/Drawing/", "A:calc.desktop", "A:editor.desktop"};
        // Empty and Quiet are both left out, so the first separator would lead the list and the
        // last two would trail it. All three must vanish although KeepSeparators is set.
        QTest::newRow("no separator beside a menu left out")
            << QByteArray("<Layout><Menuname>Empty</Menuname><Separator/><Merge type=\"files\"/><Separator/>"
                          "<Menuname>Quiet</Menuname><Separator/><Menuname>Empty</Menuname></Layout>")
            << Options(LuServiceGroup::KeepSeparators) << shownApps;
        // The show_empty attribute lets Empty/ through without WithEmptyGroups. Drawing/ is absent
        // because this layout neither names it nor merges menus.
        QTest::newRow("an empty menu its layout shows")
            << QByteArray("<Layout><Menuname show_empty=\"true\">Empty</Menuname><Merge type=\"files\"/></Layout>") << Options()
            << QStringList{"G:Office/Empty/"} + shownApps;
        // No GenericName is among the keys office() passes, and the expected order is the same as
        // by name.
        QTest::newRow("generic names first") << QByteArray("<Layout><Merge type=\"files\"/></Layout>")
                                             << Options(LuServiceGroup::GenericNameFirst) << shownApps;
    }
    void walk()
    {
        QFETCH(QByteArray, layout);
        QFETCH(LuServiceGroup::EntriesOptions, options);
        QFETCH(QStringList, entries);
        const LuServiceGroup::Ptr group = office(layout);
        // Ends the row here if the build or the lookup failed, before the group is dereferenced.
        QVERIFY(group);
        QCOMPARE(describe(group->menuEntries(options)), entries);
    }

    // The options an inline layout gives reach the sub-menu the listing hands out.
    void inlineLayout()
    {
        const LuServiceGroup::Ptr group =
            office("<Layout><Merge type=\"files\"/><Menuname inline=\"true\" inline_limit=\"2\" inline_alias=\"true\">Drawing</Menuname></Layout>");
        QVERIFY(group);
        const LuMenuEntry::List entries = group->menuEntries();
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas. This check also proves that the last item is the Drawing group, which the next
        // lines rely on.
        QCOMPARE(describe(entries), (QStringList{"A:calc.desktop", "A:editor.desktop", "A:sheet.desktop", "G:Office/Drawing/"}));
        const LuServiceGroup::Ptr drawing = entries.last().group();
        QVERIFY(drawing->isInlineAllowed());
        QVERIFY(drawing->isInlineAlias());
        // The layout string gives no inline_header, and the header is expected to be off.
        QVERIFY(!drawing->isInlineHeaderShown());
        // The value comes from inline_limit="2".
        QCOMPARE(drawing->inlineValue(), 2);
        // A sub-menu walks as its parent does: typed, its own layout applied.
        QCOMPARE(describe(drawing->menuEntries()), QStringList{"A:paint.desktop"});
    }

    // The old listings answer as they did: the typed one is only another view of them.
    void sameItemsAsTheOldListing()
    {
        const LuServiceGroup::Ptr group = office(QByteArray());
        QVERIFY(group);
        // The boolean arguments have to select the same items as the three flags on the next line:
        // hidden entries, empty menus and separators included.
        const LuMirovaEntry::List old = group->entries(true, false, true, false);
        const LuMenuEntry::List typed = group->menuEntries(LuServiceGroup::WithNoDisplay | LuServiceGroup::WithEmptyGroups | LuServiceGroup::KeepSeparators);
        // Checked before the loop, since the index runs over the old list and is used on both.
        QCOMPARE(typed.size(), old.size());
        for (qsizetype i = 0; i < old.size(); ++i) {
            QCOMPARE(typed.at(i).isSeparator(), old.at(i)->isSeparator());
            // A separator has neither group nor service, so asking it for a path would dereference
            // null.
            if (!typed.at(i).isSeparator())
                QCOMPARE(typed.at(i).group() ? typed.at(i).group()->entryPath() : typed.at(i).service()->entryPath(), old.at(i)->entryPath());
        }
    }

    void kinds()
    {
        // A default-constructed entry is the separator; no other marker is needed.
        const LuMenuEntry separator;
        QVERIFY(separator.isSeparator());
        QVERIFY(!separator.isGroup() && !separator.isService());
        QVERIFY(!separator.group() && !separator.service());
        const LuServiceGroup::Ptr group(new LuServiceGroup(QStringLiteral("Office/")));
        const LuMenuEntry item(group);
        QVERIFY(item.isGroup() && !item.isService() && !item.isSeparator());
        // Compares addresses: the entry hands back the very object it was given, not an equal one.
        QCOMPARE(item.group().data(), group.data());
        QVERIFY(!item.service());
        // A null group pointer counts as a separator, not as a group without content.
        QVERIFY(LuMenuEntry(LuServiceGroup::Ptr()).isSeparator());
        // The separator markers of the older listings are separators here too.
        LuServiceGroup::Ptr office(new LuServiceGroup(QStringLiteral("Office/")));
        // This group is assembled by hand instead of being read from a built menu. The local
        // variable hides the office() helper for the rest of the function.
        LuServiceGroupPrivate::get(office)->deep = true;
        office->addEntry(LuServiceGroup::Ptr(new LuServiceGroup(QStringLiteral("Office/A/"))));
        office->addEntry(LuServiceGroup::Ptr(new LuServiceGroup(QStringLiteral("Office/B/"))));
        office->addEntry(LuTestBuilder::application(m_env->root(), "calc", QByteArray()));
        office->addEntry(LuTestBuilder::application(m_env->root(), "sheet", QByteArray()));
        // In this list "/A" stands for a sub-menu, ":S" for a separator and a bare name for a
        // desktop file. One separator lies between the two groups and one between the two
        // services.
        office->setLayoutInfo({QStringLiteral("/A"), QStringLiteral(":S"), QStringLiteral("/B"), QStringLiteral("calc.desktop"),
                               QStringLiteral(":S"), QStringLiteral("sheet.desktop")});
        // Filtering to groups leaves A, separator, B, hence three items with the marker at index
        // 1. The separator between the services must not show up here.
        const LuServiceGroup::List groups = office->groupEntries(LuServiceGroup::KeepSeparators);
        QCOMPARE(groups.size(), 3);
        QVERIFY(LuMenuEntry(groups.at(1)).isSeparator());
        QVERIFY(LuMenuEntry(groups.at(2)).isGroup());
        // The same for services: calc, separator, sheet.
        const LuService::List services = office->serviceEntries(LuServiceGroup::KeepSeparators);
        QCOMPARE(services.size(), 3);
        QVERIFY(LuMenuEntry(services.at(1)).isSeparator());
        QVERIFY(LuMenuEntry(services.at(2)).isService());
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLuMenuEntry)
#include "tst_lumenuentry.moc"
