// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "lunamedentry.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>

// Writes small databases with a test builder, reads them back through a factory on this thread's
// handle, and compares the entries, and in some tests the raw bytes, with what went in. Most tests
// call writeDatabase() first and reader() after it, because a reader can only see a file that is
// already on disk. A name's position in the list given to writeDatabase() becomes its payload,
// which is how a lookup is told from a neighbour's. The environment is set up before and torn down
// after every test, so none depends on the database of another.
class TestLuMirovaFactory : public QObject
{
    Q_OBJECT

    QString writeDatabase(const QStringList &names, const QList<LuMirovaEntry::Ptr> &extra = {})
    {
        LuTestBuilder builder;
        builder.addSection(FactoryMimeType, names);
        // Extra entries join the first factory in the builder's list, so addSection() has to run
        // before this even when names is empty.
        for (const LuMirovaEntry::Ptr &entry : extra)
            LuMirovaPrivate::get(&builder)->factories()->first()->addEntry(entry);
        const QString path = m_env->databasePath();
        // QVERIFY returns without a value on failure and so cannot be used in a function that
        // returns a path; qFatal ends the run instead.
        if (!builder.writeForLookups(path))
            qFatal("cannot write the test database");
        return path;
    }
    // A read-mode factory of the database named by LUMOMIROVA; the handle owns it.
    LuNamedFactory *reader(LuMirovaFactoryId id = FactoryMimeType)
    {
        return new LuNamedFactory(id, LuMirova::self());
    }

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void defaultEntryIsASeparator()
    {
        const LuMirovaEntry entry;
        QVERIFY(entry.isSeparator());
        QVERIFY(!entry.isValid());
        // This entry and the next both have payload 0 and differ only in the name, so validity
        // comes from the name.
        QVERIFY(!LuNamedEntry(QString(), 0).isValid());
        QVERIFY(LuNamedEntry(QStringLiteral("x"), 0).isValid());
        QVERIFY(!LuNamedEntry(QStringLiteral("x"), 0).isSeparator());
    }

    void roundTrip()
    {
        writeDatabase({QStringLiteral("text/plain"), QStringLiteral("image/png"), QStringLiteral("org.example.App.desktop")});
        LuNamedFactory *factory = reader();
        // A stream exists only if the section was found; missingSectionIsEmpty() checks the
        // opposite case.
        QVERIFY(factory->stream());
        QVERIFY(!factory->isEmpty());
        const LuMirovaEntry::List all = factory->allEntries();
        QCOMPARE(all.size(), 3);
        // The entry list holds the entries in the order of the records.
        for (int i = 1; i < all.size(); ++i)
            QVERIFY(all[i - 1]->offset() < all[i]->offset());
        const LuNamedEntry::Ptr png = factory->find(QStringLiteral("image/png"));
        QVERIFY(png);
        // image/png is the second of the three names, so its payload is index 1.
        QCOMPARE(png->payload(), 1);
        QCOMPARE(png->entryPath(), QStringLiteral("/entries/image/png"));
        QCOMPARE(png->storageId(), QStringLiteral("image/png"));
        QVERIFY(png->isType(EntryMimeType));
        QVERIFY(png->isType(EntryBase));
        QVERIFY(!png->isType(EntryService));
        QVERIFY(!factory->find(QStringLiteral("image/gif")));
        QCOMPARE(factory->offset(), 0); // read mode
    }

    void sameStorageIdReplaces()
    {
        LuTestBuilder builder;
        auto *factory = new LuNamedFactory(FactoryMimeType, &builder);
        factory->addEntry(LuMirovaEntry::Ptr(new LuNamedEntry(QStringLiteral("dup"), 1)));
        factory->addEntry(LuMirovaEntry::Ptr(new LuNamedEntry(QStringLiteral("dup"), 2)));
        // The second "dup" takes the place of the first instead of adding a key. After the file is
        // read back, the single entry has payload 2: the last one added wins.
        QCOMPARE(factory->mirovaDict()->count(), 1u);
        QVERIFY(builder.write(m_env->root() + QLatin1String("/test.db")));
        // Makes the next use of the handle open the file just written instead of going on with
        // what it held before.
        LuMirova::clearCaches();
        const LuMirovaEntry::List all = reader()->allEntries();
        QCOMPARE(all.size(), 1);
        QCOMPARE(static_cast<LuNamedEntry *>(all.first().data())->payload(), 2);
    }

