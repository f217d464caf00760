// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovachecksum.h"
#include "lurandomcases.h"

#include <QRandomGenerator>
#include <QTest>

/*
 * The checksum's fast paths (the processor's instruction where it has one, the eight tables
 * elsewhere) against a bit-at-a-time reference, on random bytes of random lengths, whole and
 * continued from a split point.
 */
namespace {

quint32 referenceCrc32c(QByteArrayView bytes, quint32 crc)
{
    crc = ~crc;
    for (char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x82f63b78 : crc >> 1;
    }
    return ~crc;
}

// The shortest prefix of @p bytes on which @p differs still holds.
template<typename Differs>
QByteArray shrunk(QByteArray bytes, Differs differs)
{
    while (bytes.size() > 0 && differs(bytes.first(bytes.size() - 1)))
        bytes.chop(1);
    return bytes;
}

} // namespace

class TestLuMirovaChecksum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fastPathsAgainstTheReference()
    {
        const quint32 seed = LuRandomCases::seed();
        QRandomGenerator random(seed);
        const int cases = LuRandomCases::count(20000);
        for (int i = 0; i < cases; ++i) {
            // Mostly short, where the byte tails and the alignment matter; now and then long.
            const qsizetype size = random.bounded(20) == 0 ? random.bounded(70000) : random.bounded(80);
            QByteArray bytes(size, Qt::Uninitialized);
            for (char &byte : bytes)
                byte = char(random.bounded(256));
            const qsizetype offset = random.bounded(8); // an unaligned start
            const QByteArrayView view = QByteArrayView(bytes).sliced(std::min(offset, size));
            const qsizetype split = view.isEmpty() ? 0 : random.bounded(view.size() + 1);
            const auto differs = [split](QByteArrayView b) {
                const qsizetype at = std::min(split, b.size());
                const quint32 expected = referenceCrc32c(b, 0);
                return LuMirovaChecksum::crc32c(b) != expected || LuMirovaChecksum::crc32cByTables(b) != expected
                    || LuMirovaChecksum::crc32c(b.sliced(at), LuMirovaChecksum::crc32c(b.first(at))) != expected;
            };
            if (differs(view)) {
                const QByteArray small = shrunk(view.toByteArray(), differs);
                QFAIL(qPrintable(QStringLiteral("seed %1, case %2: the checksum of %3 bytes (split at %4) differs: %5")
                                     .arg(seed)
                                     .arg(i)
                                     .arg(small.size())
                                     .arg(std::min(split, small.size()))
                                     .arg(QString::fromLatin1(small.toHex()))));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaChecksum)
#include "tst_lumirovachecksum.moc"
