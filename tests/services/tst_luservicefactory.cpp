// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildservicefactory.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "luservicefactory.h"
#include "luservicefactory_p.h"
#include "luserviceoffer.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QDataStream>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The read side with its dictionaries in view, to find keys that land on used slots.
class DictionaryView : public LuServiceFactory
{
public:
    using LuServiceFactory::LuServiceFactory;
    // Any text other than the first three names selects the menu id dictionary, which is how the
    // "menuId" row gets its one. The pointers are only lent; the factory keeps ownership.
    const LuMirovaDict *dictionary(const QString &which) const
    {
        if (which == QLatin1String("name"))
            return mirovaDict();
        if (which == QLatin1String("desktopName"))
            return d_func()->desktopNameDict.get();
        if (which == QLatin1String("path"))
            return d_func()->desktopPathDict.get();
        return d_func()->menuIdDict.get();
    }
};

// Every field of a record, actions and their services included, as one text.
QString fieldsOf(const LuService &service)
{
    // Calling every getter matters as much as the text, since it makes a record read from the
    // database decode these fields. The order is fixed so that two results can be compared as
    // strings; the two flags become "0" or "1".
    QStringList parts{service.name(), service.exec(), service.icon(), service.comment(), service.genericName(),
                      service.menuId(), service.desktopEntryName(), service.untranslatedName(), service.workingDirectory(),
                      service.keywords().join(QLatin1Char(',')), service.categories().join(QLatin1Char(',')),
                      service.mimeTypes().join(QLatin1Char(',')), service.property<QString>(QStringLiteral("X-Vendor-Id")),
                      QString::number(service.terminal()), QString::number(service.noDisplay())};
    // An action reads name=exec@service, for example "new=act --new@Actions". One without a
    // service ends at the "@" instead of dereferencing null.
    for (const LuServiceAction &action : service.actions())
        parts << action.name() + QLatin1Char('=') + action.exec() + QLatin1Char('@') + (action.service() ? action.service()->name() : QString());
    return parts.join(QLatin1Char('|'));
}

// Desktop files and the menu ids the menu processing would give them.
struct App {
    // Path below the apps folder. It is also handed to writeApplication() as the application's
    // name, which is why records answer name() with "editor.desktop".
    const char *file;
    // An empty string stands for an application that no menu lists.
    const char *menuId;
    // Further lines for the desktop file; each must end in a newline.
    QByteArray keys;
};

} // namespace

// Each test function, and each data row, runs against a freshly written database of the seven
// applications below. Tests may therefore overwrite the database or add files without affecting
// the next one. A warning a test provokes on purpose has to be announced with
// QTest::ignoreMessage() before the call that causes it.
class TestLuServiceFactory : public QObject
{
    Q_OBJECT

    QString databasePath() const { return m_env->databasePath(); }
    QString appPath(const char *file) const { return m_env->root() + QLatin1String("/apps/") + QLatin1String(file); }

    void writeDatabase()
    {
        // The rows are chosen for contrast: the editor's menu id differs from its file name, so
        // lookups by either can be told apart; two files share the desktop entry name "foo"; one
        // has no menu id. Counts in the tests depend on this table: a further text/plain handler
        // would change offerRuns(), and any further row changes the 7 in frontDoors().
        const App apps[] = {
            {"editor.desktop", "org.example.Editor.desktop", "MimeType=text/plain;text/x-csrc;\n"},
            {"viewer.desktop", "viewer.desktop", "MimeType=text/plain;image/png;\n"},
            {"old/foo.desktop", "old-foo.desktop", ""},
            {"foo.desktop", "foo.desktop", ""},
            {"nomenu.desktop", "", "MimeType=text/plain;\n"},
            {"hexedit.desktop", "hexedit.desktop", "MimeType=application/octet-stream;\n"},
            {"mail.desktop", "mail.desktop", "MimeType=x-scheme-handler/mailto;\n"},
        };
        LuService::List services;
        for (const App &app : apps) {
            // The file has to be there first, because the LuService constructor on the next line
            // is given only its path.
            LuTestEnvironment::writeApplication(appPath(app.file), app.file, app.keys);
            LuService::Ptr service(new LuService(appPath(app.file)));
            // The menu id is not written in the desktop file, so it has to be set before the
            // service goes into the database.
            service->setMenuId(QString::fromLatin1(app.menuId));
            services << service;
        }
        QVERIFY(LuTestBuilder::writeServices(databasePath(), services));
    }
    LuServiceFactory *factory() { return LuMirovaPrivate::get(LuMirova::self())->serviceFactory(); }

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

private Q_SLOTS:
    // Runs before every test function and data row. setUp() comes first because writeDatabase()
    // takes all its paths from the environment.
    void init()
    {
        QVERIFY(m_env.setUp());
        writeDatabase();
    }
    void cleanup() { m_env.tearDown(); }

