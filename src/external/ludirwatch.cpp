// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludirwatch.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>


namespace {

// Events of one change (a rename's delete and create, several writes) arrive within a few
// milliseconds; they are gathered and judged together.
constexpr int burstMs = 50;
// Polled paths cost a stat each: a second keeps thousands of them cheap and changes prompt.
constexpr int pollMs = 1000;

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

LuDirWatch::LuDirWatch(QObject *parent)
    : QObject(parent)
{
    m_burst.setSingleShot(true);
    m_burst.setInterval(burstMs);
    connect(&m_burst, &QTimer::timeout, this, &LuDirWatch::reportPending);
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &LuDirWatch::poll);
}

LuDirWatch::~LuDirWatch() = default;

int LuDirWatch::pollIntervalMs()
{
    return pollMs;
}

QFileSystemWatcher &LuDirWatch::watcher()
{
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &LuDirWatch::schedule);
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &LuDirWatch::scheduleBelow);
    }
    return *m_watcher;
}

void LuDirWatch::addFile(const QString &path)
{
    const QString file = normalised(path);
    if (m_files.contains(file))
        return;
    Watched &watched = m_files[file];
    watched.stamp = LuFileIdentity::of(file);
    attach(file, watched);
}

void LuDirWatch::removeFile(const QString &path)
{
    const QString file = normalised(path);
    const auto it = m_files.find(file);
    if (it == m_files.end())
        return;
    const QString anchor = it->anchorDir;
    m_files.erase(it);
    m_pending.remove(file);
    m_anchored[anchor].remove(file);
    releaseIfUnused(anchor);
    releaseIfUnused(file);
}

bool LuDirWatch::contains(const QString &path) const
{
    return m_files.contains(normalised(path));
}

QString LuDirWatch::nearestExistingDir(const QString &path)
{
    QString dir = QFileInfo(path).absolutePath();
    while (!QFileInfo(dir).isDir() && dir != QLatin1String("/"))
        dir = QFileInfo(dir).absolutePath();
    return dir;
}

// Watches the file itself when it exists (the inotify watch follows the inode, so a replaced
// file needs a new one) and the nearest existing directory above it.
void LuDirWatch::attach(const QString &path, Watched &watched)
{
    if (watched.stamp.exists())
        watchPath(path); // a directory is watched as one: its entries coming and going
    const QString anchor = nearestExistingDir(path);
    if (anchor != watched.anchorDir) {
        const QString previous = std::exchange(watched.anchorDir, anchor);
        m_anchored[anchor].insert(path);
        if (!previous.isEmpty()) {
            m_anchored[previous].remove(path);
            releaseIfUnused(previous);
        }
    }
    watchPath(anchor);
}

void LuDirWatch::watchPath(const QString &path)
{
    if (m_watching.contains(path) || m_polled.contains(path))
        return;
    const LuFileIdentity now = LuFileIdentity::of(path);
    if (!now.exists())
        return;
    const bool room = m_maximumWatches < 0 || m_watching.size() < m_maximumWatches;
    if (room && watcher().addPath(path)) {
        m_watching.insert(path, now);
        return;
    }
    m_polled.insert(path, now);
    if (!m_poll.isActive())
        m_poll.start();
    if (!std::exchange(m_limitReported, true))
        Q_EMIT watchLimitReached(path);
}

void LuDirWatch::unwatchPath(const QString &path)
{
    if (m_watching.remove(path))
        watcher().removePath(path);
    m_polled.remove(path);
}

void LuDirWatch::rewatch(const QString &path)
{
    if (!m_watching.contains(path) && !m_polled.contains(path))
        return;
    unwatchPath(path);
    watchPath(path);
}

void LuDirWatch::releaseIfUnused(const QString &dir)
{
    const auto anchored = m_anchored.constFind(dir);
    const bool anchors = anchored != m_anchored.constEnd() && !anchored->isEmpty();
    if (!anchors)
        m_anchored.remove(dir);
    if (!anchors && !m_files.contains(dir))
        unwatchPath(dir);
}

void LuDirWatch::schedule(const QString &path)
{
    if (!m_files.contains(path))
        return;
    m_pending.insert(path);
    if (!m_burst.isActive())
        m_burst.start();
}

void LuDirWatch::scheduleBelow(const QString &dir)
{
    // A directory moved away takes its watch along: the one now at its path needs its own.
    const auto watching = m_watching.constFind(dir);
    if (watching != m_watching.constEnd() && !watching->isSameFile(LuFileIdentity::of(dir)))
        rewatch(dir);
    schedule(dir); // a watched directory itself
    const QSet<QString> files = m_anchored.value(dir);
    for (const QString &file : files)
        schedule(file);
}

void LuDirWatch::reportPending()
{
    const QSet<QString> pending = std::exchange(m_pending, {});
    const QPointer<LuDirWatch> alive(this); // a slot may delete the watcher
    for (const QString &path : pending) {
        auto it = m_files.find(path);
        if (it == m_files.end())
            continue;
        const LuFileIdentity before = it->stamp;
        it->stamp = LuFileIdentity::of(path);
        const LuFileIdentity after = it->stamp;
        if (!after.exists())
            unwatchPath(path);
        else if (!before.isSameFile(after))
            rewatch(path);
        attach(path, *it);
        if (!before.exists() && after.exists())
            Q_EMIT created(path);
        else if (before.exists() && !after.exists())
            Q_EMIT deleted(path);
        else if (after.exists() && before != after)
            Q_EMIT dirty(path);
        if (!alive)
            return;
    }
}

// Past the watch limit: a path whose stamp changed counts as an event on it.
void LuDirWatch::poll()
{
    QStringList changed;
    for (auto it = m_polled.begin(); it != m_polled.end(); ++it) {
        const LuFileIdentity now = LuFileIdentity::of(it.key());
        if (now != it.value()) {
            it.value() = now;
            changed << it.key();
        }
    }
    for (const QString &path : std::as_const(changed)) {
        if (!m_polled.contains(path))
            continue;
        if (!m_polled.value(path).exists())
            m_polled.remove(path); // gone: its directory above notices its return
        scheduleBelow(path);
    }
}
