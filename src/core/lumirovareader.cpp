// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovareader.h"

#include "lumirovacursor.h"

#include <QIODevice>

// Checks positions and counts against the stream's device before they are used, and hands string
// lists, variants and maps to a LuMirovaCursor made for the one call on the same stream.
bool LuMirovaReader::seek(QDataStream &s, qint64 pos)
{
    QIODevice *device = s.device();
    if (!device || pos < 0 || pos > device->size() || !device->seek(pos))
        return false;
    s.resetStatus(); // a seek starts a new read; an earlier read past the end does not taint it
    return true;
}

qint64 LuMirovaReader::bytesLeft(const QDataStream &s)
{
    const QIODevice *device = s.device();
    if (!device)
        return 0;
    // With the position past the end this is 0, not negative, and fits() then accepts only a count
    // of 0.
    return qMax<qint64>(0, device->size() - device->pos());
}

bool LuMirovaReader::fits(const QDataStream &s, qint64 count, qint64 itemSize)
{
    // Dividing avoids the overflow that count * itemSize could reach: with 10 bytes left and items
    // of 4, 10 / 4 is 2, so a count of 3 is refused. itemSize must not be 0.
    return count >= 0 && count <= bytesLeft(s) / itemSize;
}

QStringList LuMirovaReader::readStringList(QDataStream &s)
{
    LuMirovaCursor in(s);
    return in.readStringList();
}

QList<qint32> LuMirovaReader::readIntList(QDataStream &s)
{
    quint32 count = 0;
    s >> count;
    if (!fits(s, count, 4)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    QList<qint32> list;
    list.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        qint32 value = 0;
        s >> value;
        list.append(value);
    }
    return list;
}

QVariant LuMirovaReader::readVariant(QDataStream &s)
{
    LuMirovaCursor in(s);
    return in.readVariant();
}

QVariantMap LuMirovaReader::readVariantMap(QDataStream &s)
{
    LuMirovaCursor in(s);
    return in.readVariantMap();
}
