// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUILDMIROVA_H
#define LUBUILDMIROVA_H

#include "lumirova.h"
#include "lumirovaentry.h"
#include "luservice_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class LuBuildMirovaPrivate;

/**
 * Writes the cache database. Factories constructed on a builder are in builder mode: they
 * collect entries and write their sections when the database is written.
 *
 * A builder belongs to the thread that made it; the static functions may be called from any
 * thread. Most programs never need one: a lookup that finds the database missing or stale
 * rebuilds it itself.
 */
class LUSERVICE_EXPORT LuBuildMirova : public LuMirova
{
    Q_OBJECT
public:
    LuBuildMirova();
    ~LuBuildMirova() override;

    /** True: a builder's factories collect entries instead of reading them. */
    bool isBuilding() const;

    /// \cond internal
    /**
     * \internal The record of a desktop file the menu processing found, stamped in the new
     * timestamp table; a deleted record is returned too, so that it can mask less important
     * copies. Null for a file that cannot be read. Only meaningful while recreate() runs.
     */
    LuMirovaEntry::Ptr createService(const QString &path);
    /// \endcond

    /** What a build may take over from the existing database. */
    enum class Reuse {
        UnchangedEntries, ///< The records of files unchanged since, when its header still matches.
        Nothing, ///< Nothing: every source file is read again.
    };

    /**
     * Builds the database at LuMirova::absoluteFilePath() under an inter-process lock, taking
     * over from the existing database what @p reuse allows. True when a database was written,
     * or when another process wrote one meanwhile and no rebuild is needed any more. Reads
     * every source file that changed (all of them with Reuse::Nothing) and writes the whole
     * file; on failure the existing database stays as it was and errorString() says why, in a
     * line for the user (empty after a success).
     */
    bool recreate(Reuse reuse);
    /**
     * recreate(Reuse::UnchangedEntries) when @p reuse is set, else recreate(Reuse::Nothing).
     * Prefer recreate(Reuse), which says at the call what the build takes over.
     */
    bool recreate(bool reuse);
    /**
     * Whether the last recreate() wrote a database: false after a failure, and when another
     * process wrote one while this one waited for the lock, and no rebuild was needed any more.
     */
    bool wroteDatabase() const;
    /**
     * Whether a build now would give the existing database again: it was built for this
     * locale, these data directories and resources, its sections are whole, and no source
     * changed since (the directories' and the lists' times, and the stamp of every source
     * file: a stat per file and data directory, on several threads, some ten milliseconds at
     * 20,000 files). Reads no record; LuMirova::verifyIntegrity() reads every byte. False
     * without a usable database. Any thread.
     */
    static bool isUpToDate();
    /**
     * How long recreate() waits for a lock that another build holds, 5 seconds unless set;
     * after that it fails and the existing database keeps answering.
     */
    void setLockPatience(int ms);

    /// \cond internal
    /**
     * \internal The sum of the stamps of every copy of @p file below @p subdir of the data
     * directories (or of @p file itself when it is absolute); 0 when there is no readable copy.
     * A stat per data directory.
     */
    static quint32 calcResourceHash(const QString &subdir, const QString &file);
    /**
     * \internal Whether the existing database was built for this locale, these data directories
     * and resources: a read of its header; false when there is no usable database.
     */
    static bool checkGlobalHeader();
    /** \internal The "mime" and "applications" subdirectories of the data directories. */
    static QStringList factoryResourceDirs();
    /** \internal Those of them that exist and are readable. */
    static QStringList existingResourceDirs();
    /** \internal The files besides the resource directories that the database depends on. */
    static QStringList factoryExtraFiles();
    /** \internal The database being rebuilt, while a build loads the old one; null otherwise. */
    static const QByteArray *mirovaPath();
    /** \internal Whether a build runs on the calling thread (a lookup inside must not start one). */
    static bool isBuildRunning();
    /// \endcond

private:
    friend class LuBuildMirovaPrivate;
    std::unique_ptr<LuBuildMirovaPrivate> d;

    Q_DISABLE_COPY(LuBuildMirova)
};

#endif
