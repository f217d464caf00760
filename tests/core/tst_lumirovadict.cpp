// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovadict.h"
#include "lunamedentry.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// A factory section with one entry per key, written after a 4-byte placeholder (position 0
// never designates anything). The entries stay alive, with their saved offsets.
struct Section {
    QByteArray bytes;
    QHash<QString, LuMirovaEntry::Ptr> entries;
    // The section starts right after the 4-byte placeholder and its first int is the dictionary's
    // position, hence byte 4. Positions count from the start of bytes, not from the section.
    int dictOffset() const { return LuTestBytes::intAt(bytes, 4); }
};

// Keys must be distinct: the hash holds one entry per name, so a repeated key would leave only its
// last entry to compare with. The names in addedTwice must also be in keys, since value() answers
// a null entry for a name it lacks.
Section saveSection(const QStringList &keys, const QStringList &addedTwice = {})
{
    Section section;
    LuTestBuilder builder;
    auto *factory = new LuNamedFactory(FactoryMimeType, &builder);
    for (int i = 0; i < keys.size(); ++i) {
        LuMirovaEntry::Ptr entry(new LuNamedEntry(keys[i], i));
        factory->addEntry(entry);
        section.entries.insert(keys[i], entry);
    }
    // This goes past the factory, straight to the dictionary, so the section still holds one entry
    // while its key is listed twice.
    for (const QString &key : addedTwice)
        factory->mirovaDict()->add(key, section.entries.value(key));
    QBuffer buffer(&section.bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream s(&buffer);
    s.setVersion(QDataStream::Qt_5_3);
    s << qint32(0);
    factory->save(s);
    return section;
}

// Reads a saved dictionary back the way the database does, from a stream over the bytes.
struct Reader {
    explicit Reader(const QByteArray &data, int offset)
        : bytes(data), buffer(&bytes)
    {
        buffer.open(QIODevice::ReadOnly);
        stream.setDevice(&buffer);
        stream.setVersion(QDataStream::Qt_5_3);
        // Built last, when the device is open and the version matches the one saveSection() wrote
        // with, so the dictionary never sees a stream it cannot read.
        dict = std::make_unique<LuMirovaDict>(&stream, offset);
    }
    // The order of these members matters: the buffer points into bytes and the dictionary is given
    // the stream, so each is built after what it uses and destroyed before it.
    QByteArray bytes;
    QBuffer buffer;
    QDataStream stream;
    std::unique_ptr<LuMirovaDict> dict;
};

QStringList keysCalled(int n)
{
    QStringList keys;
    for (int i = 1; i <= n; ++i)
        keys << QStringLiteral("key%1").arg(i);
    return keys;
}

// Names as they occur in a database: desktop files, with and without vendor directories, and
// the machine's MIME types.
QStringList realisticKeys(int n)
{
    QStringList keys;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types)
        keys << type.name();
    // The counter is part of each generated name, so names of one pattern never repeat. Where the
    // machine's MIME types already reach n, the loop adds nothing.
    for (int i = 0; keys.size() < n; ++i) {
        switch (i % 3) {
        case 0: keys << QStringLiteral("org.example.Application%1.desktop").arg(i); break;
        case 1: keys << QStringLiteral("vendor%1-tool%2.desktop").arg(i % 7).arg(i); break;
        default: keys << QStringLiteral("app%1").arg(i);
        }
    }
    // Cuts the surplus when the machine knows more than n MIME types.
    keys.resize(n);
    return keys;
}

} // namespace

