// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVACURSOR_H
#define LUMIROVACURSOR_H


#include <QByteArray>
#include <QDataStream>
#include <QStringList>
#include <QVariant>
#include <QtEndian>

/*
 * Reads Qt's stream forms straight from the bytes of a memory device (the mapped database),
 * with the same guards as LuMirovaReader: every length and count is checked against the bytes
 * left before it drives a copy, a loop or an allocation. Going through QDataStream costs a
 * virtual device read per item, which made decoding a service record the largest cost of a
 * query. Other devices are read item by item.
 *
 * A cursor on a stream starts at the stream's position; its destructor moves the stream to
 * where the cursor stopped, or marks the stream corrupt when a read failed. A cursor on bytes
 * reads them in place.
 */
class LuMirovaCursor
{
public:
    explicit LuMirovaCursor(QDataStream &s);
    explicit LuMirovaCursor(QByteArrayView bytes);
    ~LuMirovaCursor();
    LuMirovaCursor(const LuMirovaCursor &) = delete;
    LuMirovaCursor &operator=(const LuMirovaCursor &) = delete;

    bool ok() const { return !m_failed; }
    void fail() { m_failed = true; }
    /** Whether @p count items of at least @p itemSize bytes each can follow the position. */
    bool fits(qint64 count, qint64 itemSize) const
    {
        return !m_failed && count >= 0 && count <= (m_size - m_pos) / itemSize;
    }

    qint8 readInt8()
    {
        const char *bytes = take(1);
        return bytes ? qint8(*bytes) : 0;
    }
    qint32 readInt32() { return qint32(readUInt32()); }
    quint32 readUInt32()
    {
        const char *bytes = take(4);
        return bytes ? qFromBigEndian<quint32>(bytes) : 0;
    }
    quint64 readUInt64();
    QString readString();
    QByteArray readByteArray();
    QStringList readStringList();
    /** The variant types that LuMirovaReader::readVariant documents; anything else fails. */
    QVariant readVariant();
    QVariantMap readVariantMap();
    /**
     * A string → variant map's stream form, checked as readVariantMap() checks it but with
     * nothing decoded: the bytes themselves, or a null array when they are not sound.
     */
    QByteArray readVariantMapBytes();
    /** A variant's stream form, likewise checked and not decoded. */
    QByteArray readVariantBytes();
    /** The value of @p key in the map that starts here, or an invalid variant. */
    QVariant findInVariantMap(const QString &key);
    /** Whether the string that starts here equals @p key, compared in place; moves past it. */
    bool keyEquals(const QString &key);

    /**
     * From here on, a string skipped fails the cursor when its text cannot have been written
     * by the builder: a NUL (the desktop file reader refuses lines with one) or a lone
     * surrogate (the builder's text comes from UTF-8). Costs one look at each code unit.
     */
    void requireSoundText() { m_checkText = true; }
    /** Whether @p text holds neither a NUL nor a lone surrogate. */
    static bool isSoundText(QStringView text);

    // Moving past items, checked as reading them would check them, with nothing built.
    void skipString()
    {
        const quint32 length = readUInt32();
        if (m_failed || length == 0xffffffff) // null
            return;
        if (length % 2) {
            m_failed = true;
            return;
        }
        const char *bytes = take(length);
        if (m_checkText && bytes && !isSoundUtf16(bytes, length / 2))
            m_failed = true;
    }
    void skipStringList();
    void skipVariant() { skipVariantAt(0); }
    void skipVariantMap() { skipMapAt(0); }

    /** Bytes read so far. */
    qint64 position() const { return m_pos; }
    /** Starts collecting the bytes read from here on. */
    void beginCapture();
    /** The bytes read since beginCapture(), up to a read that failed. */
    QByteArray endCapture();

private:
    // Inline for the mapped database, where walking a record is a run of these.
    const char *take(qint64 n)
    {
        if (Q_LIKELY(m_memory && !m_failed && n <= m_size - m_pos)) {
            const char *bytes = m_memory + m_pos;
            m_pos += n;
            return bytes;
        }
        return takeSlowly(n);
    }
    const char *takeSlowly(qint64 n);
    static bool isSoundUtf16(const char *bigEndian, qint64 units);
    struct InPlace;
    template<typename Skip>
    QByteArray capture(Skip skip);
    QVariant readVariantAt(int depth);
    QVariantMap readMapAt(int depth);
    QVariantList readListAt(int depth);
    void skipVariantAt(int depth);
    void skipValue(quint32 typeId, int depth);
    void skipMapAt(int depth);
    void skipMapInPlace(int depth);

    QDataStream *m_stream = nullptr;
    QIODevice *m_device;
    const char *m_memory = nullptr; // the whole device, when it is a buffer
    qint64 m_pos = 0;
    qint64 m_size = 0;
    QByteArray m_chunk; // the last item read from a device that is not a buffer
    QByteArray *m_capture = nullptr; // collects what a device that is not a buffer gave
    QByteArray m_captured;
    qint64 m_captureStart = 0;
    bool m_failed = false;
    bool m_checkText = false;
};

#endif
