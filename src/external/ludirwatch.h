// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDIRWATCH_H
#define LUDIRWATCH_H

#include "lufileidentity.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

/**
 * Watches files (or directories) that may not exist yet. The nearest existing directory above each file is
 * watched too, so that a file is noticed when it appears and keeps being watched when it is
 * replaced by a rename; a directory moved away and made again is watched anew. The changes of
 * one burst of events are reported once per file, on the thread the watcher belongs to.
 *
 * Paths the kernel's watcher cannot take (its limit of watches is reached) are compared with
 * their stamps every pollIntervalMs() instead, and watchLimitReached() says so once. Adding or
 * removing a path costs a hash lookup; an event costs the files it concerns.
 */
class LuDirWatch : public QObject
{
    Q_OBJECT
public:
    explicit LuDirWatch(QObject *parent = nullptr);
    ~LuDirWatch() override;

    /** Starts watching @p path; adding a watched path again changes nothing. */
    void addFile(const QString &path);
    void removeFile(const QString &path);
    bool contains(const QString &path) const;
    /**
     * Gives at most @p count paths to the kernel's watcher from now on and polls the others,
     * as happens anyway once the kernel's own limit is reached; negative (the default): no
     * limit but the kernel's.
     */
    void setMaximumWatches(int count) { m_maximumWatches = count; }
    /** How often the paths past the watch limit are compared with their stamps. */
    static int pollIntervalMs();

Q_SIGNALS:
    /** The file appeared. */
    void created(const QString &path);
    /** The file's contents or identity changed (written, replaced). */
    void dirty(const QString &path);
    /** The file went away. */
    void deleted(const QString &path);
    /** The kernel's watcher took no more paths, the first time: @p path and those after it are polled. */
    void watchLimitReached(const QString &path);

private:
    struct Watched {
        LuFileIdentity stamp;
        QString anchorDir; // nearest existing directory above the file
    };

    static QString nearestExistingDir(const QString &path);
    void schedule(const QString &path);
    void scheduleBelow(const QString &dir);
    void reportPending();
    void attach(const QString &path, Watched &watched);
    /** Watches @p path itself, by the kernel's watcher or, past its limit, by polling. */
    void watchPath(const QString &path);
    void unwatchPath(const QString &path);
    /** A new watch for a path whose inode changed: the old one follows the old inode. */
    void rewatch(const QString &path);
    /** Stops watching the directory @p dir when no file needs it any more. */
    void releaseIfUnused(const QString &dir);
    void poll();

    QFileSystemWatcher &watcher();

    // Made on the first addFile(): a watcher that never watches holds no inotify descriptor.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QHash<QString, Watched> m_files;
    QHash<QString, LuFileIdentity> m_watching; // given to the kernel's watcher, as they were then
    QHash<QString, LuFileIdentity> m_polled;   // past the watch limit, as they were when last looked at
    QHash<QString, QSet<QString>> m_anchored;  // the files each watched directory stands for
    QSet<QString> m_pending;
    QTimer m_burst;
    QTimer m_poll;
    int m_maximumWatches = -1;
    bool m_limitReported = false;
};

#endif