// Two kinds of check meet here: some tests compare the saved bytes int by int, which pins the file
// format, and others read them back through a Reader, which pins the answers.
class TestLuMirovaDict : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_env.setUp()); }
    void cleanupTestCase() { m_env.tearDown(); }
    // Makes an unexpected warning fail the running test. It is set before each test because Qt
    // Test drops the patterns when a test function ends; warnings announced with ignoreMessage()
    // are exempt.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("."))); }

    void tableSize_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("tableSize");
        // The sizes fit this rule: start at 4n + 1 and go up by 2 until none of 3..13 divides it.
        // For 6 keys, 25 falls to 5 and 27 to 3, so 29; for 1 key, 5 to 15 all fall, so 17.
        const int sizes[] = {17, 17, 17, 17, 23, 29, 29, 37, 37, 41, 47};
        for (int n = 1; n <= 11; ++n)
            QTest::addRow("%d keys", n) << n << sizes[n - 1];
        QTest::newRow("1000 keys") << 1000 << 4001; // 4001 is divisible by none of 3..13
    }
    void tableSize()
    {
        QFETCH(int, keys);
        QFETCH(int, tableSize);
        const Section section = saveSection(keysCalled(keys));
        QCOMPARE(LuTestBytes::intAt(section.bytes, section.dictOffset()), tableSize);
    }

    void threeSingleLetterKeys()
    {
        const Section section = saveSection({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Position 1 is the only one with diversity; the units 97, 98, 99 land in slots 10, 11, 12.
        QByteArray expected = LuTestBytes::ints({17, 1, 1});
        for (int slot = 0; slot < 17; ++slot) {
            const QString key = QString(QChar(u'a' + slot - 10));
            // The range test comes first because other slots give letters without an entry, whose
            // null pointer must not be followed: slot 10 gives "a", slot 13 would give "d".
            expected += LuTestBytes::ints({slot >= 10 && slot <= 12 ? section.entries.value(key)->offset() : 0});
        }
        // Compared up to the end of the bytes, so nothing may follow the table.
        QCOMPARE(section.bytes.mid(section.dictOffset()), expected);
    }

    // The keys agree in their first two units and part at the last, which the header records as
    // the single position -1. Only the three header ints are compared, not the slots.
    void lastUnitSeparates()
    {
        const Section section = saveSection({QStringLiteral("abc"), QStringLiteral("abd")});
        QCOMPARE(section.bytes.mid(section.dictOffset(), 12), LuTestBytes::ints({17, 1, -1}));
    }

    void emptyDictionary()
    {
        const Section section = saveSection({});
        // Two zeros and no table: with no slot to hash into, a lookup has to answer 0 from the
        // header alone, and without a warning.
        QCOMPARE(section.bytes.mid(section.dictOffset()), LuTestBytes::ints({0, 0}));
        Reader reader(section.bytes, section.dictOffset());
        QCOMPARE(reader.dict->find_string(QStringLiteral("anything")), 0);
        QCOMPARE(reader.dict->count(), 0u);
    }

    void lookupsFindEverySavedKey_data()
    {
        QTest::addColumn<int>("keys");
        QTest::newRow("100") << 100;
        QTest::newRow("5000") << 5000;
    }
    void lookupsFindEverySavedKey()
    {
        QFETCH(int, keys);
        const QStringList names = realisticKeys(keys);
        const Section section = saveSection(names);
        Reader reader(section.bytes, section.dictOffset());
        for (const QString &name : names) {
            const int expected = section.entries.value(name)->offset();
            QCOMPARE(reader.dict->find_string(name), expected);
            // Exactly one position: other keys in the same slot must not show up in the answer.
            QCOMPARE(reader.dict->findMultiString(name), QList<int>{expected});
        }
        // An unknown key answers nothing, or some saved entry that the caller's name check rejects.
        const QList<LuMirovaEntry::Ptr> entries = section.entries.values();
        // A caller reads an entry at the position it gets, so a wrong answer is tolerable only if
        // an entry really begins there.
        QSet<int> offsets;
        for (const LuMirovaEntry::Ptr &entry : entries)
            offsets.insert(entry->offset());
        for (const char *unknown : {"not/a-type", "org.example.Missing.desktop", "zzzzzz"}) {
            const int found = reader.dict->find_string(QLatin1String(unknown));
            QVERIFY(found == 0 || offsets.contains(found));
        }
    }

    // A slot with one entry holds just its position, not its key, so find_string() has nothing to
    // compare with and the caller must check the name.
    void singleSlotAnswersUnverified()
    {
        const Section section = saveSection({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        Reader reader(section.bytes, section.dictOffset());
        // Only the first unit is hashed: "apple" lands in the slot of "a".
        QCOMPARE(reader.dict->find_string(QStringLiteral("apple")), section.entries.value(QStringLiteral("a"))->offset());
    }

    // The same key hashes alike whatever positions are chosen, so adding it twice is a sure way to
    // force two pairs into one slot.
    void sharedSlotKeepsBothKeys()
    {
        const Section section = saveSection({QStringLiteral("text/plain"), QStringLiteral("image/png")},
                                            {QStringLiteral("text/plain")});
        const int plain = section.entries.value(QStringLiteral("text/plain"))->offset();
        const int dict = section.dictOffset();
        const int tableSize = LuTestBytes::intAt(section.bytes, dict);
        const int positionCount = LuTestBytes::intAt(section.bytes, dict + 4);
        // The table follows the two header ints and the positions; with one position it begins 12
        // bytes into the dictionary.
        const int table = dict + 8 + 4 * positionCount;
        int overflowSlots = 0;
        for (int slot = 0; slot < tableSize; ++slot) {
            // Zero is an empty slot, a positive value an entry's position, and a negative one the
            // negated position of a list of pairs.
            const qint32 value = LuTestBytes::intAt(section.bytes, table + 4 * slot);
            if (value >= 0)
                continue;
            ++overflowSlots;
            QCOMPARE(LuTestBytes::intAt(section.bytes, -value), plain); // first pair of the list
        }
        QCOMPARE(overflowSlots, 1);
        Reader reader(section.bytes, dict);
        QCOMPARE(reader.dict->find_string(QStringLiteral("text/plain")), plain);
        QCOMPARE(reader.dict->findMultiString(QStringLiteral("text/plain")), (QList<int>{plain, plain}));
    }

    void removeAndCount()
    {
        LuMirovaDict dict;
        LuMirovaEntry::Ptr entry(new LuNamedEntry(QStringLiteral("x"), 0));
        dict.add(QStringLiteral("x"), entry);
        dict.add(QStringLiteral("x"), entry);
        // The empty key and the null entry are left out without a warning, so the count of 2 comes
        // from the two pairs of "x".
        dict.add(QString(), entry);
        dict.add(QStringLiteral("y"), LuMirovaEntry::Ptr());
        QCOMPARE(dict.count(), 2u);
        // Takes away one pair of "x", not both.
        dict.remove(QStringLiteral("x"));
        QCOMPARE(dict.count(), 1u);
        QTest::ignoreMessage(QtDebugMsg, "key not found: \"absent\"");
        // The message appears only while this category's debug output is on, and an announced
        // message that stays away fails the test. The rules are reset afterwards so that later
        // tests run without them.
        QLoggingCategory::setFilterRules(QStringLiteral("lx.service.mirova.debug=true"));
        dict.remove(QStringLiteral("absent"));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(dict.count(), 1u);
        dict.clear();
        QCOMPARE(dict.count(), 0u);
    }

    void builderModeLookupWarns()
    {
        LuMirovaDict dict;
        // Announcing the warning both permits it, despite init(), and demands it.
        QTest::ignoreMessage(QtWarningMsg, "No lumirova database available! Tried running lubuildmirova6 ?");
        QCOMPARE(dict.find_string(QStringLiteral("x")), 0);
    }

    void damagedHeader_data()
    {
        QTest::addColumn<int>("tableSize");
        QTest::addColumn<int>("positionCount");
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("largest table size, beyond the end of the file") << 0xFFFFF << 1 << true;
        QTest::newRow("table size too large") << 0x100000 << 1 << true;
        QTest::newRow("most positions, beyond the end of the file") << 17 << 1024 << true;
        // The true table has 17 slots and ends with the bytes, so an 18th would lie just past the
        // end.
        QTest::newRow("table one slot beyond the end of the file") << 18 << 1 << true;
        QTest::newRow("too many positions") << 17 << 1025 << true;
        QTest::newRow("negative table size") << -1 << 1 << true;
    }
    void damagedHeader()
    {
        QFETCH(int, tableSize);
        QFETCH(int, positionCount);
        QFETCH(bool, corrupt);
        Section section = saveSection({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Overwrites table size and position count in place; the length is unchanged, so the
        // positions and slots behind them stay where they were.
        section.bytes.replace(section.dictOffset(), 8, LuTestBytes::ints({tableSize, positionCount}));
        if (corrupt) {
            // Announced before the Reader exists, so it does not matter whether building it or
            // looking up reports the damage. After the refusal the dictionary behaves as if there
            // were no database, hence the second message.
            QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
            QTest::ignoreMessage(QtWarningMsg, "No lumirova database available! Tried running lubuildmirova6 ?");
        }
        Reader reader(section.bytes, section.dictOffset());
        // An accepted header over damaged data still only yields a candidate, which the
        // caller's name check judges; a refused one yields nothing.
        const int found = reader.dict->find_string(QStringLiteral("a"));
        if (corrupt)
            QCOMPARE(found, 0);
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaDict)
#include "tst_lumirovadict.moc"
