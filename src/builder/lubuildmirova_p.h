// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUILDMIROVA_P_H
#define LUBUILDMIROVA_P_H

#include "lubuildmirova.h"
#include "lubuildmirovainterface.h"
#include "ludictionarypositions.h"
#include "lustamppatcher.h"

#include <QHash>
#include <QMap>

#include <memory>

class QDataStream;
class QSaveFile;
class CTimeMap;
class LuBuildServiceFactory;
class LuBuildServiceGroupFactory;
class LuCTimeFactory;
class LuMirovaDict;
class LuMirovaFactory;
class LuMirovaMapping;
class LuMirovaPrivate;
class LuSearchFolding;
class LuSearchIndex;
class LuService;
class MenuNode;
class VFolderMenu;

/**
 * The state and steps of one build. It is what the menu processing asks for the records of the
 * desktop files it finds.
 */
class LuBuildMirovaPrivate : public LuBuildMirovaInterface
{
public:
    explicit LuBuildMirovaPrivate(LuBuildMirova *owner);

    /** The build state of @p builder. */
    static LuBuildMirovaPrivate *get(LuBuildMirova *builder) { return builder->d.get(); }

    /** The build itself; see LuBuildMirova::recreate(). */
    bool recreate(bool reuse);
    /**
     * Reads the sources and collects the offers as recreate() does, in memory, writing nothing;
     * with @p journal every step of the collection is noted. The service factory, which holds
     * what was read.
     */
    LuBuildServiceFactory *collectInMemory(bool journal);

    /**
     * The record of a desktop file the menu processing found, stamped in the new timestamp
     * table; a deleted record is returned too, so that it can mask less important copies.
     */
    LuMirovaEntry::Ptr createService(const QString &path) override;
    /**
     * Stamps @p paths and reads those whose entries cannot be taken over from the previous
     * database on several threads, each with its menu id; createService() then hands out what
     * was read.
     */
    void prepareServices(const QStringList &paths, const QStringList &menuIds) override;

    /** Fills the factories from the data directories and the menu definition. */
    bool buildFactories();
    /** Whether the database at @p path holds the bytes its build wrote (its checksum index says so). */
    static bool isIntact(const QString &path);
    /** The entries of the existing database, when its header allows reusing them. */
    void loadReusableData();

    /**
     * The builder's factories, in the order they are written: MIME types, menu groups,
     * services, timestamps. They become this handle's factories.
     */
    void createFactories();
    /**
     * The menu step: builds the menu tree of "applications.menu", allocating the applications,
     * turns it into menu groups and stamps the directories it read.
     */
    void runMenuStep();
    /**
     * Instead of the menu step, when nothing it reads changed what it would make: the groups of
     * the database being replaced are taken over whole, and its services with the changed
     * desktop files read anew. False, with nothing done, when the menu step must run.
     */
    bool takeOverMenu();
    /**
     * Whether the environment, every directory and every menu or directory file the previous
     * build recorded are as they were then: the menu step would read the same files.
     */
    bool menuSourcesUnchanged() const;
    /**
     * The records of the desktop files changed since the previous build, read anew, when each
     * is one of its services and means the same to the menu; false when any is not, or when a
     * file it stamped went away. @p stamps receives the current stamp of every such file.
     */
    bool readChangedApplications(QHash<QString, LuMirovaEntry::Ptr> &changed, QHash<QString, quint32> &stamps);
    /**
     * The stamps of the previous database's desktop and directory files that the calling
     * thread's freshness check took a moment ago (LuBuildMirova::isUpToDate()), by path; null
     * when it checked another database or too long ago.
     */
    const QHash<QString, quint32> *stampsTakenByTheCheck() const;
    /** Whether the calling thread's freshness check took the stamps of this database a moment ago. */
    bool checkTookStamps() const;
    std::unique_ptr<CTimeMap> storedTable() const;
    /** Whether the records @p a and @p b, of one desktop file, are filed alike by the menu step. */
    static bool sameInTheMenu(const LuService &a, const LuService &b);
    /**
     * After takeOverMenu(), when no list changed, the MIME types are the previous database's
     * and every desktop file read anew offers as before: the previous database's offers are
     * taken over, to be written with this build's positions. False, with nothing done, when
     * the offers must be collected.
     */
    bool takeOverOffers();
    /** Whether the MIME application lists are those the previous build read, unchanged. */
    bool listsUnchanged() const;
    /** Whether the records @p a and @p b, of one desktop file, give the same offers. */
    static bool sameInTheOffers(const LuService &a, const LuService &b);
    /** Whether the directory file @p file hides its group (Hidden=true). */
    static bool directoryFileHides(const QString &file);
    /** The groups below @p node, then @p node's applications, for the menu @p menuPath. */
    void buildMenuGroups(const QString &menuPath, const MenuNode *node);
    /**
     * The entry of @p file (relative to the resource subdirectory, or absolute) made by
     * @p factory, or taken over from the previous database when the file did not change.
     */
    LuMirovaEntry::Ptr entryForFile(LuMirovaFactory *factory, const QString &file);
    /** The menu groups of the database being replaced, each without its entries. */
    static LuMirovaEntry::List oldGroups(LuMirovaPrivate *current);
    /** The services of the database being replaced, read on several threads when it is mapped. */
    static LuMirovaEntry::List oldServices(LuMirovaPrivate *current);
    /** The stamp of @p file in the new timestamp table, computed and recorded when it is not there yet; 0 when it cannot be read. */
    quint32 stampOf(const QString &file);
    /**
     * Records the stamps of those of @p paths not met yet, taken on several threads: a stat
     * and an access check each, which in one thread were a noticeable part of a large build.
     */
    void stampOnThreads(const QStringList &paths);
    /** Says that the desktop file @p path is left out, and why, and keeps it in the table unstamped. */
    void leaveOut(const QString &path);
    /**
     * Whether every file the existing database's build stamped one by one still has its stamp:
     * a file rewritten in place leaves its directory's time alone. A stat per file and data
     * directory, on several threads.
     */
    static bool storedStampsHold();
    /** Whether entryForFile() would take the previous database's entry for @p file. */
    bool isReusable(const QString &file, quint32 stamp) const;
    /**
     * Whether @p file is stamped with a stat before it is read, rather than from the fstat of
     * its reading: one the previous database may hold unchanged, which is then not read.
     */
    bool isStampedBeforeReading(const QString &file) const;

