// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVA_P_H
#define LUMIROVA_P_H

#include "luapplicationsnapshot.h"
#include "lumirova.h"
#include "lumirovalayout.h"
#include "lumirovatype.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFlags>
#include <QMap>
#include <QString>

#include <memory>

class QDataStream;
class QFile;
class LuDirWatch;
class LuMimeTypeFactory;
class LuMirovaAbstractDevice;
class LuMirovaFactory;
class LuMirovaMapping;
class LuSourceWatch;
class LuServiceFactory;
class LuServiceGroupFactory;

/*
 * The database file, written by the builder (LuBuildMirova::writeDatabase) and read here
 * (readMirovaHeader, findFactory, checkVersion). Positions are absolute int32 byte positions;
 * 0 never designates anything and ends every list. Stream version 15, big-endian.
 *
 *   | #  | field              | encoding                        | meaning                              |
 *   |----|--------------------|---------------------------------|--------------------------------------|
 *   | 1  | version            | int32                           | 306; a reader accepts 306 and above  |
 *   | 2  | factory table      | (int32 id, int32 position) × n  | one pair per section, registration order |
 *   | 3  | terminator         | int32 0                         |                                      |
 *   | 4  | dataDirs           | string                          | generic data directories joined by ":" |
 *   | 5  | buildStamp         | int64                           | ms since the epoch; never 0          |
 *   | 6  | localeName         | string                          | the build's translation locales, "+"-joined (LuLocaleCandidates) |
 *   | 7  | resourceSignature  | int32 (unsigned)                | hash of the "update_lumirova" files  |
 *   | 8  | resource dirs      | string list                     | ascending, each subdirectory too     |
 *   | 9  | resource dir stamps| int64 × count of 8              | modification time, ms; 0: missing    |
 *   | 10 | extra files        | string list                     | ascending: lists, menus, the user's desktop files, directory files |
 *   | 11 | extra file stamps  | int64 × count of 10             | modification time, ms                |
 *   | 12 | sections           | see LuMirovaFactory             | one per pair of field 2              |
 *
 * Strings: unsigned 32-bit byte count, UTF-16 big-endian; a null string is 0xFFFFFFFF.
 */
struct GlobalHeader {
    QString dataDirs;
    QString localeName;
    qint64 buildStamp = 0;
    quint32 resourceSignature = 0;
};

/*
 * What a handle knows of the database file it has open: which file it is, its mapping, its
 * layout, checked at the opening, and the header's stamps, read at the first freshness check
 * (headerStamp 0 until then). One whole, so that the rebuild's worker can hand what it learnt
 * of a new file to the handles (LuMirovaPrepared), which then open and read nothing of it.
 */
struct LuMirovaOpenFile {
    QString dbFilePath;
    // Which database file is open (0: none): a record read from another one cannot use its
    // position in this one.
    quint64 identity = 0;
    qint64 openedFileTime = 0; // the open file's modification time, ms since the epoch; 0: none
    std::shared_ptr<const LuMirovaMapping> mapped; // the open database's mapping, if it is mapped
    LuMirovaLayout layout;
    qint64 headerStamp = 0;
    QString headerLanguage;
    quint32 headerSignature = 0;
    QMap<QString, qint64> dirStamps;
    QMap<QString, qint64> fileStamps;
};

/*
 * What the rebuild's worker learnt of the file it commits, for the handles switching to it to
 * take over: they make no system call for it at a lookup. The mapping is the worker's own,
 * whose pages its reads of every record brought in; the layout was checked, the header's
 * stamps read, and the sources checked against them once the file was in place. Made once and
 * never changed; shared by the handles of every thread.
 */
struct LuMirovaPrepared {
    LuMirovaOpenFile file; // its mapping null when the worker read the file plainly
    bool stale = false; // the sources changed again while it was built
};

class LuMirovaPrivate : public LuMirovaOpenFile
{
public:
    enum OpenState { NotOpen = 0, VersionMismatch = 1, Usable = 2 };
    enum DeviceStrategy { UseMmap = 0, UseSharedMemory = 1, UseFile = 2 };
    enum BehaviorIfNotFound { DoNothingIfMissing = 0, RebuildIfMissing = 1 };
    Q_DECLARE_FLAGS(BehaviorsIfNotFound, BehaviorIfNotFound)

    LuMirovaPrivate(LuMirova *owner, LuMirova::Role role);
    ~LuMirovaPrivate();

