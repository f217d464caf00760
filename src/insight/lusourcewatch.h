// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSOURCEWATCH_H
#define LUSOURCEWATCH_H

#include "luapplicationsnapshot.h"
#include "ludirwatch.h"

#include <QObject>
#include <QTimer>

class LuMirova;

/*
 * Watches every source the freshness check of a handle's database stamps: its directories, the
 * files stamped one by one, and every place a MIME application list may appear. A burst of
 * changes (a package upgrade touching hundreds of files) is waited out until the sources are
 * quiet, then the rebuild starts on the worker thread (as a lookup would start it), and its
 * commit tells which applications were added, removed or changed. A database another process
 * wrote is compared here. Lives on the handle's thread.
 */
class LuSourceWatch : public QObject
{
    Q_OBJECT
public:
    explicit LuSourceWatch(LuMirova *handle);
    /** A rebuild was committed, and the handle announces it: @p applications are the new reference. */
    void takeCommitted(const LuApplicationSnapshot &applications);

private:
    void watchSources();
    void sourceChanged();
    void rebuild();
    void announce(const LuApplicationSnapshot &after);

    LuMirova *m_handle;
    LuDirWatch m_watch;
    QTimer m_quiet; // restarted by every change: the rebuild waits for the end of the burst
    QTimer m_longest; // ... but not for ever while changes keep coming
    LuApplicationSnapshot m_before;
};

#endif
