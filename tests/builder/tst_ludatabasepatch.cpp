// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludatabasepatch.h"
#include "lumirovachecksum.h"
#include "lurandomcases.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Replacement {
    // Offset into the old bytes. It may be negative or past the end, which a patch has to refuse.
    qint64 at = 0;
    QByteArray bytes;
};

// One case: the old bytes, the size of the chunks they are copied in, and the replacements
// asked for (some of them refused).
struct Case {
    QByteArray old;
    // Affects only how the old bytes are copied; the result has to be the same for any size.
    qint64 chunkSize = 1;
    std::vector<Replacement> replacements;
    bool damaged = false; // the checksum given is not the old bytes'
};

// Which replacements a patch takes, the plain way: each against every one taken before.
std::vector<bool> plainlyTaken(const Case &c)
{
    std::vector<bool> taken;
    for (size_t i = 0; i < c.replacements.size(); ++i) {
        const Replacement &r = c.replacements[i];
        // An empty replacement is refused, as is one that starts before the old bytes or ends
        // after them. Ending exactly at the end is allowed: 2 bytes at 8 fit into 10 old bytes.
        bool fits = !r.bytes.isEmpty() && r.at >= 0 && r.at + r.bytes.size() <= c.old.size();
        for (size_t j = 0; fits && j < i; ++j) {
            const Replacement &before = c.replacements[j];
            // Refused replacements block nothing. Ranges may touch but not overlap: after 3 bytes
            // at 10 are taken, one at 13 fits and one at 12 does not.
            fits = !taken[j] || r.at + r.bytes.size() <= before.at || before.at + before.bytes.size() <= r.at;
        }
        taken.push_back(fits);
    }
    return taken;
}

// Each replacement covers as many bytes as it brings, so the size and the later offsets stay the
// same. Those taken do not overlap, so their order does not matter.
QByteArray plainlyPatched(const Case &c, const std::vector<bool> &taken)
{
    QByteArray result = c.old;
    for (size_t i = 0; i < c.replacements.size(); ++i) {
        if (taken[i])
            result.replace(c.replacements[i].at, c.replacements[i].bytes.size(), c.replacements[i].bytes);
    }
    return result;
}

Case randomCase(QRandomGenerator &rng)
{
    Case c;
    // Half of the cases have at most 63 old bytes, where edges and collisions are frequent; an
    // empty array is possible too.
    c.old.resize(rng.bounded(2) ? rng.bounded(64) : rng.bounded(5000));
    for (char &byte : c.old)
        byte = char(rng.bounded(256));
    // One case in four uses chunks of 1 MiB, larger than the old bytes can be here, so they fit
    // into a single chunk. The others use 1 to 700 bytes, so that replacements often cross from
    // one chunk into the next.
    c.chunkSize = rng.bounded(4) == 0 ? 1024 * 1024 : 1 + rng.bounded(700);
    const int count = rng.bounded(8);
    for (int i = 0; i < count; ++i) {
        // With 10 old bytes the position runs from -2 to 11.
        Replacement r;
        // Mostly inside, some at the very edges, a few outside.
        r.at = qint64(rng.bounded(quint32(c.old.size() + 4))) - 2;
        r.bytes.resize(rng.bounded(3) == 0 ? rng.bounded(300) : rng.bounded(9));
        for (char &byte : r.bytes)
            byte = char(rng.bounded(256));
        c.replacements.push_back(r);
    }
    c.damaged = rng.bounded(10) == 0;
    return c;
}

QString describe(const Case &c)
{
    QStringList parts{QStringLiteral("%1 old bytes, chunks of %2%3").arg(c.old.size()).arg(c.chunkSize).arg(c.damaged ? QStringLiteral(", damaged") : QString())};
    for (const Replacement &r : c.replacements)
        parts.append(QStringLiteral("%1 bytes at %2").arg(r.bytes.size()).arg(r.at));
    return parts.join(QLatin1String("; "));
}

} // namespace

class tst_LuDatabasePatch : public QObject
{
    Q_OBJECT

