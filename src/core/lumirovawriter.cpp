// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovawriter.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 nullLength = 0xffffffff; // a null string
// What is held before it goes to the stream: a section of megabytes (the timestamps, the
// taken-over offers) was held whole, and twice while the device copied it.
constexpr qsizetype flushSize = 256 * 1024;

} // namespace

LuMirovaWriter::LuMirovaWriter(QDataStream &s)
    : m_stream(s)
{
}

LuMirovaWriter::~LuMirovaWriter()
{
    flush();
}

void LuMirovaWriter::flush()
{
    if (m_size > 0)
        m_stream.writeRawData(m_bytes.constData(), int(m_size));
    m_sent += m_size;
    m_size = 0;
}

// Room for n more bytes, at the end of what is written.
char *LuMirovaWriter::grow(qsizetype n)
{
    if (m_size + n > flushSize)
        flush();
    if (m_size + n > m_bytes.size()) // the first room is made here: a large raw piece needs none
        m_bytes.resize(std::max({qsizetype(4096), std::min(2 * m_bytes.size(), flushSize), m_size + n}));
    m_data = m_bytes.data();
    m_room = std::min(m_bytes.size(), flushSize);
    char *at = m_data + m_size;
    m_size += n;
    return at;
}

LuMirovaWriter &LuMirovaWriter::operator<<(qint8 value)
{
    *grow(1) = char(value);
    return *this;
}

void LuMirovaWriter::writeUInt64(quint64 value)
{
    qToBigEndian(value, grow(8));
}

LuMirovaWriter &LuMirovaWriter::operator<<(const QString &text)
{
    if (text.isNull())
        return *this << nullLength;
    const qsizetype units = text.size();
    *this << quint32(units * 2);
    qToBigEndian<char16_t>(text.constData(), units, grow(units * 2));
    return *this;
}

void LuMirovaWriter::writeJoined(QStringView head, QStringView tail)
{
    *this << quint32((head.size() + tail.size()) * 2);
    qToBigEndian<char16_t>(head.utf16(), head.size(), grow(head.size() * 2));
    qToBigEndian<char16_t>(tail.utf16(), tail.size(), grow(tail.size() * 2));
}

LuMirovaWriter &LuMirovaWriter::operator<<(const QStringList &list)
{
    *this << quint32(list.size());
    for (const QString &text : list)
        *this << text;
    return *this;
}

LuMirovaWriter &LuMirovaWriter::operator<<(const QVariantMap &map)
{
    *this << quint32(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *this << it.key() << it.value();
    return *this;
}

LuMirovaWriter &LuMirovaWriter::operator<<(const QVariant &value)
{
    const int type = value.metaType().id();
    const auto header = [&] { *this << quint32(type) << qint8(value.isNull() ? 1 : 0); };
    switch (type) {
    case QMetaType::Bool: header(); return *this << value.toBool();
    case QMetaType::Int: header(); return *this << qint32(value.toInt());
    case QMetaType::UInt: header(); return *this << quint32(value.toUInt());
    case QMetaType::LongLong: header(); writeUInt64(quint64(value.toLongLong())); return *this;
    case QMetaType::ULongLong: header(); writeUInt64(value.toULongLong()); return *this;
    case QMetaType::Double: {
        header();
        const double number = value.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        writeUInt64(bits);
        return *this;
    }
    case QMetaType::QString: header(); return *this << value.toString();
    case QMetaType::QStringList: header(); return *this << value.toStringList();
    case QMetaType::QVariantMap: header(); return *this << value.toMap();
    case QMetaType::QVariantList: {
        header();
        const QVariantList list = value.toList();
        *this << quint32(list.size());
        for (const QVariant &item : list)
            *this << item;
        return *this;
    }
    default: { // the invalid variant, and types records do not hold
        flush();
        QIODevice *device = m_stream.device();
        const qint64 before = device ? device->pos() : 0;
        m_stream << value;
        m_sent += device ? device->pos() - before : 0; // counted in written() too
        return *this;
    }
    }
}

void LuMirovaWriter::writeRaw(QByteArrayView bytes)
{
    // A whole record, as it was read: copied once, straight to the stream.
    if (bytes.size() >= 1024) {
        flush();
        m_stream.writeRawData(bytes.constData(), int(bytes.size()));
        m_sent += bytes.size();
        return;
    }
    std::memcpy(grow(bytes.size()), bytes.constData(), size_t(bytes.size()));
}
