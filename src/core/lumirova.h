#ifndef LUMIROVA_H
#define LUMIROVA_H

#include "lumirovatype.h"
#include "luservice_export.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>

class QDataStream;
class LuMirovaFactory;
class LuMirovaPrivate;

/** The least time, in milliseconds, between two freshness checks of one handle. */
extern LUSERVICE_EXPORT int lumirova_ms_between_checks;

/**
 * The calling thread's way into the cache database. Each thread has its own handle, created on
 * first use and deleted when the thread ends; it locates the database file, opens it lazily
 * through a read-only memory mapping (or plain reads), hands out a stream positioned at a
 * section or an entry, and owns the factories registered with it. Closing the database deletes
 * those factories, so factory pointers and streams are never kept across lookups; entries are
 * reference counted and outlive the handle.
 */
class LUSERVICE_EXPORT LuMirova : public QObject
{
    Q_OBJECT
public:
    LuMirova();
    /** A handle for the builder: it watches nothing. */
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
     * missing or foreign index and a damaged file all answer false, with @p why saying which.
     * Never builds. Any thread may call it, for its own handle.
     */
    static bool verifyIntegrity(QString *why);

    /** The stream positioned at the section @p id, or null. */
    QDataStream *findFactory(LuMirovaFactoryId id);
    /** The stream after the type of the entry at @p offset; @p type receives the type. */
    QDataStream *findEntry(int offset, LuMirovaType &type);
    /** The database stream; never null. */
    QDataStream *stream();
    /** The registered factories, in the order their sections are written. */
    QList<LuMirovaFactory *> *factories();
    /** The handle owns @p factory from now on. */
    void addFactory(LuMirovaFactory *factory);
    /** The directories the database was built from, in ascending order. */
    QStringList allResourceDirs();
    /** False: a reading handle; the builder answers true. */
    virtual bool isBuilding();
    /**
     * Makes sure the database is open and current: at most once per
     * lumirova_ms_between_checks it compares the file with the one it opened.
     */
    void ensureCacheValid();

    /**
     * Watches (or stops watching) every source this handle's database was built from: the
     * applications and MIME directories, the menu files, the directory files and every place a
     * MIME application list may appear. After a burst of changes (the sources quiet for 300 ms,
     * or 3 s of changes that do not stop) the database is rebuilt once, databaseChanged() and
     * then applicationsChanged() are emitted. Needs the event loop of the handle's thread; costs
     * an inotify watch per directory. Off unless set.
     */
    void setWatchSources(bool watch);
    /** Whether setWatchSources() is on. */
    bool watchesSources() const;

    /** Closes the calling thread's database, if it has a handle; the next lookup reopens it. */
    static void clearCaches();
    /** Reports impossible numbers in the database. */
    static void flagError();
    /** The calling thread's handle stops reacting to changes of the database file. */
    static void disableAutoRebuild();
    /** Writes a fixed "applications.menu" into the user's configuration, for tests. */
    static void setupTestMenu();

Q_SIGNALS:
    /** The handle closed its database because the file was replaced or rebuilt. */
    void databaseChanged();
    /**
     * A rebuild after a change of the sources (see setWatchSources()) is done: the storage ids
     * of the applications that came, went, or whose desktop file changed, each list sorted.
     * All three are empty when only associations or the menu changed.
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
