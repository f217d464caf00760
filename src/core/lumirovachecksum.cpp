// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovachecksum.h"

#include "lumirovafiledevice.h"
#include "lumirovareader.h"
#include "luservicelog.h"

#include <QFile>
#include <QSaveFile>

#include <array>
#include <cstring>

namespace {

constexpr quint32 castagnoli = 0x82f63b78; // the reflected polynomial
constexpr qint64 chunkSize = 64 * 1024; // read into one buffer: the build's peak memory counts it

// Eight tables, so that the loop takes eight bytes a step ("slicing by 8").
using Tables = std::array<std::array<quint32, 256>, 8>;

// t[0] is the usual byte-at-a-time table, and t[k][i] is the effect of byte i with k zero bytes
// after it. For i = 0x80, seven shifts leave 1 and the eighth step gives the polynomial itself, so
// t[0][0x80] is 0x82f63b78.
Tables makeTables()
{
    Tables t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ castagnoli : c >> 1;
        t[0][i] = c;
    }
    // Needs t[0] complete, since each entry looks up an arbitrary row of it; k rises because t[k]
    // is made from t[k - 1].
    for (quint32 i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
    return t;
}

const Tables &tables()
{
    // Built once, by the first caller; C++ makes concurrent first callers wait for it.
    static const Tables t = makeTables();
    return t;
}

// The build stamp of a database header.
qint64 headerStamp(const QString &path)
{
    // An unopenable file gives 0, which verify() takes as no usable stamp.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? LuMirovaFileDevice::buildStampOf(file.handle()) : 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's own CRC-32C instruction (SSE 4.2), eight bytes a step: several times the
// tables' speed, which shows when --check and the builder's "up to date" read a whole database.
__attribute__((target("sse4.2"))) quint32 crc32cByInstruction(const uchar *p, qsizetype n, quint32 crc)
{
    // Inverted here and again on return, so the result of one call can be passed as crc to the
    // next: two pieces in turn give the value of both joined.
    quint64 c = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        // p may have any alignment, so the word is copied, not read through a cast pointer.
        std::memcpy(&word, p, sizeof word);
        c = __builtin_ia32_crc32di(c, word);
    }
    auto c32 = quint32(c);
    for (; n > 0; --n, ++p)
        c32 = __builtin_ia32_crc32qi(c32, *p);
    return ~c32;
}

bool hasCrcInstruction()
{
    // Asked once and kept; executing the instruction on a processor without it would end the
    // process.
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

quint32 LuMirovaChecksum::crc32c(QByteArrayView bytes, quint32 crc)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasCrcInstruction())
        return crc32cByInstruction(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), crc);
#endif
    return crc32cByTables(bytes, crc);
}

quint32 LuMirovaChecksum::crc32cByTables(QByteArrayView bytes, quint32 crc)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype n = bytes.size();
    crc = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        // Shifts put the bytes in little-endian order on any machine, so the value doesn't depend
        // on the host.
        const quint32 low = crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        // The first byte has seven more after it in this step and so uses t[7]; the last has none
        // and uses t[0].
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24]
            ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // The last 0 to 7 bytes, one at a time.
    for (; n > 0; --n, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xff];
    return ~crc;
}

QString LuMirovaChecksum::indexPath(const QString &databasePath)
{
    return databasePath + QLatin1String(".sum");
}

bool LuMirovaChecksum::checksumFile(const QString &path, quint32 *crc, qint64 *size)
{
    QFile file(path);
    // Unbuffered, as the reads are already large and go straight into the chunk.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    *crc = 0;
    *size = 0;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunkSize);
        // 0 is the end of the file and a negative count an error. A short read is no problem: only
        // the bytes read are added and the loop goes on. On false, crc and size cover just a part
        // of the file.
        if (read <= 0)
            return read == 0 && file.error() == QFileDevice::NoError;
        *crc = crc32c(QByteArrayView(chunk.constData(), read), *crc);
        *size += read;
    }
}

