// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusourcewatch.h"

#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovarebuilder.h"
#include "luservicelog.h"
#include "mimeappsparser.h"

namespace {

// A burst ends when the sources have been quiet this long; a package manager writes its files
// within milliseconds of each other, an editor saves within a few.
constexpr int quietMs = 300;
// Changes that never stop still give a rebuild this often.
constexpr int longestMs = 3000;

} // namespace

LuSourceWatch::LuSourceWatch(LuMirova *handle)
    : m_handle(handle)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    m_longest.setSingleShot(true);
    m_longest.setInterval(longestMs);
    connect(&m_quiet, &QTimer::timeout, this, &LuSourceWatch::rebuild);
    connect(&m_longest, &QTimer::timeout, this, &LuSourceWatch::rebuild);
    connect(&m_watch, &LuDirWatch::created, this, &LuSourceWatch::sourceChanged);
    connect(&m_watch, &LuDirWatch::dirty, this, &LuSourceWatch::sourceChanged);
    connect(&m_watch, &LuDirWatch::deleted, this, &LuSourceWatch::sourceChanged);
    connect(&m_watch, &LuDirWatch::watchLimitReached, this, [](const QString &path) {
        qCWarning(LU_MIROVA).nospace() << "The kernel's limit of file watches is reached at " << path << ": the sources past it are "
                                       << "compared every " << LuDirWatch::pollIntervalMs() << " ms instead (the limit is "
                                       << "fs.inotify.max_user_watches)";
    });
    m_handle->ensureCacheValid();
    LuMirovaRebuilder::wantApplicationChanges(); // the commits say what changed
    m_before = LuApplicationSnapshot::take(LuMirovaPrivate::get(m_handle));
    watchSources();
}

void LuSourceWatch::watchSources()
{
    LuMirovaPrivate *d = LuMirovaPrivate::get(m_handle);
    d->readMirovaHeader();
    for (auto it = d->dirStamps.cbegin(); it != d->dirStamps.cend(); ++it)
        m_watch.addFile(it.key());
    for (auto it = d->fileStamps.cbegin(); it != d->fileStamps.cend(); ++it)
        m_watch.addFile(it.key());
    const QStringList lists = MimeAppsParser::mimeAppsListCandidates();
    for (const QString &list : lists)
        m_watch.addFile(list);
}

void LuSourceWatch::sourceChanged()
{
    m_quiet.start();
    if (!m_longest.isActive())
        m_longest.start();
}

void LuSourceWatch::rebuild()
{
    m_quiet.stop();
    m_longest.stop();
    LuMirovaPrivate *d = LuMirovaPrivate::get(m_handle);
    // Another process (a package's hook) may have rebuilt it already: that database is taken.
    const quint64 opened = d->identity;
    d->slotDatabaseChanged();
    d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing);
    if (d->openState != LuMirovaPrivate::Usable) {
        // Nothing to answer from meanwhile: built here, as a lookup would build it.
        if (!d->buildMirova()) {
            qCWarning(LU_MIROVA) << "Rebuilding after a change of the sources failed:" << m_handle->errorString();
            return;
        }
    } else if (d->needsRebuild()) {
        d->requestRebuild(); // its commit announces the changes (takeCommitted())
        return;
    } else if (d->identity == opened) {
        return; // nothing that the database depends on changed
    }
    announce(LuApplicationSnapshot::take(d));
}

void LuSourceWatch::takeCommitted(const LuApplicationSnapshot &applications)
{
    m_before = applications;
    watchSources(); // new directories and files may be sources now
}

void LuSourceWatch::announce(const LuApplicationSnapshot &after)
{
    const LuApplicationSnapshot::Changes changes = m_before.changesTo(after);
    m_before = after;
    watchSources();
    Q_EMIT m_handle->applicationsChanged(changes.added, changes.removed, changes.changed);
}
