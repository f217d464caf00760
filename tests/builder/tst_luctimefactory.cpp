// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "luctimefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovamapping.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lurandomcases.h"
#include "lutestfixture.h"

#include <QBuffer>
#include <QDataStream>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

// One stored pair of a random table: a key's stream bytes (sometimes damaged) and a value.
QByteArray randomPair(QRandomGenerator &rng)
{
    // The null entry gives keys without a resource type, so that a key may start with the bar or
    // be a bare path. The Omega entry is a type that Latin-1 cannot hold.
    static const QStringList resources = {QStringLiteral("apps"), QStringLiteral("xdgdata-mime"),
                                          QStringLiteral("\u03a9-type"), QString()};
    // The bar is among the letters, so a path can hold further bars of its own. The lone surrogate
    // 0xd800 is no valid UTF-16 text, so both readings must treat malformed characters alike.
    static const QString letters = QStringLiteral("a/|.\u00e9\u03a9") + QChar(0xd800);
    QString key;
    const int shape = rng.bounded(20);
    // Shape 2, one case in twenty, gets a resource and letters without the separator between them;
    // from shape 3 up the bar is added.
    if (shape > 1) {
        key = resources.at(rng.bounded(resources.size()));
        if (shape > 2)
            key += QLatin1Char('|');
        for (int i = rng.bounded(6); i > 0; --i)
            key += letters.at(rng.bounded(letters.size()));
    }
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_3);
        if (shape == 0)
            s << QString(); // null: the terminator
        else
            s << key;
        s << qint32(rng.generate());
    }
    // QDataStream writes the key's length in bytes, big-endian, so byte 3 is its lowest. A
    // six-character key has length 12 (0x0c), which becomes 13 (0x0d): half a UTF-16 unit too
    // many, and the fields after it shift by a byte. A null key's 0xffffffff stays as it is.
    if (rng.bounded(30) == 0)
        bytes[3] = char(bytes.at(3) | 1); // an odd length
    return bytes;
}

// The stamps of @p map as sorted (resource, path, value) triples, for comparing two maps.
QList<std::tuple<QByteArray, QString, quint32>> contentsOf(const CTimeMap &map)
{
    // Sorting takes the order of the walk out of the comparison: two maps count as equal when they
    // hold the same triples, however each of them stores its stamps.
    QList<std::tuple<QByteArray, QString, quint32>> contents;
    map.forEach([&](const QByteArray &resource, const QString &path, quint32 value) { contents.append({resource, path, value}); });
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Reads the same bytes through a QDataStream and through a view, and compares what the two maps
// hold. Damaged bytes are no failure here: the two readings only have to agree on what they keep.
bool readAlike(const QByteArray &table)
{
    QDataStream in(table);
    in.setVersion(QDataStream::Qt_5_3);
    CTimeMap streamed;
    streamed.load(in);
    CTimeMap inPlace;
    inPlace.load(QByteArrayView(table));
    // The walk a freshness check reads: each value lies where the walk says.
    for (const CTimeMap::Stored &stored : CTimeMap::walk(table)) {
        // A negative offset is passed over. The stored integer is read as signed, so the unsigned
        // stamp is cast before comparing: 0xffffffff matches a stored -1.
        if (stored.valueAt >= 0 && LuTestBytes::intAt(table, stored.valueAt) != qint32(stored.value))
            return false;
    }
    return contentsOf(streamed) == contentsOf(inPlace);
}

// Puts the pairs end to end and drops the last cut bytes, which can end the table in the middle of
// a value or a key. With no pairs and a cut of 8 the length asked for is -8, for which left()
// gives an empty array.
QByteArray joined(const QList<QByteArray> &pairs, qsizetype cut)
{
    QByteArray table;
    for (const QByteArray &pair : pairs)
        table += pair;
    return table.left(table.size() - cut);
}

} // namespace

