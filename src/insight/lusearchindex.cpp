// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusearchindex.h"

#include "lumappingguard.h"
#include "lusearchfolding.h"
#include "luservice.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Eight letters without a terminating zero, so they are copied and compared by sizeof, not as a
// string.
constexpr char magic[8] = {'L', 'U', 'S', 'E', 'A', 'R', 'C', 'H'};
constexpr quint32 formatVersion = 2;
constexpr qint64 headerSize = 48;
constexpr qint64 recordSize = 56;

// Written and read as raw memory. The fields are ordered so that no padding falls between them: 8
// + 4 + 4 + 4 * 8 = 48 bytes. A changed field changes the format, and formatVersion has to change
// with it.
struct Header {
    char magic[8];
    quint32 version;
    quint32 count;
    qint64 buildStamp;
    qint64 databaseSize;
    quint64 ids;
    quint64 table;
};
static_assert(sizeof(Header) == headerSize);

// The table's row, also raw memory: 2 * 8 + 10 * 4 = 56 bytes. The letters must stay the first
// field, because lettersAt() reads the first eight bytes of a row without the rest.
struct Record {
    quint64 letters;
    quint64 nameLetters;
    qint32 offset;
    quint32 order;
    quint32 textPos;
    quint32 textLength;
    qint32 nameEnd;
    qint32 untranslatedEnd;
    qint32 keywordsEnd;
    quint32 hidden;
    quint32 idPos;
    quint32 idLength;
};
static_assert(sizeof(Record) == recordSize);

// Writes @p bytes at the file's position and gives that position; false past what a record's
// 32-bit positions can name.
bool writeAt(QSaveFile &file, const void *bytes, qint64 size, quint32 *position)
{
    const qint64 at = file.pos();
    if (at + size > qint64(std::numeric_limits<quint32>::max()))
        return false;
    *position = quint32(at);
    return file.write(static_cast<const char *>(bytes), size) == size;
}

bool pad(QSaveFile &file)
{
    // Fills up to the next multiple of 8 with zeros: at position 52 it writes 4 bytes; at 56 the
    // outer remainder turns 8 into 0, and the empty write succeeds.
    static const char padding[8] = {};
    quint32 unused;
    return writeAt(file, padding, (8 - file.pos() % 8) % 8, &unused);
}

// A range of @p length bytes at @p position lies between @p from and @p to, written as
// subtractions so that the check cannot overflow.
bool inRange(quint64 position, quint64 length, quint64 from, quint64 to)
{
    return position >= from && position <= to && length <= to - position;
}

// What readers rely on without checking again: the text lies between header and ids, the id
// between ids and table, and the ends inside the text never decrease, so slices cut at them have
// no negative length. As nameEnd is at least 0, keywordsEnd is too by the time it is cast to
// unsigned. An id position must be even because the id is viewed as UTF-16 in place.
bool isSound(const Record &r, quint64 ids, quint64 table)
{
    return r.hidden <= 1 && r.idPos % 2 == 0 && inRange(r.textPos, r.textLength, quint64(headerSize), ids)
        && inRange(r.idPos, quint64(r.idLength) * 2, ids, table) && r.nameEnd >= 0 && r.nameEnd <= r.untranslatedEnd
        && r.untranslatedEnd <= r.keywordsEnd && quint32(r.keywordsEnd) <= r.textLength;
}

} // namespace

LuSearchIndex::LuSearchIndex() = default;

LuSearchIndex::~LuSearchIndex()
{
    close();
}

QString LuSearchIndex::indexPath(const QString &databasePath)
{
    return databasePath + QLatin1String(".search");
}

std::unique_ptr<LuSearchFolding> LuSearchIndex::startWriting(const QString &databasePath, const QList<const LuService *> &services,
                                                             const LuSearchIndex *previous, const QList<qsizetype> &fromPrevious,
                                                             int threads)
{
    // The texts go in after a gap of headerSize bytes, which finishWriting() fills last. QSaveFile
    // writes to a temporary file, so an earlier index stays in place until the commit.
    auto file = std::make_unique<QSaveFile>(indexPath(databasePath));
    file->open(QIODevice::WriteOnly); // when it fails, finishWriting() says why
    return std::make_unique<LuSearchFolding>(std::move(file), headerSize, services, previous, fromPrevious, threads);
}

bool LuSearchIndex::finishWriting(LuSearchFolding &folding, qint64 buildStamp, const QList<const LuService *> &services,
                                  const QString &databasePath, QString *error)
{
    // Until this returns, the folding's thread owns the file and its position; afterwards the
    // position is just past the last text.
    folding.wait();
    QSaveFile *file = folding.file();
    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.version = formatVersion;
    header.count = quint32(services.size());
    header.buildStamp = buildStamp;
    // Taken from the file on disk, so the database must be saved under its path before this is
    // called.
    header.databaseSize = QFileInfo(databasePath).size();
    // From here on, written carries the first failure: each later step is skipped once it is
    // false.
    bool written = folding.textsWritten() && pad(*file);
    header.ids = quint64(file->pos());
    std::vector<Record> records(size_t(services.size()));
    for (qsizetype i = 0; written && i < services.size(); ++i) {
        const LuSearchFolding::Text &text = folding.textAt(i);
        Record &record = records[size_t(i)];
        record.letters = text.letters;
        record.nameLetters = text.nameLetters;
        record.offset = services.at(i)->offset(); // where saving put the record
        record.order = folding.placeAt(i);
        record.textPos = text.position;
        record.textLength = text.length;
        record.nameEnd = text.nameEnd;
        record.untranslatedEnd = text.untranslatedEnd;
        record.keywordsEnd = text.keywordsEnd;
        record.hidden = text.hidden ? 1 : 0;
        const QString id = services.at(i)->storageId();
        record.idLength = quint32(id.size());
        written = writeAt(*file, id.utf16(), id.size() * 2, &record.idPos);
    }
    written = written && pad(*file);
    header.table = quint64(file->pos());
    // The header goes in last, at the start of the file, because ids and table are known only
    // after the parts before them are written.
    written = written && file->write(reinterpret_cast<const char *>(records.data()), qint64(records.size()) * recordSize)
            == qint64(records.size()) * recordSize
        && file->seek(0) && file->write(reinterpret_cast<const char *>(&header), headerSize) == headerSize;
    // A failure without a file error comes from the check against 32-bit positions, hence the
    // other message.
    if (!written) {
        *error = file->error() == QFileDevice::NoError ? QStringLiteral("the index would pass 4 GiB") : file->errorString();
        return false; // the folding cancels the file
    }
    if (!file->commit()) {
        *error = file->errorString();
        return false;
    }
    return true;
}

