// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSEARCHINDEX_H
#define LUSEARCHINDEX_H

#include "lusearchtext.h"

#include <QList>
#include <QString>

#include <memory>

class LuSearchFolding;
class LuService;
class QFile;

/*
 * The folded search texts of every application of a database, in a file of their own beside
 * it (the database path + ".search"), so that a process's first search maps them instead of
 * reading and folding every record; the database's format stays as it is. The builder writes
 * it under the build's lock right after the database, and it belongs to the database whose
 * build stamp it holds: searches use it only while that stamp is the one of the database they
 * read, and fold the records themselves otherwise.
 *
 * Layout, in the writing machine's byte order (the version word tells another order apart):
 *
 *     offset  size        field
 *     0       8           "LUSEARCH"
 *     8       4           version word 2
 *     12      4           count: the applications in the table
 *     16      8           the database's build stamp
 *     24      8           the database's size in bytes
 *     32      8           ids: where the storage ids start
 *     40      8           table: where the table starts
 *     48      ...         the texts in UTF-8, back to back: all that a scan reads, and nothing
 *                         else, so that it maps few pages
 *     ids     ...         the storage ids in UTF-16, back to back, padded to 8 bytes; read
 *                         only by a build that takes texts over
 *     table   count × 56  one record per application:
 *                           0  8  letters        8  8  name letters
 *                          16  4  record offset 20  4  order
 *                          24  4  text position 28  4  text length (bytes)
 *                          32  4  name end      36  4  untranslated name end
 *                          40  4  keywords end  44  4  hidden (0 or 1)
 *                          48  4  id position   52  4  id length (UTF-16 units)
 *     table + count × 56      the end of the file
 *
 * open() checks every position and length against the file before the first view is made, so
 * a damaged or truncated index is refused, never read outside its mapping. Each object is
 * for one thread; writing is stateless.
 */
class LuSearchIndex
{
public:
    LuSearchIndex();
    ~LuSearchIndex();
    Q_DISABLE_COPY(LuSearchIndex)

    /** Where the index of the database at @p databasePath is. */
    static QString indexPath(const QString &databasePath);
    /**
     * Starts writing the index of the database at @p databasePath: folds the texts of
     * @p services on up to @p threads threads of their own, while a build saves the database,
     * and writes them into a new index file. A service whose element of @p fromPrevious is not
     * -1 takes its text from that application of @p previous, the index of an earlier database
     * with the same record, instead: a rebuild that read few files folds few texts.
     */
    static std::unique_ptr<LuSearchFolding> startWriting(const QString &databasePath, const QList<const LuService *> &services,
                                                         const LuSearchIndex *previous, const QList<qsizetype> &fromPrevious,
                                                         int threads);
    /**
     * Waits for @p folding, writes the rest of the index with @p buildStamp and each record's
     * offset as @p services (those it was started with) have it now, and commits it. False
     * (with @p error set) when the file cannot be written.
     */
    static bool finishWriting(LuSearchFolding &folding, qint64 buildStamp, const QList<const LuService *> &services,
                              const QString &databasePath, QString *error);
    /**
     * The index of the database at @p databasePath, built at @p oldStamp, as the index of the
     * same records built at @p newStamp: what a rebuild that changed none of them and moved
     * nothing writes. Empty when there is no sound index of @p oldStamp. Reads the file once.
     */
    static QByteArray restamped(const QString &databasePath, qint64 oldStamp, qint64 newStamp);

    /**
     * Maps the index of the database at @p databasePath when it holds @p buildStamp and its
     * shape checks out, under the same lease as the database's mapping; false, holding
     * nothing, when it is missing, of another build or version, damaged, or cannot be guarded.
     */
    bool open(const QString &databasePath, qint64 buildStamp);
    /** The applications of the mapped index; 0 before a successful open(). */
    qsizetype size() const { return m_count; }
    /** The size of the database file the index was written for. */
    qint64 databaseSize() const { return m_databaseSize; }
    /** The letters of application @p i, read without making its view. */
    quint64 lettersAt(qsizetype i) const;
    /** Application @p i's text, over the mapping; valid while this object lives. */
    LuSearchText::View at(qsizetype i) const;

private:
    bool validate() const;
    void close();

    std::unique_ptr<QFile> m_file;
    const uchar *m_base = nullptr;
    qsizetype m_count = 0;
    qint64 m_table = 0;
    qint64 m_ids = 0;
    qint64 m_databaseSize = 0;
};

#endif
