#ifndef LUBUILDMIROVA_H
#define LUBUILDMIROVA_H

#include "lumirova.h"
#include "luservice_export.h"

#include <QMap>
#include <QString>

#include <memory>

class QDataStream;
class QSaveFile;

/**
 * Writes the cache database. Factories constructed on a builder are in builder mode: they
 * collect entries and write their sections when the database is written.
 */
class LUSERVICE_EXPORT LuBuildMirova : public LuMirova
{
    Q_OBJECT
public:
    LuBuildMirova();
    ~LuBuildMirova() override;

    bool isBuilding() override;

    /**
     * The sum of the stamps of every copy of @p file below @p subdir of the data directories
     * (or of @p file itself when it is absolute); 0 when there is no readable copy.
     */
    static quint32 calcResourceHash(const QString &subdir, const QString &file);

protected:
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

    /** Records @p dir with its newest modification time (and its subdirectories' outside "/applications"). */
    void stampResourceDir(const QString &dir);
    /** Records @p file with its modification time. */
    void stampExtraFile(const QString &file);
    /** The newest modification time, in ms, of @p stamp and of the subdirectories below @p dir. */
    static qint64 newestSubdirTime(const QString &dir, qint64 stamp);

    QMap<QString, qint64> resourceDirStamps;
    QMap<QString, qint64> extraFileStamps;
    qint64 buildTime = 0;

private:
    Q_DISABLE_COPY(LuBuildMirova)
};

#endif