    // What a patch writes for @p c against the plain patch, or empty.
    QString difference(const Case &c, const QString &path) const
    {
        LuDatabasePatch patch(c.old, c.chunkSize);
        const std::vector<bool> taken = plainlyTaken(c);
        // Offered in the order the plain way went through them, since of two overlapping
        // replacements the earlier one wins.
        for (size_t i = 0; i < c.replacements.size(); ++i) {
            // The text gives the patch's own answer, which is the opposite of the expected one.
            if (patch.replace(c.replacements[i].at, c.replacements[i].bytes) != taken[i])
                return QStringLiteral("replacement %1 taken: %2").arg(i).arg(!taken[i]);
        }
        // The path is used again for case after case, so the file is emptied first; bytes left
        // from a longer case would otherwise follow a shorter result.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return QStringLiteral("cannot open %1").arg(path);
        // Flipping one bit makes a checksum that cannot match the old bytes, so the patch has to
        // report them as damaged.
        const quint32 crc = LuMirovaChecksum::crc32c(c.old) ^ (c.damaged ? 1u : 0u);
        const LuDatabasePatch::Outcome outcome = patch.write(fd, crc);
        ::close(fd);
        QFile file(path);
        const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QByteArray expected = plainlyPatched(c, taken);
        if (outcome != (c.damaged ? LuDatabasePatch::Damaged : LuDatabasePatch::Written))
            return QStringLiteral("outcome %1").arg(int(outcome));
        // Checked for damaged cases as well: the patch still writes the full result and computes
        // its checksum, and only the outcome differs.
        if (written != expected)
            return QStringLiteral("other bytes");
        if (patch.newCrc() != LuMirovaChecksum::crc32c(expected))
            return QStringLiteral("another checksum");
        return {};
    }

private Q_SLOTS:
    // Against a plain copy with the replacements made in place; a failing case is shrunk
    // (replacements dropped, the old bytes halved) before it is printed.
    void sameAsAPlainPatch()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("database"));
        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(3000);
        for (int n = 0; n < cases; ++n) {
            Case c = randomCase(rng);
            if (difference(c, path).isEmpty())
                continue;
            // Starts over after each success and ends when neither dropping a replacement nor
            // halving the old bytes leaves a difference.
            for (bool shrunk = true; shrunk;) {
                shrunk = false;
                for (size_t i = 0; i < c.replacements.size() && !shrunk; ++i) {
                    Case fewer = c;
                    fewer.replacements.erase(fewer.replacements.begin() + qsizetype(i));
                    // Which replacements are taken is worked out anew for the smaller case, as
                    // dropping one may let a later one in. Any difference counts, not only the one
                    // first found.
                    if (!difference(fewer, path).isEmpty()) {
                        c = fewer;
                        shrunk = true;
                    }
                }
                Case shorter = c;
                shorter.old.truncate(c.old.size() / 2);
                // Half of nothing is the same case again, so without the check for emptiness the
                // loop would never end on a case that differs with no old bytes.
                if (!shrunk && !c.old.isEmpty() && !difference(shorter, path).isEmpty()) {
                    c = shorter;
                    shrunk = true;
                }
            }
            QFAIL(qPrintable(QStringLiteral("case %1: %2 (%3)").arg(n).arg(difference(c, path), describe(c))));
        }
    }

    // A descriptor that cannot be written fails the patch with the system's reason.
    void failedWriteIsReported()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("database"));
        // The file has to exist beforehand, because the read-only open below does not create it.
        QFile create(path);
        QVERIFY(create.open(QIODevice::WriteOnly));
        create.close();
        const QByteArray old(3 * 1024 * 1024, 'a');
        LuDatabasePatch patch(old);
        QVERIFY(patch.replace(10, "b"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The checksum given is the right one, so the outcome can only come from the write, which
        // the system refuses with EBADF on a read-only descriptor.
        QCOMPARE(patch.write(fd, LuMirovaChecksum::crc32c(old)), LuDatabasePatch::WriteFailed);
        QCOMPARE(patch.error(), EBADF);
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(tst_LuDatabasePatch)
#include "tst_ludatabasepatch.moc"
