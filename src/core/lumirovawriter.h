// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAWRITER_H
#define LUMIROVAWRITER_H


#include <QByteArray>
#include <QDataStream>
#include <QStringList>
#include <QVariant>
#include <QtEndian>

/*
 * Writes Qt's stream forms, byte for byte as QDataStream at version Qt_5_3 does, into a piece
 * of memory that goes to the stream in one write when the writer is destroyed or the piece
 * reaches 256 KiB (a large raw piece goes to the stream at once, after what came before it). Writing a
 * record item by item through QDataStream costs a device call per integer and per string,
 * which made saving the largest part of a build. Variant types that records do not hold are
 * handed to QDataStream itself.
 */
class LuMirovaWriter
{
public:
    explicit LuMirovaWriter(QDataStream &s);
    ~LuMirovaWriter();
    LuMirovaWriter(const LuMirovaWriter &) = delete;
    LuMirovaWriter &operator=(const LuMirovaWriter &) = delete;

    LuMirovaWriter &operator<<(qint8 value);
    LuMirovaWriter &operator<<(bool value) { return *this << qint8(value ? 1 : 0); }
    LuMirovaWriter &operator<<(qint32 value) { return *this << quint32(value); }
    /** Inline while the room lasts: offer lists and tables are hundreds of thousands of these. */
    LuMirovaWriter &operator<<(quint32 value)
    {
        if (m_size + 4 <= m_room) {
            qToBigEndian(value, m_data + m_size);
            m_size += 4;
        } else {
            qToBigEndian(value, grow(4));
        }
        return *this;
    }
    LuMirovaWriter &operator<<(const QString &text);
    LuMirovaWriter &operator<<(const QStringList &list);
    LuMirovaWriter &operator<<(const QVariant &value);
    LuMirovaWriter &operator<<(const QVariantMap &map);
    /** @p head and @p tail as one (non-null) string, without making it. */
    void writeJoined(QStringView head, QStringView tail);
    /** Bytes that already are in stream form; from 1 KiB on they are not copied into the writer. */
    void writeRaw(const QByteArray &bytes) { writeRaw(QByteArrayView(bytes)); }
    void writeRaw(QByteArrayView bytes);
    /** The bytes written through this writer so far, sent to the stream or not. */
    qint64 written() const { return m_sent + m_size; }

private:
    char *grow(qsizetype n);
    void writeUInt64(quint64 value);
    void flush();

    QDataStream &m_stream;
    QByteArray m_bytes; // its first m_size bytes are written, the rest is room
    qsizetype m_size = 0;
    char *m_data = nullptr; // m_bytes' own, detached, as grow() left it
    qsizetype m_room = 0;   // the bytes of m_data usable before the next flush
    qint64 m_sent = 0; // what flush() and large raw pieces sent
};

#endif
