// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVA_H
#define LUMIROVA_H

#include "luservice_export.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>

class LuMirovaPrivate;

/**
 * The calling thread's way into the cache database. Each thread has its own handle, created on
 * first use and deleted when the thread ends; it locates the database file, opens it lazily
 * through a read-only memory mapping (or plain reads) and reads it in place. Entries read
 * through it are reference counted and outlive the handle.
 *
 * Freshness: at most once per check interval (1.5 s) a lookup compares the sources the database
 * was built from with the file system. When they changed, the lookup still answers from the
 * database it has, and one rebuild starts on a worker thread of the library (one per process,
 * however many threads noticed; another process building at the same time is waited for through
 * the lock file beside the database, and its database taken when it is current). When the new
 * database is committed, every handle of the process switches to it at its next lookup, and
 * databaseChanged() and then applicationsChanged() are emitted once per handle, queued to the
 * event loop of the thread that owns it (a thread without an event loop switches all the same,
 * and gets no signal). A program that needs the new answers now calls waitForRebuild(). A process
 * with no usable database (none yet, or a damaged one) builds it in the calling thread, as the
 * lookup that needs it has nothing else to answer from.
 *
 * The worker needs a QCoreApplication: the application's destruction waits for a rebuild that
 * still runs, so that the worker never outlives what it uses. Without one (before it is made,
 * after it is destroyed) lookups rebuild in the calling thread, as they did before. A child
 * forked meanwhile has no worker: its own next check starts one if it needs one.
 */
class LUSERVICE_EXPORT LuMirova : public QObject
{
    Q_OBJECT
public:
    /** What a handle is for: answering lookups, or being the builder's (which watches nothing). */
    enum class Role { Reading, Building };

    LuMirova();
    /** A handle for @p role; a Reading one is what self() makes. */
    explicit LuMirova(Role role);
    /** The builder's handle: LuMirova(Role::Building), whatever @p building says. */
    explicit LuMirova(bool building);
    ~LuMirova() override;

    /** The calling thread's handle. */
    static LuMirova *self();
    /** The format version written, and the lowest one read. */
    static int version();
    /** Where the database of this user, locale and set of data directories lives. */
    static QString absoluteFilePath();
    /** True when a usable database is open or could be opened, without building one. */
    static bool isAvailable();

    /** What a database holds and what it was built from, as summary() reads it. */
    struct Summary {
        QString path;      ///< where it lives: absoluteFilePath()
        int version = 0;   ///< the format version of the file; 0 without a usable database
        QDateTime built;   ///< when it was built; invalid without a usable database
        QString locale;    ///< the translation locales it was filled with, "+"-joined ("C": none)
        QStringList dataDirs; ///< the data directories it was built for
        QMap<QString, QDateTime> resourceDirs; ///< each directory it depends on, with its time at the build (invalid: missing)
        QMap<QString, QDateTime> extraFiles;   ///< each file it depends on, with its time at the build
        int services = -1;   ///< entries of each section; -1 when the section is missing or damaged
        int mimeTypes = -1;  ///< MIME type entries; -1 as for services
        int menuGroups = -1; ///< menu groups; -1 as for services
        /** Whether there was a usable database to read. */
        bool isValid() const { return version != 0; }
    };
    /**
     * The calling thread's database as its header and entry lists give it: a read of the
     * header and of three counts, nothing decoded. Never builds: without a usable database the
     * summary is invalid (only its path is set).
     */
    static Summary summary();
    /**
     * Whether the database exists, every section opens without a corruption report, and no
     * source changed since it was built: the freshness check, made now, whatever the interval.
     * Never builds. Any thread may call it, for its own handle.
     */
    static bool isFresh();
    /**
     * Whether the database's bytes are those its build wrote: its sections lie inside the file,
     * and its checksum matches the index the builder wrote beside it (the path + ".sum", see
     * LuMirovaChecksum). Reads the whole file once; lookups never do. A missing database, a
     * missing or foreign index and a damaged file all answer false, with @p why (when given)
     * saying which, in a line for the user. Never builds. Any thread may call it, for its own
     * handle.
     */
    static bool verifyIntegrity(QString *why = nullptr);