    /**
     * Whether a database may be written at @p path: nothing there, a regular file, or a link,
     * which is removed so that the new file replaces the link and never its target. Anything
     * else (a directory, a FIFO, a device) is refused with a warning.
     */
    bool prepareDatabasePath(const QString &path);
    /**
     * Opens the database at @p path for writing. An existing database that cannot be written
     * (another user's) is removed and opened anew. The build time is taken now.
     */
    std::unique_ptr<QSaveFile> openDatabaseFile(const QString &path);
    /**
     * Writes the header and every registered factory's section to @p file, hands the file to the
     * invoking user under sudo and commits it; false (and the old file untouched) on failure.
     */
    bool commitDatabaseFile(QSaveFile &file);
    /** Writes, beside the database just committed at @p path, the environment its menu was made in. */
    void writeMenuEnvironment(const QString &path);
    /**
     * Chooses the positions of @p dict: those the previous build kept for the same key set,
     * else by the search. May run on any thread, one per dictionary.
     */
    void choosePositionsOf(LuMirovaDict &dict) const;
    /** Keeps the positions of every dictionary beside the database just committed at @p path. */
    void writeDictionaryPositions(const QString &path);
    /**
     * Writes the files kept beside the database just committed at @p path: the dictionaries'
     * positions, the checksum index and the search index, the checksum on a thread of its own.
     */
    void writeSideFiles(const QString &path);
    /** Writes the checksum index of the database just committed at @p path. */
    void writeChecksumIndex(const QString &path);
    /**
     * Starts folding the search texts of the services, once they are complete, on threads of
     * their own while the database is saved: folding them after it was a long serial tail.
     */
    void startSearchFolding();
    /** Writes the search index of the database just committed at @p path, from the folding. */
    void writeSearchIndex(const QString &path);
    /**
     * For each of @p services, the application of the previous database's search index (which
     * this opens in @p previous) whose text it may take over: an unchanged record's, in an
     * unchanged environment; -1 for those whose text is folded anew. Empty when none can be.
     */
    QList<qsizetype> previousSearchTexts(const QString &path, const QList<const LuService *> &services,
                                         LuSearchIndex &previous) const;
    /** The services of the service section, in the order it was saved in. */
    QList<const LuService *> savedServices() const;
    /** Writes the global header and the sections; the stream's status tells the outcome. */
    void writeDatabase(QDataStream &stream);
    /** Writes the global header's fields after the factory table. */
    void writeHeaderFields(QDataStream &stream) const;
    /** What writeHeaderFields() writes. */
    QByteArray headerFields() const;
    /** Hands @p file to the invoking user under sudo and commits it; false (and m_error) on failure. */
    bool commitFile(QSaveFile &file);

