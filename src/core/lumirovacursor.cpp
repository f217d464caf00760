// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovacursor.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int maxNesting = 4;
constexpr quint32 nullLength = 0xffffffff; // a null string or byte array

} // namespace

LuMirovaCursor::LuMirovaCursor(QDataStream &s)
    : m_stream(&s)
    , m_device(s.device())
{
    if (!m_device || s.status() != QDataStream::Ok) {
        m_failed = true;
        return;
    }
    m_pos = m_device->pos();
    m_size = m_device->size();
    if (auto *buffer = qobject_cast<QBuffer *>(m_device))
        m_memory = buffer->data().constData();
}

LuMirovaCursor::LuMirovaCursor(QByteArrayView bytes)
    : m_device(nullptr)
    , m_memory(bytes.data())
    , m_size(bytes.size())
{
}

LuMirovaCursor::~LuMirovaCursor()
{
    if (!m_stream)
        return;
    if (m_failed)
        m_stream->setStatus(QDataStream::ReadCorruptData);
    else if (m_memory)
        m_device->seek(m_pos);
}


const char *LuMirovaCursor::takeSlowly(qint64 n)
{
    if (m_failed || n > m_size - m_pos) {
        m_failed = true;
        return nullptr;
    }
    if (m_memory) {
        const char *bytes = m_memory + m_pos;
        m_pos += n;
        return bytes;
    }
    m_chunk = m_device->read(n);
    if (m_chunk.size() != n) {
        m_failed = true;
        return nullptr;
    }
    m_pos += n;
    if (m_capture)
        m_capture->append(m_chunk);
    return m_chunk.constData();
}


// A high surrogate must be followed by a low one, and a low one preceded by a high one.
template<typename UnitAt>
static bool soundUnits(qint64 units, UnitAt unitAt)
{
    for (qint64 i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        if (unit == 0 || QChar::isLowSurrogate(unit))
            return false;
        if (QChar::isHighSurrogate(unit)) {
            if (++i == units || !QChar::isLowSurrogate(unitAt(i)))
                return false;
        }
    }
    return true;
}

// Whether any of @p units code units, as @p unitAt gives them, is a NUL or a surrogate. Looks at
// every unit with no branch on any, so that the compiler checks many at once; @p surrogateMask
// and @p surrogateBits are 0xf800 and 0xd800 in the order the units are stored in.
template<typename UnitAt>
static bool holdsOddUnit(qint64 units, UnitAt unitAt, char16_t surrogateMask, char16_t surrogateBits)
{
    unsigned odd = 0;
    for (qint64 i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        odd |= unsigned(unit == 0) | unsigned((unit & surrogateMask) == surrogateBits);
    }
    return odd != 0;
}

// Eight and four code units, looked at as one (the compiler's vector extension, which becomes
// the machine's vector instructions where it has them).
typedef quint16 EightUnits __attribute__((vector_size(16)));
typedef quint16 FourUnits __attribute__((vector_size(8)));

// holdsOddUnit() for big-endian units, at least a Block of them, a Block at a time: the last
// look ends at the last unit and may cover units looked at before, which changes nothing. A
// record's strings are mostly a few dozen units long, where a loop with a tail unit by unit
// spent more on the tail than on the rest.
template<typename Block>
static bool holdsOddBigEndianUnit(const char *bigEndian, qint64 units)
{
    constexpr qint64 lanes = sizeof(Block) / 2;
    const Block surrogateMask = Block{} + qToBigEndian<quint16>(0xf800);
    const Block surrogateBits = Block{} + qToBigEndian<quint16>(0xd800);
    Block odd = {};
    const auto look = [&](qint64 at) {
        Block block;
        std::memcpy(&block, bigEndian + 2 * at, sizeof block);
        odd |= Block((block == 0) | ((block & surrogateMask) == surrogateBits));
    };
    for (qint64 at = 0; at + lanes < units; at += lanes)
        look(at);
    look(units - lanes);
    quint64 words[sizeof odd / 8];
    std::memcpy(words, &odd, sizeof odd);
    return std::any_of(std::begin(words), std::end(words), [](quint64 word) { return word != 0; });
}