// Only the stamp in the header changes; texts, ids, table and the stored database size are copied
// as they are. Opening with the old stamp first checks the shape of what is copied.
QByteArray LuSearchIndex::restamped(const QString &databasePath, qint64 oldStamp, qint64 newStamp)
{
    LuSearchIndex previous;
    if (!previous.open(databasePath, oldStamp))
        return {};
    // Taken from the mapping open() checked, not read again: the file may be replaced meanwhile.
    QByteArray bytes(reinterpret_cast<const char *>(previous.m_base), previous.m_file->size());
    Header header;
    std::memcpy(&header, bytes.constData(), headerSize);
    header.buildStamp = newStamp;
    std::memcpy(bytes.data(), &header, headerSize);
    return bytes;
}

bool LuSearchIndex::open(const QString &databasePath, qint64 buildStamp)
{
    close();
    auto file = std::make_unique<QFile>(indexPath(databasePath));
    Header header;
    // The header is read before anything is mapped: an index of another build costs one read.
    if (!file->open(QIODevice::ReadOnly) || file->read(reinterpret_cast<char *>(&header), headerSize) != headerSize
        || std::memcmp(header.magic, magic, sizeof magic) != 0 || header.version != formatVersion
        || header.buildStamp != buildStamp)
        return false;
    const qint64 size = file->size();
    // The table must fill the rest of the file exactly: with table at 1000 and a count of 3, the
    // size has to be 1000 + 3 * 56 = 1168. That table is not past the size is checked first, or
    // the subtraction would wrap around.
    if (quint64(size) < quint64(headerSize) || header.table > quint64(size)
        || (quint64(size) - header.table) / quint64(recordSize) != header.count
        || (quint64(size) - header.table) % quint64(recordSize) != 0 || header.table % 8 != 0
        || header.ids < quint64(headerSize) || header.ids > header.table || header.ids % 2 != 0)
        return false;
    const int fd = file->handle();
    if (!LuMappingGuard::lease(fd))
        return false;
    uchar *base = file->map(0, size);
    // The lease is held by now, so a failure gives it back while the descriptor is still open; the
    // local file closes on return.
    if (!base || !LuMappingGuard::watch(fd, reinterpret_cast<const char *>(base), size)) {
        LuMappingGuard::forget(fd);
        return false;
    }
    // The members are set before the records are checked, because validate() reads through them
    // and close() undoes them if it fails.
    m_file = std::move(file);
    m_base = base;
    m_count = qsizetype(header.count);
    m_table = qint64(header.table);
    m_ids = qint64(header.ids);
    m_databaseSize = header.databaseSize;
    if (validate())
        return true;
    close();
    return false;
}

// Goes through the whole table once per open(), so that at() can make views without any check of
// its own.
bool LuSearchIndex::validate() const
{
    for (qsizetype i = 0; i < m_count; ++i) {
        Record record;
        std::memcpy(&record, m_base + m_table + i * recordSize, sizeof record);
        if (!isSound(record, quint64(m_ids), quint64(m_table)))
            return false;
    }
    return true;
}

void LuSearchIndex::close()
{
    if (!m_file)
        return;
    // Needs the descriptor, so it comes before the file is reset. An unset m_file marks an index
    // that is not open, which makes a second close() do nothing.
    LuMappingGuard::forget(m_file->handle());
    m_file.reset(); // unmaps
    m_base = nullptr;
    m_count = 0;
    m_table = 0;
    m_ids = 0;
    m_databaseSize = 0;
}

// The caller keeps i from 0 to size() - 1; nothing checks it here. With the table at 1000, the
// letters of application 2 are read at 1000 + 2 * 56 = 1112.
quint64 LuSearchIndex::lettersAt(qsizetype i) const
{
    quint64 letters;
    std::memcpy(&letters, m_base + m_table + i * recordSize, sizeof letters);
    return letters;
}

// Copies the row's numbers but only points at the text and the id, so a view ends with the
// mapping: also when open() is called again, since that closes first.
LuSearchText::View LuSearchIndex::at(qsizetype i) const
{
    Record record;
    std::memcpy(&record, m_base + m_table + i * recordSize, sizeof record);
    LuSearchText::View view;
    view.offset = record.offset;
    view.text = QByteArrayView(reinterpret_cast<const char *>(m_base + record.textPos), qsizetype(record.textLength));
    view.nameEnd = record.nameEnd;
    view.untranslatedEnd = record.untranslatedEnd;
    view.keywordsEnd = record.keywordsEnd;
    view.letters = record.letters;
    view.nameLetters = record.nameLetters;
    view.order = record.order;
    view.hidden = record.hidden != 0;
    // Not read here: the ids lie apart from the texts, on pages a search does not map.
    view.storageId = QStringView(reinterpret_cast<const char16_t *>(m_base + record.idPos), qsizetype(record.idLength));
    return view;
}
