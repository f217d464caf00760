// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicegroup.h"
#include "luservice_p.h"
#include "luservicegroup_p.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QTest>

#include <clocale>

namespace {

// Checks how a group's layout turns its children into a sorted listing, and how the listing
// options change the result. Groups are assembled in memory by office(), given a layout, listed,
// and flattened to short strings, so a whole listing can be compared at once: "-" for a separator,
// "G:" with the path for a group, "A:" with the menu id for an application. The expected orders
// depend on the C collation set once before the first test.
QString describe(const LuMirovaEntry::Ptr &entry)
{
    // This has to come before the cast at the end, which takes whatever is neither a separator nor
    // a group to be an application without checking it.
    if (entry->isSeparator())
        return QStringLiteral("-");
    if (entry->isType(EntryServiceGroup))
        return QLatin1String("G:") + entry->entryPath();
    return QLatin1String("A:") + static_cast<LuService *>(entry.data())->menuId();
}

// Accepts the mixed list as well as the typed lists of applications and groups. Wrapping the raw
// pointer again as a base entry works because the reference count lives in the entry itself; with
// a count kept outside, the entry would be freed twice.
template<typename List>
QStringList describeAll(const List &entries)
{
    QStringList out;
    for (const auto &entry : entries)
        out << describe(LuMirovaEntry::Ptr(entry.data()));
    return out;
}

} // namespace

class TestLuServiceGroupEntries : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    // Office/ holding the sub-menus Banking/ and Accounts/ (both captioned Banking), Zoo/ (caption
    // .Zoo: hidden) and Alpha/ (caption "Alpha ", the sort text of the application same), and the
    // applications beta, alpha, hidden (NoDisplay), twin-b and twin-a (equal names) and same
    // (named like the sub-menu Alpha).
    LuServiceGroup::Ptr office(const QStringList &layout)
    {
        LuServiceGroup::Ptr group(new LuServiceGroup(QStringLiteral("Office/")));
        // The group is not registered with a factory, so its state is set by hand instead of
        // coming from a database.
        LuServiceGroupPrivate::get(group)->deep = true;
        // The order of adding differs from the expected orders on purpose. Banking/ goes in before
        // Accounts/ with the same caption, so a listing with Accounts/ first proves that the path
        // breaks the tie.
        for (const auto &[path, caption] : {std::pair{"Office/Banking/", "Banking"}, std::pair{"Office/Zoo/", ".Zoo"},
                                            std::pair{"Office/Alpha/", "Alpha "}, std::pair{"Office/Accounts/", "Banking"}}) {
            LuServiceGroup::Ptr child(new LuServiceGroup(QString::fromLatin1(path)));
            LuServiceGroupPrivate::get(child)->caption = QString::fromLatin1(caption);
            group->addEntry(child);
        }
        const QString dir = m_env->root() + QLatin1String("/apps");
        group->addEntry(LuTestBuilder::application(dir, "beta", QByteArray()));
        // The only application here given a generic name, which moves it when generic names are
        // compared first.
        group->addEntry(LuTestBuilder::application(dir, "alpha", "GenericName=Zz\n"));
        group->addEntry(LuTestBuilder::application(dir, "hidden", "NoDisplay=true\n"));
        // twin-b is added first, so finding twin-a ahead of it shows sorting by menu id and not
        // the order of adding.
        for (const char *twin : {"twin-b", "twin-a"}) {
            LuService::Ptr service = LuTestBuilder::application(dir, twin, QByteArray());
            LuServicePrivate::get(service)->edit(LuServicePrivate::NameItem).name = QStringLiteral("twin");
            group->addEntry(service);
        }
        LuService::Ptr same = LuTestBuilder::application(dir, "same", QByteArray());
        // Differs from the application alpha only in case. In byte order "A" (65) comes before "a"
        // (97), so same is listed ahead of alpha.
        LuServicePrivate::get(same)->edit(LuServicePrivate::NameItem).name = QStringLiteral("Alpha");
        group->addEntry(same);
        group->setLayoutInfo(layout);
        return group;
    }

