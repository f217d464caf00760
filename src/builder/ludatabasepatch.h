// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDATABASEPATCH_H
#define LUDATABASEPATCH_H

#include <QByteArray>
#include <QByteArrayView>

#include <map>

/*
 * A database written again as the bytes of the one it replaces, a few ranges replaced: what a
 * rebuild writes when only the stamps of its sources changed, since every other byte would
 * come out the same. The old bytes are checked against their checksum while they are copied,
 * so that no damage of theirs goes into a file that its new checksum would then vouch for.
 *
 * One object per rebuild, on one thread; write() runs a second thread for the check.
 */
class LuDatabasePatch
{
public:
    enum Outcome {
        Written,     ///< the file holds the patched bytes; newCrc() is their checksum
        Damaged,     ///< the old bytes are not the ones their checksum is of: nothing may be taken
        WriteFailed, ///< writing failed; error() says why
    };

    /**
     * A patch of @p old, which must stay readable until write() returns, copied and checked
     * @p chunkSize bytes at a time.
     */
    explicit LuDatabasePatch(QByteArrayView old, qint64 chunkSize = 1024 * 1024);
    /**
     * Writes @p bytes over the old ones from @p at on. False, and nothing replaced, when they
     * are empty, do not lie within the old bytes or overlap a replacement made before.
     */
    bool replace(qint64 at, QByteArrayView bytes);
    /**
     * Writes the old bytes with the replacements to @p fd from its start, the writes started to
     * disk as they go (the caller's commit syncs the rest), while their CRC-32C is compared with
     * @p expectedCrc. Costs a pass over the old bytes on each of two threads.
     */
    Outcome write(int fd, quint32 expectedCrc);
    /** The CRC-32C of what write() wrote. */
    quint32 newCrc() const { return m_newCrc; }
    /** The system's error of a failed write. */
    int error() const { return m_error; }

private:
    QByteArrayView m_old;
    qint64 m_chunkSize;
    std::map<qint64, QByteArray> m_replacements; // by where they start
    quint32 m_newCrc = 0;
    int m_error = 0;
};

#endif
