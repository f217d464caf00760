// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAREBUILDER_H
#define LUMIROVAREBUILDER_H

#include <QtGlobal>

#include <functional>
#include <memory>

class LuMirova;
struct LuMirovaPrepared;

/*
 * The one rebuild of a process that runs beside its lookups. A handle that finds its sources
 * changed calls start() and goes on answering from the database it has; the build runs on a
 * worker thread, one at a time however many threads asked. When the new file is in place the
 * worker opens, maps and checks it, learns what a first lookup of it would learn and checks
 * the sources against it; then the commit bumps generation(), which every handle compares at
 * its next lookup to switch to it by taking over what the worker learnt (committedDatabase()),
 * and queues the announcement (databaseChanged(), applicationsChanged()) to every handle's
 * thread. A handle destroyed meanwhile takes its queued announcement with it. The lock is held
 * for moments only, never while a file is read: a lookup never waits for the worker.
 *
 * Every build of the process, on the worker or in a caller that has no database to answer
 * from, holds the BuildSlot: the lock file beside the database serialises processes, not two
 * builds of one process (both would wait for it, or build twice). Processes: the worker's build
 * takes the lock file like any other, waits for another process's build (bounded), and takes its
 * database when it is current instead of building it again.
 *
 * Exit: there is a worker only while a QCoreApplication exists; it is joined when the
 * application is destroyed, and starting another is refused from then on (builds run in the
 * caller again). Fork: the child has no worker and no build in
 * progress, whatever the parent had; the state is reset in the child, never waited for.
 */
class LuMirovaRebuilder
{
public:
    /**
     * Starts the rebuild on a new worker thread unless one runs, waiting for nothing (the
     * worker joins the one before it); @p seenFile is the identity of the file
     * the caller read: a worker that finds another current database commits it only when it
     * differs. False when there can be no worker: the process has no QCoreApplication (nothing
     * would join the worker before the statics it uses are destroyed) or it is ending; the
     * caller builds itself then.
     */
    static bool start(quint64 seenFile);
    /** Waits until no rebuild runs, at most @p msecs (negative: no limit); false when time ran out. */
    static bool wait(int msecs);
    /** Whether the worker runs. */
    static bool isRunning();
    /** How many rebuilds the process committed; a handle reading an older one switches. */
    static quint64 generation();
    /** The identity (LuMirovaPrivate::fileIdentity()) of the database the last commit put in place. */
    static quint64 committedFile();
    /**
     * What the worker learnt of the database the last commit put in place, null when it could
     * not open it; @p generation receives the commit's generation(). Never waits for a commit in progress.
     */
    static std::shared_ptr<const LuMirovaPrepared> committedDatabase(quint64 *generation);
    /** @p handle gets the announcements of commits, in its thread, until detach(). */
    static void attach(LuMirova *handle);
    static void detach(LuMirova *handle);
    /** Commits compute which applications changed from now on (someone listens). */
    static void wantApplicationChanges();

    /**
     * Test hook: @p barrier runs on the worker before each build, the build slot held, so that
     * a test can hold a rebuild while it looks up (or forks); an empty one removes it.
     */
    static void setBarrier(std::function<void()> barrier);

    /** Held by a build of this process while it runs: builds of one process run one at a time. */
    class BuildSlot
    {
    public:
        BuildSlot();
        ~BuildSlot();
        /** Whether another build of this process ran first (its database may be current now). */
        bool waited() const { return m_waited; }

    private:
        Q_DISABLE_COPY(BuildSlot)
        bool m_waited = false;
    };
};

#endif
