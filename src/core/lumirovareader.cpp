#include "lumirovareader.h"

#include <QIODevice>

namespace {

constexpr int maxNesting = 4;

QVariant readVariantAt(QDataStream &s, int depth);

QVariantMap readMapAt(QDataStream &s, int depth)
{
    quint32 count = 0;
    s >> count;
    // A pair takes at least a key length, a type id and a null flag.
    if (depth > maxNesting || !LuMirovaReader::fits(s, count, 9)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    QVariantMap map;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        QString key;
        s >> key;
        map.insert(key, readVariantAt(s, depth + 1));
    }
    if (s.status() != QDataStream::Ok)
        map.clear();
    return map;
}

QVariantList readListAt(QDataStream &s, int depth)
{
    quint32 count = 0;
    s >> count;
    if (depth > maxNesting || !LuMirovaReader::fits(s, count, 5)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    QVariantList list;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i)
        list.append(readVariantAt(s, depth + 1));
    if (s.status() != QDataStream::Ok)
        list.clear();
    return list;
}

template<typename T>
QVariant readValue(QDataStream &s)
{
    T value{};
    s >> value;
    return QVariant::fromValue(value);
}

QVariant readVariantAt(QDataStream &s, int depth)
{
    quint32 typeId = 0;
    qint8 isNull = 0;
    s >> typeId >> isNull;
    switch (typeId) {
    case QMetaType::UnknownType: return QVariant();
    case QMetaType::Bool: return readValue<bool>(s);
    case QMetaType::Int: return readValue<qint32>(s);
    case QMetaType::UInt: return readValue<quint32>(s);
    case QMetaType::LongLong: return readValue<qint64>(s);
    case QMetaType::ULongLong: return readValue<quint64>(s);
    case QMetaType::Double: return readValue<double>(s);
    case QMetaType::QString: return readValue<QString>(s);
    case QMetaType::QByteArray: return readValue<QByteArray>(s);
    case QMetaType::QStringList: return LuMirovaReader::readStringList(s);
    case QMetaType::QVariantList: return readListAt(s, depth);
    case QMetaType::QVariantMap: return readMapAt(s, depth);
    default:
        s.setStatus(QDataStream::ReadCorruptData);
        return QVariant();
    }
}

} // namespace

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
    return qMax<qint64>(0, device->size() - device->pos());
}

bool LuMirovaReader::fits(const QDataStream &s, qint64 count, qint64 itemSize)
{
    return count >= 0 && count <= bytesLeft(s) / itemSize;
}

QStringList LuMirovaReader::readStringList(QDataStream &s)
{
    quint32 count = 0;
    s >> count;
    // Every string takes at least its 4-byte length.
    if (!fits(s, count, 4)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    QStringList list;
    list.reserve(count);
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        QString item;
        s >> item;
        list.append(item);
    }
    return list;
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
    return readVariantAt(s, 0);
}

QVariantMap LuMirovaReader::readVariantMap(QDataStream &s)
{
    return readMapAt(s, 0);
}