    /** \internal The stream positioned at the section @p id, or null. */
    QDataStream *findFactory(LuMirovaFactoryId id);
    /** \internal The stream after the type of the entry at @p offset; @p type receives the type. */
    QDataStream *findEntry(int offset, LuMirovaType &type);
    /** \internal The registered factories, in the order their sections are written. */
    QList<LuMirovaFactory *> *factories() { return &registered; }
    /** \internal The handle owns @p factory from now on. */
    void addFactory(LuMirovaFactory *factory) { registered.append(factory); }
    /** \internal False for a reading handle; the builder's answers true. */
    bool isBuilding() const { return building; }

    /**
     * \internal Reports impossible numbers in the database: a reading handle rebuilds it in the
     * calling thread once in its lifetime (nothing of a damaged file can answer meanwhile).
     */
    static void flagError();
    /** \internal The calling thread's handle stops reacting to changes of the database file. */
    static void disableAutoRebuild();
    /** \internal Writes a fixed "applications.menu" into the user's configuration, for tests. */
    static void setupTestMenu();
    /** \internal The least time, in milliseconds, between two freshness checks of one handle (1500). */
    static int msBetweenChecks();
    /** Tells one database file from another (device, inode, modification time); 0 for none. */
    static quint64 fileIdentity(int fd);
    static quint64 pathIdentity(const QString &path);
    /** The modification time of @p path in ms since the epoch, 0 when it cannot be read; no time zone is loaded. */
    static qint64 modificationMs(const QString &path);
    /** \internal Sets it for every handle of the process, for tests and benchmarks. */
    static void setMsBetweenChecks(int ms);
    /**
     * Whether msBetweenChecks() passed since @p lastCheck was started (always for an interval
     * of 0 or a clock never started): at most a tick of the coarse clock late, never early.
     */
    static bool intervalPassedSince(const QElapsedTimer &lastCheck);

    /** Whether ensureFresh() checks whatever the interval, or only once it passed. */
    enum class CheckTiming { WhenDue, Now };
    /** What LuMirova::ensureCacheValid() does, with the check made now if @p timing says so. */
    void ensureFresh(CheckTiming timing);
    /** Starts the rebuild on the worker thread, unless this is the builder or a build runs here. */
    void requestRebuild();
    /**
     * Switches to the database of the last committed rebuild when it is not the one open (not
     * inside a lookup): takes over what the worker learnt of it, or leaves it to the next access.
     */
    void switchToCommitted();
    /** closeDatabase(), the file unmapped on a pool thread and the factories deleted between lookups. */
    void closeOnAnotherThread();
    /** What this handle learnt of its open database, for other handles to take over; null when none is open. */
    std::shared_ptr<const LuMirovaPrepared> prepare();
    /**
     * Takes @p prepared over as the open database, in place of a closed one: no file is opened
     * or read. False (nothing taken) when this handle reads plainly, or the worker did.
     */
    bool adopt(const LuMirovaPrepared &prepared);
    /**
     * Runs in the handle's thread once per committed rebuild: switches, and emits
     * databaseChanged() (unless the file watch already announced this file) and applicationsChanged().
     */
    void announceCommit(quint64 file, const LuApplicationSnapshot::Changes &changes, const LuApplicationSnapshot &applications);

    /** The private part of @p handle. */
    static LuMirovaPrivate *get(const LuMirova *handle) { return handle->d_func(); }

    void setStrategyFromString(const QString &strategy);
    QString findDatabase();
    bool openDatabase();
    bool checkVersion();
    bool tryMmap();
    LuMirovaAbstractDevice *device();
    QDataStream *stream();
    void closeDatabase();
    GlobalHeader readMirovaHeader();
    bool checkDatabase(BehaviorsIfNotFound ifNotFound);
    /** Why the opening that just failed found no usable database, for m_error. */
    QString openingProblem() const;
    /** Whether a resource directory, an extra file or the set of extra files changed since the build. */
    bool needsRebuild();
    /** Whether this process is lubuildmirova6, which builds and ends, and runs no lookups meanwhile. */
    static bool isCommandLineBuilder();
    bool checkDirectories();
    /** Rebuilds in-process, reopens, and tells the listeners. */
    bool buildMirova();
    void slotDatabaseChanged();
    /** The read-side factories, made on first use; closing the database deletes them. */
    LuMimeTypeFactory *mimeTypeFactory();
    LuServiceFactory *serviceFactory();
    LuServiceGroupFactory *serviceGroupFactory();

