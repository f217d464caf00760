// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lulockfile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>

namespace {

constexpr int retryMs = 5;
constexpr qint64 garbageAgeMs = 1000; // the holder writes its details as it creates the file

// A lock file without the details of a holder, old enough that no holder is still writing them.
void removeIfGarbage(QLockFile &lock, const QString &lockPath)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return;
    const QDateTime modified = QFileInfo(lockPath).fileTime(QFileDevice::FileModificationTime);
    if (modified.isValid() && modified.msecsTo(QDateTime::currentDateTimeUtc()) > garbageAgeMs)
        lock.removeStaleLockFile();
}

} // namespace

bool LuLockFile::isObstructed(const QString &lockPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(lockPath).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool LuLockFile::acquire(QLockFile &lock, const QString &lockPath, int patienceMs)
{
    if (isObstructed(lockPath))
        return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        removeIfGarbage(lock, lockPath);
        if (clock.elapsed() >= patienceMs)
            return false;
        QThread::msleep(retryMs);
    }
}