bool LuMirovaCursor::isSoundUtf16(const char *bigEndian, qint64 units)
{
    // Checking a record's text is most of what checking the record costs, and that text nearly
    // never holds a NUL or a surrogate: a string with none passes one look at all its units in
    // stored order (a NUL is one in any order, and the mask and bits in stored order find a
    // surrogate there); the check of pairs, unit by unit, is for the others.
    bool odd;
    if (units >= 8)
        odd = holdsOddBigEndianUnit<EightUnits>(bigEndian, units);
    else if (units >= 4)
        odd = holdsOddBigEndianUnit<FourUnits>(bigEndian, units);
    else
        odd = holdsOddUnit(units, [bigEndian](qint64 i) {
            char16_t unit;
            std::memcpy(&unit, bigEndian + 2 * i, sizeof unit);
            return unit;
        }, qToBigEndian<char16_t>(0xf800), qToBigEndian<char16_t>(0xd800));
    return !odd || soundUnits(units, [bigEndian](qint64 i) { return qFromBigEndian<char16_t>(bigEndian + 2 * i); });
}

bool LuMirovaCursor::isSoundText(QStringView text)
{
    const char16_t *units = text.utf16();
    const auto unitAt = [units](qint64 i) { return units[i]; };
    return !holdsOddUnit(text.size(), unitAt, 0xf800, 0xd800) || soundUnits(text.size(), unitAt);
}

quint64 LuMirovaCursor::readUInt64()
{
    const char *bytes = take(8);
    return bytes ? qFromBigEndian<quint64>(bytes) : 0;
}

QString LuMirovaCursor::readString()
{
    const quint32 length = readUInt32();
    if (m_failed || length == nullLength)
        return QString();
    if (length % 2) { // UTF-16 comes in pairs of bytes
        m_failed = true;
        return QString();
    }
    const char *bytes = take(length);
    if (!bytes)
        return QString();
    QString text(qsizetype(length / 2), Qt::Uninitialized);
    qFromBigEndian<char16_t>(bytes, text.size(), text.data());
    return text;
}

QByteArray LuMirovaCursor::readByteArray()
{
    const quint32 length = readUInt32();
    if (m_failed || length == nullLength)
        return QByteArray();
    const char *bytes = take(length);
    return bytes ? QByteArray(bytes, length) : QByteArray();
}

QStringList LuMirovaCursor::readStringList()
{
    const quint32 count = readUInt32();
    if (!fits(count, 4)) { // every string takes at least its length
        m_failed = true;
        return {};
    }
    QStringList list;
    list.reserve(count);
    for (quint32 i = 0; i < count && !m_failed; ++i)
        list.append(readString());
    if (m_failed)
        list.clear();
    return list;
}

QVariant LuMirovaCursor::readVariant()
{
    return readVariantAt(0);
}

QVariantMap LuMirovaCursor::readVariantMap()
{
    return readMapAt(0);
}

QVariantMap LuMirovaCursor::readMapAt(int depth)
{
    const quint32 count = readUInt32();
    // A pair takes at least a key length, a type id and a null flag.
    if (depth > maxNesting || !fits(count, 9)) {
        m_failed = true;
        return {};
    }
    QVariantMap map;
    for (quint32 i = 0; i < count && !m_failed; ++i) {
        const QString key = readString();
        // Saved maps come sorted, so the end is the right place and the insertion is cheap.
        map.insert(map.cend(), key, readVariantAt(depth + 1));
    }
    if (m_failed)
        map.clear();
    return map;
}

