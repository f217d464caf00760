// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovafactory.h"
#include "lumirovawriter.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "lumirovaentry_p.h"
#include "lumirovareader.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QIODevice>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

// Keeps one section's state in one of two modes, which the constructor picks by whether the handle
// yields a stream. With a stream, the header positions lead to the entry list, and entries are
// decoded on request by createEntry(). Without one, entries gather in a hash and a dictionary that
// addEntry() and removeEntry() change together, and save() writes them out in key order. The mode
// shows in which of the stream and the hash is null, and methods of the other mode return early on
// it.
class LuMirovaFactoryPrivate
{
public:
    // Set by save() before it first calls saveHeader(), which seeks here on both of its passes.
    qint32 sectionOffset = 0;
    qint32 dictOffset = 0;
    qint32 firstEntryOffset = 0;
    qint32 entryListOffset = 0;
    std::unique_ptr<LuMirovaDict> mirovaDict;
    LuMirova *db = nullptr;
    QDataStream *str = nullptr; // null in builder mode
    std::unique_ptr<QHash<QString, LuMirovaEntry::Ptr>> entryMap; // builder mode only: storage id → entry
    // entryMap's entries sorted, while no entry came or went: the lookups and the saving of a
    // section with tens of thousands of entries each sorted them.
    LuMirovaEntry::List inKeyOrder;
    // Cleared by each addEntry() and removeEntry(), and set again once entriesInKeyOrder() has
    // sorted.
    bool inKeyOrderKnown = false;
    LuMirovaFactory::ResourceSpecList resourceList;
};

LuMirovaFactory::ResourceSpec::ResourceSpec(const QByteArray &resource, const QString &subdir,
                                            const QString &filePattern)
    : resourceType(resource), subdirectory(subdir), nameSuffix(filePattern.mid(1))
{
}

LuMirovaFactory::LuMirovaFactory(LuMirovaFactoryId id, LuMirova *database)
    : d(std::make_unique<LuMirovaFactoryPrivate>())
{
    d->db = database;
    LuMirovaPrivate *handle = LuMirovaPrivate::get(database);
    QDataStream *str = handle->isBuilding() ? nullptr : handle->findFactory(id);
    if (str) {
        d->str = str;
        *str >> d->dictOffset >> d->firstEntryOffset >> d->entryListOffset;
        // Three int32 fields have been read, so this is 12 bytes past the section's start. It is
        // kept because the dictionary gets the same stream and may move it.
        const qint64 afterHeader = str->device()->pos();
        d->mirovaDict = std::make_unique<LuMirovaDict>(str, d->dictOffset);
        // A derived factory reads its own header fields next.
        LuMirovaReader::seek(*str, afterHeader);
    } else {
        d->entryMap = std::make_unique<QHash<QString, LuMirovaEntry::Ptr>>();
        d->mirovaDict = std::make_unique<LuMirovaDict>();
    }
    // The derived part does not exist yet, so a virtual call made on this factory during
    // registration cannot reach a derived override.
    handle->addFactory(this);
}

LuMirovaFactory::~LuMirovaFactory() = default;

void LuMirovaFactory::addEntry(const LuMirovaEntry::Ptr &newEntry)
{
    if (!d->entryMap)
        return;
    const QString key = newEntry->storageId();
    // The hash would replace the old entry by itself, but the dictionary has to drop it as well,
    // so a duplicate goes through removeEntry().
    if (d->entryMap->contains(key))
        removeEntry(key);
    d->entryMap->insert(key, newEntry);
    d->inKeyOrderKnown = false;
    d->mirovaDict->add(key, newEntry);
}

void LuMirovaFactory::removeEntry(const QString &entryName)
{
    if (!d->entryMap)
        return;
    d->entryMap->remove(entryName);
    d->inKeyOrderKnown = false;
    d->mirovaDict->remove(entryName);
}

// Moves the stream to the first position of the entry list and gives its count, or -1 (with
// the error flagged) when the list cannot be right.
static qint32 seekEntryList(QDataStream &s, qint32 entryListOffset, const LuMirovaFactory *factory)
{
    qint32 count = 0;
    const bool reachable = LuMirovaReader::seek(s, entryListOffset);
    if (reachable)
        s >> count;
    // The positions must fit between the list and the end of the file.
    if (!reachable || !LuMirovaReader::fits(s, count, 4)) {
        qCWarning(LU_MIROVA) << QThread::currentThread() << "error detected in factory" << factory;
        LuMirovaPrivate::flagError();
        return -1;
    }
    // The stream now stands on the first position, and the count is known to fit the file, so a
    // caller may size a list by it. A count of 3, for example, needs 12 more bytes.
    return count;
}

QList<qint32> LuMirovaFactory::entryPositions() const
{
    if (!d->str)
        return {};
    QDataStream &s = *d->str;
    const qint32 count = seekEntryList(s, d->entryListOffset, this);
    if (count < 0)
        return {};
    QList<qint32> positions(count);
    for (qint32 &position : positions)
        s >> position;
    return positions;
}

