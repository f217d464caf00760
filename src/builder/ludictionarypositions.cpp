// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludictionarypositions.h"

#include "lumirovachecksum.h"
#include "lumirovadict.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace {

// Keeps the positions that dictionaries chose in a checksummed file, so that a later build can
// look them up by key-set digest. write() builds the whole file in memory and replaces the old one
// in one step. load() checks the size, magic and checksum before it parses, then fills the table
// that adopt() searches. The writer and the reader must agree on field order and widths, so a
// change to one needs the same change in the other and a new formatVersion.
constexpr char magic[8] = {'L', 'U', 'D', 'I', 'C', 'T', 'P', 'S'};
constexpr quint32 formatVersion = 1;
constexpr qsizetype digestSize = 16;
constexpr quint32 maxPositions = 1024; // as a saved dictionary allows
// Far above the few dictionaries of a database: a count beyond it is damage.
constexpr qint64 maxFileSize = 1 << 24;

void appendNumber(QByteArray &bytes, quint32 value)
{
    char be[4];
    qToBigEndian(value, be);
    bytes.append(be, 4);
}

// Reads through the file's bytes; every read is checked against what is left.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    bool number(quint32 *value)
    {
        // Compared with what is left rather than by adding to the position, which a large size
        // could overflow. A failed read does not move the position.
        if (m_bytes.size() - m_pos < 4)
            return false;
        *value = qFromBigEndian<quint32>(m_bytes.data() + m_pos);
        m_pos += 4;
        return true;
    }
    bool bytes(qsizetype size, QByteArrayView *view)
    {
        if (m_bytes.size() - m_pos < size)
            return false;
        *view = m_bytes.sliced(m_pos, size);
        m_pos += size;
        return true;
    }
    bool atEnd() const { return m_pos == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

QString LuDictionaryPositions::indexPath(const QString &databasePath)
{
    return databasePath + QLatin1String(".positions");
}

bool LuDictionaryPositions::write(const QString &databasePath, const QList<LuMirovaDict *> &dictionaries, QString *error)
{
    QByteArray bytes(magic, sizeof magic);
    appendNumber(bytes, formatVersion);
    const qsizetype countAt = bytes.size();
    // A placeholder: dictionaries without keys are skipped, so the number of records is known only
    // after the loop. It must be filled in before the checksum is taken, which covers it.
    appendNumber(bytes, 0);
    quint32 count = 0;
    for (LuMirovaDict *dict : dictionaries) {
        const QList<qint32> positions = dict->chosenPositions();
        if (positions.isEmpty())
            continue; // no keys: nothing to search for
        bytes.append(dict->keySetDigest());
        appendNumber(bytes, quint32(positions.size()));
        for (qint32 position : positions)
            appendNumber(bytes, quint32(position));
        ++count;
    }
    qToBigEndian(count, bytes.data() + countAt);
    appendNumber(bytes, LuMirovaChecksum::crc32c(bytes));
    // QSaveFile writes to a temporary file and renames it on commit(), so a failure before that
    // leaves the previous file in place.
    QSaveFile file(indexPath(databasePath));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool LuDictionaryPositions::load(const QString &databasePath)
{
    m_positions.clear();
    QFile file(indexPath(databasePath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return false;
    const QByteArray bytes = file.readAll();
    // The 12 bytes are the version, count and checksum, so the smallest file accepted has 20 bytes
    // and no records. This also keeps the checksum's position below from being negative.
    if (bytes.size() < qsizetype(sizeof magic) + 12 || !bytes.startsWith(QByteArrayView(magic, sizeof magic)))
        return false;
    const QByteArrayView body(bytes.constData(), bytes.size() - 4);
    if (LuMirovaChecksum::crc32c(body) != qFromBigEndian<quint32>(bytes.constData() + body.size()))
        return false;
    Reader reader(body.sliced(sizeof magic));
    quint32 version = 0;
    quint32 count = 0;
    if (!reader.number(&version) || version != formatVersion || !reader.number(&count))
        return false;
    QHash<QByteArray, QList<qint32>> found;
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView digest;
        quint32 size = 0;
        // The size is limited before it is used to reserve memory.
        if (!reader.bytes(digestSize, &digest) || !reader.number(&size) || size == 0 || size > maxPositions)
            return false;
        QList<qint32> positions;
        positions.reserve(size);
        for (quint32 p = 0; p < size; ++p) {
            quint32 position = 0;
            if (!reader.number(&position))
                return false;
            // The cast reverses the one in write(): -1 is stored as 0xFFFFFFFF and comes back as
            // -1.
            positions.append(qint32(position));
        }
        // The digest is copied because its view points into the file's bytes, which go away on
        // return. Of two records with the same digest, the later one stays.
        found.insert(digest.toByteArray(), positions);
    }
    if (!reader.atEnd())
        return false;
    // Taken over only after the whole file has parsed, so a failure halfway leaves the table
    // empty, as cleared at the start.
    m_positions = std::move(found);
    return true;
}

bool LuDictionaryPositions::adopt(LuMirovaDict &dict) const
{
    // Tested first to save the pass over the keys that the digest costs.
    if (m_positions.isEmpty() || dict.count() == 0)
        return false;
    const auto known = m_positions.constFind(dict.keySetDigest());
    return known != m_positions.constEnd() && dict.adoptPositions(*known);
}
