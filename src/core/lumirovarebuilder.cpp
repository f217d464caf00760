// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovarebuilder.h"

#include "luapplicationsnapshot.h"
#include "lubuildmirova.h"
#include "luformerids.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicelog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdlib>
#include <new>

#include <pthread.h>

namespace {

struct State {
    QMutex mutex; // held for moments only: fork() takes it
    QWaitCondition ended; // the worker or a build ended
    bool running = false; // the worker
    bool building = false; // the BuildSlot
    bool closing = false; // the process is exiting: no worker any more
    QThread *worker = nullptr; // the last one started, joined before the next one and at exit
    QSet<LuMirova *> handles;
    std::function<void()> barrier;
    std::atomic<quint64> generation{0};
    std::atomic<quint64> committedFile{0}; // identity of the last committed database
    // What the worker learnt of it: read and written with the atomic functions, so that a lookup
    // switching to it never waits for the lock the commit holds while it queues announcements.
    std::shared_ptr<const LuMirovaPrepared> committedDatabase;
    std::atomic<bool> wantChanges{false};
};

void beforeFork();
void afterForkInParent();
void afterForkInChild();

// Never destroyed: handles of threads that end during static destruction still detach.
State &state()
{
    static State *const created = [] {
        auto *s = new State;
        pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
        return s;
    }();
    return *created;
}

void beforeFork()
{
    state().mutex.lock();
}

void afterForkInParent()
{
    state().mutex.unlock();
}

// The parent's worker does not exist here, nor do threads waiting for it: what they held is
// given up, their wait condition made anew, and the parent's QThread object left alone.
void afterForkInChild()
{
    State &s = state();
    s.running = false;
    s.building = false;
    s.worker = nullptr;
    new (&s.ended) QWaitCondition;
    s.mutex.unlock();
}

void joinWorker()
{
    State &s = state();
    QMutexLocker locker(&s.mutex);
    s.closing = true;
    QThread *worker = std::exchange(s.worker, nullptr);
    locker.unlock();
    if (!worker)
        return;
    if (worker->isRunning())
        qCDebug(LU_MIROVA) << "Waiting for the database rebuild before exiting";
    worker->wait();
    delete worker;
}

// The application's end comes before any static is destroyed: a worker joined at exit() could
// meet the statics it uses (Qt's MIME database, say) already gone. exit() without the
// application's end (std::exit() from a slot) still joins, as best it can.
void joinWorkerAtExit()
{
    static const bool registered = [] {
        qAddPostRoutine(joinWorker);
        std::atexit(joinWorker);
        return true;
    }();
    Q_UNUSED(registered)
}

struct Outcome {
    bool succeeded = false;
    bool committed = false; // a database other than the one the caller read is in place
    quint64 file = 0;
    LuApplicationSnapshot::Changes changes;
    LuApplicationSnapshot applications; // of the new database, when someone listens
    std::shared_ptr<const LuMirovaPrepared> database; // what the handles take over
};

Outcome buildIfStale(quint64 seenFile, const std::function<void()> &barrier)
{
    Outcome outcome;
    const LuMirovaRebuilder::BuildSlot slot;
    if (barrier)
        barrier();
    // This thread's own handle: the build reads the old database through it.
    LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
    const bool listened = state().wantChanges;
    const bool usable = d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing);
    const LuApplicationSnapshot before = listened && usable ? LuApplicationSnapshot::take(d) : LuApplicationSnapshot();
    if (!usable || d->needsRebuild()) {
        LuBuildMirova builder;
        outcome.succeeded = builder.recreate(LuBuildMirova::Reuse::UnchangedEntries);
        if (!outcome.succeeded)
            qCWarning(LU_MIROVA) << "Rebuilding" << LuMirova::absoluteFilePath() << "failed:" << builder.errorString();
    } else {
        outcome.succeeded = true; // another build, of this process or another, is current
    }
    d->closeDatabase();
    outcome.file = LuMirovaPrivate::pathIdentity(LuMirova::absoluteFilePath());
    outcome.committed = outcome.succeeded && outcome.file != seenFile;
    if (outcome.committed && d->checkDatabase(LuMirovaPrivate::DoNothingIfMissing)) {
        // What a handle would learn at its first lookup of the new file, learnt here instead.
        LuFormerIds::of(d->serviceFactory(), d->identity);
        if (listened) {
            outcome.applications = LuApplicationSnapshot::take(d);
            outcome.changes = before.changesTo(outcome.applications);
        }
        outcome.database = d->prepare();
    }
    d->closeDatabase();
    return outcome;
}

