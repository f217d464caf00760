// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAREADER_H
#define LUMIROVAREADER_H


#include <QDataStream>
#include <QStringList>
#include <QVariant>

/*
 * Guarded reads of the database stream. The file may be truncated or damaged, so every
 * position is checked against the device before a seek, and every count against the bytes
 * left before it drives a loop or an allocation. The checks are written as subtractions so
 * that they cannot overflow themselves.
 */
class LuMirovaReader
{
public:
    /**
     * Seeks to @p pos when it lies within the device (the end included) and clears the stream's
     * status for the reads that follow; false otherwise.
     */
    static bool seek(QDataStream &s, qint64 pos);
    /** Bytes between the stream's position and the end of the device. */
    static qint64 bytesLeft(const QDataStream &s);
    /** Whether @p count items of at least @p itemSize bytes each can follow the position. */
    static bool fits(const QDataStream &s, qint64 count, qint64 itemSize);
    /** A string list, or an empty list (and a failed stream) when its count cannot be right. */
    static QStringList readStringList(QDataStream &s);
    /** An int list, likewise guarded. */
    static QList<qint32> readIntList(QDataStream &s);
    /**
     * A variant in Qt's stream form, for the types that records store: invalid, bool, the
     * integer types, double, string, byte array, string list, and lists and string-keyed maps of
     * these. Any other type, or a nesting deeper than a few levels, fails the stream.
     */
    static QVariant readVariant(QDataStream &s);
    /** A map of string to variant in Qt's stream form, guarded the same way. */
    static QVariantMap readVariantMap(QDataStream &s);
};

#endif