QVariantList LuMirovaCursor::readListAt(int depth)
{
    const quint32 count = readUInt32();
    if (depth > maxNesting || !fits(count, 5)) {
        m_failed = true;
        return {};
    }
    QVariantList list;
    list.reserve(count);
    for (quint32 i = 0; i < count && !m_failed; ++i)
        list.append(readVariantAt(depth + 1));
    if (m_failed)
        list.clear();
    return list;
}

QVariant LuMirovaCursor::readVariantAt(int depth)
{
    const quint32 typeId = readUInt32();
    readInt8(); // the null flag: the value follows either way
    if (m_failed)
        return QVariant();
    switch (typeId) {
    case QMetaType::UnknownType: return QVariant();
    case QMetaType::Bool: return QVariant(readInt8() != 0);
    case QMetaType::Int: return QVariant(readInt32());
    case QMetaType::UInt: return QVariant(readUInt32());
    case QMetaType::LongLong: return QVariant(qint64(readUInt64()));
    case QMetaType::ULongLong: return QVariant(readUInt64());
    case QMetaType::Double: {
        const quint64 bits = readUInt64();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return QVariant(value);
    }
    case QMetaType::QString: return QVariant(readString());
    case QMetaType::QByteArray: return QVariant(readByteArray());
    case QMetaType::QStringList: return QVariant(readStringList());
    case QMetaType::QVariantList: return QVariant(readListAt(depth));
    case QMetaType::QVariantMap: return QVariant(readMapAt(depth));
    default:
        m_failed = true;
        return QVariant();
    }
}

void LuMirovaCursor::beginCapture()
{
    m_captureStart = m_pos;
    m_captured.clear();
    if (!m_memory)
        m_capture = &m_captured;
}

QByteArray LuMirovaCursor::endCapture()
{
    m_capture = nullptr;
    return m_memory ? QByteArray(m_memory + m_captureStart, m_pos - m_captureStart) : std::exchange(m_captured, {});
}

template<typename Skip>
QByteArray LuMirovaCursor::capture(Skip skip)
{
    beginCapture();
    skip();
    const QByteArray captured = endCapture();
    return m_failed ? QByteArray() : captured;
}

QByteArray LuMirovaCursor::readVariantMapBytes()
{
    return capture([this] { skipMapAt(0); });
}

QByteArray LuMirovaCursor::readVariantBytes()
{
    return capture([this] { skipVariantAt(0); });
}

QVariant LuMirovaCursor::findInVariantMap(const QString &key)
{
    const quint32 count = readUInt32();
    if (!fits(count, 9)) {
        m_failed = true;
        return QVariant();
    }
    for (quint32 i = 0; i < count && !m_failed; ++i) {
        if (keyEquals(key))
            return readVariantAt(1);
        skipVariantAt(1);
    }
    return QVariant();
}

// Compares the string that starts here with key, without building it, and moves past it.
bool LuMirovaCursor::keyEquals(const QString &key)
{
    const quint32 length = readUInt32();
    if (m_failed || length == nullLength)
        return false;
    const char *bytes = take(length);
    if (!bytes || length % 2) {
        m_failed = true;
        return false;
    }
    if (qsizetype(length / 2) != key.size())
        return false;
    const QChar *expected = key.constData();
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (qFromBigEndian<char16_t>(bytes + 2 * i) != expected[i].unicode())
            return false;
    }
    return true;
}


// The skips of a string and a list of them over memory, with the position in a local object
// that the compiler keeps in registers: through the cursor's members it stored and loaded the
// position again around every read, since a byte of the memory might be one of them, and that
// was most of what walking a record's properties cost. Each answers false where the cursor
// fails.
struct LuMirovaCursor::InPlace {
    const char *data;
    qint64 size;
    qint64 pos;
    bool checkText;

