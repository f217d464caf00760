// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusearchindex.h"

#include "lumappingguard.h"
#include "luparallel.h"
#include "luservice.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr char magic[8] = {'L', 'U', 'S', 'E', 'A', 'R', 'C', 'H'};
constexpr quint32 formatVersion = 2;
constexpr qint64 headerSize = 48;
constexpr qint64 recordSize = 56;
// Folded and written a batch at a time, so that the build holds one batch of texts at once.
constexpr qsizetype batchSize = 512;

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
    static const char padding[8] = {};
    quint32 unused;
    return writeAt(file, padding, (8 - file.pos() % 8) % 8, &unused);
}

bool writeText(QSaveFile &file, const LuSearchText::View &view, Record *record)
{
    record->letters = view.letters;
    record->nameLetters = view.nameLetters;
    record->offset = view.offset;
    record->hidden = view.hidden ? 1 : 0;
    record->textLength = quint32(view.text.size());
    record->nameEnd = view.nameEnd;
    record->untranslatedEnd = view.untranslatedEnd;
    record->keywordsEnd = view.keywordsEnd;
    return writeAt(file, view.text.data(), view.text.size(), &record->textPos);
}

// A range of @p length bytes at @p position lies between @p from and @p to, written as
// subtractions so that the check cannot overflow.
bool inRange(quint64 position, quint64 length, quint64 from, quint64 to)
{
    return position >= from && position <= to && length <= to - position;
}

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

bool LuSearchIndex::write(const QString &databasePath, qint64 buildStamp, const QList<const LuService *> &services,
                          QString *error, const LuSearchIndex *previous, const QList<qsizetype> &fromPrevious)
{
    const auto previousAt = [&](qsizetype i) { return previous ? fromPrevious.value(i, -1) : -1; };
    QSaveFile file(indexPath(databasePath));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.version = formatVersion;
    header.count = quint32(services.size());
    header.buildStamp = buildStamp;
    header.databaseSize = QFileInfo(databasePath).size();
    bool written = file.write(reinterpret_cast<const char *>(&header), headerSize) == headerSize;
    std::vector<Record> records(size_t(services.size()));
    // The order of answers is of all applications at once: their keys are kept as the texts
    // are written, a name and an id each.
    std::vector<LuSearchText::OrderKey> keys(size_t(services.size()));
    std::vector<LuSearchText> texts(static_cast<size_t>(batchSize));
    for (qsizetype first = 0; written && first < services.size(); first += batchSize) {
        const qsizetype size = std::min(batchSize, services.size() - first);
        // Each text is folded from a copy of its record, which takes the decoded fields with
        // it: a build's records would otherwise keep every text decoded to the end.
        LuParallel::run(size, 32, [&](qsizetype i) {
            texts[size_t(i)] = previousAt(first + i) < 0 ? LuSearchText::of(LuService(*services.at(first + i))) : LuSearchText();
            if (previousAt(first + i) < 0)
                keys[size_t(first + i)] = texts[size_t(i)].orderKey();
        });
        for (qsizetype i = 0; written && i < size; ++i) {
            LuSearchText::View view = texts[size_t(i)].view();
            if (const qsizetype taken = previousAt(first + i); taken >= 0) {
                view = previous->at(taken);
                view.offset = services.at(first + i)->offset(); // where the record is now
                keys[size_t(first + i)] = {QString::fromUtf8(view.name()), view.storageId.toString()};
            }
            written = writeText(file, view, &records[size_t(first + i)]);
        }
    }
    written = written && pad(file);
    header.ids = quint64(file.pos());
    const std::vector<quint32> places = LuSearchText::placesOf(keys);
    for (size_t i = 0; written && i < records.size(); ++i) {
        const QString &id = keys[i].storageId;
        records[i].order = places[i];
        records[i].idLength = quint32(id.size());
        written = writeAt(file, id.utf16(), id.size() * 2, &records[i].idPos);
    }
    written = written && pad(file);
    header.table = quint64(file.pos());
    written = written && file.write(reinterpret_cast<const char *>(records.data()), qint64(records.size()) * recordSize)
            == qint64(records.size()) * recordSize
        && file.seek(0) && file.write(reinterpret_cast<const char *>(&header), headerSize) == headerSize;
    if (!written) {
        *error = file.error() == QFileDevice::NoError ? QStringLiteral("the index would pass 4 GiB") : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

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
    if (quint64(size) < quint64(headerSize) || header.table > quint64(size)
        || (quint64(size) - header.table) / quint64(recordSize) != header.count
        || (quint64(size) - header.table) % quint64(recordSize) != 0 || header.table % 8 != 0
        || header.ids < quint64(headerSize) || header.ids > header.table || header.ids % 2 != 0)
        return false;
    const int fd = file->handle();
    if (!LuMappingGuard::lease(fd))
        return false;
    uchar *base = file->map(0, size);
    if (!base || !LuMappingGuard::watch(fd, reinterpret_cast<const char *>(base), size)) {
        LuMappingGuard::forget(fd);
        return false;
    }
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
    LuMappingGuard::forget(m_file->handle());
    m_file.reset(); // unmaps
    m_base = nullptr;
    m_count = 0;
    m_table = 0;
    m_ids = 0;
    m_databaseSize = 0;
}

quint64 LuSearchIndex::lettersAt(qsizetype i) const
{
    quint64 letters;
    std::memcpy(&letters, m_base + m_table + i * recordSize, sizeof letters);
    return letters;
}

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
