// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVACHECKSUM_H
#define LUMIROVACHECKSUM_H


#include <QByteArrayView>
#include <QString>

/*
 * The checksum of a whole database, kept in an index file of its own beside it (the database
 * path + ".sum"), so that the database's format stays as it is. One line of text:
 *
 *     crc32c 1a2b3c4d size 52428800 stamp 1767000000000
 *
 * the CRC-32C (Castagnoli, reflected, as iSCSI and ext4 use it) of every byte of the file, its
 * size and the build stamp of its header. The builder writes it with a QSaveFile under the
 * build's lock, right after the database; the stamp tells an index of another build from a
 * damaged file. Readers never checksum: `lubuildmirova6 --check` and `lumirova doctor` do.
 *
 * Stateless and thread-safe; verify() reads the whole file once.
 */
class LuMirovaChecksum
{
public:
    enum Verdict {
        Matches,       ///< the file's bytes are the ones the builder wrote
        Differs,       ///< same build, other bytes: the file is damaged
        NoIndex,       ///< no index, or not one of this format: a build of an older version
        OtherBuild,    ///< the index is of another build than the file's header names (or the header is damaged)
        Unreadable,    ///< the database itself cannot be read
    };

    /**
     * CRC-32C of @p bytes, continuing from @p crc (0 to start); by the processor's instruction
     * where it has one.
     */
    static quint32 crc32c(QByteArrayView bytes, quint32 crc = 0);
    /** The same by tables alone, eight bytes a step: where there is no instruction. */
    static quint32 crc32cByTables(QByteArrayView bytes, quint32 crc = 0);
    /** Where the index of the database at @p databasePath is. */
    static QString indexPath(const QString &databasePath);
    /**
     * Checksums the database at @p databasePath, built at @p buildStamp, and writes its index
     * atomically. False (with @p error set) when either file cannot be read or written.
     */
    static bool writeIndex(const QString &databasePath, qint64 buildStamp, QString *error);
    /** The same for a database whose CRC-32C @p crc and @p size are known: nothing is read. */
    static bool writeIndex(const QString &databasePath, qint64 buildStamp, quint32 crc, qint64 size, QString *error);
    /**
     * The CRC-32C, size and build stamp that the index of the database at @p databasePath
     * holds; false when it has none of this format.
     */
    static bool readIndex(const QString &databasePath, quint32 *crc, qint64 *size, qint64 *buildStamp);
    /** Checksums the file at @p databasePath and compares it with its index; @p why says what differs. */
    static Verdict verify(const QString &databasePath, QString *why);

private:
    static bool checksumFile(const QString &path, quint32 *crc, qint64 *size);
};

#endif
