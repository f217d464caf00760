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
    m_stamps[resource].insert(path, value);
}

quint32 CTimeMap::ctime(const QString &path, const QByteArray &resource) const
{
    const auto stamps = m_stamps.constFind(resource);
    return stamps == m_stamps.constEnd() ? 0 : stamps->value(path, 0);
}

void CTimeMap::remove(const QString &path, const QByteArray &resource)
{
    const auto stamps = m_stamps.find(resource);
    if (stamps != m_stamps.end())
        stamps->remove(path);
}

bool CTimeMap::isEmpty() const
{
    return std::all_of(m_stamps.cbegin(), m_stamps.cend(), [](const QHash<QString, quint32> &stamps) { return stamps.isEmpty(); });
}

void CTimeMap::logKeys() const
{
    QStringList keys;
    for (auto stamps = m_stamps.cbegin(); stamps != m_stamps.cend(); ++stamps) {
        for (auto it = stamps->cbegin(); it != stamps->cend(); ++it)
            keys.append(keyOf(it.key(), stamps.key()));
    }
    qCDebug(LU_MIROVA) << keys;
}

void CTimeMap::save(QDataStream &s) const
{
    std::vector<std::pair<QString, quint32>> entries;
    for (auto stamps = m_stamps.cbegin(); stamps != m_stamps.cend(); ++stamps) {
        for (auto it = stamps->cbegin(); it != stamps->cend(); ++it)
            entries.emplace_back(keyOf(it.key(), stamps.key()), it.value());
    }
    std::sort(entries.begin(), entries.end()); // the same stamps give the same bytes
    LuMirovaWriter out(s);
    for (const auto &[key, stamp] : entries)
        out << key << qint32(stamp);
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
        // The resource type has no "|"; a path may.
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        if (bar >= 0)
            m_stamps[key.left(bar).toLatin1()].insert(key.mid(bar + 1), quint32(value));
    }
}