    void frontDoors()
    {
        // Every row counts, including the one without a menu id and both that share a desktop
        // entry name.
        QCOMPARE(LuService::allServices().size(), 7);
        QCOMPARE(LuService::serviceByMenuId(QStringLiteral("org.example.Editor.desktop"))->entryPath(), appPath("editor.desktop"));
        QCOMPARE(LuService::serviceByDesktopPath(appPath("viewer.desktop"))->menuId(), QStringLiteral("viewer.desktop"));
        // The desktop name is the file name without folder and extension, so "editor" finds a
        // record whose menu id is quite different.
        QCOMPARE(LuService::serviceByDesktopName(QStringLiteral("editor"))->menuId(), QStringLiteral("org.example.Editor.desktop"));
        // foo.desktop wins the shared desktop entry name over old-foo.desktop.
        QCOMPARE(LuService::serviceByDesktopName(QStringLiteral("foo"))->menuId(), QStringLiteral("foo.desktop"));
        // Without a menu id the record can still be reached by its path.
        const LuService::Ptr noMenu = LuService::serviceByDesktopPath(appPath("nomenu.desktop"));
        QVERIFY(noMenu);
        // The database does hold a record with an empty menu id, yet an empty key must not find
        // it.
        QVERIFY(!LuService::serviceByMenuId(QString()));
        QCOMPARE(factory()->findServiceByName(QStringLiteral("viewer.desktop"))->menuId(), QStringLiteral("viewer.desktop"));
        QVERIFY(!LuService::serviceByMenuId(QStringLiteral("missing.desktop")));
    }

    // One row for each way a storage id can be resolved, from an exact menu id down to the bare
    // desktop name, plus ids that lead nowhere.
    void storageIds_data()
    {
        QTest::addColumn<QString>("storageId");
        QTest::addColumn<QString>("expectedPath"); // @root stands for the test root; empty: nothing found
        QTest::newRow("menu id") << "viewer.desktop" << "@root/apps/viewer.desktop";
        QTest::newRow("entry path") << "@root/apps/nomenu.desktop" << "@root/apps/nomenu.desktop";
        // No record has this path, so the service has to come from the file itself, which
        // storageIds() writes.
        QTest::newRow("absolute file outside the database") << "@root/outside.desktop" << "@root/outside.desktop";
        // Neither a menu id nor an absolute path, so folder and extension are dropped and "editor"
        // is looked up.
        QTest::newRow("relative path looked up by desktop name") << "some/dir/editor.desktop" << "@root/apps/editor.desktop";
        // This row and the next show that the order of the suffixes counts. With .desktop last,
        // both come off and leave "editor"; with .lumolnk last, nothing is found.
        QTest::newRow(".lumolnk after .desktop") << "editor.desktop.lumolnk" << QString();
        QTest::newRow(".desktop after .lumolnk") << "editor.lumolnk.desktop" << "@root/apps/editor.desktop";
        QTest::newRow("bare desktop name") << "foo" << "@root/apps/foo.desktop";
        QTest::newRow("nothing") << "nothing.desktop" << QString();
    }
    void storageIds()
    {
        QFETCH(QString, storageId);
        QFETCH(QString, expectedPath);
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/outside.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=Outside\nExec=out\n");
        // QtTest calls the data function before init() has set up the environment, so the rows
        // carry a placeholder that can only be filled in here.
        storageId.replace(QLatin1String("@root"), m_env->root());
        expectedPath.replace(QLatin1String("@root"), m_env->root());
        const LuService::Ptr found = LuService::serviceByStorageId(storageId);
        // A null result is turned into an empty string, so rows that expect nothing go through the
        // same comparison.
        QCOMPARE(found ? found->entryPath() : QString(), expectedPath);
    }

