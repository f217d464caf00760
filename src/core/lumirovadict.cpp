// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovadict.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovachecksum.h"
#include "lumirovareader.h"
#include "luparallel.h"
#include "lumirovawriter.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QtEndian>
#include <QIODevice>

#include <algorithm>
#include <vector>

namespace {

// Saved headers beyond these are taken for corruption.
constexpr quint32 maxTableSize = 0xFFFFF;
constexpr quint32 maxPositions = 1024;

constexpr quint32 hashMask = 0x3FFFFFF;     // 26 bits: lookups, diversity and final slots
constexpr quint32 workHashMask = 0x3FFFFFFF; // 30 bits: the working value of the position search

inline quint32 mix(quint32 h, char16_t unit, quint32 mask)
{
    return (h * 13 + ((unit & 0xFF) % 29)) & mask;
}

// The code unit a position designates, or -1 when the key has none there.
inline int unitAt(QStringView key, int pos)
{
    const qsizetype length = key.size();
    if (pos > 0)
        return pos <= length ? key[pos - 1].unicode() : -1;
    const qsizetype index = length + pos;
    return (pos < 0 && index >= 1) ? key[index].unicode() : -1;
}

quint32 tableSizeFor(quint32 keyCount)
{
    quint32 size = 4 * keyCount + 1;
    while (size % 3 == 0 || size % 5 == 0 || size % 7 == 0 || size % 11 == 0 || size % 13 == 0)
        size += 2;
    return size;
}

struct DictKey {
    quint32 workHash = 0; // the final key hash once positions are chosen
    qint32 keyLength = 0;
    QString keyText;
    LuMirovaEntry::Ptr target;
};

// One slot while saving: its first key and, once it is shared, every key in order.
struct Bucket {
    int first = -1;
    std::vector<int> overflow;
    qint64 listPos = 0;
};

} // namespace

class LuMirovaDictPrivate
{
public:
    quint32 keyHash(QStringView key) const;
    qint32 slotValue(const QString &key) const;

    void choosePositions(quint32 tableSize);
    /** Puts the keys in text order, which positions and overflow lists follow. */
    void sortKeys();
    /**
     * Writes the slot table and the overflow lists; @p offsets are the keys' targets' positions.
     * The first pass finds where the lists go, which the second writes into the table.
     */
    void writeTable(QDataStream &str, std::vector<Bucket> &buckets, const std::vector<qint32> &offsets,
                    bool firstPass, const void *dict) const;

    std::vector<DictKey> keys;
    QDataStream *dataStream = nullptr;
    qint64 tableOffset = 0;
    quint32 tableSize = 0;
    QList<qint32> positions;
    bool positionsChosen = false; // for the keys as they are; any change undoes it
    QByteArray digest;            // of the keys as they are; any change empties it
    bool keysSorted = false;      // in text order; any change undoes it
};

quint32 LuMirovaDictPrivate::keyHash(QStringView key) const
{
    quint32 h = 0;
    for (qint32 pos : positions) {
        if (pos == 0)
            continue;
        const int unit = unitAt(key, pos);
        if (unit >= 0)
            h = mix(h, char16_t(unit), hashMask);
    }
    return h;
}

qint32 LuMirovaDictPrivate::slotValue(const QString &key) const
{
    if (!dataStream || tableOffset == 0) {
        qCWarning(LU_MIROVA) << "No lumirova database available! Tried running" << "lubuildmirova6" << "?";
        return 0;
    }
    if (tableSize == 0)
        return 0;
    if (!LuMirovaReader::seek(*dataStream, tableOffset + 4 * qint64(keyHash(key) % tableSize)))
        return 0;
    qint32 value = 0;
    *dataStream >> value;
    return value;
}