    void emptySection()
    {
        const QByteArray bytes = LuTestEnvironment::readFile(writeDatabase({}));
        // The file begins with the version at 0, then the first factory's id at 4 and its
        // section's position at 8.
        const qint32 section = LuTestBytes::intAt(bytes, 8);
        const qint32 dict = LuTestBytes::intAt(bytes, section);
        const qint32 firstEntry = LuTestBytes::intAt(bytes, section + 4);
        const qint32 entryList = LuTestBytes::intAt(bytes, section + 8);
        // The section header is three integers of 4 bytes: dictionary, first entry and entry list.
        // Entries would start right after these 12 bytes; with none, the list starts there.
        QCOMPARE(firstEntry, section + 12);
        QCOMPARE(entryList, firstEntry);
        // The comparison runs to the end of the file, so it also proves that nothing follows the
        // count and the dictionary's two zero sizes.
        QCOMPARE(bytes.mid(entryList), LuTestBytes::ints({0, 0, 0})); // count, then the empty dictionary
        QCOMPARE(dict, entryList + 4);
        LuNamedFactory *factory = reader();
        QVERIFY(factory->isEmpty());
        QVERIFY(factory->allEntries().isEmpty());
    }

    void entryPrefixBytes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("encoded");
        // Strings are stored as a big-endian byte count and UTF-16 units: three letters give 6
        // bytes, then 0061, 0062 and 0063. A null string has the count ffffffff and an empty one
        // 0, which keeps the two apart.
        QTest::newRow("abc") << QStringLiteral("abc") << QByteArray::fromHex("00000006006100620063");
        QTest::newRow("null") << QString() << QByteArray::fromHex("ffffffff");
        QTest::newRow("empty") << QStringLiteral("") << QByteArray::fromHex("00000000");
    }
    void entryPrefixBytes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, encoded);
        // The test keeps its own pointer because saving gives the entry its offset, which is
        // needed below to find its bytes.
        LuMirovaEntry::Ptr entry(new LuNamedEntry(QStringLiteral("n"), 7, path));
        const QByteArray bytes = LuTestEnvironment::readFile(writeDatabase({}, {entry}));
        // An entry starts with its type in 4 bytes; the path follows at offset + 4.
        QCOMPARE(bytes.mid(entry->offset(), 4), LuTestBytes::ints({EntryMimeType}));
        QCOMPARE(bytes.mid(entry->offset() + 4, encoded.size()), encoded);
        const LuNamedEntry::Ptr back = reader()->find(QStringLiteral("n"));
        QVERIFY(back);
        QCOMPARE(back->entryPath(), path);
        // A null and an empty QString compare equal, so the line above cannot notice one turning
        // into the other.
        QCOMPARE(back->entryPath().isNull(), path.isNull());
    }

    // Large installations have more entries in a section than the format's early limit of 8192.
    void largeEntryLists_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("8192") << 8192;
        QTest::newRow("8193") << 8193;
        QTest::newRow("100000") << 100000;
    }
    void largeEntryLists()
    {
        QFETCH(int, count);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("org.example.App%1.desktop").arg(i);
        writeDatabase(names);
        LuNamedFactory *factory = reader();
        QCOMPARE(factory->allEntries().size(), count);
        // The list was checked by its size; this goes through the dictionary. With 100000 names
        // the last has payload 99999.
        QCOMPARE(factory->find(names.last())->payload(), count - 1);
    }

    void missingSectionIsEmpty()
    {
        // Only a FactoryMimeType section is written, so the FactoryCTime reader below asks for one
        // that the file lacks.
        writeDatabase({QStringLiteral("a")});
        // As the command-line builder: the damage is reported, and no rebuild starts.
        const QString application = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("lubuildmirova6"));
        // Expected messages must be registered before the call that prints them. One that never
        // arrives fails the test, so these lines are checks as well.
        QTest::ignoreMessage(QtWarningMsg, "Error, LuMirovaFactory (id = 100 ) not found!");
        QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
        LuNamedFactory *factory = reader(FactoryCTime);
        QVERIFY(!factory->stream());
        QVERIFY(factory->isEmpty());
        QVERIFY(factory->allEntries().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "No lumirova database available! Tried running lubuildmirova6 ?");
        QVERIFY(!factory->find(QStringLiteral("a")));
        QCoreApplication::setApplicationName(application);
    }

    void resourcesAndDirectories()
    {
        const LuMirovaFactory::ResourceSpec spec("xdgdata-mime", QStringLiteral("mime"), QStringLiteral("*.xml"));
        QCOMPARE(spec.nameSuffix, QStringLiteral(".xml"));
        QCOMPARE(spec.subdirectory, QStringLiteral("mime"));
        QStringList expected;
        const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        // List comparison is sensitive to order, so the directories must come in the order of
        // QStandardPaths, not just be the same set.
        for (const QString &dir : dataDirs)
            expected << dir + QLatin1String("/mime");
        QCOMPARE(LuMirovaFactory::allDirectories(QStringLiteral("mime")), expected);
        // Two empty lists would also compare equal; this makes sure that the test environment's
        // directory really took part.
        QVERIFY(expected.contains(m_env->systemDataDir() + QLatin1String("/mime")));
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaFactory)
#include "tst_lumirovafactory.moc"