// The tests write a database into the fixture's directory, then read its timestamp section back
// through the LuMirova::self() handle or as raw bytes. The fixture is set up and torn down around
// each test function and data row, so no stamps carry over from one to the next.
class TestLuCTimeFactory : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    QString databasePath() const { return m_env->databasePath(); }

    // A database whose only section is the timestamp section with these stamps.
    QByteArray writeStamps(const QList<std::tuple<QString, QByteArray, quint32>> &stamps)
    {
        LuTestBuilder builder;
        auto *factory = new LuCTimeFactory(&builder);
        // The stamps have to be in the factory's map before the builder writes, as the write is
        // what puts them into the file.
        for (const auto &[path, resource, value] : stamps)
            factory->ctimeMap()->setCTime(path, resource, value);
        // QVERIFY cannot be used in a function that returns a value, since it leaves with a bare
        // return; a failed write therefore ends the whole run.
        if (!builder.writeForLookups(databasePath()))
            qFatal("cannot write the database");
        return LuTestEnvironment::readFile(databasePath());
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void emptySectionBytes()
    {
        const QByteArray bytes = writeStamps({});
        // The integer at byte 8 of the file is the offset at which the section starts. With a
        // single section in the database, everything from there to the end of the file belongs to
        // it.
        const qint32 section = LuTestBytes::intAt(bytes, 8);
        QCOMPARE(bytes.size() - section, 36);
        // The offsets stored in the section count from the start of the file, hence the added
        // section start. Seven integers fill bytes 0 to 27, so section + 28 points at the table
        // itself: a null key (ffffffff) and a zero value, 8 bytes that bring the section to 36.
        QCOMPARE(bytes.mid(section), LuTestBytes::ints({section + 20, section + 16, section + 16, section + 28, 0, 0, 0})
                                         + QByteArray::fromHex("ffffffff00000000"));
        QVERIFY((new LuCTimeFactory(LuMirova::self()))->loadStoredMap()->isEmpty()); // the handle owns factories
    }

    void roundTrip()
    {
        // The same path is stamped under two resources with different values, so a map keyed by
        // the path alone would lose one of them.
        writeStamps({{QStringLiteral("text/plain.xml"), "xdgdata-mime", 111},
                     {QStringLiteral("text/plain.xml"), "apps", 222},
                     {QStringLiteral("/apps/zero.desktop"), "apps", 0}});
        auto *factory = new LuCTimeFactory(LuMirova::self());
        const std::unique_ptr<CTimeMap> stored = factory->loadStoredMap();
        QCOMPARE(stored->ctime(QStringLiteral("text/plain.xml"), "xdgdata-mime"), 111u);
        QCOMPARE(stored->ctime(QStringLiteral("text/plain.xml"), "apps"), 222u);
        // A stored stamp of 0 and a missing stamp both read as 0, so ctime() alone cannot tell
        // them apart.
        QCOMPARE(stored->ctime(QStringLiteral("/apps/zero.desktop"), "apps"), 0u);
        QCOMPARE(stored->ctime(QStringLiteral("missing.xml"), "xdgdata-mime"), 0u);
        // The stamps are reached through the map only: the factory lists no entries although its
        // section holds three stamps.
        QVERIFY(factory->allEntries().isEmpty());
        stored->remove(QStringLiteral("text/plain.xml"), "apps");
        QCOMPARE(stored->ctime(QStringLiteral("text/plain.xml"), "apps"), 0u);
    }

    // A freshness check walks the stored table's bytes: in place in the mapped file, or written
    // out again when the database is read as a file. Both give the stamps the table holds.
    void storedTableBytes_data()
    {
        QTest::addColumn<QByteArray>("strategy");
        QTest::newRow("mapped") << QByteArray("mmap");
        QTest::newRow("read as a file") << QByteArray("file");
    }

    void storedTableBytes()
    {
        QFETCH(QByteArray, strategy);
        // The second path contains a bar itself. The key joins resource and path with a bar, so
        // only the first one may split it, or the path would come back cut short.
        writeStamps({{QStringLiteral("text/plain.xml"), "xdgdata-mime", 111},
                     {QStringLiteral("/apps/\u00e9t\u00e9|a.desktop"), "apps", 222},
                     {QStringLiteral("/apps/b.desktop"), "apps", 0}});
        LuMirovaPrivate::get(LuMirova::self())->setStrategyFromString(QString::fromLatin1(strategy));
        // A failing QCOMPARE returns from the function at once; the guard still puts the mmap
        // strategy back, so the tests after this one do not run with the other strategy.
        const auto mapAgain = qScopeGuard([] { LuMirovaPrivate::get(LuMirova::self())->setStrategyFromString(QStringLiteral("mmap")); });
        LuMirova::clearCaches();
        // Declared outside the call so that it lives as long as the table is walked: under mmap
        // the table's bytes lie in the mapped file. It stays null when the database is read as a
        // file.
        std::shared_ptr<const LuMirovaMapping> mapping;
        const QByteArray table = (new LuCTimeFactory(LuMirova::self()))->storedTable(&mapping); // the handle owns factories
        QCOMPARE(mapping != nullptr, strategy == "mmap");
        QList<std::tuple<QString, QString, quint32>> walked;
        for (const CTimeMap::Stored &stored : CTimeMap::walk(table))
            walked.append({CTimeMap::textOf(stored.resource), CTimeMap::textOf(stored.path), stored.value});
        std::sort(walked.begin(), walked.end());
        // In sorted order, as the walked list: "apps" comes before "xdgdata-mime", and "b" before
        // the accented letter, whose code is higher.
        const QList<std::tuple<QString, QString, quint32>> expected = {
            {QStringLiteral("apps"), QStringLiteral("/apps/b.desktop"), 0},
            {QStringLiteral("apps"), QStringLiteral("/apps/\u00e9t\u00e9|a.desktop"), 222},
            {QStringLiteral("xdgdata-mime"), QStringLiteral("text/plain.xml"), 111}};
        QCOMPARE(walked, expected);
    }

    // A build reads each new desktop file once and stamps it from the fstat of that reading:
    // the stamp must be the one a stat gives, which the next build compares it with.
    void aBuildStampsAsAStatDoes()
    {
        const QByteArray entry("[Desktop Entry]\nType=Application\nName=A\nExec=true\n");
        const QString user = m_env->userDataDir() + QLatin1String("/applications/");
        const QString system = m_env->systemDataDir() + QLatin1String("/applications/");
        // The paths cover a file in the user's directory, one in the system's, one in a
        // subdirectory, one dated to the epoch and a symbolic link. The link's path is only named
        // here; it is created below, once its target exists.
        const QStringList files = {
            LuTestEnvironment::writeFile(user + QLatin1String("acme-own.desktop"), entry),
            LuTestEnvironment::writeFile(system + QLatin1String("acme-installed.desktop"), entry),
            LuTestEnvironment::writeFile(system + QLatin1String("vendor/acme-nested.desktop"), entry + "Comment=c\n"),
            LuTestEnvironment::writeFile(system + QLatin1String("old-epoch.desktop"), entry),
            system + QLatin1String("acme-link.desktop"),
        };
        // A modification time of 0 must still give a stamp other than 0, because 0 is also what
        // the map answers for a path it does not hold.
        LuTestEnvironment::setModificationTime(files.at(3), QDateTime::fromSecsSinceEpoch(0));
        QVERIFY(QFile::link(files.at(1), files.at(4)));
        QVERIFY(LuBuildMirova().recreate(false));
        // The handle must read the database just built, not what it may have loaded before.
        LuMirova::clearCaches();
        const std::unique_ptr<CTimeMap> stored = (new LuCTimeFactory(LuMirova::self()))->loadStoredMap();
        for (const QString &file : files) {
            const quint32 byStat = LuBuildMirova::calcResourceHash(QStringLiteral("applications"), file);
            // Without this check a file that was never stamped could pass, as 0 would be compared
            // with 0.
            QVERIFY2(byStat != 0, qPrintable(file));
            QCOMPARE(stored->ctime(file, "apps"), byStat);
        }
    }

    void loadingStopsAtAnEmptyKey()
    {
        QByteArray table;
        {
            QDataStream s(&table, QIODevice::WriteOnly);
            s.setVersion(QDataStream::Qt_5_3);
            // The middle key is empty but not null: its length is written as 0, not as ffffffff.
            // It ends the loading too, so "a" is kept and "b", which follows it, is not.
            s << QStringLiteral("apps|a") << qint32(1) << QStringLiteral("") << qint32(0) << QStringLiteral("apps|b") << qint32(2);
        }
        QDataStream in(table);
        in.setVersion(QDataStream::Qt_5_3);
        CTimeMap map;
        map.load(in);
        QCOMPARE(map.ctime(QStringLiteral("a"), "apps"), 1u);
        QCOMPARE(map.ctime(QStringLiteral("b"), "apps"), 0u);
        // The length announces 10 bytes of key and only 4 follow, so the stream runs out inside
        // the key and no stamp may come of it.
        QDataStream truncated(QByteArray::fromHex("0000000a00610070"));
        truncated.setVersion(QDataStream::Qt_5_3);
        CTimeMap damaged;
        damaged.load(truncated);
        QVERIFY(damaged.isEmpty());
    }

    // The table read in place from a mapped file against the stream reading of it, on random
    // tables: keys with and without a resource type, non-Latin-1 types, odd lengths, terminators
    // and a cut end.
    void inPlaceReadingAgreesWithTheStream()
    {
        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(4000);
        for (int c = 0; c < cases; ++c) {
            QList<QByteArray> pairs;
            for (int i = rng.bounded(12); i > 0; --i)
                pairs.append(randomPair(rng));
            // One table in four is cut, by 0 to 8 bytes. A pair with a null key takes exactly 8
            // bytes, so the cut can remove up to one whole such pair.
            qsizetype cut = rng.bounded(4) == 0 ? rng.bounded(9) : 0;
            if (readAlike(joined(pairs, cut)))
                continue;
            // Shrunk: pairs left out and the cut made smaller while the readings still differ.
            for (qsizetype i = pairs.size() - 1; i >= 0; --i) {
                QList<QByteArray> fewer = pairs;
                fewer.removeAt(i);
                if (!readAlike(joined(fewer, cut)))
                    pairs = fewer;
            }
            // Stops at the first smaller cut on which the readings agree, so the cut printed is
            // one at which they still differ.
            while (cut > 0 && !readAlike(joined(pairs, cut - 1)))
                --cut;
            QFAIL(qPrintable(QStringLiteral("case %1: the readings differ on %2").arg(c).arg(QString::fromLatin1(joined(pairs, cut).toHex()))));
        }
    }

    // Whether moved at once or one by one, the stamps end in the new table and leave the old.
    void movingStampsKeepsEveryOther_data()
    {
        QTest::addColumn<bool>("targetHasSome");
        QTest::addColumn<bool>("sourceHasMore");
        QTest::newRow("in one move") << false << false;
        QTest::newRow("into stamps of the type") << true << false;
        QTest::newRow("out of more stamps of the type") << false << true;
        QTest::newRow("both") << true << true;
    }

    void movingStampsKeepsEveryOther()
    {
        QFETCH(bool, targetHasSome);
        QFETCH(bool, sourceHasMore);
        CTimeMap target;
        CTimeMap source;
        target.setCTime(QStringLiteral("text/plain.xml"), "xdgdata-mime", 9);
        if (targetHasSome)
            target.setCTime(QStringLiteral("/own.desktop"), "apps", 5);
        // The same path is stamped under both resource types in the source. Moving the "apps"
        // stamps must leave the other one, 3, where it is.
        source.setCTime(QStringLiteral("/a.desktop"), "apps", 1);
        source.setCTime(QStringLiteral("/b.desktop"), "apps", 2);
        source.setCTime(QStringLiteral("/a.desktop"), "xdgdata-mime", 3);
        if (sourceHasMore)
            source.setCTime(QStringLiteral("/gone.desktop"), "apps", 4);
        // The moved stamps take the values given in the list, 11 and 12, and not the 1 and 2 that
        // the source held.
        target.moveStamps("apps", {{QStringLiteral("/a.desktop"), 11}, {QStringLiteral("/b.desktop"), 12}}, source);
        QCOMPARE(target.ctime(QStringLiteral("/a.desktop"), "apps"), 11u);
        QCOMPARE(target.ctime(QStringLiteral("/b.desktop"), "apps"), 12u);
        QCOMPARE(target.ctime(QStringLiteral("/own.desktop"), "apps"), targetHasSome ? 5u : 0u);
        QCOMPARE(target.ctime(QStringLiteral("text/plain.xml"), "xdgdata-mime"), 9u);
        QCOMPARE(source.ctime(QStringLiteral("/a.desktop"), "apps"), 0u);
        QCOMPARE(source.ctime(QStringLiteral("/b.desktop"), "apps"), 0u);
        QCOMPARE(source.ctime(QStringLiteral("/gone.desktop"), "apps"), sourceHasMore ? 4u : 0u);
        QCOMPARE(source.ctime(QStringLiteral("/a.desktop"), "xdgdata-mime"), 3u);
    }

    void missingSectionIsEmpty()
    {
        LuTestBuilder builder;
        builder.addSection(FactoryMimeType, {});
        QVERIFY(builder.write(databasePath()));
        LuMirova::clearCaches();
        // As the command-line builder: the damage is reported, and no rebuild starts.
        const QString application = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("lubuildmirova6"));
        // Announced before the load that prints them: the fixture fails a test on unexpected
        // warnings, and Qt Test also fails it when an announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, "Error, LuMirovaFactory (id = 100 ) not found!");
        QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
        QVERIFY((new LuCTimeFactory(LuMirova::self()))->loadStoredMap()->isEmpty()); // the handle owns factories
        QCoreApplication::setApplicationName(application);
    }
};

QTEST_GUILESS_MAIN(TestLuCTimeFactory)
#include "tst_luctimefactory.moc"