namespace {

// Divides by a fixed table size without a division instruction (Lemire's fastmod), exact for
// every 32-bit value.
class TableModulo
{
public:
    explicit TableModulo(quint32 divisor)
        : m_magic(~quint64(0) / divisor + 1), m_divisor(divisor)
    {
    }
    quint32 operator()(quint32 value) const
    {
        const quint64 low = m_magic * value;
        return quint32((static_cast<unsigned __int128>(low) * m_divisor) >> 64);
    }

private:
    quint64 m_magic;
    quint32 m_divisor;
};

// The keys' code units side by side, so that the position search walks memory in order.
struct PackedKeys {
    explicit PackedKeys(const std::vector<DictKey> &keys)
    {
        starts.reserve(keys.size());
        lengths.reserve(keys.size());
        for (const DictKey &key : keys) {
            starts.push_back(quint32(units.size()));
            lengths.push_back(key.keyLength);
            units.insert(units.end(), key.keyText.utf16(), key.keyText.utf16() + key.keyLength);
        }
        workHash.assign(keys.size(), 0);
    }
    int unitAt(size_t key, int pos) const
    {
        const qint32 length = lengths[key];
        const qint32 index = pos > 0 ? pos - 1 : length + pos;
        const bool present = pos > 0 ? pos <= length : index >= 1;
        return present ? units[starts[key] + quint32(index)] : -1;
    }
    std::vector<char16_t> units;
    std::vector<quint32> starts;
    std::vector<qint32> lengths;
    std::vector<quint32> workHash;
};

int diversity(const PackedKeys &packed, int pos, const TableModulo &modulo, std::vector<quint64> &bits)
{
    if (pos == 0)
        return 0;
    std::fill(bits.begin(), bits.end(), 0);
    int count = 0;
    for (size_t key = 0; key < packed.lengths.size(); ++key) {
        const int unit = packed.unitAt(key, pos);
        if (unit < 0)
            continue;
        const quint32 bit = modulo(mix(packed.workHash[key], char16_t(unit), hashMask));
        quint64 &word = bits[bit / 64];
        const quint64 mask = quint64(1) << (bit % 64);
        count += !(word & mask);
        word |= mask;
    }
    return count;
}

} // namespace

// Greedy: each round takes the position whose characters spread the keys (as hashed so far)
// over the most slots, until no position improves on the previous round. Positions that were
// weak in a round (below three quarters of the mean) are not evaluated in the next.
void LuMirovaDictPrivate::choosePositions(quint32 size)
{
    PackedKeys packed(keys);
    const int maxLength = *std::max_element(packed.lengths.begin(), packed.lengths.end());
    const TableModulo modulo(size);
    positions.clear();
    std::vector<int> counters(2 * size_t(maxLength) + 1, 0);
    qint64 threshold = 0;
    int previousBest = 0;
    for (;;) {
        // The positions of a round are evaluated on several threads: a large dictionary's
        // search was the longest single piece of saving.
        std::vector<int> candidates;
        for (int pos = -maxLength; pos <= maxLength; ++pos) {
            int &counter = counters[size_t(pos + maxLength)];
            if (counter < threshold)
                counter = 0;
            else
                candidates.push_back(pos);
        }
        std::vector<int> diversities(candidates.size());
        const qsizetype perThread = packed.lengths.size() >= 4096 ? 4 : qsizetype(candidates.size()); // small: inline
        LuParallel::run(qsizetype(candidates.size()), perThread, [&](qsizetype i) {
            std::vector<quint64> bits((size + 63) / 64);
            diversities[size_t(i)] = diversity(packed, candidates[size_t(i)], modulo, bits);
        });
        int best = 0;
        int bestPos = 0;
        qint64 sum = 0;
        qint64 evaluated = 0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const int pos = candidates[i];
            int &counter = counters[size_t(pos + maxLength)];
            const int d = diversities[i];
            if (d > best) {
                best = d;
                bestPos = pos;
            }
            counter = d;
            sum += d;
            ++evaluated;
        }
        if (evaluated > 0)
            threshold = (3 * sum) / (4 * evaluated);
        if (best <= previousBest)
            break;
        if (bestPos != 0) {
            for (size_t key = 0; key < packed.lengths.size(); ++key) {
                const int unit = packed.unitAt(key, bestPos);
                if (unit >= 0)
                    packed.workHash[key] = mix(packed.workHash[key], char16_t(unit), workHashMask);
            }
        }
        positions.append(bestPos);
        previousBest = best;
    }
}