    // A perfect-hash dictionary answers any key; the entry's own key must be compared.
    void unstoredKeysOnUsedSlots_data()
    {
        QTest::addColumn<QString>("dictionary");
        for (const char *which : {"name", "desktopName", "path", "menuId"})
            QTest::newRow(which) << QString::fromLatin1(which);
    }
    void unstoredKeysOnUsedSlots()
    {
        QFETCH(QString, dictionary);
        // The view serves only to pick a key; the lookups under test go through the regular
        // factory.
        auto *view = new DictionaryView(LuMirova::self());
        const LuMirovaDict *dict = view->dictionary(dictionary);
        // Keys of every length and letter, so that some land on the positions the hash reads.
        QRandomGenerator random(4711);
        QString key;
        // The fixed seed gives the same candidates on every run. Each has 1 to 40 characters,
        // since bounded(40) yields 0 to 39, and each character lies between '!' (33) and '~' (33 +
        // 93 = 126).
        for (int i = 0; key.isEmpty() && i < 100000; ++i) {
            QString candidate;
            for (int n = 1 + random.bounded(40); n > 0; --n)
                candidate += QChar(u'!' + random.bounded(94));
            // A positive offset means the dictionary points at a record although this random key
            // was never stored, which is the case wanted.
            if (dict->find_string(candidate) > 0)
                key = candidate;
        }
        // Without such a key the check below would prove nothing, so an unsuccessful search fails
        // the test.
        QVERIFY(!key.isEmpty());
        LuServiceFactory *f = factory();
        // These keys must match the row names of the data function: value() returns null for an
        // unknown name, and the final check would then pass without testing a lookup.
        const QHash<QString, LuService::Ptr> results{
            {QStringLiteral("name"), f->findServiceByName(key)},
            {QStringLiteral("desktopName"), f->findServiceByDesktopName(key)},
            {QStringLiteral("path"), f->findServiceByDesktopPath(key)},
            {QStringLiteral("menuId"), f->findServiceByMenuId(key)},
        };
        QVERIFY(!results.value(dictionary));
    }

    void unexpectedEntryType()
    {
        // A genuine offset in the same database, but of a mime type, so createEntry() has to
        // notice that it is no service.
        const int mimeEntry = LuMirovaPrivate::get(LuMirova::self())->mimeTypeFactory()->offsetOfMimeType(QStringLiteral("text/plain"));
        // A position outside the service records is damage, whatever lies there.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^LuServiceFactory: position \\d+ is outside the service records$")));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
        QVERIFY(!factory()->createEntry(mimeEntry));
    }

