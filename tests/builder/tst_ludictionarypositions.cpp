// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludictionarypositions.h"
#include "lumirovachecksum.h"
#include "lumirovadict.h"
#include "lunamedentry.h"
#include "lurandomcases.h"
#include "lutestbuilder.h"
#include "lutestenvironment.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Units the dictionary's hash confuses (it mixes a unit's low byte only) and those of real names.
const char16_t s_units[] = {u'a', u'b', u'c', u'x', u'A', u'0', u'.', u'-', u'/', u'_', u'é', u'š', u'Ā', u'日', 0xD83D, 0xDE00};
const char *const s_prefixes[] = {"", "org.example.", "vendor-", "acme-", "application/", "old-"};

QString randomKey(QRandomGenerator &rng)
{
    QString key = QLatin1String(s_prefixes[rng.bounded(int(std::size(s_prefixes)))]);
    const int length = rng.bounded(20) == 0 ? 60 + rng.bounded(200) : 1 + rng.bounded(10);
    for (int i = 0; i < length; ++i)
        key.append(QChar(s_units[rng.bounded(int(std::size(s_units)))]));
    return key;
}

QStringList randomKeys(QRandomGenerator &rng)
{
    const int size = 1 + (rng.bounded(10) == 0 ? rng.bounded(300) : rng.bounded(20));
    QStringList keys;
    QSet<QString> seen;
    while (keys.size() < size) {
        const QString key = randomKey(rng);
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return keys;
}

QString quoted(const QStringList &keys)
{
    QStringList shown;
    for (const QString &key : keys) {
        QString text;
        for (QChar unit : key)
            text += unit.unicode() >= 0x20 && unit.unicode() < 0x7f && unit != u'"' && unit != u'\\'
                ? QString(unit) : QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
        shown.append(QLatin1Char('"') + text + QLatin1Char('"'));
    }
    return QLatin1Char('{') + shown.join(QLatin1String(", ")) + QLatin1Char('}');
}

// A section of one named entry per key, added in the order given, each with a payload of its
// own key's (so that the order does not change the entries); the factory's dictionary is the
// one under test.
struct Section {
    LuTestBuilder builder;
    LuNamedFactory *factory = nullptr;
    explicit Section(const QStringList &keys)
        : factory(new LuNamedFactory(FactoryMimeType, &builder)) // the builder owns it
    {
        for (const QString &key : keys)
            factory->addEntry(LuMirovaEntry::Ptr(new LuNamedEntry(key, qint32(key.size()))));
    }
    LuMirovaDict &dict() { return *factory->mirovaDict(); }
    QByteArray save()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream s(&buffer);
        s.setVersion(QDataStream::Qt_5_3);
        s << qint32(0); // position 0 designates nothing
        factory->save(s);
        return bytes;
    }
};

// A key that @p keys does not hold.
QString unusedKey(const QStringList &keys)
{
    QString key = keys.first() + QLatin1Char('x');
    while (keys.contains(key))
        key += QLatin1Char('x');
    return key;
}

QStringList shuffled(QStringList keys, QRandomGenerator &rng)
{
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

QStringList sorted(QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Drops runs of keys, halving the run length, while @p fails holds.
QStringList shrunk(QStringList keys, const std::function<bool(const QStringList &)> &fails)
{
    for (qsizetype run = qMax<qsizetype>(1, keys.size() / 2); run >= 1; run /= 2) {
        for (qsizetype at = 0; at < keys.size();) {
            QStringList fewer = keys;
            fewer.remove(at, qMin(run, keys.size() - at));
            if (!fewer.isEmpty() && fails(fewer))
                keys = fewer;
            else
                at += run;
        }
    }
    return keys;
}

constexpr qsizetype digestSize = 16; // of a record of a kept file

// The positions of each record of a kept file, read by the layout its header describes.
QList<QList<qint32>> recordsOf(const QByteArray &bytes)
{
    QList<QList<qint32>> records;
    const quint32 count = qFromBigEndian<quint32>(bytes.constData() + 12);
    qsizetype at = 16;
    for (quint32 i = 0; i < count && at + digestSize + 4 <= bytes.size(); ++i) {
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at + digestSize);
        QList<qint32> positions;
        for (quint32 p = 0; p < size; ++p)
            positions.append(qFromBigEndian<qint32>(bytes.constData() + at + digestSize + 4 + 4 * p));
        records.append(positions);
        at += digestSize + 4 + 4 * qsizetype(size);
    }
    return records;
}

QByteArray withChecksum(QByteArray bytes)
{
    bytes.chop(4);
    char crc[4];
    qToBigEndian(LuMirovaChecksum::crc32c(bytes), crc);
    return bytes + QByteArray(crc, 4);
}

} // namespace