// Gives the database the commit replaced: its last holder may unmap it, which is not done
// under the lock.
std::shared_ptr<const LuMirovaPrepared> commit(State &s, const Outcome &outcome)
{
    s.committedFile = outcome.file;
    std::shared_ptr<const LuMirovaPrepared> replaced = std::atomic_exchange(&s.committedDatabase, outcome.database);
    s.generation.fetch_add(1, std::memory_order_release);
    for (LuMirova *handle : std::as_const(s.handles)) {
        if (handle->thread() == QThread::currentThread())
            continue; // the worker's own
        QMetaObject::invokeMethod(
            handle,
            [handle, file = outcome.file, changes = outcome.changes, applications = outcome.applications] {
                LuMirovaPrivate::get(handle)->announceCommit(file, changes, applications);
            },
            Qt::QueuedConnection);
    }
    return replaced;
}

// The worker before this one has ended its work, and only its thread's end is left: it is
// joined here rather than by the lookup that started this one.
void rebuildOnWorker(QThread *previous, quint64 seenFile)
{
    if (previous) {
        previous->wait();
        delete previous;
    }
    State &s = state();
    std::function<void()> barrier;
    {
        const QMutexLocker locker(&s.mutex);
        barrier = s.barrier;
    }
    const Outcome outcome = buildIfStale(seenFile, barrier);
    std::shared_ptr<const LuMirovaPrepared> replaced; // let go of after the lock
    const QMutexLocker locker(&s.mutex);
    if (outcome.committed)
        replaced = commit(s, outcome);
    s.running = false;
    s.ended.wakeAll();
}

} // namespace

bool LuMirovaRebuilder::start(quint64 seenFile)
{
    if (!QCoreApplication::instance())
        return false;
    State &s = state();
    QMutexLocker locker(&s.mutex);
    if (s.closing)
        return false;
    if (s.running)
        return true;
    s.running = true;
    QThread *previous = std::exchange(s.worker, nullptr);
    locker.unlock();
    joinWorkerAtExit();
    QThread *worker = QThread::create(rebuildOnWorker, previous, seenFile);
    worker->setObjectName(QStringLiteral("lumirova rebuild"));
    locker.relock();
    if (s.closing) {
        s.running = false;
        s.ended.wakeAll();
        locker.unlock();
        delete worker;
        if (previous) {
            previous->wait();
            delete previous;
        }
        return false;
    }
    s.worker = worker;
    worker->start(QThread::LowPriority);
    return true;
}

bool LuMirovaRebuilder::wait(int msecs)
{
    State &s = state();
    const QDeadlineTimer deadline = msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
    const QMutexLocker locker(&s.mutex);
    while (s.running) {
        if (!s.ended.wait(&s.mutex, deadline))
            return !s.running;
    }
    return true;
}

bool LuMirovaRebuilder::isRunning()
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    return s.running;
}

quint64 LuMirovaRebuilder::generation()
{
    return state().generation.load(std::memory_order_acquire);
}

quint64 LuMirovaRebuilder::committedFile()
{
    return state().committedFile.load(std::memory_order_acquire);
}

// The database read after the generation is that commit's or a later one's: a handle that
// takes a later one switches once more at its next lookup, to the file it has already.
std::shared_ptr<const LuMirovaPrepared> LuMirovaRebuilder::committedDatabase(quint64 *generation)
{
    State &s = state();
    *generation = s.generation.load(std::memory_order_acquire);
    return std::atomic_load(&s.committedDatabase);
}

void LuMirovaRebuilder::attach(LuMirova *handle)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    s.handles.insert(handle);
}

void LuMirovaRebuilder::detach(LuMirova *handle)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    s.handles.remove(handle);
}

void LuMirovaRebuilder::wantApplicationChanges()
{
    state().wantChanges = true;
}

void LuMirovaRebuilder::setBarrier(std::function<void()> barrier)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    s.barrier = std::move(barrier);
}

namespace {
thread_local int t_slotDepth = 0; // a build inside a build of this thread holds the slot already
} // namespace

LuMirovaRebuilder::BuildSlot::BuildSlot()
{
    if (t_slotDepth++ > 0)
        return;
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    while (s.building) {
        m_waited = true;
        s.ended.wait(&s.mutex);
    }
    s.building = true;
}

LuMirovaRebuilder::BuildSlot::~BuildSlot()
{
    if (--t_slotDepth > 0)
        return;
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    s.building = false;
    s.ended.wakeAll();
}
