#ifndef LUBUILDMIROVA_H
#define LUBUILDMIROVA_H

#include "lubuildmirovainterface.h"
#include "lumirova.h"
#include "luservice_export.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include <memory>

class QDataStream;
class QSaveFile;
class CTimeMap;
class LuBuildServiceFactory;
class LuBuildServiceGroupFactory;
class LuCTimeFactory;
class LuMirovaFactory;
class MenuNode;
class VFolderMenu;

/**
 * Writes the cache database. Factories constructed on a builder are in builder mode: they
 * collect entries and write their sections when the database is written.
 */
class LUSERVICE_EXPORT LuBuildMirova : public LuMirova, public LuBuildMirovaInterface
{
    Q_OBJECT
    Q_INTERFACES(LuBuildMirovaInterface)
public:
    LuBuildMirova();
    ~LuBuildMirova() override;

    bool isBuilding() override;

    /**
     * The record of a desktop file the menu processing found, stamped in the new timestamp
     * table; a deleted record is returned too, so that it can mask less important copies.
     */
    LuMirovaEntry::Ptr createService(const QString &path) override;
    /**
     * Stamps @p paths and reads those whose entries cannot be taken over from the previous
     * database on several threads; createService() then hands out what was read.
     */
    void prepareServices(const QStringList &paths) override;

    /**
     * Builds the database at LuMirova::absoluteFilePath() under an inter-process lock, reusing
     * the entries of unchanged files of the existing database when @p reuse is set and its
     * header still matches. True when a database was written, or when another process wrote
     * one meanwhile and no rebuild is needed any more.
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
     * (or of @p file itself when it is absolute); 0 when there is no readable copy.
     */
    static quint32 calcResourceHash(const QString &subdir, const QString &file);
    /** Whether the existing database was built for this locale, these data directories and resources. */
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

protected:
    /** Fills the factories from the data directories and the menu definition. */
    bool buildFactories();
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
    /** The groups below @p node, then @p node's applications, for the menu @p menuPath. */
    void buildMenuGroups(const QString &menuPath, const MenuNode *node);
    /**
     * The entry of @p file (relative to the resource subdirectory, or absolute) made by
     * @p factory, or taken over from the previous database when the file did not change.
     */
    LuMirovaEntry::Ptr entryForFile(LuMirovaFactory *factory, const QString &file);
    /** The services of the database being replaced, read on several threads when it is mapped. */
    static LuMirovaEntry::List oldServices(LuMirovaPrivate *current);
    /** The stamp of @p file in the new timestamp table, computed and recorded when it is not there yet; 0 when it cannot be read. */
    quint32 stampOf(const QString &file);
    /**
     * Records the stamps of those of @p paths not met yet, taken on several threads: a stat
     * and an access check each, which in one thread were a noticeable part of a large build.
     */
    void stampOnThreads(const QStringList &paths);
    /** Whether entryForFile() would take the previous database's entry for @p file. */
    bool isReusable(const QString &file, quint32 stamp) const;

    /**
     * Whether a database may be written at @p path: nothing there, a regular file, or a link,
     * which is removed so that the new file replaces the link and never its target. Anything
     * else (a directory, a FIFO, a device) is refused with a warning.
     */
    static bool prepareDatabasePath(const QString &path);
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
    /** Writes the global header and the sections; the stream's status tells the outcome. */
    void writeDatabase(QDataStream &stream);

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
    OldEntryMap *currentOldEntries = nullptr;
    OldEntryMap *oldGroupEntries = nullptr;
    QHash<QString, LuMirovaEntry::Ptr> preparedServices; // path → record read ahead (null: invalid)
    std::unique_ptr<VFolderMenu> menuProcessor;
    qint64 buildTime = 0;

private:
    LuBuildServiceFactory *m_serviceFactory = nullptr;
    QString m_userApplications; // the user's own applications directory, with a trailing "/"
    int m_lockPatienceMs = 5000;

    Q_DISABLE_COPY(LuBuildMirova)
};

#endif
