// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef CTIMEMAP_H
#define CTIMEMAP_H


#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

class QDataStream;

/**
 * The stamp of every source file a build read, keyed "<resource type>|<path>", so that the next
 * build can tell unchanged files from changed ones. 0 means no stamp: a desktop file left out
 * as unreadable keeps its key with 0, so that a freshness check stats it all the same.
 */
class CTimeMap
{
public:
    void setCTime(const QString &path, const QByteArray &resource, quint32 value);
    quint32 ctime(const QString &path, const QByteArray &resource) const;
    void remove(const QString &path, const QByteArray &resource);
    /**
     * Sets the stamps of @p resource to @p stamps and removes their keys from @p from, in one
     * move when this map has none of the type yet and @p from none but these.
     */
    void moveStamps(const QByteArray &resource, QHash<QString, quint32> &&stamps, CTimeMap &from);
    /** Calls @p visit(resource type, path, stamp) for every stamp, in no particular order. */
    template<typename Visit>
    void forEach(Visit visit) const
    {
        for (auto stamps = m_stamps.cbegin(); stamps != m_stamps.cend(); ++stamps) {
            for (auto it = stamps->cbegin(); it != stamps->cend(); ++it)
                visit(stamps.key(), it.key(), it.value());
        }
    }
    /** One debug message with every key. */
    void logKeys() const;
    bool isEmpty() const;

    /** (string key, int32 value) pairs, then a null string and int32 0. */
    void save(QDataStream &s) const;
    /** Reads pairs until an empty key (or the end of the file). */
    void load(QDataStream &s);
    /** The same as load(QDataStream &) of a stream over @p bytes, read in place. */
    void load(QByteArrayView bytes);

    /**
     * Where the value of each key of @p keys (resource type, path) lies in @p table, a stored
     * table as load(QByteArrayView) reads it: a position in @p table, by the key's index, or
     * -1 for a key the table does not hold. One walk of the table.
     */
    static QList<qint64> valuePositions(QByteArrayView table, const QList<std::pair<QByteArray, QString>> &keys);

    /** One stamp of a stored table, read in place: its key's two parts as stored, big-endian UTF-16. */
    struct Stored {
        QByteArrayView resource;
        QByteArrayView path;
        quint32 value = 0; // 0 when cut short, as a stream reads it
        qint64 valueAt = -1; // the value's position in the table; -1 when it is cut short
    };
    /**
     * Every stamp of @p table, a stored table, in its order, as load(QByteArrayView) reads
     * them: a key without a resource type is left out, and an empty or damaged one ends the
     * table. Converts no key: a freshness check converts its paths on several threads.
     */
    static std::vector<Stored> walk(QByteArrayView table);
    /** @p text, big-endian UTF-16 as stored, as a string. */
    static QString textOf(QByteArrayView text);

private:
    static QString keyOf(const QString &path, const QByteArray &resource);
    static void sortInPieces(std::vector<std::pair<const QString *, quint32>> &paths);
    // By resource type, then path: a lookup builds no key, and a build looks up every file
    // several times.
    QHash<QByteArray, QHash<QString, quint32>> m_stamps;
};

#endif