// The positions a build keeps beside its database, and a rebuild's use of them.
class TestLuDictionaryPositions : public QObject
{
    Q_OBJECT

    std::unique_ptr<LuTestEnvironment> m_env;

    QString basePath() const { return m_env->root() + QLatin1String("/positions-test"); }

    // Where a dictionary of @p keys, searched and kept, then given to a dictionary of the same
    // keys added in the order @p again lists them, saves other bytes than the search; empty
    // when it saves the same.
    QString adoptionDifference(const QStringList &keys, const QStringList &again)
    {
        Section searched(keys);
        const QByteArray expected = searched.save();
        QString error;
        if (!LuDictionaryPositions::write(basePath(), {&searched.dict()}, &error))
            return QStringLiteral("not written: %1").arg(error);
        LuDictionaryPositions kept;
        if (!kept.load(basePath()))
            return QStringLiteral("not loaded");
        Section adopting(again);
        if (!kept.adopt(adopting.dict()))
            return QStringLiteral("the same keys in another order were not recognised");
        return adopting.save() == expected ? QString() : QStringLiteral("other bytes than the search's");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<LuTestEnvironment>();
        QVERIFY(m_env->isValid());
    }
    void cleanupTestCase() { m_env.reset(); }

    // Differential: the kept positions against the search, on seeded random key sets. Every
    // set is kept in one file; each is then recognised in another order and saves the search's
    // bytes, and a set with one key more or less is not taken for it.
    void adoptedPositionsSaveAsTheSearch()
    {
        const quint32 seed = LuRandomCases::seed();
        QRandomGenerator rng(seed);
        const int cases = LuRandomCases::count(2000);
        std::vector<QStringList> keySets;
        std::vector<QByteArray> expected;
        std::vector<std::unique_ptr<Section>> searched;
        QSet<QStringList> known;
        QList<LuMirovaDict *> dictionaries;
        for (int n = 0; n < cases; ++n) {
            keySets.push_back(randomKeys(rng));
            searched.push_back(std::make_unique<Section>(keySets.back()));
            expected.push_back(searched.back()->save());
            dictionaries.append(&searched.back()->dict());
            known.insert(sorted(keySets.back()));
        }
        QString error;
        QVERIFY2(LuDictionaryPositions::write(basePath(), dictionaries, &error), qPrintable(error));
        LuDictionaryPositions kept;
        QVERIFY(kept.load(basePath()));
        QVERIFY(kept.count() > 0 && kept.count() <= cases);
        for (int n = 0; n < cases; ++n) {
            const QStringList again = shuffled(keySets[size_t(n)], rng);
            Section adopting(again);
            if (!kept.adopt(adopting.dict()) || adopting.save() != expected[size_t(n)]) {
                const QStringList small = shrunk(keySets[size_t(n)], [&](const QStringList &keys) {
                    return !adoptionDifference(keys, shuffled(keys, rng)).isEmpty();
                });
                QFAIL(qPrintable(QStringLiteral("seed %1, case %2: %3\nkeys %4")
                                     .arg(seed).arg(n).arg(adoptionDifference(small, shuffled(small, rng)), quoted(small))));
            }
            QStringList changed = keySets[size_t(n)];
            if (rng.bounded(2) && changed.size() > 1)
                changed.removeAt(rng.bounded(int(changed.size())));
            else
                changed.append(unusedKey(changed));
            if (known.contains(sorted(changed)))
                continue; // another case's set: recognising it is right
            Section other(changed);
            QVERIFY2(!kept.adopt(other.dict()), qPrintable(QStringLiteral("seed %1, case %2: %3 taken for %4")
                                                                 .arg(seed).arg(n).arg(quoted(changed), quoted(keySets[size_t(n)]))));
        }
    }

