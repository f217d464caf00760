// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's own readers and writers of Qt's stream forms against QDataStream itself: the
// writer must give the same bytes, the cursor must read them back, on a buffer and on a file.
#include "lumirovacursor.h"
#include "lumirovawriter.h"

#include "lurandomcases.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>

#include <vector>

namespace {

QByteArray qtBytes(const QVariant &value)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_3);
    s << value;
    return bytes;
}

QByteArray writerBytes(const QVariant &value)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_3);
    LuMirovaWriter(s) << value;
    return bytes;
}

// One item of a long piece of stream: what is written and how.
struct Piece {
    enum Kind { Int, Byte, Text, List, Raw, Joined, Variant } kind = Int;
    quint32 number = 0;
    QString text;
    QStringList list;
    QByteArray raw;
};
using Pieces = std::vector<Piece>;

// Texts up to a few hundred KiB, so that a piece crosses what the writer holds at once.
QString randomText(QRandomGenerator &rng)
{
    const int kind = rng.bounded(100);
    const int length = kind < 70 ? rng.bounded(40) : kind < 99 ? rng.bounded(5000) : rng.bounded(100000);
    std::vector<quint32> words(size_t(length / 2 + 1));
    rng.fillRange(words.data(), qsizetype(words.size()));
    QString text(reinterpret_cast<const QChar *>(words.data()), length); // any code units, half of them letters
    for (qsizetype i = 0; i < length; i += 2)
        text[i] = QChar(char16_t(u'a' + text.at(i).unicode() % 26));
    return kind == 0 ? QString() : text;
}

Pieces randomPieces(QRandomGenerator &rng)
{
    Pieces pieces(size_t(1 + rng.bounded(rng.bounded(10) == 0 ? 600 : 60)));
    for (Piece &piece : pieces) {
        piece.kind = Piece::Kind(rng.bounded(7));
        piece.number = rng.generate();
        piece.text = randomText(rng);
        if (piece.kind == Piece::List) {
            for (int i = rng.bounded(4); i > 0; --i)
                piece.list.append(randomText(rng));
        }
        if (piece.kind == Piece::Raw) // around the length from which raw bytes skip the writer's copy
            piece.raw = QByteArray(rng.bounded(2) ? 1000 + rng.bounded(50) : rng.bounded(300000), char(piece.number));
    }
    return pieces;
}

void writePiece(QDataStream &s, const Piece &piece)
{
    switch (piece.kind) {
    case Piece::Int: s << piece.number; break;
    case Piece::Byte: s << qint8(piece.number); break;
    case Piece::Text: s << piece.text; break;
    case Piece::List: s << piece.list; break;
    case Piece::Raw: s.writeRawData(piece.raw.constData(), int(piece.raw.size())); break;
    case Piece::Joined: {
        const QString joined = piece.text + piece.text.left(int(piece.number % 7));
        s << (joined.isNull() ? QStringLiteral("") : joined); // one string, never the null one
        break;
    }
    case Piece::Variant: s << QVariant(piece.raw); break;
    }
}

// Room for the longest pieces, so that appending never reallocates (which costs more than
// the writing itself).
QByteArray roomyArray()
{
    QByteArray bytes;
    bytes.reserve(4 << 20);
    return bytes;
}

// The pieces through QDataStream alone.
QByteArray qtBytes(const Pieces &pieces)
{
    QByteArray bytes = roomyArray();
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_3);
    for (const Piece &piece : pieces)
        writePiece(s, piece);
    return bytes;
}

qint64 qBytesOfOne(const Piece &piece)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_3);
    writePiece(s, piece);
    return bytes.size();
}

// The pieces through one writer; @p counted is false when written() missed a byte on the way.
QByteArray writerBytes(const Pieces &pieces, bool *counted)
{
    QByteArray bytes = roomyArray();
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_3);
    *counted = true;
    {
        LuMirovaWriter out(s);
        for (const Piece &piece : pieces) {
            const qint64 before = out.written();
            switch (piece.kind) {
            case Piece::Int: out << piece.number; break;
            case Piece::Byte: out << qint8(piece.number); break;
            case Piece::Text: out << piece.text; break;
            case Piece::List: out << piece.list; break;
            case Piece::Raw: out.writeRaw(piece.raw); break;
            case Piece::Joined: out.writeJoined(piece.text, QStringView(piece.text).left(int(piece.number % 7))); break;
            case Piece::Variant: out << QVariant(piece.raw); break;
            }
            *counted = *counted && out.written() == before + qBytesOfOne(piece);
        }
    }
    return bytes;
}

} // namespace

class TestLuMirovaStreamForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsQt_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("Grüße ✓"));
        QTest::newRow("empty text") << QVariant(QStringLiteral(""));
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("text of a null variant") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("")});
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("int") << QVariant(-7);
        QTest::newRow("unsigned") << QVariant(4000000000u);
        QTest::newRow("long") << QVariant(-(qint64(1) << 40));
        QTest::newRow("double") << QVariant(2.5);
        QTest::newRow("nested map") << QVariant(QVariantMap{{QStringLiteral("b"), QVariantList{1, QStringLiteral("x")}},
                                                            {QStringLiteral("a"), QVariantMap{{QStringLiteral("c"), false}}}});
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("bytes, left to Qt") << QVariant(QByteArray("raw"));
    }
    void sameBytesAsQt()
    {
        QFETCH(QVariant, value);
        QCOMPARE(writerBytes(value), qtBytes(value));
    }

    // Long pieces of stream through one writer, which hands them on in parts, against
    // QDataStream; a failing piece is shrunk (items dropped) before it is printed.
    void longPiecesSameBytesAsQt()
    {
        const auto differs = [](const Pieces &pieces) {
            bool counted = false;
            return writerBytes(pieces, &counted) != qtBytes(pieces) || !counted;
        };
        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(1000);
        for (int c = 0; c < cases; ++c) {
            Pieces pieces = randomPieces(rng);
            if (!differs(pieces))
                continue;
            for (size_t i = pieces.size(); i-- > 0;) {
                Pieces fewer = pieces;
                fewer.erase(fewer.begin() + qsizetype(i));
                if (differs(fewer))
                    pieces = fewer;
            }
            QStringList kinds;
            for (const Piece &piece : pieces)
                kinds.append(QStringLiteral("%1:%2/%3/%4").arg(int(piece.kind)).arg(piece.text.size()).arg(piece.list.size()).arg(piece.raw.size()));
            QFAIL(qPrintable(QStringLiteral("case %1 differs: kind:text/list/raw sizes %2").arg(c).arg(kinds.join(u' '))));
        }
    }

    void cursorReadsBack_data() { sameBytesAsQt_data(); }
    void cursorReadsBack()
    {
        QFETCH(QVariant, value);
        const QByteArray bytes = qtBytes(value) + "tail";
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(bytes);
        file.seek(0);
        for (QIODevice *device : {static_cast<QIODevice *>(&buffer), static_cast<QIODevice *>(&file)}) {
            QDataStream s(device);
            s.setVersion(QDataStream::Qt_5_3);
            {
                LuMirovaCursor in(s);
                QCOMPARE(in.readVariant(), value);
                QVERIFY(in.ok());
            }
            QCOMPARE(device->readAll(), QByteArray("tail")); // the stream stands right after the value
        }
    }

    // A length or count that runs past the end fails the read instead of allocating for it.
    void cursorRefusesDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("string past the end") << QByteArray::fromHex("0000000a00" "7ffffff0" "0041");
        QTest::newRow("odd string length") << QByteArray::fromHex("0000000a00" "00000003" "004100");
        QTest::newRow("list count past the end") << QByteArray::fromHex("0000000b00" "ffff0000");
        QTest::newRow("unknown type") << QByteArray::fromHex("0000004000" "00000000");
        QTest::newRow("cut in the header") << QByteArray::fromHex("00000001");
    }
    void cursorRefusesDamage()
    {
        QFETCH(QByteArray, bytes);
        QDataStream s(bytes);
        s.setVersion(QDataStream::Qt_5_3);
        {
            LuMirovaCursor in(s);
            in.readVariant();
            QVERIFY(!in.ok());
        }
        QCOMPARE(s.status(), QDataStream::ReadCorruptData);
        QVERIFY(LuMirovaCursor(bytes).readVariantBytes().isNull());
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaStreamForms)
#include "tst_lumirovastreamforms.moc"
