#include "ctimemap.h"

#include "lumirovawriter.h"
#include "luservicelog.h"

#include <QDataStream>

#include <algorithm>

QString CTimeMap::keyOf(const QString &path, const QByteArray &resource)
{
    return QString::fromLatin1(resource) + QLatin1Char('|') + path;
}

void CTimeMap::setCTime(const QString &path, const QByteArray &resource, quint32 value)
{
    m_stamps.insert(keyOf(path, resource), value);
}

quint32 CTimeMap::ctime(const QString &path, const QByteArray &resource) const
{
    return m_stamps.value(keyOf(path, resource), 0);
}

void CTimeMap::remove(const QString &path, const QByteArray &resource)
{
    m_stamps.remove(keyOf(path, resource));
}

void CTimeMap::logKeys() const
{
    qCDebug(LU_MIROVA) << m_stamps.keys();
}

void CTimeMap::save(QDataStream &s) const
{
    QStringList keys = m_stamps.keys();
    std::sort(keys.begin(), keys.end()); // the same stamps give the same bytes
    LuMirovaWriter out(s);
    for (const QString &key : std::as_const(keys))
        out << key << qint32(m_stamps.value(key));
    out << QString() << qint32(0);
}

void CTimeMap::load(QDataStream &s)
{
    for (;;) {
        QString key;
        qint32 value = 0;
        s >> key >> value;
        if (key.isEmpty())
            return; // the terminator, or the end of a damaged file
        m_stamps.insert(key, quint32(value));
    }
}
