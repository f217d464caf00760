// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's own readers and writers of Qt's stream forms against QDataStream itself: the
// writer must give the same bytes, the cursor must read them back, on a buffer and on a file.
#include "lumirovacursor.h"
#include "lumirovawriter.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QTest>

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
