// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "lunamedentry.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// Damages a valid database in one place at a time and checks that reading it loses entries at
// worst and never gives a wrong one. initTestCase() builds the good file once, and Layout finds
// the positions of its structures from the bytes. Each test row then writes a shortened or altered
// copy to the database path, and probe() reads it through two factories and tallies the results.
// Corruption reports reach that tally through the message handler, by way of a global counter.
// intact() gives the baseline for the other counts.
constexpr int nameCount = 2000; // enough for slots shared by several keys
// A probe reads a dictionary and an entry list in each of two sections; each may be reported.
constexpr int maxReports = 4;

// Reset at the start of probe() and copied into its outcome before the caches are cleared again.
int s_corruptionReports = 0;
QtMessageHandler s_previousHandler = nullptr;

// Damaged files make the library talk; only the corruption reports are counted, the rest of
// its messages are expected noise.
void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Damage found in a read, or when the file is opened.
    if (message == QLatin1String("ERROR: LuMirova database corruption!") || message.contains(QLatin1String(" is damaged: ")))
        ++s_corruptionReports;
    // Counting comes first, so a report in this category is counted and still kept out of the
    // output. The category may be null, hence the test before it is used.
    if (context.category && QByteArray(context.category).startsWith("lx.service"))
        return;
    s_previousHandler(type, context, message);
}

QStringList names()
{
    QStringList list;
    // The index is part of the name and later its payload: 0 gives application/x-type0, 1 gives
    // org.example.App1.desktop.
    for (int i = 0; i < nameCount; ++i)
        list << (i % 2 ? QStringLiteral("org.example.App%1.desktop").arg(i) : QStringLiteral("application/x-type%1").arg(i));
    return list;
}

// Where things are in the test database, found by reading its bytes.
struct Layout {
    QByteArray bytes;
    qint32 section = 0;        // the named section's position
    qint32 dict = 0;
    qint32 firstEntry = 0;
    qint32 entryList = 0;
    qint32 tableStart = 0;
    qint32 singleSlot = 0;     // file position of a slot holding one entry
    qint32 overflowSlot = 0;   // file position of a slot holding a list
    qint32 overflowList = 0;
    int overflowKeys = 0;
    // The file position of the count, not the count itself.
    qint32 resourceDirCount = 0;

    explicit Layout(const QByteArray &data)
        : bytes(data)
    {
        using B = LuTestBytes;
        // Reads the first section in the factory table, so the named section must be the first one
        // added to the builder.
        section = B::intAt(bytes, 8);
        dict = B::intAt(bytes, section);
        firstEntry = B::intAt(bytes, section + 4);
        entryList = B::intAt(bytes, section + 8);
        const qint32 tableSize = B::intAt(bytes, dict);
        // A dictionary starts with its table size and its number of hash positions, 4 bytes each,
        // then the positions, then the slots. At 1000 with 2 positions, the slots start at 1016.
        tableStart = dict + 8 + 4 * B::intAt(bytes, dict + 4);
        // A slot above 0 is the position of one entry, one below 0 is the negated position of a
        // list, and 0 is empty. The first of each kind is kept; a result of 0 means none was
        // found.
        for (int slot = 0; slot < tableSize; ++slot) {
            const qint32 pos = tableStart + 4 * slot;
            const qint32 value = B::intAt(bytes, pos);
            if (value > 0 && !singleSlot)
                singleSlot = pos;
            if (value < 0 && !overflowSlot) {
                overflowSlot = pos;
                overflowList = -value;
            }
        }
        // An entry position of 0 ends the list. A key of 6 bytes makes a step of 14. Without the
        // test of overflowList, a table with no shared slot would be walked from the start of the
        // file.
        for (qint32 p = overflowList; overflowList && B::intAt(bytes, p) != 0; ++overflowKeys)
            p += 8 + B::intAt(bytes, p + 4); // position, then the key's byte count and bytes
        // The factory table ends at 40 only with four sections: 4 bytes of version, four pairs of
        // 8 bytes and a closing 0. Adding or removing a section in initTestCase() moves this
        // position and the ones derived from it.
        const qint32 dataDirsBytes = B::intAt(bytes, 40);
        // With 20 bytes of data directories the locale string starts at 40 + 4 + 20 + 8 = 72; if
        // that string has 10 bytes, the count is at 72 + 4 + 10 + 4 = 90.
        const qint32 locale = 40 + 4 + dataDirsBytes + 8;
        resourceDirCount = locale + 4 + B::intAt(bytes, locale) + 4;
    }
};

struct Outcome {
    int found = 0;   // names whose lookup gave their own entry
    int wrong = 0;   // lookups or listings that gave another entry than asked for
    int listed = 0;
    int corruption = 0;
};

} // namespace

class TestLuMirovaRobustness : public QObject
{
    Q_OBJECT

    QString databasePath() const { return m_env->databasePath(); }