    /**
     * Why this handle has no usable database, in one line for the user: there is none at
     * absoluteFilePath() (or no readable file), it is damaged, it is of an older format
     * version, or the build that should have made it failed, and why. Empty while the database
     * it opened last is usable, before its first attempt and after clearCaches(). On a
     * builder, why its last recreate() failed, empty after a success. Lookups that answer null
     * or empty for want of a database leave their reason here, on the calling thread's handle:
     * LuMirova::self()->errorString(). Reads nothing; call it on the handle's own thread.
     */
    QString errorString() const;

    /**
     * The directories the database was built from, in ascending order; empty without a usable
     * database. Reads the header once per opening of the file.
     */
    QStringList allResourceDirs() const;
    /**
     * Makes sure the database is open and current, as every lookup does first: switches to a
     * database a rebuild committed since, and at most once per check interval (1.5 s) compares
     * the file and its sources with the file system. Sources that changed start the rebuild on
     * the worker thread and return at once: this handle goes on answering from the database it
     * has. Without a usable database (none, or damaged) it builds one here, which takes as long
     * as a build. Call it on the handle of the calling thread.
     */
    void ensureCacheValid();

    /**
     * Waits until the database answers from the sources as they are now: checks them at once
     * (whatever the check interval), starts the rebuild they need, and blocks the calling
     * thread until no rebuild runs in the process any more or @p msecs passed (negative: no
     * limit). True when the calling thread's next lookup reads a current database: the rebuild
     * was committed, another process's current database was taken, or none was needed. False
     * when the time ran out first (the rebuild goes on, and lookups answer from the old
     * database meanwhile), when the rebuild failed (the warning it logged says why; lookups
     * answer from the old database), or when there is no database and none could be built
     * (errorString() of the calling thread's handle says why). Without a QCoreApplication the
     * rebuild runs in the calling thread. Any thread may call it; the GUI thread should not, as
     * it waits as long as a build.
     */
    static bool waitForRebuild(int msecs = 30000);

    /**
     * Watches (or stops watching) every source this handle's database was built from: the
     * applications and MIME directories, the menu files, the directory files and every place a
     * MIME application list may appear. After a burst of changes (the sources quiet for 300 ms,
     * or 3 s of changes that do not stop) the database is rebuilt once, on the worker thread as
     * a lookup would have it rebuilt, and databaseChanged() and then applicationsChanged() are
     * emitted. Needs the event loop of the handle's thread; costs
     * an inotify watch per directory. Off unless set.
     */
    void setWatchSources(bool watch);
    /** Whether setWatchSources() is on. */
    bool watchesSources() const;

    /** Closes the calling thread's database, if it has a handle; the next lookup reopens it. */
    static void clearCaches();

Q_SIGNALS:
    /**
     * The handle closed its database because the file was replaced or rebuilt: factories and
     * streams from before are gone, entries stay valid but may be out of date. Emitted in the
     * handle's thread, once per new database.
     */
    void databaseChanged();
    /**
     * A rebuild after a change of the sources is done (the one a lookup started, or one after
     * setWatchSources() saw the change): the storage ids of the applications that came, went,
     * or whose desktop file changed, each list sorted. All three are empty when only
     * associations or the menu changed. Emitted in the handle's thread after databaseChanged(),
     * once per rebuild.
     */
    void applicationsChanged(const QStringList &added, const QStringList &removed, const QStringList &changed);

protected:
    /** Connecting to databaseChanged() starts watching the database file. */
    void connectNotify(const QMetaMethod &signal) override;

private:
    LuMirovaPrivate *d_func() const { return d.get(); }
    friend class LuMirovaPrivate;
    Q_DISABLE_COPY(LuMirova)
    std::unique_ptr<LuMirovaPrivate> d;
};

#endif
