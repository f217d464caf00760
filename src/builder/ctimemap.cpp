// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ctimemap.h"

#include "lumirovawriter.h"
#include "luparallel.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QtEndian>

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

void CTimeMap::moveStamps(const QByteArray &resource, QHash<QString, quint32> &&stamps, CTimeMap &from)
{
    const auto old = from.m_stamps.find(resource);
    if (old != from.m_stamps.end()) {
        const bool allOfThem = old->size() == stamps.size()
            && std::all_of(stamps.keyBegin(), stamps.keyEnd(), [&](const QString &path) { return old->contains(path); });
        if (allOfThem) {
            from.m_stamps.erase(old);
        } else {
            for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
                old->remove(it.key());
        }
    }
    QHash<QString, quint32> &mine = m_stamps[resource];
    if (mine.isEmpty()) {
        mine = std::move(stamps);
        return;
    }
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
        mine.insert(it.key(), it.value());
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

// In the order of the keys' text, so that the same stamps give the same bytes: no resource
// type holds "|", so that is the order of "<resource type>|", then of the paths.
void CTimeMap::save(QDataStream &s) const
{
    std::vector<std::pair<QString, const QHash<QString, quint32> *>> resources;
    for (auto stamps = m_stamps.cbegin(); stamps != m_stamps.cend(); ++stamps)
        resources.emplace_back(QString::fromLatin1(stamps.key()) + QLatin1Char('|'), &stamps.value());
    std::sort(resources.begin(), resources.end());
    LuMirovaWriter out(s);
    for (const auto &[prefix, stamps] : resources) {
        std::vector<std::pair<const QString *, quint32>> paths;
        paths.reserve(size_t(stamps->size()));
        for (auto it = stamps->cbegin(); it != stamps->cend(); ++it)
            paths.emplace_back(&it.key(), it.value());
        sortInPieces(paths);
        for (const auto &[path, stamp] : paths) {
            out.writeJoined(prefix, *path);
            out << qint32(stamp);
        }
    }
    out << QString() << qint32(0);
}

// Sorted by path in pieces on several threads, then merged: paths share long beginnings,
// which makes each comparison slow, and a build stamps tens of thousands of files.
void CTimeMap::sortInPieces(std::vector<std::pair<const QString *, quint32>> &paths)
{
    const auto before = [](const std::pair<const QString *, quint32> &a, const std::pair<const QString *, quint32> &b) {
        return *a.first < *b.first;
    };
    const qsizetype pieces = std::clamp<qsizetype>(qsizetype(paths.size()) / 2048, 1, 16);
    const auto bound = [&](qsizetype piece) { return paths.begin() + qsizetype(paths.size()) * piece / pieces; };
    LuParallel::run(pieces, 1, [&](qsizetype piece) { std::sort(bound(piece), bound(piece + 1), before); });
    for (qsizetype width = 1; width < pieces; width *= 2) {
        LuParallel::run((pieces + 2 * width - 1) / (2 * width), 1, [&](qsizetype pair) {
            const qsizetype first = 2 * width * pair;
            if (first + width < pieces)
                std::inplace_merge(bound(first), bound(first + width), bound(std::min(first + 2 * width, pieces)), before);
        });
    }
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

// A build reads the whole table, 20,000 stamps and more: read in place, its resource type
// converted only when it changes (the table is sorted by it).
void CTimeMap::load(QByteArrayView bytes)
{
    QByteArrayView lastResource;
    QHash<QString, quint32> *stamps = nullptr;
    for (const Stored &stored : walk(bytes)) {
        if (!stamps || stored.resource != lastResource) {
            stamps = &m_stamps[textOf(stored.resource).toLatin1()];
            lastResource = stored.resource;
        }
        stamps->insert(textOf(stored.path), stored.value);
    }
}

std::vector<CTimeMap::Stored> CTimeMap::walk(QByteArrayView table)
{
    std::vector<Stored> stamps;
    const char *const begin = table.data();
    const char *at = begin;
    const char *const end = at + table.size();
    while (end - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(at);
        at += 4;
        // A null or empty key ends the table; so does a damaged one, which a stream reads as empty.
        if (length == 0xffffffffu || length == 0 || (length & 1) != 0 || length > quint32(end - at))
            break;
        const char *key = at;
        const qsizetype units = qsizetype(length / 2);
        at += length;
        Stored stored;
        if (end - at >= 4) {
            stored.value = qFromBigEndian<quint32>(at);
            stored.valueAt = at - begin;
        }
        at += std::min<qsizetype>(4, end - at);
        // The resource type has no "|"; a path may.
        qsizetype bar = 0;
        while (bar < units && !(key[2 * bar] == 0 && key[2 * bar + 1] == '|'))
            ++bar;
        if (bar == units)
            continue;
        stored.resource = QByteArrayView(key, 2 * bar);
        stored.path = QByteArrayView(key + 2 * (bar + 1), 2 * (units - bar - 1));
        stamps.push_back(stored);
    }
    return stamps;
}

QString CTimeMap::textOf(QByteArrayView text)
{
    QString converted(text.size() / 2, Qt::Uninitialized);
    qFromBigEndian<char16_t>(text.data(), text.size() / 2, converted.data());
    return converted;
}

QList<qint64> CTimeMap::valuePositions(QByteArrayView table, const QList<std::pair<QByteArray, QString>> &keys)
{
    QHash<QByteArray, qsizetype> wanted; // each key as stored: big-endian UTF-16
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString key = keyOf(keys.at(i).second, keys.at(i).first);
        QByteArray stored(key.size() * 2, Qt::Uninitialized);
        qToBigEndian<char16_t>(key.utf16(), key.size(), stored.data());
        wanted.insert(stored, i);
    }
    QList<qint64> positions(keys.size(), -1);
    for (const Stored &stored : walk(table)) {
        if (stored.valueAt < 0)
            break; // a value cut short is no stamp to replace
        // The whole key: the resource type, "|" and the path, as they lie in the table.
        const char *key = stored.resource.data();
        const auto it = wanted.constFind(QByteArray::fromRawData(key, stored.path.data() + stored.path.size() - key));
        if (it != wanted.cend() && positions.at(*it) < 0)
            positions[*it] = stored.valueAt;
    }
    return positions;
}