    void damagedFileIsNotUsed_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("used");
        QTest::newRow("sound file") << QString() << true;
        QTest::newRow("missing file") << QStringLiteral("remove") << false;
        QTest::newRow("empty file") << QStringLiteral("empty") << false;
        QTest::newRow("last byte cut off") << QStringLiteral("truncate") << false;
        QTest::newRow("a position flipped") << QStringLiteral("flip") << false;
        QTest::newRow("other magic, checksum fixed") << QStringLiteral("magic") << false;
        QTest::newRow("other version, checksum fixed") << QStringLiteral("version") << false;
        QTest::newRow("count beyond the records, checksum fixed") << QStringLiteral("count") << false;
        QTest::newRow("no positions in a record, checksum fixed") << QStringLiteral("no positions") << false;
        QTest::newRow("1025 positions in a record, checksum fixed") << QStringLiteral("too many") << false;
        QTest::newRow("a byte after the records, checksum fixed") << QStringLiteral("trailing") << false;
    }
    void damagedFileIsNotUsed()
    {
        QFETCH(QString, damage);
        QFETCH(bool, used);
        const QStringList keys{QStringLiteral("vendor-a.desktop"), QStringLiteral("acme-b.desktop"), QStringLiteral("c")};
        Section searched(keys);
        searched.save();
        QString error;
        QVERIFY2(LuDictionaryPositions::write(basePath(), {&searched.dict()}, &error), qPrintable(error));
        const QString path = LuDictionaryPositions::indexPath(basePath());
        QByteArray bytes = LuTestEnvironment::readFile(path);
        // magic (8), version (4), count (4), digest (16), position count (4) at 32, positions, checksum
        QCOMPARE(bytes.size(), 8 + 4 + 4 + 16 + 4 + 4 * searched.dict().chosenPositions().size() + 4);
        if (damage == QLatin1String("empty"))
            bytes.clear();
        else if (damage == QLatin1String("truncate"))
            bytes.chop(1);
        else if (damage == QLatin1String("flip"))
            bytes[39] = char(bytes[39] ^ 0x01);
        else if (damage == QLatin1String("magic"))
            bytes = withChecksum(bytes.replace(0, 1, "X"));
        else if (damage == QLatin1String("version"))
            bytes = withChecksum(bytes.replace(8, 4, QByteArray("\0\0\0\2", 4)));
        else if (damage == QLatin1String("count"))
            bytes = withChecksum(bytes.replace(12, 4, QByteArray("\0\0\0\2", 4)));
        else if (damage == QLatin1String("no positions"))
            bytes = withChecksum(bytes.replace(32, 4, QByteArray("\0\0\0\0", 4)));
        else if (damage == QLatin1String("too many"))
            bytes = withChecksum(bytes.replace(32, 4, QByteArray("\0\0\4\1", 4)) + QByteArray(4 * 1025, '\0'));
        else if (damage == QLatin1String("trailing"))
            bytes = withChecksum(bytes.insert(bytes.size() - 4, '\0'));
        QFile::remove(path);
        if (damage != QLatin1String("remove"))
            LuTestEnvironment::writeFile(path, bytes);

        LuDictionaryPositions kept;
        QCOMPARE(kept.load(basePath()), used);
        QCOMPARE(kept.count(), used ? 1 : 0);
        Section again({keys.at(2), keys.at(0), keys.at(1)});
        QCOMPARE(kept.adopt(again.dict()), used);
    }

    // A rebuild that may reuse the database, in a process of its own, takes the kept positions
    // of every key set it has again, and any positions make a sound dictionary: with every kept
    // position replaced by 1, the rebuild keeps 1 where the keys stayed and the MIME types are
    // still found. A full build searches.
    void rebuildTakesKeptPositions()
    {
        LuTestEnvironment env;
        env.useTestDatabase();
        env.setVariable("XDG_MENU_PREFIX", QByteArray());
        const QString apps = env.systemDataDir() + QLatin1String("/applications");
        for (int i = 0; i < 40; ++i) {
            LuTestBuilder::application(apps, qPrintable(QStringLiteral("acme-tool%1").arg(i)),
                                       QByteArrayLiteral("MimeType=text/plain;image/png;\nCategories=Utility;\n"));
        }
        QVERIFY(runBuilder({QStringLiteral("--full")}));
        const QString path = LuDictionaryPositions::indexPath(env.databasePath());
        const QByteArray searched = LuTestEnvironment::readFile(path);
        const QList<qint32> one{1};
        QVERIFY(searched.size() > 16);
        QVERIFY(!recordsOf(searched).contains(one));

        // Every record's positions become the single position 1.
        QByteArray ones = searched.left(16);
        const quint32 count = qFromBigEndian<quint32>(searched.constData() + 12);
        qsizetype at = 16;
        for (quint32 i = 0; i < count; ++i) {
            const quint32 size = qFromBigEndian<quint32>(searched.constData() + at + digestSize);
            ones += searched.mid(at, digestSize) + QByteArray("\0\0\0\1\0\0\0\1", 8);
            at += digestSize + 4 + 4 * qsizetype(size);
        }
        QCOMPARE(at, searched.size() - 4);
        LuTestEnvironment::writeFile(path, withChecksum(ones + QByteArray(4, '\0')));

        // A new application changes the services' key sets, not the MIME types'.
        LuTestBuilder::application(apps, "acme-late", QByteArrayLiteral("MimeType=text/plain;\n"));
        QVERIFY(runBuilder({}));
        const QList<QList<qint32>> after = recordsOf(LuTestEnvironment::readFile(path));
        QVERIFY2(after.contains(one), "no unchanged key set kept its positions");
        QVERIFY2(std::any_of(after.cbegin(), after.cend(), [&](const QList<qint32> &p) { return p != one; }),
                 "a changed key set kept positions");
        const QByteArray offers = query({QStringLiteral("mime"), QStringLiteral("text/plain")});
        for (int i = 0; i < 40; ++i)
            QVERIFY2(offers.contains("acme-tool" + QByteArray::number(i) + ".desktop\t"), offers.constData());
        QVERIFY2(offers.contains("acme-late.desktop\t"), offers.constData());

        QVERIFY(runBuilder({QStringLiteral("--full")}));
        QVERIFY(!recordsOf(LuTestEnvironment::readFile(path)).contains(one));
    }

private:
    // The command-line builder with @p arguments, in this test's environment.
    static bool runBuilder(const QStringList &arguments)
    {
        QProcess builder;
        builder.start(QStringLiteral(BUILDER), arguments);
        return builder.waitForFinished(60000) && builder.exitStatus() == QProcess::NormalExit && builder.exitCode() == 0;
    }
    static QByteArray query(const QStringList &arguments)
    {
        QProcess lumirova;
        lumirova.start(QStringLiteral(LUMIROVA), arguments);
        return lumirova.waitForFinished(60000) ? lumirova.readAllStandardOutput() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestLuDictionaryPositions)
#include "tst_ludictionarypositions.moc"
