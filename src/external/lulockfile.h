// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LULOCKFILE_H
#define LULOCKFILE_H

#include <QString>

class QLockFile;

/*
 * Taking a QLockFile that another process may hold, within a bounded time. QLockFile's own
 * waiting sleeps in doubling steps of up to seconds, so a waiter sleeps on long after the lock
 * is free; here it retries every few milliseconds. A lock path that is not a regular file is an
 * error at once (waiting never removes a directory), and a lock file left empty or garbled for
 * more than a second is removed as stale, where QLockFile would wait half a minute for it.
 */
class LuLockFile
{
public:
    /** Takes @p lock (on @p lockPath); false when that is impossible or @p patienceMs passed. */
    static bool acquire(QLockFile &lock, const QString &lockPath, int patienceMs);
    /** Whether something other than a regular file, or a link, stands at @p lockPath. */
    static bool isObstructed(const QString &lockPath);
};

#endif
