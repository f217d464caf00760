// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAFACTORY_H
#define LUMIROVAFACTORY_H

#include "lumirovaentry.h"
#include "lumirovatype.h"
#include "luservice_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QDataStream;
class LuMirova;
class LuMirovaDict;
class LuMirovaFactoryPrivate;

/**
 * The writer and reader of one database section. In read mode the factory reads its section of
 * the open database; in builder mode (the handle is building, or the section is absent) it
 * collects entries and writes a new section. It registers with its handle, which owns it, and
 * belongs to that handle's thread. Programs reach the factories through the lookups of
 * LuService, LuApplicationTrader and LuServiceGroup; a factory's reads are a dictionary probe
 * and the decoding of the entries asked for, and a damaged section is reported as corruption
 * (the database is rebuilt) and answers empty.
 *
 * Section layout, at the position recorded in the factory table (int32 items big-endian):
 *
 *   | item             | encoding                        | meaning                               |
 *   |------------------|---------------------------------|---------------------------------------|
 *   | dictOffset       | int32                           | position of the main dictionary       |
 *   | firstEntryOffset | int32                           | where the entries begin               |
 *   | entryListOffset  | int32                           | position of the entry list            |
 *   | further header   | int32 each                      | only for factories that define them   |
 *   | entries          | entry records                   | int32 type, string path, kind fields  |
 *   | entry list       | int32 count, count × int32      | the entries' positions in file order  |
 *   | main dictionary  | see LuMirovaDict                | storage id → entry position           |
 *   | further data     | factory-specific                | after the dictionary                  |
 */
class LUSERVICE_EXPORT LuMirovaFactory
{
public:
    /** A kind of source file the factory is built from. */
    struct ResourceSpec {
        /** @p filePattern such as "*.xml" is kept without its first character, as the suffix. */
        ResourceSpec(const QByteArray &resource, const QString &subdir, const QString &filePattern);
        QByteArray resourceType; ///< The resource's name in the timestamp table ("apps", "xdgdata-mime").
        QString subdirectory; ///< Below each data directory: "applications", "mime".
        QString nameSuffix; ///< The ending of the files read: ".desktop", ".xml".
    };
    /** The kinds of source files of a factory. */
    using ResourceSpecList = QList<ResourceSpec>;

    /** Which section of the database the factory reads and writes. */
    virtual LuMirovaFactoryId sectionId() const = 0;
    virtual ~LuMirovaFactory();

    /// \cond internal
    /** \internal Builder side: a new entry parsed from @p file, or null. */
    virtual LuMirovaEntry *createEntryFromFile(const QString &file) = 0;
    /** \internal Builder mode: adds (or replaces) the entry under its storage id. */
    virtual void addEntry(const LuMirovaEntry::Ptr &newEntry);
    /// \endcond
    /** The entry stored at @p offset, or null. */
    virtual LuMirovaEntry *createEntry(int offset) const = 0;
    /** Read mode: every entry of the section. */
    virtual LuMirovaEntry::List allEntries() const;
    /** Read mode: the position of every entry the section lists; empty (and the error flagged) when the list is damaged. */
    QList<qint32> entryPositions() const;
    /** Read mode: the number of entries the section lists, none decoded; -1 when it is damaged. */
    int entryCount() const;
    /// \cond internal
    /** \internal Builder mode: writes the section at the stream's position. */
    virtual void save(QDataStream &s);
    /** \internal Writes the header fields at the section's position and leaves the stream after them. */
    virtual void saveHeader(QDataStream &s);
    /// \endcond

    /** The database stream; null in builder mode. */
    QDataStream *stream() const;
    /** The kinds of source files the factory is built from. */
    const ResourceSpecList &resourceList() const;
    /** The main dictionary; never null. */
    LuMirovaDict *mirovaDict() const;
    /// \cond internal
    /** \internal Builder mode: every dictionary the section saves. */
    virtual QList<LuMirovaDict *> dictionaries() const;
    /** \internal Builder mode: whether no entry was added. */
    bool isEmpty() const;
    /** \internal The section's position after save(); 0 in read mode. */
    int offset() const;
    /// \endcond
    /** The handle the factory belongs to. */
    LuMirova *database() const;
    /// \cond internal
    /**
     * \internal Builder mode: every entry, in ascending order of its storage id; the order in which the
     * section is written, so that the same entries give the same bytes.
     */
    LuMirovaEntry::List entriesInKeyOrder() const;
    /** \internal Builder mode: removes the entry stored under @p entryName. */
    void removeEntry(const QString &entryName);
    /// \endcond

    /** "<dir>/<subdir>" for each generic data directory, in order. */
    static QStringList allDirectories(const QString &subdir);

protected:
    /**
     * A factory of the section @p id on @p db, which it registers with: in read mode it reads
     * the section header and its main dictionary at once.
     */
    LuMirovaFactory(LuMirovaFactoryId id, LuMirova *db);

    /** Room for virtual functions added later without changing the class's layout. */
    virtual void virtual_hook(int id, void *data);

    /// \cond internal
    /** \internal Builder mode: the entries added so far, by storage id; null in read mode. */
    QHash<QString, LuMirovaEntry::Ptr> *builderEntries() const;
    /** \internal Adds a kind of source file the factory is built from. */
    void addResource(const ResourceSpec &spec);
    /// \endcond

private:
    Q_DISABLE_COPY(LuMirovaFactory)
    std::unique_ptr<LuMirovaFactoryPrivate> d;
};

#endif