bool LuMirovaChecksum::writeIndex(const QString &databasePath, qint64 buildStamp, QString *error)
{
    quint32 crc = 0;
    qint64 size = 0;
    if (!checksumFile(databasePath, &crc, &size)) {
        *error = QStringLiteral("cannot read %1 to checksum it").arg(databasePath);
        return false;
    }
    return writeIndex(databasePath, buildStamp, crc, size, error);
}

bool LuMirovaChecksum::writeIndex(const QString &databasePath, qint64 buildStamp, quint32 crc, qint64 size, QString *error)
{
    // The text goes to a temporary file that replaces the index only in commit(), so a failure
    // before that leaves an earlier index as it was.
    QSaveFile index(indexPath(databasePath));
    const QByteArray line = QStringLiteral("crc32c %1 size %2 stamp %3\n")
                                .arg(crc, 8, 16, QLatin1Char('0')).arg(size).arg(buildStamp).toLatin1();
    if (!index.open(QIODevice::WriteOnly) || index.write(line) != line.size() || !index.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(index.fileName(), index.errorString());
        return false;
    }
    return true;
}

bool LuMirovaChecksum::readIndex(const QString &databasePath, quint32 *crc, qint64 *size, qint64 *buildStamp)
{
    QFile index(indexPath(databasePath));
    // An index that cannot be opened gives an empty list, which the field count below rejects.
    // Splitting at each single space means that a doubled space adds an empty field and is
    // rejected too.
    const QList<QByteArray> fields = index.open(QIODevice::ReadOnly) ? index.read(256).trimmed().split(' ') : QList<QByteArray>();
    if (fields.size() != 6 || fields.at(0) != "crc32c" || fields.at(2) != "size" || fields.at(4) != "stamp")
        return false;
    // The outputs are assigned even if a number doesn't parse, so they hold meaningful values only
    // when this returns true.
    bool ok[3] = {false, false, false};
    *crc = fields.at(1).toUInt(&ok[0], 16);
    *size = fields.at(3).toLongLong(&ok[1]);
    *buildStamp = fields.at(5).toLongLong(&ok[2]);
    return ok[0] && ok[1] && ok[2];
}

LuMirovaChecksum::Verdict LuMirovaChecksum::verify(const QString &databasePath, QString *why)
{
    quint32 expectedCrc = 0;
    qint64 expectedSize = 0;
    qint64 expectedStamp = 0;
    if (!readIndex(databasePath, &expectedCrc, &expectedSize, &expectedStamp)) {
        *why = QStringLiteral("%1 has no checksum index %2").arg(databasePath, indexPath(databasePath));
        return NoIndex;
    }
    quint32 crc = 0;
    qint64 size = 0;
    if (!checksumFile(databasePath, &crc, &size)) {
        *why = QStringLiteral("%1 cannot be read").arg(databasePath);
        return Unreadable;
    }
    // The header's stamp is not looked at when both agree.
    if (crc == expectedCrc && size == expectedSize)
        return Matches;
    // A damaged header may have lost its stamp too: only a sound stamp of another build means
    // that the index is not this file's.
    const qint64 stamp = headerStamp(databasePath);
    // With 2000 in the index, a header stamp of 3000 gives OtherBuild, while 2000 or 0 goes on to
    // Differs.
    if (stamp != 0 && stamp != expectedStamp) {
        *why = QStringLiteral("the checksum index %1 is of another build than %2").arg(indexPath(databasePath), databasePath);
        return OtherBuild;
    }
    if (size != expectedSize)
        *why = QStringLiteral("%1 is damaged: %2 bytes where the build wrote %3").arg(databasePath).arg(size).arg(expectedSize);
    else
        *why = QStringLiteral("%1 is damaged: its checksum is %2 where the build wrote %3")
                   .arg(databasePath, QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')),
                        QStringLiteral("%1").arg(expectedCrc, 8, 16, QLatin1Char('0')));
    return Differs;
}