    // Every kind of read a caller can make, on a fresh opening of the file.
    Outcome probe()
    {
        LuMirova::clearCaches();
        s_corruptionReports = 0;
        Outcome outcome;
        LuMirova *handle = LuMirova::self();
        auto *factory = new LuNamedFactory(FactoryMimeType, handle);
        for (int i = 0; i < m_names.size(); ++i) {
            const LuNamedEntry::Ptr entry = factory->find(m_names[i]);
            // The payload must equal the index asked for. A null result is neither found nor
            // wrong, because damage may lose an entry but must not swap it for another.
            if (entry && entry->payload() == i)
                ++outcome.found;
            else if (entry)
                ++outcome.wrong;
        }
        const LuMirovaEntry::List all = factory->allEntries();
        outcome.listed = all.size();
        for (const LuMirovaEntry::Ptr &entry : all) {
            // An empty name is let through: it does not pass for some other entry.
            if (!entry->name().isEmpty() && !m_names.contains(entry->name()))
                ++outcome.wrong;
        }
        auto *services = new LuNamedFactory(FactoryService, handle);
        // The second section is read too, since damage to the factory table affects both. Its
        // listing is tried only after a successful lookup.
        if (services->find(QStringLiteral("service")))
            services->allEntries();
        // The result is dropped; the call only has to come back, even with a damaged directory
        // count.
        handle->allResourceDirs();
        outcome.corruption = s_corruptionReports;
        LuMirova::clearCaches();
        return outcome;
    }

