// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lustamppatcher.h"

#include "ctimemap.h"
#include "lubuildservicefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovacursor.h"
#include "lumirovamapping.h"
#include "lumirovachecksum.h"
#include "luparallel.h"
#include "luservice_p.h"
#include "luservicefactory.h"
#include "luservicelog.h"

#include <QBuffer>
#include <QDataStream>
#include <QtEndian>

#include <atomic>

namespace {

// Rewrites a mapped database as its own bytes with a few of them replaced. The constructor has
// readLayout() find the header's fields and the timestamp table; recordsUnchanged() only compares,
// while replaceHeaderFields() and replaceStamps() hand new bytes to m_patch, and write() passes it
// the descriptor and the old checksum. The offsets stay at -1 when the layout does not fit, and
// replaceStamps() slices at one of them, so isPatchable() has to be true before the replacing
// calls.
QByteArrayView bytesOf(const std::shared_ptr<const LuMirovaMapping> &mapping)
{
    return mapping ? QByteArrayView(mapping->data(), mapping->size()) : QByteArrayView();
}

// The bytes the builder writes for @p service's record; saved from a copy, as saving moves
// the record's offset.
QByteArray recordBytes(const LuService &service)
{
    LuService copy(service);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_3);
    LuServicePrivate::get(&copy)->save(stream);
    // An empty array stands for a failed save, which recordsUnchanged() takes as a difference.
    return stream.status() == QDataStream::Ok ? bytes : QByteArray();
}

} // namespace

// m_patch is made from a view of m_mapping, so the mapping has to be declared before it in the
// class.
LuStampPatcher::LuStampPatcher(LuMirovaPrivate *current)
    : m_current(current)
    , m_mapping(current->mapped)
    , m_patch(bytesOf(m_mapping))
{
    readLayout();
}

LuStampPatcher::~LuStampPatcher() = default;

// The factory table after the version: (id, position) pairs up to an id 0. The first section
// starts where the header ends; the timestamp section holds where its table is.
void LuStampPatcher::readLayout()
{
    const QByteArrayView bytes = bytesOf(m_mapping);
    LuMirovaCursor table(bytes);
    table.readInt32();
    // Starts at the file's end so that any position lowers it: sections at 400, 120 and 900 give
    // 120.
    qint64 first = bytes.size();
    qint64 ctimeSection = -1;
    for (;;) {
        const qint32 id = table.readInt32();
        if (id == 0 || !table.ok())
            break;
        const qint32 position = table.readInt32();
        if (position <= 0)
            return;
        first = std::min<qint64>(first, position);
        if (id == FactoryCTime)
            ctimeSection = position;
    }
    // A first section before the end of the table would give the header's fields a negative
    // length.
    if (!table.ok() || ctimeSection < 0 || ctimeSection > bytes.size() || first < table.position())
        return;
    const qint64 fieldsStart = table.position();
    LuMirovaCursor section(bytes.sliced(ctimeSection));
    for (int field = 0; field < 3; ++field)
        section.readInt32();
    // The fourth 32-bit value of the section is the table's position, counted from the start of
    // the file rather than of the section.
    const qint32 ctimeTable = section.readInt32();
    if (!section.ok() || ctimeTable <= 0 || ctimeTable > bytes.size())
        return;
    // Set together and only after every check, so isPatchable(), which looks at m_ctimeTable
    // alone, answers for all three.
    m_fieldsStart = fieldsStart;
    m_headerEnd = first;
    m_ctimeTable = ctimeTable;
}

bool LuStampPatcher::recordsUnchanged(const QStringList &paths, LuBuildServiceFactory *reader) const
{
    LuServiceFactory *services = m_current->serviceFactory();
    QList<LuService::Ptr> olds;
    for (const QString &path : paths) {
        const LuService::Ptr old = services ? services->findServiceByDesktopPath(path) : LuService::Ptr();
        if (!old || old->entryPath() != path)
            return false; // a file the menu masked or refused, or no desktop file at all
        olds.append(old);
    }
    std::atomic<bool> same{true};
    // Ten paths make 10 / 4 = 2 threads, and fewer than eight stay on the calling thread. The
    // handle's lookups are finished by now, but the reader is called from several threads at once.
    LuParallel::run(paths.size(), 4, [&](qsizetype i) {
        // Relaxed order is enough: a late view of the flag costs one needless reading, and the
        // result is loaded after the helpers are joined.
        if (!same.load(std::memory_order_relaxed))
            return;
        const std::unique_ptr<LuService> fresh(reader->createServiceFromFile(paths.at(i), olds.at(i)->menuId()));
        const QByteArray stored = recordBytes(*olds.at(i));
        if (!fresh || stored.isEmpty() || recordBytes(*fresh) != stored)
            same = false;
    });
    return same.load();
}

bool LuStampPatcher::replaceHeaderFields(const QByteArray &fields)
{
    return fields.size() == m_headerEnd - m_fieldsStart && m_patch.replace(m_fieldsStart, fields);
}

bool LuStampPatcher::replaceStamps(const StampChanges &stamps)
{
    QList<std::pair<QByteArray, QString>> keys;
    for (const auto &stamp : stamps)
        keys.append(stamp.first);
    // The positions count from the start of the table, so m_ctimeTable is added back below; a
    // negative one means the key is missing.
    const QList<qint64> positions = CTimeMap::valuePositions(bytesOf(m_mapping).sliced(m_ctimeTable), keys);
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        char value[4];
        // Big-endian is QDataStream's default order: a stamp of 258 becomes the bytes 0, 0, 1, 2.
        qToBigEndian<quint32>(stamps.at(i).second, value);
        if (positions.at(i) < 0 || !m_patch.replace(m_ctimeTable + positions.at(i), QByteArrayView(value, 4)))
            return false;
    }
    return true;
}

LuDatabasePatch::Outcome LuStampPatcher::write(int fd)
{
    quint32 crc = 0;
    qint64 size = 0;
    qint64 stamp = 0;
    // The stored checksum counts only when its size and stamp are those of the mapped database,
    // since the new checksum is worked out from it.
    if (!LuMirovaChecksum::readIndex(LuMirova::absoluteFilePath(), &crc, &size, &stamp) || size != this->size()
        || stamp != m_current->headerStamp) {
        qCDebug(LU_MIROVA) << "No checksum of the database to patch";
        return LuDatabasePatch::Damaged;
    }
    return m_patch.write(fd, crc);
}

qint64 LuStampPatcher::size() const
{
    return m_mapping ? m_mapping->size() : 0;
}