void LuMirovaDictPrivate::writeTable(QDataStream &str, std::vector<Bucket> &buckets, const std::vector<qint32> &offsets,
                                     bool firstPass, const void *dict) const
{
    str.device()->seek(tableOffset);
    LuMirovaWriter out(str); // the table and the lists in one piece
    for (const Bucket &bucket : buckets) {
        if (bucket.first < 0)
            out << qint32(0);
        else if (!bucket.overflow.empty())
            out << qint32(-bucket.listPos);
        else
            out << offsets[size_t(bucket.first)];
    }
    for (Bucket &bucket : buckets) {
        if (bucket.overflow.empty())
            continue;
        bucket.listPos = tableOffset + out.written();
        for (int index : bucket.overflow) {
            const DictKey &key = keys[size_t(index)];
            if (offsets[size_t(index)] == 0 && firstPass) {
                const LuMirovaEntry::Ptr &target = key.target;
                qCDebug(LU_MIROVA) << "about to assert! dict=" << dict << "storageId=" << target->storageId()
                                   << target.data();
                if (target->isType(EntryService))
                    qCDebug(LU_MIROVA) << "service storage id" << target->storageId() << "entry path" << target->entryPath();
            }
            out << offsets[size_t(index)] << key.keyText;
        }
        out << qint32(0);
    }
}

LuMirovaDict::LuMirovaDict()
    : d(std::make_unique<LuMirovaDictPrivate>())
{
}

LuMirovaDict::LuMirovaDict(QDataStream *str, int offset)
    : d(std::make_unique<LuMirovaDictPrivate>())
{
    d->dataStream = str;
    d->tableOffset = offset;
    quint32 size = 0;
    quint32 positionCount = 0;
    const bool reachable = LuMirovaReader::seek(*str, offset);
    if (reachable)
        *str >> size >> positionCount;
    if (!reachable || size > maxTableSize || positionCount > maxPositions) {
        LuMirovaPrivate::flagError();
        d->tableSize = 0;
        d->tableOffset = 0;
        return;
    }
    LuMirovaReader::seek(*str, offset);
    *str >> d->tableSize;
    d->positions = LuMirovaReader::readIntList(*str);
    d->tableOffset = str->device()->pos();
    // A table cut off by the end of the file would answer "not found" for ever.
    if (str->status() != QDataStream::Ok || !LuMirovaReader::fits(*str, d->tableSize, 4)) {
        LuMirovaPrivate::flagError();
        d->tableSize = 0;
        d->tableOffset = 0;
    }
}

LuMirovaDict::~LuMirovaDict() = default;

void LuMirovaDict::add(const QString &key, const LuMirovaEntry::Ptr &payload)
{
    if (key.isEmpty() || !payload)
        return;
    d->keys.push_back({0, qint32(key.size()), key, payload});
    d->positionsChosen = false;
    d->keysSorted = false;
    d->digest.clear();
}

void LuMirovaDict::remove(const QString &key)
{
    auto &keys = d->keys;
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const DictKey &k) { return k.keyText == key; });
    if (it == keys.end()) {
        qCDebug(LU_MIROVA) << "key not found:" << key;
        return;
    }
    keys.erase(it);
    d->positionsChosen = false;
    d->keysSorted = false;
    d->digest.clear();
}

int LuMirovaDict::find_string(const QString &key) const
{
    if (!d)
        return 0;
    const qint32 value = d->slotValue(key);
    if (value >= 0)
        return value;
    QDataStream &s = *d->dataStream;
    if (!LuMirovaReader::seek(s, -qint64(value))) {
        LuMirovaPrivate::flagDamageOnce(); // a list beyond the end of the file
        return 0;
    }
    for (;;) {
        qint32 position = 0;
        s >> position;
        if (position == 0)
            return 0;
        QString candidate;
        s >> candidate;
        if (candidate == key)
            return position;
    }
}

QList<int> LuMirovaDict::findMultiString(const QString &key) const
{
    if (!d)
        return {};
    const qint32 value = d->slotValue(key);
    if (value == 0)
        return {};
    if (value > 0)
        return {value};
    QList<int> found;
    QDataStream &s = *d->dataStream;
    if (!LuMirovaReader::seek(s, -qint64(value))) {
        LuMirovaPrivate::flagDamageOnce(); // a list beyond the end of the file
        return found;
    }
    for (;;) {
        qint32 position = 0;
        s >> position;
        if (position == 0)
            return found;
        QString candidate;
        s >> candidate;
        if (candidate == key)
            found.append(position);
    }
}

uint LuMirovaDict::count() const
{
    return d ? uint(d->keys.size()) : 0;
}

void LuMirovaDict::clear()
{
    d.reset();
}

