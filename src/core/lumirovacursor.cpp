// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovacursor.h"

#include <QBuffer>
#include <QtEndian>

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

// Whether a 16-bit lane of @p word is zero.
static constexpr bool hasZeroUnit(quint64 word)
{
    return ((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0;
}

bool LuMirovaCursor::isSoundUtf16(const char *bigEndian, qint64 units)
{
    // Checking a record's text is most of what checking the record costs, and that text nearly
    // never holds a NUL or a surrogate: four units at a time are passed while none is one, and
    // the check unit by unit starts at the first four that hold one. The four before them end
    // in no high surrogate, so no pair is split there.
    qint64 start = 0;
    for (; start + 4 <= units; start += 4) {
        const quint64 word = qFromBigEndian<quint64>(bigEndian + 2 * start);
        const quint64 surrogateBits = (word & 0xf800f800f800f800u) ^ 0xd800d800d800d800u; // a zero lane: D800-DFFF
        if (hasZeroUnit(word) || hasZeroUnit(surrogateBits))
            break;
    }
    const char *rest = bigEndian + 2 * start;
    return soundUnits(units - start, [rest](qint64 i) { return qFromBigEndian<char16_t>(rest + 2 * i); });
}

bool LuMirovaCursor::isSoundText(QStringView text)
{
    return soundUnits(text.size(), [text](qint64 i) { return text[i].unicode(); });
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


void LuMirovaCursor::skipStringList()
{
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