    OpenState openState = NotOpen;
    bool corruptionSeen = false;
    DeviceStrategy strategy = UseMmap;
    QElapsedTimer checkClock;
    quint64 freshFindings = 0; // needsRebuild() calls that found the sources unchanged
    quint64 foundFreshIn = 0;  // the identity of the file the last of them was for
    std::unique_ptr<LuDirWatch> watcher;
    bool listenerConnected = false;
    bool building = false; // the builder's handle
    quint64 m_generation = 0; // of the rebuild whose database this handle reads (see LuMirovaRebuilder)
    quint64 m_announced = 0; // identity of the file databaseChanged() was last emitted for
    LuMirova *q = nullptr;
    QList<LuMirovaFactory *> registered;
    std::unique_ptr<LuSourceWatch> sourceWatch; // while setWatchSources() is on
    std::unique_ptr<LuMirovaAbstractDevice> currentDevice;
    LuMimeTypeFactory *m_mimeTypeFactory = nullptr;
    LuServiceFactory *m_serviceFactory = nullptr;
    LuServiceGroupFactory *m_serviceGroupFactory = nullptr;

private:
    void readStampList(QDataStream &s, QMap<QString, qint64> &stamps);
    bool directoryUnchanged(const QString &dir, qint64 stamp, qint64 now) const;
    bool fileUnchanged(const QString &file, qint64 stamp, qint64 now) const;

public:
    /**
     * The stamped files that the builder found by looking for them (the MIME application
     * lists), without the source files it stamped one by one as it read them.
     */
    QStringList listedExtraFiles() const;
    /**
     * Reports damage found in a read (a position beyond the end of the file, say) once per
     * opening of the file: lookups that meet it again do not report it again.
     */
    static void flagDamageOnce();
    bool damageReported = false; // since the file was opened

    /**
     * Runs the lookup @p read and gives its answer. An answer read through plain reads while
     * another program rewrote the file in place mixes two files: the file is checked before
     * and after, and on a change the lookup runs again on the file opened anew; an empty
     * answer when it never stays still. Lookups inside it are not checked again. Damage met on
     * the way is answered as answerSoundly() does.
     */
    template<typename Read>
    static auto readWhole(Read read) -> decltype(read());
    /**
     * Closes the database when what it reads is no longer one whole file (plain reads of a
     * file rewritten in place) or its mapping is no longer guarded (see LuMappingGuard), so
     * that the next read opens it anew. Not inside readWhole(), where the check comes after.
     */
    void leaveChangedFile();

    /**
     * Runs @p lookup and, when it met damage for which the file was rebuilt meanwhile, runs it
     * once more on the new file, so that the call answers from a sound database. Only the
     * outermost lookup of a thread answers again: an inner one would close the file under it.
     */
    template<typename Lookup>
    static auto answerSoundly(Lookup lookup) -> decltype(lookup());

    QString damage; // what the last opening found wrong with the file, empty when it was sound
    QString m_error; // why the last opening or build failed (LuMirova::errorString())
    quint64 damageRebuilds = 0; // rebuilds made because a read met damage
    int lookupDepth = 0;

private:
    /** Marks the calling thread inside readWhole() until endWholeRead(). */
    static void beginWholeRead();
    /** Ends it; false (the database closed) when what was read is not one whole file. */
    static bool endWholeRead();
    bool layoutIsSound();
};

template<typename Read>
auto LuMirovaPrivate::readWhole(Read read) -> decltype(read())
{
    return answerSoundly([&]() -> decltype(read()) {
        constexpr int attempts = 32;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            LuMirova::self()->ensureCacheValid();
            beginWholeRead();
            auto answer = read();
            if (endWholeRead())
                return answer;
        }
        return decltype(read())();
    });
}

template<typename Lookup>
auto LuMirovaPrivate::answerSoundly(Lookup lookup) -> decltype(lookup())
{
    LuMirovaPrivate *d = get(LuMirova::self());
    if (d->lookupDepth > 0)
        return lookup();
    const quint64 rebuilds = d->damageRebuilds;
    ++d->lookupDepth;
    auto answer = lookup();
    --d->lookupDepth;
    if (d->damageRebuilds == rebuilds)
        return answer;
    d->closeDatabase(); // what was read from the damaged file keeps its mapping while it lives
    ++d->lookupDepth;
    answer = lookup();
    --d->lookupDepth;
    return answer;
}

Q_DECLARE_OPERATORS_FOR_FLAGS(LuMirovaPrivate::BehaviorsIfNotFound)

#endif