LuMirovaEntry::List LuMirovaFactory::allEntries() const
{
    // All positions are read before any entry is decoded, because createEntry() may move the
    // shared stream away from the list.
    const QList<qint32> positions = entryPositions();
    LuMirovaEntry::List entries;
    entries.reserve(positions.size());
    for (qint32 position : std::as_const(positions)) {
        // Positions that yield no entry are skipped, so the result can be shorter than
        // entryCount().
        if (LuMirovaEntry *entry = createEntry(position))
            entries.append(LuMirovaEntry::Ptr(entry));
    }
    return entries;
}

int LuMirovaFactory::entryCount() const
{
    // Builder mode also gives -1, not just a damaged list. In read mode the call moves the stream.
    return d->str ? seekEntryList(*d->str, d->entryListOffset, this) : -1;
}

LuMirovaEntry::List LuMirovaFactory::entriesInKeyOrder() const
{
    if (!d->entryMap)
        return {};
    if (d->inKeyOrderKnown)
        return d->inKeyOrder;
    QStringList keys = d->entryMap->keys();
    // QString's operator< compares code units and ignores the locale, so the order is the same on
    // each machine.
    std::sort(keys.begin(), keys.end());
    LuMirovaEntry::List entries;
    entries.reserve(keys.size());
    for (const QString &key : std::as_const(keys))
        entries.append(d->entryMap->value(key));
    d->inKeyOrder = entries;
    d->inKeyOrderKnown = true;
    return entries;
}

void LuMirovaFactory::save(QDataStream &s)
{
    if (!d->entryMap)
        return;
    const LuMirovaEntry::List entries = entriesInKeyOrder();
    d->sectionOffset = qint32(s.device()->pos());
    d->dictOffset = 0;
    // This first pass only reserves the header's room, as the positions are not known yet. With a
    // section at 100 and no further fields, the header takes bytes 100 to 111 and the records
    // begin at 112.
    saveHeader(s);
    d->firstEntryOffset = qint32(s.device()->pos());
    // Each save() notes its entry's offset, so the records must be written before the entry list
    // and the dictionary that refer to them.
    for (const LuMirovaEntry::Ptr &entry : entries)
        entry->d_ptr->save(s);
    d->entryListOffset = qint32(s.device()->pos());
    {
        LuMirovaWriter out(s);
        out << qint32(entries.size());
        for (const LuMirovaEntry::Ptr &entry : entries)
            out << qint32(entry->offset());
    }
    d->dictOffset = qint32(s.device()->pos());
    d->mirovaDict->save(s);
    const qint64 end = s.device()->pos();
    // The second pass overwrites the header with the final positions. An override must write as
    // many bytes as it did the first time, or it would run into the first record.
    saveHeader(s);
    // Back to the end of the section, so that whatever is written next does not overwrite the
    // records.
    s.device()->seek(end);
}

void LuMirovaFactory::saveHeader(QDataStream &s)
{
    // The device must allow seeking. An override that adds fields can call this first and append
    // its own at the position where it leaves the stream.
    s.device()->seek(d->sectionOffset);
    s << d->dictOffset << d->firstEntryOffset << d->entryListOffset;
}

QDataStream *LuMirovaFactory::stream() const
{
    return d->str;
}

const LuMirovaFactory::ResourceSpecList &LuMirovaFactory::resourceList() const
{
    return d->resourceList;
}

LuMirovaDict *LuMirovaFactory::mirovaDict() const
{
    return d->mirovaDict.get();
}

QList<LuMirovaDict *> LuMirovaFactory::dictionaries() const
{
    return d->mirovaDict ? QList<LuMirovaDict *>{d->mirovaDict.get()} : QList<LuMirovaDict *>();
}

bool LuMirovaFactory::isEmpty() const
{
    return d->firstEntryOffset == d->entryListOffset;
}

int LuMirovaFactory::offset() const
{
    return d->sectionOffset;
}

QStringList LuMirovaFactory::allDirectories(const QString &subdir)
{
    QStringList dirs;
    // Qt lists the user's writable location first. The paths are only composed, without checking
    // that they exist: "/usr/share" with "mime" gives "/usr/share/mime".
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dataDirs)
        dirs.append(dir + QLatin1Char('/') + subdir);
    return dirs;
}

void LuMirovaFactory::virtual_hook(int, void *)
{
}

LuMirova *LuMirovaFactory::database() const
{
    return d->db;
}

// Add and remove through addEntry() and removeEntry() instead of this hash, since they also update
// the dictionary and invalidate the sorted list.
QHash<QString, LuMirovaEntry::Ptr> *LuMirovaFactory::builderEntries() const
{
    return d->entryMap.get();
}

void LuMirovaFactory::addResource(const ResourceSpec &spec)
{
    d->resourceList.append(spec);
}