void LuMirovaDict::choosePositions()
{
    if (d->keys.empty() || d->positionsChosen)
        return;
    d->sortKeys();
    d->choosePositions(tableSizeFor(quint32(d->keys.size())));
    d->positionsChosen = true;
}

// Positions and overflow lists follow the keys' order: in text order, the same keys give the
// same table however they were added.
void LuMirovaDictPrivate::sortKeys()
{
    if (keysSorted)
        return;
    std::stable_sort(keys.begin(), keys.end(), [](const DictKey &a, const DictKey &b) { return a.keyText < b.keyText; });
    keysSorted = true;
}

QByteArray LuMirovaDict::keySetDigest()
{
    if (!d->digest.isEmpty())
        return d->digest;
    d->sortKeys();
    // An FNV-1a over 64-bit words (each product folded, so that high bits reach the low ones)
    // and a CRC-32C with the byte count: the same in every process, which Qt's seeded hashes
    // are not, and a fraction of a cryptographic hash's cost. A digest only has to tell key sets
    // apart; each key goes in with its length, so that no two lists of keys run together into
    // the same bytes.
    quint64 fnv = 14695981039346656037ULL;
    quint32 crc = 0;
    quint64 bytes = 0;
    const auto add = [&](const char *data, qsizetype size) {
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) { // a word a step: a byte a step was most of the cost
            fnv ^= qFromLittleEndian<quint64>(data + i);
            fnv *= 1099511628211ULL;
            fnv ^= fnv >> 29;
        }
        for (; i < size; ++i) {
            fnv ^= uchar(data[i]);
            fnv *= 1099511628211ULL;
        }
        crc = LuMirovaChecksum::crc32c(QByteArrayView(data, size), crc);
        bytes += quint64(size);
    };
    const auto addNumber = [&](quint32 value) {
        char be[4];
        qToBigEndian(value, be);
        add(be, 4);
    };
    addNumber(quint32(d->keys.size()));
    for (const DictKey &key : d->keys) {
        addNumber(quint32(key.keyLength));
        add(reinterpret_cast<const char *>(key.keyText.utf16()), 2 * qsizetype(key.keyLength));
    }
    char digest[16];
    qToBigEndian(fnv, digest);
    qToBigEndian(crc, digest + 8);
    qToBigEndian(quint32(bytes), digest + 12);
    d->digest = QByteArray(digest, sizeof digest);
    return d->digest;
}

QList<qint32> LuMirovaDict::chosenPositions() const
{
    return d->positionsChosen ? d->positions : QList<qint32>();
}

bool LuMirovaDict::adoptPositions(const QList<qint32> &positions)
{
    if (d->keys.empty() || positions.isEmpty() || quint32(positions.size()) > maxPositions)
        return false;
    d->sortKeys();
    d->positions = positions;
    d->positionsChosen = true;
    return true;
}

void LuMirovaDict::save(QDataStream &str)
{
    if (d->keys.empty()) {
        d->tableSize = 0;
        d->positions.clear();
        str << qint32(0) << qint32(0);
        return;
    }
    const quint32 size = tableSizeFor(quint32(d->keys.size()));
    choosePositions();
    std::vector<Bucket> buckets(size);
    for (size_t i = 0; i < d->keys.size(); ++i) {
        DictKey &key = d->keys[i];
        key.workHash = d->keyHash(key.keyText);
        Bucket &bucket = buckets[key.workHash % size];
        if (bucket.first < 0) {
            bucket.first = int(i);
            continue;
        }
        if (bucket.overflow.empty())
            bucket.overflow.push_back(bucket.first);
        bucket.overflow.push_back(int(i));
    }
    d->tableSize = size;
    str << qint32(size);
    str << quint32(d->positions.size());
    for (qint32 pos : std::as_const(d->positions))
        str << pos;
    d->tableOffset = str.device()->pos();
    // The second pass stores the overflow list positions that the first pass found.
    // Read once, in the keys' order: the two passes visited every target twice.
    std::vector<qint32> offsets;
    offsets.reserve(d->keys.size());
    for (const DictKey &key : d->keys)
        offsets.push_back(qint32(key.target->offset()));
    d->writeTable(str, buckets, offsets, true, this);
    d->writeTable(str, buckets, offsets, false, this);
}