    bool readUInt32(quint32 &value)
    {
        if (size - pos < 4)
            return false;
        value = qFromBigEndian<quint32>(data + pos);
        pos += 4;
        return true;
    }
    bool skipInt8()
    {
        if (size - pos < 1)
            return false;
        ++pos;
        return true;
    }
    bool skipString()
    {
        quint32 length = 0;
        if (!readUInt32(length))
            return false;
        if (length == nullLength)
            return true;
        if (length % 2 || length > size - pos || (checkText && !isSoundUtf16(data + pos, length / 2)))
            return false;
        pos += length;
        return true;
    }
    bool skipStringList()
    {
        quint32 count = 0;
        if (!readUInt32(count) || count > (size - pos) / 4)
            return false;
        for (quint32 i = 0; i < count; ++i) {
            if (!skipString())
                return false;
        }
        return true;
    }
};

void LuMirovaCursor::skipStringList()
{
    if (m_memory && !m_failed) {
        InPlace in{m_memory, m_size, m_pos, m_checkText};
        m_failed = !in.skipStringList();
        m_pos = in.pos;
        return;
    }
    const quint32 count = readUInt32();
    if (!fits(count, 4)) {
        m_failed = true;
        return;
    }
    for (quint32 i = 0; i < count && !m_failed; ++i)
        skipString();
}

void LuMirovaCursor::skipMapAt(int depth)
{
    if (m_memory && !m_failed) {
        skipMapInPlace(depth);
        return;
    }
    const quint32 count = readUInt32();
    if (depth > maxNesting || !fits(count, 9)) {
        m_failed = true;
        return;
    }
    for (quint32 i = 0; i < count && !m_failed; ++i) {
        skipString();
        const quint32 typeId = readUInt32();
        readInt8(); // the null flag
        // Strings are nearly every value of a record's properties: passed without a call.
        if (typeId == QMetaType::QString)
            skipString();
        else
            skipValue(typeId, depth + 1);
    }
}

// skipMapAt() over memory: the pairs whose values are strings, nearly all of them, are passed
// with the position in registers; the cursor goes on from where they stopped for the others.
void LuMirovaCursor::skipMapInPlace(int depth)
{
    InPlace in{m_memory, m_size, m_pos, m_checkText};
    quint32 count = 0;
    // A pair takes at least a key length, a type id and a null flag.
    bool sound = in.readUInt32(count) && depth <= maxNesting && count <= (in.size - in.pos) / 9;
    for (quint32 i = 0; sound && i < count; ++i) {
        quint32 typeId = 0;
        sound = in.skipString() && in.readUInt32(typeId) && in.skipInt8();
        if (!sound || typeId == QMetaType::QString) {
            sound = sound && in.skipString();
            continue;
        }
        m_pos = in.pos;
        skipValue(typeId, depth + 1);
        sound = !m_failed;
        in.pos = m_pos;
    }
    m_pos = in.pos;
    m_failed = !sound;
}

void LuMirovaCursor::skipVariantAt(int depth)
{
    const quint32 typeId = readUInt32();
    readInt8();
    skipValue(typeId, depth);
}

void LuMirovaCursor::skipValue(quint32 typeId, int depth)
{
    if (m_failed)
        return;
    switch (typeId) {
    case QMetaType::UnknownType: return;
    case QMetaType::Bool: take(1); return;
    case QMetaType::Int:
    case QMetaType::UInt: take(4); return;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: take(8); return;
    case QMetaType::QString: skipString(); return;
    case QMetaType::QByteArray: {
        const quint32 length = readUInt32();
        if (!m_failed && length != nullLength)
            take(length);
        return;
    }
    case QMetaType::QStringList: skipStringList(); return;
    case QMetaType::QVariantList: {
        const quint32 count = readUInt32();
        if (depth > maxNesting || !fits(count, 5)) {
            m_failed = true;
            return;
        }
        for (quint32 i = 0; i < count && !m_failed; ++i)
            skipVariantAt(depth + 1);
        return;
    }
    case QMetaType::QVariantMap: skipMapAt(depth); return;
    default: m_failed = true;
    }
}
