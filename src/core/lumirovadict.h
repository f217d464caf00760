// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVADICT_H
#define LUMIROVADICT_H

#include "lumirovaentry.h"
#include "luservice_export.h"

#include <QList>
#include <QString>

#include <memory>

class QDataStream;
class LuMirovaDictPrivate;

/**
 * A string → entry position dictionary, built in memory, saved once into a database section
 * and afterwards read in place: a lookup hashes a few chosen characters of the key, reads one
 * slot of the table in the file and, for a shared slot, walks one short list.
 *
 * Saved format, at the dictionary's position (int32 items big-endian):
 *
 *   | item           | encoding                         | meaning                                  |
 *   |----------------|----------------------------------|------------------------------------------|
 *   | tableSize T    | int32                            | number of slots; 0 without keys          |
 *   | positions      | int32 count, count × int32       | character positions the hash mixes       |
 *   | slot table     | T × int32                        | 0 empty; > 0 the only entry's position;  |
 *   |                |                                  | < 0 minus the position of an overflow list|
 *   | overflow lists | per shared slot, ascending slots | (int32 position, string key) pairs, int32 0 |
 *
 * A position p > 0 designates the key's code unit p − 1, p < 0 the unit L + p (never the
 * first one); keys without that unit skip it. A single-entry slot answers every key that hashes
 * to it, so a hit is only a candidate until the caller compares the entry's own key.
 */
class LUSERVICE_EXPORT LuMirovaDict
{
public:
    /// \cond internal
    /** \internal An empty dictionary to fill with add() and save(). */
    LuMirovaDict();
    /** \internal The dictionary saved at @p offset of the database stream @p str. */
    LuMirovaDict(QDataStream *str, int offset);
    /// \endcond
    ~LuMirovaDict();

    /// \cond internal
    /** \internal Ignored for an empty key or a null payload; duplicates are kept and share a slot. */
    void add(const QString &key, const LuMirovaEntry::Ptr &payload);
    /** \internal Removes the first key equal to @p key. */
    void remove(const QString &key);
    /// \endcond

    /** A candidate entry position for @p key, or 0. */
    int find_string(const QString &key) const;
    /** Every candidate position for @p key. */
    QList<int> findMultiString(const QString &key) const;

    /** The number of keys added; 0 for a dictionary read from the database. */
    uint count() const;
    /// \cond internal
    /** \internal Discards everything; afterwards only count() and destruction may be used. */
    void clear();
    /// \endcond

    /// \cond internal
    /** \internal Chooses the character positions for the keys added so far; save() then need not. */
    void choosePositions();
    /** \internal Chooses the positions unless that was done for these keys, and writes the saved format at the stream's position. */
    void save(QDataStream &str);
    /**
     * \internal A 128-bit digest of the keys added so far, taken in text order: equal for equal
     * key sets however they were added, in every process. Sorts the keys as choosePositions()
     * does; one pass over them, remembered until a key is added or removed.
     */
    QByteArray keySetDigest();
    /** \internal The positions choosePositions() or adoptPositions() gave the keys; empty before. */
    QList<qint32> chosenPositions() const;
    /**
     * \internal Takes @p positions, chosen by an earlier search for a key set of the same
     * keySetDigest(), instead of searching: the search depends on the sorted keys alone, so the
     * saved bytes are those a search would give. At most 1024 positions are taken; false, and
     * nothing taken, for more.
     */
    bool adoptPositions(const QList<qint32> &positions);
    /// \endcond

private:
    Q_DISABLE_COPY(LuMirovaDict)
    std::unique_ptr<LuMirovaDictPrivate> d;
};

#endif
