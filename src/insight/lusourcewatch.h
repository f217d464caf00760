#ifndef LUSOURCEWATCH_H
#define LUSOURCEWATCH_H

#include "ludirwatch.h"

#include <QHash>
#include <QObject>
#include <QTimer>

class LuMirova;

/*
 * Watches every source the freshness check of a handle's database stamps: its directories, the
 * files stamped one by one, and every place a MIME application list may appear. A burst of
 * changes (a package upgrade touching hundreds of files) is waited out until the sources are
 * quiet, then the database is rebuilt once and the handle tells which applications were
 * added, removed or changed. Lives on the handle's thread.
 */
class LuSourceWatch : public QObject
{
    Q_OBJECT
public:
    explicit LuSourceWatch(LuMirova *handle);

private:
    /** Each application's storage id with a fingerprint of its record. */
    using Snapshot = QHash<QString, size_t>;

    void watchSources();
    void sourceChanged();
    void rebuild();
    Snapshot snapshot() const;

    LuMirova *m_handle;
    LuDirWatch m_watch;
    QTimer m_quiet; // restarted by every change: the rebuild waits for the end of the burst
    QTimer m_longest; // ... but not for ever while changes keep coming
    Snapshot m_before;
};

#endif
