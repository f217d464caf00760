// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDICTIONARYPOSITIONS_H
#define LUDICTIONARYPOSITIONS_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class LuMirovaDict;

/*
 * The character positions that the last build's dictionaries chose, by the digest of each
 * dictionary's key set, kept in a file of its own beside the database (the database path +
 * ".positions"), so that the database's format stays as it is. A rebuild whose dictionary has
 * the same keys takes the positions instead of searching again, which gives the same bytes:
 * the search depends on the sorted keys alone.
 *
 * The file, big-endian:
 *
 *   | item      | encoding                                       | meaning                         |
 *   |-----------|------------------------------------------------|---------------------------------|
 *   | magic     | 8 bytes "LUDICTPS"                             |                                 |
 *   | version   | uint32, 1                                      | of the file and of the search   |
 *   | count     | uint32                                         | number of records               |
 *   | records   | count × (16-byte digest, uint32 n, n × int32)  | LuMirovaDict::keySetDigest() of |
 *   |           |                                                | a key set, and its positions    |
 *   | checksum  | uint32                                         | CRC-32C of every byte before it |
 *
 * A file that is missing, of another version or damaged in any byte is not used; the
 * dictionaries then search as in a full build. Loaded once per build; adopt() may then be
 * called from several threads at once, each with its own dictionary.
 */
class LuDictionaryPositions
{
public:
    /** Where the positions of the database at @p databasePath are kept. */
    static QString indexPath(const QString &databasePath);
    /**
     * Writes the positions of every dictionary of @p dictionaries that has keys, atomically.
     * False, with @p error set, when the file cannot be written. Call after the dictionaries
     * were saved.
     */
    static bool write(const QString &databasePath, const QList<LuMirovaDict *> &dictionaries, QString *error);

    /**
     * Reads the positions kept beside the database at @p databasePath; false, and none known,
     * when there is no sound file of this version. One read of a small file.
     */
    bool load(const QString &databasePath);
    /** The number of key sets whose positions are known. */
    qsizetype count() const { return m_positions.size(); }
    /**
     * Gives @p dict the positions kept for its key set; false, leaving it to search, when none
     * are. One pass over its keys for the digest.
     */
    bool adopt(LuMirovaDict &dict) const;

private:
    QHash<QByteArray, QList<qint32>> m_positions; // key-set digest → positions
};

#endif
