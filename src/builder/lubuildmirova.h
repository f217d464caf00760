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
    bool isBuilding();

    /**
     * The record of a desktop file the menu processing found, stamped in the new timestamp
     * table; a deleted record is returned too, so that it can mask less important copies.
     * Null for a file that cannot be read. Only meaningful while recreate() runs.
     */
    LuMirovaEntry::Ptr createService(const QString &path);

    /**
     * Builds the database at LuMirova::absoluteFilePath() under an inter-process lock, reusing
     * the entries of unchanged files of the existing database when @p reuse is set and its
     * header still matches. True when a database was written, or when another process wrote
     * one meanwhile and no rebuild is needed any more. Reads every source file that changed
     * (all of them without @p reuse) and writes the whole file; on failure the existing
     * database stays as it was and lastError() says why.
     */
    bool recreate(bool reuse);
    /**
     * How long recreate() waits for a lock that another build holds, 5 seconds unless set;
     * after that it fails and the existing database keeps answering.
     */
    void setLockPatience(int ms);
    /**
     * Why the last recreate() on the calling thread failed (the one a lookup started too), in
     * a line for the user; empty after a success.
     */
    static QString lastError();

    /**
     * The sum of the stamps of every copy of @p file below @p subdir of the data directories
     * (or of @p file itself when it is absolute); 0 when there is no readable copy. A stat per
     * data directory.
     */
    static quint32 calcResourceHash(const QString &subdir, const QString &file);
    /**
     * Whether the existing database was built for this locale, these data directories and
     * resources: a read of its header; false when there is no usable database.
     */
    static bool checkGlobalHeader();
    /** The "mime" and "applications" subdirectories of the data directories. */
    static QStringList factoryResourceDirs();
    /** Those of them that exist and are readable. */
    static QStringList existingResourceDirs();
    /** The files besides the resource directories that the database depends on. */
    static QStringList factoryExtraFiles();
    /** The database being rebuilt, while a build loads the old one; null otherwise. */
    static const QByteArray *mirovaPath();
    /** Whether a build runs on the calling thread (a lookup inside it must not start another). */
    static bool isBuildRunning();

private:
    friend class LuBuildMirovaPrivate;
    std::unique_ptr<LuBuildMirovaPrivate> d;

    Q_DISABLE_COPY(LuBuildMirova)
};

#endif
