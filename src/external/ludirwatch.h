#ifndef LUDIRWATCH_H
#define LUDIRWATCH_H

#include "lufileidentity.h"
#include "luservice_export.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

/**
 * Watches files (or directories) that may not exist yet. The nearest existing directory above each file is
 * watched too, so that a file is noticed when it appears and keeps being watched when it is
 * replaced by a rename. The changes of one burst of events are reported once per file, on the
 * thread the watcher belongs to.
 */
class LUSERVICE_EXPORT LuDirWatch : public QObject
{
    Q_OBJECT
public:
    explicit LuDirWatch(QObject *parent = nullptr);
    ~LuDirWatch() override;

    /** Starts watching @p path; adding a watched path again changes nothing. */
    void addFile(const QString &path);
    void removeFile(const QString &path);
    bool contains(const QString &path) const;

Q_SIGNALS:
    /** The file appeared. */
    void created(const QString &path);
    /** The file's contents or identity changed (written, replaced). */
    void dirty(const QString &path);
    /** The file went away. */
    void deleted(const QString &path);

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
    void releaseUnusedDirs();

    QFileSystemWatcher &watcher();

    // Made on the first addFile(): a watcher that never watches holds no inotify descriptor.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QHash<QString, Watched> m_files;
    QSet<QString> m_pending;
    QTimer m_burst;
};

#endif