private Q_SLOTS:
    // Byte order of the C locale, whatever the machine's locale is.
    void initTestCase() { std::setlocale(LC_COLLATE, "C"); }
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void layouts_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<bool>("withSeparators");
        QTest::addColumn<QStringList>("entries");
        // An empty layout lists the sub-menus and then the applications, each part sorted on its
        // own. Zoo/ and the hidden application are left out.
        QTest::newRow("default layout") << QStringList() << false
                                        << QStringList{"G:Office/Alpha/", "G:Office/Accounts/", "G:Office/Banking/", "A:same.desktop", "A:alpha.desktop",
                                                       "A:beta.desktop", "A:twin-a.desktop", "A:twin-b.desktop"};
        // Separators at the start and the end are dropped and neighbouring ones merge, so four :S
        // items leave a single "-" between the two applications.
        QTest::newRow("separators") << QStringList{":S", "alpha.desktop", ":S", ":S", "beta.desktop", ":S"} << true
                                    << QStringList{"A:alpha.desktop", "-", "A:beta.desktop"};
        QTest::newRow("separators off") << QStringList{"alpha.desktop", ":S", "beta.desktop"} << false
                                        << QStringList{"A:alpha.desktop", "A:beta.desktop"};
        // "/Banking" is matched by path, not by caption: it takes Office/Banking/ and leaves
        // Accounts/, captioned the same, to the :M item. The applications come first here because
        // :F stands before :M.
        QTest::newRow("named entries leave the merge points") << QStringList{"beta.desktop", "/Banking", ":F", ":M"} << false
            << QStringList{"A:beta.desktop", "G:Office/Banking/", "A:same.desktop", "A:alpha.desktop", "A:twin-a.desktop", "A:twin-b.desktop",
                           "G:Office/Alpha/", "G:Office/Accounts/"};
        // Menus and applications share one sort order here. The application same and the menu
        // Alpha/ have equal sort texts, so the kind decides, and the rest follows byte order:
        // "Banking" before "alpha".
        QTest::newRow("all, applications first on equal keys") << QStringList{":A"} << false
            << QStringList{"A:same.desktop", "G:Office/Alpha/", "G:Office/Accounts/", "G:Office/Banking/", "A:alpha.desktop", "A:beta.desktop",
                           "A:twin-a.desktop", "A:twin-b.desktop"};
        // Naming a hidden entry does not bring it back, and an unknown name leaves no gap in the
        // list.
        QTest::newRow("hidden entries named") << QStringList{"/Zoo", "hidden.desktop", "/Missing", "missing.desktop"} << false
                                              << QStringList();
        // Entries listed by a merge point stay available to the next one; only naming an entry
        // takes it out.
        QTest::newRow("a merge point twice") << QStringList{":M", ":M"} << false
                                             << QStringList{"G:Office/Alpha/", "G:Office/Accounts/", "G:Office/Banking/", "G:Office/Alpha/", "G:Office/Accounts/", "G:Office/Banking/"};
    }
    // Entries of equal names all stay, in the order of their menu ids or paths.
    void layouts()
    {
        QFETCH(QStringList, layout);
        QFETCH(bool, withSeparators);
        QFETCH(QStringList, entries);
        QCOMPARE(describeAll(office(layout)->entries(true, true, withSeparators, false)), entries);
    }

    void defaultLayoutOptions()
    {
        const LuServiceGroup::Ptr group = office({});
        const LuMirovaEntry::List list = group->entries(true);
        // office() set an empty layout, yet after the listing layoutInfo() answers the default
        // one, including the options applied to the sub-menus below.
        QCOMPARE(group->layoutInfo(), (QStringList{QStringLiteral(":M"), QStringLiteral(":F"), QStringLiteral(":OIH IL[4]")}));
        // The cast relies on the default layout, which puts the sub-menus first.
        const auto *alpha = static_cast<LuServiceGroup *>(list.first().data());
        QVERIFY(alpha->showInlineHeader());
        QCOMPARE(alpha->inlineValue(), 4);
        QVERIFY(!alpha->showEmptyMenu());
        QVERIFY(!alpha->allowInline());
        QVERIFY(!alpha->inlineAlias());
    }

    void optionsOfANamedMenuAndOfTheRest()
    {
        // Zoo/ is hidden, so the options after it have no listed menu of their own; the menus of
        // the following :M carry them.
        const LuServiceGroup::Ptr group = office({QStringLiteral("/Zoo"), QStringLiteral(":OME"), QStringLiteral(":M")});
        const LuMirovaEntry::List list = group->entries(true, true);
        QCOMPARE(describeAll(list), (QStringList{"G:Office/Alpha/", "G:Office/Accounts/", "G:Office/Banking/"}));
        for (const LuMirovaEntry::Ptr &entry : list) {
            QVERIFY(static_cast<LuServiceGroup *>(entry.data())->showEmptyMenu());
            // The default options would give 4. The -1 shows that options named in a layout
            // replace the defaults and are not added to them.
            QCOMPARE(static_cast<LuServiceGroup *>(entry.data())->inlineValue(), -1);
        }
        // Options following a named menu apply to that menu. Being named first, Banking/ is also
        // first in the list, which the cast below needs.
        const LuServiceGroup::Ptr named = office({QStringLiteral("/Banking"), QStringLiteral(":OI IL[2] IA"), QStringLiteral(":M")});
        const auto *banking = static_cast<LuServiceGroup *>(named->entries(true).first().data());
        QCOMPARE(banking->relPath(), QStringLiteral("Office/Banking/"));
        QVERIFY(banking->allowInline());
        QVERIFY(banking->inlineAlias());
        QCOMPARE(banking->inlineValue(), 2);
    }

    void unsortedAndTyped()
    {
        const LuServiceGroup::Ptr group = office({QStringLiteral(":S"), QStringLiteral(":F"), QStringLiteral(":S"), QStringLiteral(":M")});
        // The four sub-menus and six applications. The layout, with its separators, plays no part
        // in an unsorted listing.
        QCOMPARE(group->entries(false, true).size(), 10); // as stored, the hidden ones too
        // The leading separator is dropped, but the one after the applications stays at the end of
        // the typed list, because in the full listing the sub-menus follow it.
        QCOMPARE(describeAll(group->serviceEntries(LuServiceGroup::KeepSeparators | LuServiceGroup::SkipNoDisplay)),
                 (QStringList{"A:same.desktop", "A:alpha.desktop", "A:beta.desktop", "A:twin-a.desktop", "A:twin-b.desktop", "-"}));
        QVERIFY(group->groupEntries(LuServiceGroup::SortedEntries).isEmpty()); // the applications come first
        group->setLayoutInfo({QStringLiteral(":M"), QStringLiteral(":S"), QStringLiteral(":F")});
        QCOMPARE(describeAll(group->groupEntries(LuServiceGroup::KeepSeparators | LuServiceGroup::SkipNoDisplay)),
                 (QStringList{"G:Office/Alpha/", "G:Office/Accounts/", "G:Office/Banking/", "-"}));
        // Skips the three sub-menus and looks at the first two applications. Byte order puts "Zz"
        // before "beta" (90 against 98), so alpha ranking behind beta shows that applications
        // without a generic name go ahead of it.
        QCOMPARE(describeAll(group->entries(true, true, false, true)).mid(3, 2), (QStringList{"A:same.desktop", "A:beta.desktop"}));
    }

    // The boolean forms list what entryList() lists with the options they name; separators,
    // hidden entries and generic names only count in a sorted listing.
    void entryListAsTheBooleanForms_data()
    {
        QTest::addColumn<bool>("sort");
        QTest::addColumn<bool>("hideNoDisplay");
        QTest::addColumn<bool>("withSeparators");
        QTest::addColumn<bool>("byGenericName");
        QTest::addColumn<LuServiceGroup::EntriesOptions>("options");
        // Each number is one combination of the four switches. For example 5 is binary 0101:
        // sorted and with separators, but with hidden entries kept and names compared first.
        for (int bits = 0; bits < 16; ++bits) {
            const bool sort = bits & 1, hide = bits & 2, separators = bits & 4, generic = bits & 8;
            // The eight unsorted rows keep this value whatever their other switches are, so they
            // all expect the same plain listing.
            LuServiceGroup::EntriesOptions options = LuServiceGroup::PlainEntries;
            if (sort) {
                options = LuServiceGroup::SortedEntries;
                options.setFlag(LuServiceGroup::SkipNoDisplay, hide);
                options.setFlag(LuServiceGroup::KeepSeparators, separators);
                options.setFlag(LuServiceGroup::GenericNameFirst, generic);
            }
            QTest::addRow("%s%s%s%s", sort ? "sorted" : "unsorted", hide ? ", NoDisplay skipped" : "",
                          separators ? ", separators" : "", generic ? ", generic names first" : "")
                << sort << hide << separators << generic << options;
        }
    }
    void entryListAsTheBooleanForms()
    {
        QFETCH(bool, sort);
        QFETCH(bool, hideNoDisplay);
        QFETCH(bool, withSeparators);
        QFETCH(bool, byGenericName);
        QFETCH(LuServiceGroup::EntriesOptions, options);
        // Naming the hidden application gives it a fixed place when it is not skipped. The
        // separator has applications before it and sub-menus after it, so it survives with or
        // without the hidden entry.
        const QStringList layout{QStringLiteral(":F"), QStringLiteral(":S"), QStringLiteral("hidden.desktop"), QStringLiteral(":M")};
        // A fresh group is built for each listing, so one call cannot affect the result of the
        // next.
        const QStringList listed = describeAll(office(layout)->entryList(options));
        QCOMPARE(describeAll(office(layout)->entries(sort, hideNoDisplay, withSeparators, byGenericName)), listed);
        // The shorter calls are compared only in rows where the left-out arguments have their
        // default values: no separators, no generic names, and below also hidden entries skipped.
        if (!withSeparators && !byGenericName)
            QCOMPARE(describeAll(office(layout)->entries(sort, hideNoDisplay)), listed);
        if (!withSeparators && !byGenericName && hideNoDisplay)
            QCOMPARE(describeAll(office(layout)->entries(sort)), listed);
        QCOMPARE(listed.contains(QStringLiteral("-")), sort && withSeparators);
        // An unsorted listing contains the hidden application even when skipping is asked for.
        QCOMPARE(listed.contains(QStringLiteral("A:hidden.desktop")), !sort || !hideNoDisplay);
    }

    // The separators of typed listings are entries of their own kind; every accessor a client
    // may call on them answers an empty value.
    void separatorsAnswerEmpty()
    {
        const LuServiceGroup::Ptr group = office({QStringLiteral(":M"), QStringLiteral(":S"), QStringLiteral("alpha.desktop"),
                                                  QStringLiteral(":S"), QStringLiteral("beta.desktop")});
        const LuService::List services = group->serviceEntries(LuServiceGroup::KeepSeparators);
        // The separator between the sub-menus and alpha is gone, as no application comes before
        // it; the one between the two applications remains.
        QCOMPARE(describeAll(services), (QStringList{"A:alpha.desktop", "-", "A:beta.desktop"}));
        const LuService::Ptr separator = services.at(1);
        QVERIFY(separator->isSeparator());
        QVERIFY(!separator->isValid());
        QVERIFY(!separator->isType(EntryService));
        // The pointer is typed as an application although the entry is a separator, so a client
        // has to ask for the kind before treating it as one.
        QCOMPARE(separator->mirovaType(), EntrySeparator);
        QVERIFY(separator->name().isEmpty() && separator->entryPath().isEmpty() && separator->storageId().isEmpty());
        QVERIFY(separator->exec().isEmpty() && separator->icon().isEmpty() && separator->comment().isEmpty());
        QVERIFY(separator->genericName().isEmpty() && separator->menuId().isEmpty() && separator->desktopEntryName().isEmpty());
        QVERIFY(separator->categories().isEmpty() && separator->keywords().isEmpty() && separator->mimeTypes().isEmpty());
        QVERIFY(separator->actions().isEmpty() && separator->schemeHandlers().isEmpty());
        QVERIFY(!separator->property(QStringLiteral("X-DocPath"), QMetaType::QString).toString().size());
        QVERIFY(!separator->hasMimeType(QStringLiteral("text/plain")));
        QVERIFY(!separator->terminal() && !separator->isDeleted() && separator->offset() == 0);
        // The answers are not compared; the calls only have to return without trouble on a
        // separator.
        separator->showInCurrentDesktop();
        separator->noDisplay();

        group->setLayoutInfo({QStringLiteral("/Alpha"), QStringLiteral(":S"), QStringLiteral("/Banking")});
        const LuServiceGroup::List groups = group->groupEntries(LuServiceGroup::KeepSeparators);
        QCOMPARE(describeAll(groups), (QStringList{"G:Office/Alpha/", "-", "G:Office/Banking/"}));
        const LuServiceGroup::Ptr gap = groups.at(1);
        // The same holds in a list of groups: the pointer type says group, the entry type says
        // separator.
        QVERIFY(gap->isSeparator() && !gap->isType(EntryServiceGroup));
        QVERIFY(gap->caption().isEmpty() && gap->relPath().isEmpty() && gap->icon().isEmpty() && gap->comment().isEmpty());
        QCOMPARE(gap->childCount(), 0);
        // Listing a separator as if it were a group gives empty lists, so code that walks down a
        // menu tree stops here by itself.
        QVERIFY(gap->entries(true).isEmpty() && gap->serviceEntries().isEmpty() && gap->groupEntries().isEmpty());
    }

    void rootNamesItsMenusWithoutAPrefix()
    {
        // In Office/ the item "/Banking" stands for "Office/Banking/". The root's own path is "/",
        // and putting that in front would give "/Games/", which matches no child, so "/Games" has
        // to lead to "Games/".
        LuServiceGroup::Ptr root(new LuServiceGroup(QStringLiteral("/")));
        LuServiceGroupPrivate::get(root)->deep = true;
        LuServiceGroup::Ptr games(new LuServiceGroup(QStringLiteral("Games/")));
        LuServiceGroupPrivate::get(games)->caption = QStringLiteral("Games");
        root->addEntry(games);
        root->setLayoutInfo({QStringLiteral("/Games")});
        QCOMPARE(describeAll(root->entries(true)), QStringList{QStringLiteral("G:Games/")});
    }
};

QTEST_GUILESS_MAIN(TestLuServiceGroupEntries)
#include "tst_luservicegroupentries.moc"
