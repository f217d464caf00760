// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmimetypefactory.h"
#include "lubuildservicefactory.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

// Tests the MIME type factory from both sides: the build side, which turns definition file names
// and scheme handlers into entries, and the read side, which answers from a written database by
// position. Build tests need only a LuTestBuilder in memory; the others first write a database at
// databasePath() and then ask reader(). Each test runs between its own setUp() and tearDown() of
// the shared fixture. The fixture is created with FailOnWarning, so a test that provokes warnings
// has to announce them beforehand.
class TestLuMimeTypeFactory : public QObject
{
    Q_OBJECT

    QString databasePath() const { return m_env->databasePath(); }

    // A database whose services offer text/plain and a scheme; every machine MIME type has an entry.
    void writeDatabase()
    {
        // The MimeType key names one ordinary type and one scheme handler. image/png is left out
        // on purpose: readSide() needs a type that is stored but has no offers.
        const QString app = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/editor.desktop"),
                                                         "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n"
                                                         "MimeType=text/plain;x-scheme-handler/mailto;\n");
        QVERIFY(LuTestBuilder::writeServices(databasePath(), {LuService::Ptr(new LuService(app))}));
    }
    // Goes through the private data of the LuMirova singleton, so the tests ask the library's own
    // factory and must not delete it. Call it after the database is written, as the tests here do.
    LuMimeTypeFactory *reader() { return LuMirovaPrivate::get(LuMirova::self())->mimeTypeFactory(); }

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void entryLowerCasesItsName()
    {
        // The two arguments are treated differently: the path is kept as given, while the name is
        // lowered, so "Text/Plain" gives both the name and the storage id "text/plain".
        const LuMimeTypeFactory::MimeTypeEntry entry(QStringLiteral("text/plain.xml"), QStringLiteral("Text/Plain"));
        QCOMPARE(entry.name(), QStringLiteral("text/plain"));
        QCOMPARE(entry.storageId(), QStringLiteral("text/plain"));
        QCOMPARE(entry.entryPath(), QStringLiteral("text/plain.xml"));
        // -1 marks an entry without offers. Zero could not serve for this, because readSide()
        // accepts 0 as the offset of a real run.
        QCOMPARE(entry.serviceOffersOffset(), -1);
        QVERIFY(entry.isType(EntryMimeType));
        QVERIFY(!entry.isType(EntryService));
    }

    void entriesFromDefinitionFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name"); // null: no entry
        QTest::newRow("plain type") << "text/plain.xml" << "text/plain";
        // The name itself holds dots, so cutting at the first one would leave "application/vnd".
        QTest::newRow("only the last extension is cut") << "application/vnd.oasis.opendocument.text.xml"
                                                        << "application/vnd.oasis.opendocument.text";
        QTest::newRow("upper case lowered") << "image/X-Foo.xml" << "image/x-foo";
        // The path has the same shape as a type, one directory and one name, so only its directory
        // tells that it must give no entry. The next row shows that the exclusion stops at files
        // directly in packages.
        QTest::newRow("source package") << "packages/shared-types.xml" << QString();
        QTest::newRow("deeper below packages") << "packages/extra/foo.xml" << "packages/extra/foo";
        QTest::newRow("cache directly in mime") << "mime.cache" << QString();
        QTest::newRow("globs directly in mime") << "globs2" << QString();
        // Without the .xml suffix even a well-formed type name gives no entry.
        QTest::newRow("no extension") << "text/plain" << QString();
    }
    void entriesFromDefinitionFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        LuTestBuilder builder;
        // The factory is tied to the builder and not deleted here. The entry made below belongs to
        // the caller, hence the unique_ptr.
        auto *factory = new LuBuildMimeTypeFactory(&builder);
        QCOMPARE(factory->resourceList().size(), 1);
        QCOMPARE(factory->resourceList().first().nameSuffix, QStringLiteral(".xml"));
        const std::unique_ptr<LuMirovaEntry> entry(factory->createEntryFromFile(file));
        // A null entry is compared as a null QString, which is what the rows without an entry
        // expect.
        QCOMPARE(entry ? entry->name() : QString(), name);
        if (entry)
            QCOMPARE(entry->entryPath(), file);
    }

    void schemeHandlerEntriesAreShared()
    {
        LuTestBuilder builder;
        auto *factory = new LuBuildMimeTypeFactory(&builder);
        const auto first = factory->addSchemeHandlerEntry(QStringLiteral("x-scheme-handler/mailto"));
        const auto second = factory->addSchemeHandlerEntry(QStringLiteral("x-scheme-handler/mailto"));
        // Pointer equality is the point: the second request must return the first entry, not an
        // equal copy, so offers collected for a scheme end up in one place.
        QCOMPARE(first.data(), second.data());
        QCOMPARE(first->entryPath(), QStringLiteral("x-scheme-handler/mailto"));
        QCOMPARE(factory->mimeTypeNames(), QStringList{QStringLiteral("x-scheme-handler/mailto")});
        // The lookup lowers its argument too, so a name in mixed case finds the same entry.
        QCOMPARE(factory->lookupMimeTypeEntry(QStringLiteral("X-Scheme-Handler/Mailto")).data(), first.data());
    }

    void emptySectionEndsWithZero()
    {
        LuTestBuilder builder;
        // The pointer is not kept: constructing the factory with the builder is enough for write()
        // to include its section.
        new LuBuildMimeTypeFactory(&builder);
        QVERIFY(builder.write(databasePath()));
        const QByteArray bytes = LuTestEnvironment::readFile(databasePath());
        // Two hops lead to the dictionary: the integer at byte 8 gives the section's position, and
        // the section's first integer gives the dictionary's.
        const qint32 section = LuTestBytes::intAt(bytes, 8);
        const qint32 dict = LuTestBytes::intAt(bytes, section);
        // mid() runs to the end of the file, so this also checks that nothing follows the three
        // integers.
        QCOMPARE(bytes.mid(dict), LuTestBytes::ints({0, 0, 0})); // empty dictionary, then the 0
        QVERIFY(reader()->mimeTypeNames().isEmpty());
    }

    void readSide()
    {
        writeDatabase();
        LuMimeTypeFactory *factory = reader();
        const int plain = factory->offsetOfMimeType(QStringLiteral("text/plain"));
        QVERIFY(plain > 0);
        QCOMPARE(factory->offsetOfMimeType(QStringLiteral("Text/PLAIN")), plain);
        const int run = factory->offersOffsetFor(QStringLiteral("text/plain"));
        QVERIFY(run >= 0);
        // Runs of offers start at multiples of 16, so an offset inside a record would be caught
        // here.
        QCOMPARE(run % 16, 0);
        QCOMPARE(factory->offersOffsetFor(QStringLiteral("TEXT/plain")), run);
        QVERIFY(factory->offersOffsetFor(QStringLiteral("x-scheme-handler/mailto")) >= 0);
        QCOMPARE(factory->offersOffsetFor(QStringLiteral("image/png")), -1); // stored, no offers
        QVERIFY(factory->mimeTypeNames().contains(QStringLiteral("x-scheme-handler/mailto")));
        // The lookup by name that works on the build side finds nothing on the read side, even for
        // a type that is stored.
        QVERIFY(!factory->lookupMimeTypeEntry(QStringLiteral("text/plain")));

        // A name never stored but hashed onto a stored entry gets that entry's position, and no offers.
        QString unstored;
        // Tries zz/never-0, zz/never-1 and so on until one lands on a stored entry. A positive
        // offset therefore does not prove that the name is stored.
        for (int i = 0; unstored.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("zz/never-%1").arg(i);
            if (factory->offsetOfMimeType(candidate) > 0)
                unstored = candidate;
        }
        // offersOffsetFor() must compare the name of the entry it lands on; otherwise this name
        // would be given another type's applications.
        QCOMPARE(factory->offersOffsetFor(unstored), -1);
    }

    void serviceAtAMimeTypePosition()
    {
        writeDatabase();
        LuServiceFactory *services = LuMirovaPrivate::get(LuMirova::self())->serviceFactory();
        // A genuine position in the same database, but one that belongs to a service, so the
        // factory has to notice that it lies outside its own records.
        const int serviceOffset = services->allServices().first()->offset();
        // Both messages must be announced before the call that prints them. Qt Test also fails the
        // test if an announced message never comes, so the two lines check the wording as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^LuMimeTypeFactory: position \\d+ is outside the MIME type records$")));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
        QVERIFY(!reader()->createEntry(serviceOffset));
    }
};

QTEST_GUILESS_MAIN(TestLuMimeTypeFactory)
#include "tst_lumimetypefactory.moc"