    // Unlike the factory tests, this fixture does not fail on warnings, since damaged files are
    // expected to cause them.
    LuTestFixture m_env{LuTestFixture::TestDatabase};
    // Held by pointer because a Layout can only be made from bytes, which exist once
    // initTestCase() has written the file.
    std::unique_ptr<Layout> m_layout;
    QStringList m_names;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp());
        // Installed after setUp(), so messages that are passed on go to the handler in place at
        // that point.
        s_previousHandler = qInstallMessageHandler(countingHandler);
        m_names = names();
        {
            // The inner block ends the builder's life before its file is read back.
            LuTestBuilder builder;
            builder.addSection(FactoryMimeType, m_names);
            builder.addSection(FactoryServiceGroup, {});
            builder.addSection(FactoryService, {QStringLiteral("service")});
            builder.addSection(FactoryCTime, {});
            builder.stampResourceDir(m_env->systemDataDir());
            QVERIFY(builder.write(databasePath()));
        }
        m_layout = std::make_unique<Layout>(LuTestEnvironment::readFile(databasePath()));
        // A damaged file may be rebuilt. With other data directories the rebuild reuses nothing
        // of it and finds nothing, so every entry a probe sees comes from the damaged file.
        m_env->setVariable("XDG_DATA_DIRS", (m_env->root() + QLatin1String("/empty-data")).toLocal8Bit());
        // A position still at 0 would make the slot rows overwrite the version at the start of the
        // file and test something else.
        QVERIFY(m_layout->singleSlot);
        QVERIFY(m_layout->overflowKeys >= 2);
    }
    void cleanupTestCase()
    {
        // The caches go while the counting handler is still installed, so messages from closing a
        // damaged file are filtered too.
        LuMirova::clearCaches();
        qInstallMessageHandler(s_previousHandler);
        m_env.tearDown();
    }

    void intact()
    {
        LuTestEnvironment::writeFile(databasePath(), m_layout->bytes);
        const Outcome outcome = probe();
        QCOMPARE(outcome.found, nameCount);
        QCOMPARE(outcome.listed, nameCount);
        QCOMPARE(outcome.wrong, 0);
        QCOMPARE(outcome.corruption, 0);
    }

    void truncated_data()
    {
        QTest::addColumn<int>("length");
        // The layout is ready here because Qt Test runs initTestCase() before the data functions.
        const Layout &l = *m_layout;
        const int size = int(l.bytes.size());
        QTest::newRow("empty file") << 0;
        QTest::newRow("inside the version") << 2;
        QTest::newRow("after the version") << 4;
        QTest::newRow("inside the factory table") << 14;
        QTest::newRow("after the factory table") << 40;
        QTest::newRow("inside the data directories") << 50;
        QTest::newRow("inside the resource directory list") << l.resourceDirCount + 2;
        QTest::newRow("at the section") << l.section;
        QTest::newRow("inside the section header") << l.section + 6;
        QTest::newRow("at the first entry") << l.firstEntry;
        // The type takes bytes 0 to 3 and the path's length 4 to 7, so a cut after 7 bytes splits
        // the length.
        QTest::newRow("inside the first entry") << l.firstEntry + 7;
        QTest::newRow("at the entry list") << l.entryList;
        // Keeps the count, 1000 whole positions and one byte of the next.
        QTest::newRow("inside the entry list") << l.entryList + 4 + 4 * (nameCount / 2) + 1;
        QTest::newRow("at the dictionary") << l.dict;
        QTest::newRow("inside the dictionary header") << l.dict + 6;
        QTest::newRow("at the slot table") << l.tableStart;
        QTest::newRow("inside the slot table") << l.tableStart + 4 * 1000 + 2;
        QTest::newRow("inside an overflow list") << l.overflowList + 6;
        QTest::newRow("one byte short") << size - 1;
    }
    void truncated()
    {
        QFETCH(int, length);
        LuTestEnvironment::writeFile(databasePath(), m_layout->bytes.left(length));
        const Outcome outcome = probe();
        // How many entries survive depends on the cut, so only wrong answers are ruled out
        // exactly.
        QCOMPARE(outcome.wrong, 0);
        QVERIFY(outcome.found <= nameCount);
        QVERIFY(outcome.listed <= nameCount);
        QVERIFY(outcome.corruption <= maxReports);
    }

    void poisoned_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("found");     // -1: any number, but never a wrong entry
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("corruption");
        const Layout &l = *m_layout;
        const int all = nameCount;
        const int intMin = std::numeric_limits<qint32>::min();
        // A section, list or table outside the file is found when the file is opened: nothing
        // of it is read, and the rebuild (from empty data directories) finds nothing.
        QTest::newRow("version too old") << 0 << 305 << 0 << 0 << 0;
        QTest::newRow("factory table ends at once") << 4 << 0 << 0 << 0 << 2; // both sections missing
        QTest::newRow("section position past the end") << 8 << 0x7FFFFFF0 << 0 << 0 << -1;
        QTest::newRow("section position inside the header") << 8 << 40 << -1 << -1 << -1;
        QTest::newRow("dictionary position past the end") << l.section << 0x7FFFFFF0 << 0 << 0 << -1;
        QTest::newRow("dictionary table size too large") << l.dict << 0x100000 << 0 << 0 << -1;
        // The entry list does not need the dictionary: no lookup succeeds, yet all 2000 entries
        // are listed. With the negative count in the next row, nothing is listed either.
        QTest::newRow("dictionary position count too large") << l.dict + 4 << 1025 << 0 << all << 1;
        QTest::newRow("dictionary position count negative") << l.dict + 4 << -1 << 0 << 0 << -1;
        QTest::newRow("slot past the end") << l.singleSlot << 0x7FFFFFF0 << all - 1 << all << 1;
        // The negation of this value does not fit in 32 bits, so it cannot be turned into a list
        // position like other negative slots.
        QTest::newRow("slot at the most negative position") << l.singleSlot << intMin << all - 1 << all << 1;
        // The slot's own bytes are read as a list. The keys sharing it are lost, for instance 3 of
        // 2000, and the rest are still found.
        QTest::newRow("slot pointing at itself as a list") << l.overflowSlot << -l.overflowSlot << all - l.overflowKeys << all << 0;
        QTest::newRow("overflow list ends early") << l.overflowList << 0 << all - l.overflowKeys << all << 0;
        QTest::newRow("overflow key of impossible length") << l.overflowList + 4 << 0x7FFFFFF0 << all - l.overflowKeys << all << 0;
        QTest::newRow("entry list count negative") << l.entryList << -1 << 0 << 0 << -1;
        // One position too many: with 400 bytes left the value is 100, but after the count itself
        // only 99 positions fit.
        QTest::newRow("entry list count beyond the file") << l.entryList << (int(l.bytes.size()) - l.entryList) / 4 << 0 << 0 << -1;
        QTest::newRow("entry list count too small") << l.entryList << 1 << all << 1 << 0;
        // Only the list is damaged here, so lookups still find all 2000 while the listing loses
        // one. A position of 0, in the next row, is skipped without a report.
        QTest::newRow("entry list position past the end") << l.entryList + 4 << 0x7FFFFFF0 << all << all - 1 << 1;
        QTest::newRow("entry list position at 0") << l.entryList + 4 << 0 << all << all - 1 << 0;
        QTest::newRow("entry of another type") << l.firstEntry << int(EntryService) << all - 1 << all - 1 << 0;
        // The entry is still listed, but a lookup of its name fails, so the two counts differ by
        // one.
        QTest::newRow("entry path of impossible length") << l.firstEntry + 4 << 0x7FFFFFF0 << all - 1 << all << 0;
        QTest::newRow("resource directory count huge") << l.resourceDirCount << 0x7FFFFFFF << all << all << 0;
    }
    void poisoned()
    {
        QFETCH(int, position);
        QFETCH(int, value);
        QFETCH(int, found);
        QFETCH(int, listed);
        QFETCH(int, corruption);
        // Works on a copy, so the good bytes in the layout stay as they are for the next row.
        QByteArray bytes = m_layout->bytes;
        LuTestBytes::putInt(bytes, position, value);
        LuTestEnvironment::writeFile(databasePath(), bytes);
        const Outcome outcome = probe();
        QCOMPARE(outcome.wrong, 0);
        // A negative expectation leaves the count open; for corruption it still means at most
        // maxReports.
        if (found >= 0)
            QCOMPARE(outcome.found, found);
        if (listed >= 0)
            QCOMPARE(outcome.listed, listed);
        if (corruption >= 0)
            QCOMPARE(outcome.corruption, corruption);
        else
            QVERIFY(outcome.corruption <= maxReports);
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaRobustness)
#include "tst_lumirovarobustness.moc"
