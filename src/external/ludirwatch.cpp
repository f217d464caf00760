#include "ludirwatch.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>


namespace {

// Events of one change (a rename's delete and create, several writes) arrive within a few
// milliseconds; they are gathered and judged together.
constexpr int burstMs = 50;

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
}

LuDirWatch::~LuDirWatch() = default;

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
    if (!m_files.remove(file))
        return;
    m_pending.remove(file);
    if (watcher().files().contains(file))
        watcher().removePath(file);
    releaseUnusedDirs();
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
    if (watched.stamp.exists() && !watcher().files().contains(path) && !watcher().directories().contains(path))
        watcher().addPath(path); // a directory is watched as one: its entries coming and going
    watched.anchorDir = nearestExistingDir(path);
    if (!watcher().directories().contains(watched.anchorDir))
        watcher().addPath(watched.anchorDir);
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
    schedule(dir); // a watched directory itself
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (it->anchorDir == dir)
            schedule(it.key());
    }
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
        attach(path, *it);
        const LuFileIdentity after = it->stamp;
        if (!before.exists() && after.exists())
            Q_EMIT created(path);
        else if (before.exists() && !after.exists())
            Q_EMIT deleted(path);
        else if (after.exists() && before != after)
            Q_EMIT dirty(path);
        if (!alive)
            return;
    }
    releaseUnusedDirs();
}

void LuDirWatch::releaseUnusedDirs()
{
    QSet<QString> used;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        used.insert(it->anchorDir);
        used.insert(it.key()); // a watched directory
    }
    const QStringList dirs = watcher().directories();
    for (const QString &dir : dirs) {
        if (!used.contains(dir))
            watcher().removePath(dir);
    }
}