    void offerRuns()
    {
        LuMimeTypeFactory *mime = LuMirovaPrivate::get(LuMirova::self())->mimeTypeFactory();
        LuServiceFactory *services = factory();
        const int plain = mime->offsetOfMimeType(QStringLiteral("text/plain"));
        // Offer lookups take a pair, the offset of the type and the position of its offers. Both
        // must be fetched for the same type.
        const int run = mime->offersOffsetFor(QStringLiteral("text/plain"));
        const LuServiceOffer::List offers = services->offers(plain, run);
        // Three name text/plain; the generic tool comes last, from application/octet-stream.
        QStringList names;
        for (const LuServiceOffer &offer : offers) {
            QCOMPARE(offer.preference(), 1);
            // Level 0 means the application names the type itself; inherited offers are left out
            // of this list.
            if (offer.mimeTypeInheritanceLevel() == 0)
                names << offer.service()->desktopEntryName();
        }
        // Offers with equal level and preference have no order worth relying on, so the names are
        // sorted before comparing.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("editor"), QStringLiteral("nomenu"), QStringLiteral("viewer")}));
        QCOMPARE(offers.size(), 4);
        QCOMPARE(offers.last().service()->desktopEntryName(), QStringLiteral("hexedit"));
        QCOMPARE(offers.last().mimeTypeInheritanceLevel(), 1);
        // The same offers as plain services, without level and preference.
        QCOMPARE(services->serviceOffers(plain, run).size(), 4);

        // The editor names text/x-csrc beside its parent text/plain, so like the others it gets
        // text/x-csrc through inheritance, one level down.
        const int csrc = mime->offsetOfMimeType(QStringLiteral("text/x-csrc"));
        const LuServiceOffer::List child = services->offers(csrc, mime->offersOffsetFor(QStringLiteral("text/x-csrc")));
        // Still four, not five: the editor names both the type and its parent but is offered once.
        QCOMPARE(child.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(child[i].mimeTypeInheritanceLevel(), 1);
        QCOMPARE(child.last().mimeTypeInheritanceLevel(), 2); // octet-stream, by way of text/plain

        const int png = mime->offsetOfMimeType(QStringLiteral("image/png"));
        const int pngRun = mime->offersOffsetFor(QStringLiteral("image/png"));
        const LuService::List viewers = services->serviceOffers(png, pngRun);
        QCOMPARE(viewers.size(), 2); // the viewer, then the generic tool
        // Fetched before the seek below, so that this lookup cannot move the stream position being
        // checked.
        const int editor = LuService::serviceByDesktopName(QStringLiteral("editor"))->offset();
        QDataStream *s = services->stream();
        // hasOffer() works on the stream the factory shares with other readers, so it must leave
        // the position where it was. The stream is parked at 40 and checked after a hit and after
        // a miss.
        s->device()->seek(40);
        QVERIFY(services->hasOffer(png, pngRun, viewers.first()->offset()));
        QCOMPARE(s->device()->pos(), 40);
        QVERIFY(!services->hasOffer(png, pngRun, editor));
        QCOMPARE(s->device()->pos(), 40);
    }

    // A scheme is no content type: the generic file tool is no mail handler.
    void schemeHandlersInheritNothing()
    {
        LuMimeTypeFactory *mime = LuMirovaPrivate::get(LuMirova::self())->mimeTypeFactory();
        const QString mailto = QStringLiteral("x-scheme-handler/mailto");
        const LuService::List handlers = factory()->serviceOffers(mime->offsetOfMimeType(mailto), mime->offersOffsetFor(mailto));
        QCOMPARE(handlers.size(), 1);
        QCOMPARE(handlers.first()->desktopEntryName(), QStringLiteral("mail"));
        // A real type still inherits from application/octet-stream.
        const QString png = QStringLiteral("image/png");
        QStringList pngNames;
        for (const LuService::Ptr &service : factory()->serviceOffers(mime->offsetOfMimeType(png), mime->offersOffsetFor(png)))
            pngNames << service->desktopEntryName();
        // Compared unsorted on purpose: the application that names the type must precede the
        // inherited one.
        QCOMPARE(pngNames, (QStringList{QStringLiteral("viewer"), QStringLiteral("hexedit")}));
    }

    // The inheritance level decides first and the preference only breaks ties: level 0 with
    // preference 1 comes before level 1 with preference 1000. Equal offers must give false both
    // ways, as sorting needs a strict order.
    void offerOrder_data()
    {
        QTest::addColumn<int>("levelA");
        QTest::addColumn<int>("preferenceA");
        QTest::addColumn<int>("levelB");
        QTest::addColumn<int>("preferenceB");
        QTest::addColumn<bool>("aFirst");
        QTest::newRow("higher preference first") << 0 << 5 << 0 << 3 << true;
        QTest::newRow("lower preference later") << 0 << 3 << 0 << 5 << false;
        QTest::newRow("own type before inherited") << 0 << 1 << 1 << 1000 << true;
        QTest::newRow("inherited after own type") << 2 << 1000 << 1 << 1 << false;
        QTest::newRow("equal") << 1 << 7 << 1 << 7 << false;
    }
    void offerOrder()
    {
        QFETCH(int, levelA);
        QFETCH(int, preferenceA);
        QFETCH(int, levelB);
        QFETCH(int, preferenceB);
        QFETCH(bool, aFirst);
        // The constructor takes the preference before the level, the reverse of the column order.
        // No service is needed for comparing.
        const LuServiceOffer a({}, preferenceA, levelA);
        const LuServiceOffer b({}, preferenceB, levelB);
        QCOMPARE(a < b, aFirst);
    }

    void offerValue()
    {
        QVERIFY(!LuServiceOffer().isValid());
        // Validity depends neither on having a service nor on a preference above zero; only the
        // default-constructed offer is invalid.
        LuServiceOffer offer({}, 0, 2);
        QVERIFY(offer.isValid());
        LuServiceOffer copy = offer;
        copy.setPreference(9);
        copy.setMimeTypeInheritanceLevel(0);
        // Changing the copy must leave the offer it was taken from untouched.
        QCOMPARE(offer.preference(), 0);
        QCOMPARE(offer.mimeTypeInheritanceLevel(), 2);
        // Self-assignment must keep the value.
        copy = copy;
        QCOMPARE(copy.preference(), 9);
    }

    // Records are decoded field by field on first use, on whichever thread uses them first.
    void recordsDecodeOnAnyThread()
    {
        LuTestEnvironment::writeFile(appPath("actions.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=Actions\nExec=act %U\nIcon=act\nComment=Acts\n"
                                     "Keywords=a;b;\nCategories=Utility;\nMimeType=text/plain;\nX-Vendor-Id=7\nActions=new;open;\n"
                                     "[Desktop Action new]\nName=New\nExec=act --new\n[Desktop Action open]\nName=Open\nExec=act --open\n");
        LuService::List services;
        for (const char *file : {"actions.desktop", "editor.desktop", "viewer.desktop"}) {
            LuService::Ptr service(new LuService(appPath(file)));
            // The file name serves as menu id for all three, the editor included, because the
            // rounds below look the records up by it.
            service->setMenuId(QString::fromLatin1(file));
            services << service;
        }
        LuTestBuilder builder;
        builder.addServiceSections(services);
        QVERIFY(builder.write(databasePath()));
        // Makes the following lookups use the database just written instead of the one from
        // init().
        LuMirova::clearCaches();

        // The expected text comes from services parsed from the files, so the threads' results
        // also show that storing and reading lost nothing.
        QStringList expected;
        for (const LuService::Ptr &service : services)
            expected << fieldsOf(*service);
        // Guards the test itself: without the actions in the text, their decoding would go
        // unchecked.
        QVERIFY(expected.first().contains(QLatin1String("new=act --new@Actions")));
        // Records are looked up anew in each round and not touched before the threads start, so
        // first use happens inside the threads. Repeating gives a race more chances to show.
        for (int round = 0; round < 20; ++round) {
            LuService::List read;
            for (const LuService::Ptr &service : services)
                read << LuService::serviceByMenuId(service->menuId());
            std::vector<std::unique_ptr<QThread>> threads;
            // Sized in advance with one element per thread, so each thread appends to its own list
            // and no lock is needed.
            QList<QStringList> seen(8);
            for (int t = 0; t < 8; ++t) {
                // The index is captured by value because the loop goes on changing it. The
                // references stay valid since every thread is waited for before the round ends.
                threads.emplace_back(QThread::create([&, t] {
                    for (const LuService::Ptr &service : read)
                        seen[t] << fieldsOf(*service);
                }));
                threads.back()->start();
            }
            // The results may be read only after all threads have finished, and a QThread must not
            // be destroyed while running.
            for (const auto &thread : threads)
                QVERIFY(thread->wait());
            for (const QStringList &fields : seen)
                QCOMPARE(fields, expected);
        }
    }

    // A record keeps answering from what it was read from once its database is replaced.
    void recordsOutliveTheirDatabase()
    {
        const LuService::Ptr editor = LuService::serviceByMenuId(QStringLiteral("org.example.Editor.desktop"));
        QVERIFY(editor);
        // Copied before the test reads any field, so the copy too must still reach the old data
        // later on.
        const LuService copy(*editor);
        LuTestBuilder builder;
        builder.addServiceSections({LuTestBuilder::application(m_env->root() + QLatin1String("/other"), "other", "")});
        QVERIFY(builder.write(databasePath()));
        LuMirova::clearCaches();
        // These two lookups prove that the new database is in use; otherwise the checks below
        // would say nothing about outliving the old one.
        QVERIFY(LuService::serviceByMenuId(QStringLiteral("other.desktop")));
        QVERIFY(!LuService::serviceByMenuId(QStringLiteral("org.example.Editor.desktop")));
        for (const LuService *record : std::initializer_list<const LuService *>{editor.data(), &copy}) {
            QCOMPARE(record->name(), QStringLiteral("editor.desktop"));
            QCOMPARE(record->exec(), QStringLiteral("run"));
            QCOMPARE(record->menuId(), QStringLiteral("org.example.Editor.desktop"));
            QCOMPARE(record->property<QString>(QStringLiteral("MimeType")), QString());
            QCOMPARE(record->categories(), QStringList());
        }
    }

    void builderLookupsAnswerFromMemory()
    {
        LuTestBuilder builder;
        const QString path = appPath("editor.desktop");
        // Starts with no services, so the test controls when entries are added and finished.
        LuBuildServiceFactory *services = builder.addServiceSections({});
        // The returned object belongs to the caller, and the shared pointer takes it over. A null
        // result stays null through the cast and is caught by the next check.
        const LuService::Ptr editor(static_cast<LuService *>(services->createEntryFromFile(path)));
        QVERIFY(editor);
        editor->setMenuId(QStringLiteral("editor.desktop"));
        services->addEntry(editor);
        // Added a second time on purpose: a repeated entry must not upset finishServices() or the
        // lookups after it.
        services->addEntry(editor);
        QVERIFY(!services->findServiceByMenuId(QStringLiteral("editor.desktop"))); // before finishServices
        services->finishServices();
        // Comparing pointers shows that the very object added is returned, not an equal one loaded
        // from the file.
        QCOMPARE(services->findServiceByMenuId(QStringLiteral("editor.desktop")).data(), editor.data());
        QCOMPARE(services->findServiceByStorageId(path).data(), editor.data());
        QCOMPARE(services->findServiceByDesktopName(QStringLiteral("editor")).data(), editor.data());

        LuTestEnvironment::writeFile(appPath("broken.desktop"), "[Desktop Entry]\nType=Link\nName=Broken\n");
        LuTestEnvironment::writeFile(appPath("hidden.desktop"), "[Desktop Entry]\nType=Application\nName=H\nHidden=true\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("has Type= \"Link\"")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invalid Service :  \".*broken.desktop\"")));
        // A type other than an application yields null and both warnings announced above, unlike
        // the hidden entry, which yields an object marked as deleted.
        QVERIFY(!services->createEntryFromFile(appPath("broken.desktop")));
        const std::unique_ptr<LuMirovaEntry> hidden(services->createEntryFromFile(appPath("hidden.desktop")));
        QVERIFY(hidden && hidden->isDeleted()); // handed back, without a warning, to mask other copies
        // Neither this name nor the next ends in exactly ".desktop", the second only because of
        // its capital letter. Both give null, and no warning is announced for them.
        QVERIFY(!services->createEntryFromFile(path + QLatin1Char('~')));
        QVERIFY(!services->createEntryFromFile(m_env->root() + QLatin1String("/apps/editor.Desktop")));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestLuServiceFactory)
#include "tst_luservicefactory.moc"
