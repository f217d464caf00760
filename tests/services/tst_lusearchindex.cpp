// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lusearchindex.h"
#include "luservicesearch.h"
#include "luservicesearch_p.h"
#include "lutestfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cstring>

/*
 * The search index beside the database: searches read it when it is the one of their
 * database, and answer the same from the records when it is missing, of another build or
 * damaged in any of the ways its reader checks.
 */
class TestLuSearchIndex : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase, {{"XDG_CURRENT_DESKTOP", "LUMO"}}};

    static QString indexPath() { return LuSearchIndex::indexPath(LuMirova::absoluteFilePath()); }

    void app(const char *id, const QByteArray &keys)
    {
        LuTestEnvironment::writeFile(m_env->userApplicationsDir() + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".desktop"),
                                     "[Desktop Entry]\nType=Application\n" + keys);
    }

    // Gives each match as "storage id:rank" in the order of the search, so that one comparison
    // checks the hits, their ranks and their order. Hidden applications are asked for too.
    static QStringList found(const QString &text)
    {
        QStringList ids;
        const QList<LuServiceSearch::Match> matches = LuServiceSearch::find(text, LuServiceSearch::IncludeHidden);
        for (const LuServiceSearch::Match &match : matches)
            ids << match.service->storageId() + QLatin1Char(':') + QString::number(match.rank);
        return ids;
    }

    // Writes @p value over the index's bytes at @p position.
    template<typename T>
    static void poke(qint64 position, T value)
    {
        // ReadWrite keeps the rest of the file; WriteOnly alone would empty it on opening.
        QFile file(indexPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(position));
        QCOMPARE(file.write(reinterpret_cast<const char *>(&value), sizeof value), qint64(sizeof value));
    }
    // Reads the table's position from the 8 bytes at 40, in the byte order of the machine. A file
    // that does not open gives 0, which the caller rejects.
    static quint64 tablePosition()
    {
        QFile file(indexPath());
        quint64 table = 0;
        if (file.open(QIODevice::ReadOnly) && file.seek(40))
            file.read(reinterpret_cast<char *>(&table), sizeof table);
        return table;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before every data row too, so that a row damages a fresh index and leaves nothing to
    // the next.
    void init()
    {
        QVERIFY(m_env.setUp());
        // Searched for "paint", the five cover four ranks: a word of the name (0) in paint and
        // hidden, the start of one (1) in painter, a keyword (2) in draw, and a part of the
        // comment (3) in pate.
        app("paint", "Name=Paint\nExec=acme-paint %F\n");
        app("painter", "Name=Painter Studio\nName[fr]=Peintre\nExec=studio\n");
        app("draw", "Name=Drawing\nGenericName=Image Editor\nKeywords=paint;sketch;\nExec=draw\n");
        app("pate", "Name=Pâté Maker\nComment=For paintings of food\nExec=pate\n");
        app("hidden", "Name=Paint Helper\nExec=helper\nNoDisplay=true\n");
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
    }
    void cleanup() { m_env.tearDown(); }

    void damagedIndexIsNotRead_data()
    {
        // The number picks the case of the switch in the test; 0 has none and leaves the index
        // whole.
        QTest::addColumn<int>("damage");
        QTest::newRow("none: the index is read") << 0;
        QTest::newRow("missing") << 1;
        QTest::newRow("of another build") << 2;
        QTest::newRow("of the previous format") << 3;
        QTest::newRow("cut short") << 4;
        QTest::newRow("a text past the texts") << 5;
        QTest::newRow("an id at an odd position") << 6;
        QTest::newRow("the name ends past the text") << 7;
        QTest::newRow("a table position past the end") << 8;
        QTest::newRow("not an index") << 9;
        QTest::newRow("of a database of another size") << 10;
        QTest::newRow("an id past the ids") << 11;
    }
    void damagedIndexIsNotRead()
    {
        QFETCH(int, damage);
        const QStringList expected{QStringLiteral("paint.desktop:0"), QStringLiteral("hidden.desktop:0"),
                                   QStringLiteral("painter.desktop:1"), QStringLiteral("draw.desktop:2"), QStringLiteral("pate.desktop:3")};
        QVERIFY(QFile::exists(indexPath()));
        // Taken while the index is whole, as several cases place their damage by it.
        const quint64 table = tablePosition();
        // The position itself fills bytes 40 to 47, so the table has to come after them; 0 would
        // mean that it was not read.
        QVERIFY(table > 48);
        switch (damage) {
        case 1: QVERIFY(QFile::remove(indexPath())); break;
        case 2: poke<qint64>(16, 1); break;
        case 3: poke<quint32>(8, 1); break;
        case 4: QVERIFY(QFile::resize(indexPath(), QFileInfo(indexPath()).size() - 1)); break;
        case 5: poke<quint32>(qint64(table) + 28, 0x10000000); break;
        // Seven bytes before the table is an odd position when the table starts at an even one.
        case 6: poke<quint32>(qint64(table) + 48, quint32(table) - 7); break;
        case 7: poke<qint32>(qint64(table) + 32, 100000); break;
        case 8: poke<quint64>(40, table + 1024); break;
        case 9: poke<char>(0, 'X'); break;
        case 10: poke<qint64>(24, QFileInfo(LuMirova::absoluteFilePath()).size() + 1); break;
        case 11: poke<quint32>(qint64(table) + 52, 0x10000000); break;
        }
        QCOMPARE(found(QStringLiteral("paint")), expected);
        // Equal answers do not tell where they came from; this shows that a damaged index was
        // refused and a whole one used.
        QCOMPARE(LuServiceSearchPrivate::readsIndex(), damage == 0);
    }

    // A match is made from its record's path alone, and its record checked after: one damaged
    // in its fields is not handed out, and the search answers again from the rebuilt file.
    void aMatchDamagedInItsRecordIsRebuilt()
    {
        const QStringList expected = found(QStringLiteral("paint"));
        QByteArray bytes = LuTestEnvironment::readFile(LuMirova::absoluteFilePath());
        const QString name = QStringLiteral("Painter Studio");
        QByteArray utf16(name.size() * 2, Qt::Uninitialized);
        // QDataStream stores a string as its length in bytes, then big-endian UTF-16: here 28 for
        // the 14 characters, then the bytes searched for.
        qToBigEndian<char16_t>(name.utf16(), name.size(), utf16.data());
        const qsizetype at = bytes.indexOf(utf16);
        // Refuses the -1 of a name not found, and leaves room for the four bytes of length before
        // it.
        QVERIFY(at > 4);
        qToBigEndian<quint32>(0x7ffffff0, bytes.data() + at - 4); // the name's length, past the file
        LuTestEnvironment::writeFile(LuMirova::absoluteFilePath(), bytes);
        LuMirova::clearCaches();
        // An expected message that does not come fails the test, so these two also check that the
        // damage was noticed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the service record at \\d+ holds impossible values")));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: LuMirova database corruption!");
        QCOMPARE(found(QStringLiteral("paint")), expected);
        QVERIFY(LuMirova::verifyIntegrity());
    }

    // The index is of one build: a rebuild writes the next, and searches follow the database.
    void rebuiltDatabaseGetsItsOwnIndex()
    {
        QCOMPARE(found(QStringLiteral("sketch")), QStringList{QStringLiteral("draw.desktop:2")});
        app("sketchbook", "Name=Sketchbook\nExec=sketchbook\n");
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
        // sketchbook comes first by the start of its name, rank 1, before the keyword of draw,
        // rank 2. The index of the earlier build could not hold it.
        QCOMPARE(found(QStringLiteral("sketch")),
                 (QStringList{QStringLiteral("sketchbook.desktop:1"), QStringLiteral("draw.desktop:2")}));
        QVERIFY(LuServiceSearchPrivate::readsIndex());
    }
};

QTEST_GUILESS_MAIN(TestLuSearchIndex)
#include "tst_lusearchindex.moc"