    enum class Patch {
        NotPatched, ///< more than stamps changed, or the patch cannot tell: @p file is as it was
        Abandoned,  ///< the database to patch is damaged; what was written to @p file is cancelled
        Written,    ///< the patched database is committed, with its side files
        Failed,     ///< writing or committing failed (m_error says why)
    };
    /**
     * When only stamps changed since the previous build (LuStampPatcher), writes the previous
     * database with its stamps replaced to @p file and commits it, with its side files: a
     * copy, where a build would read and write every record. See Patch for the outcomes.
     */
    Patch patchStamps(QSaveFile &file);
    /**
     * How many changed desktop files the patch of @p patcher takes, with its replacements made
     * and the previous search index restamped into @p searchIndex; -1 when more than their
     * stamps changed, or it cannot tell.
     */
    qsizetype patchedFiles(const LuMirovaPrivate &current, LuStampPatcher &patcher, QByteArray *searchIndex);
    /**
     * After a patched database at @p path is committed: its checksum index, and the side files
     * prepared meanwhile (a null one could not be written, and its old file is removed).
     */
    void commitPatchedSideFiles(const QString &path, const LuStampPatcher &patcher, const std::unique_ptr<QSaveFile> &searchIndex,
                                const std::unique_ptr<QSaveFile> &environment);
    /**
     * Whether every directory and every list, menu and directory file that the header of
     * @p current stamps is as it was: the sources besides the desktop files, which then take
     * these stamps (the user's desktop files stamped anew).
     */
    bool headerSourcesUnchanged(const LuMirovaPrivate &current);
    /**
     * The stamps of the previous database's table that differ from its files' now, as the
     * check took them, or taken now; null when they cannot be taken.
     */
    const StampChanges *changedStamps();

    /** Records @p dir and each of its subdirectories with its modification time (0: missing). */
    void stampResourceDir(const QString &dir);
    /** Records @p file with its modification time. */
    void stampExtraFile(const QString &file);
    /**
     * Records a menu file or a menu's directory file, when it has one: such files are edited in
     * place, which leaves their directory's time alone.
     */
    void stampSourceFile(const QString &file);

    using OldEntryMap = QHash<QString, LuMirovaEntry::Ptr>; // entry path → entry

    QMap<QString, qint64> resourceDirStamps;
    QMap<QString, qint64> extraFileStamps;
    QByteArray currentResource;
    QString currentSubdir;
    LuMirovaEntry::List createdServices;
    std::unique_ptr<QList<LuMirovaEntry::List>> oldEntryLists;
    LuBuildServiceGroupFactory *groupFactory = nullptr;
    LuCTimeFactory *timeFactory = nullptr;
    std::unique_ptr<CTimeMap> m_ctimeDict;
    // The header of the database being replaced, while its entries are reused.
    qint64 m_oldBuildStamp = 0;
    QMap<QString, qint64> m_oldDirStamps;
    QMap<QString, qint64> m_oldFileStamps;
    bool m_oldEntriesWhole = false; // every group and service of it was read
    bool m_oldEnvironmentHolds = false; // it was built in this environment (see MenuEnvironment)
    QHash<QString, LuMirovaEntry::Ptr> m_readAnew; // path → record, when the menu was taken over
    LuDictionaryPositions m_oldPositions; // of the database being replaced, when it may be reused
    std::shared_ptr<const LuMirovaMapping> m_oldMapping; // its mapping, which its records read
    OldEntryMap *currentOldEntries = nullptr;
    OldEntryMap *oldGroupEntries = nullptr;
    QHash<QString, LuMirovaEntry::Ptr> preparedServices; // path → record read ahead (null: invalid)
    std::unique_ptr<VFolderMenu> menuProcessor;
    std::unique_ptr<LuSearchIndex> m_previousSearch; // what the folding takes unchanged texts from
    std::unique_ptr<LuSearchFolding> m_searchFolding; // of the build in progress, once started
    qint64 buildTime = 0;
    bool wrote = false; // by the last recreate()
    bool patched = false; // the last recreate() wrote the previous database with its stamps patched

    LuBuildServiceFactory *m_serviceFactory = nullptr;
    QString m_userApplications; // the user's own applications directory, with a trailing "/"
    int m_lockPatienceMs = 5000;
    QString m_error; // why the recreate() under way failed; the handle's errorString() after it

    LuBuildMirova *const q = nullptr;
};

#endif
