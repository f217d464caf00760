#ifndef LUSERVICE_H
#define LUSERVICE_H

#include "lumirovaentry.h"
#include "luserviceaction.h"
#include "luservice_export.h"

#include <QList>
#include <QString>
#include <QStringList>

class QDataStream;
class LuDesktopFile;
class LuServicePrivate;

/**
 * One installed application (or service), as one desktop entry file describes it. Records come
 * from a desktop file, from the cache database, or are built by hand from a name, a command and
 * an icon.
 */
class LUSERVICE_EXPORT LuService : public LuMirovaEntry
{
public:
    using Ptr = QExplicitlySharedDataPointer<LuService>;
    using List = QList<Ptr>;

    /** A record without a file: an application with that name, command and icon. */
    LuService(const QString &name, const QString &exec, const QString &icon);
    /** The record of the desktop file at @p fullpath (or relative to the applications directories). */
    explicit LuService(const QString &fullpath);
    /** The record of @p config, which the caller keeps; @p entryPath defaults to its file name. */
    explicit LuService(const LuDesktopFile *config, const QString &entryPath = QString());
    /** The record stored at @p offset of the database; @p str stands after the entry's type. */
    LuService(QDataStream &str, int offset);
    LuService(const LuService &other);
    ~LuService() override;

    /** True for Type=Application. */
    bool isApplication() const;
    QString exec() const;
    QString icon() const;
    bool terminal() const;
    QString terminalOptions() const;
    QString workingDirectory() const;
    QString comment() const;
    QString genericName() const;
    QString untranslatedName() const;
    QString untranslatedGenericName() const;
    QStringList keywords() const;
    QStringList categories() const;
    QString menuId() const;
    /** The file name without directory and without its last extension. */
    QString desktopEntryName() const;
    QList<LuServiceAction> actions() const;
    /** The menu id, or the entry path when there is none. */
    QString storageId() const;

    void setTerminal(bool terminal);
    void setTerminalOptions(const QString &options);
    /** An empty command changes nothing; another replaces it and clears the entry path. */
    void setExec(const QString &exec);
    /** An empty directory changes nothing; another replaces it and clears the entry path. */
    void setWorkingDirectory(const QString &dir);
    void setMenuId(const QString &menuId);
    /** Replaces the actions; their service references stay as they are. */
    void setActions(const QList<LuServiceAction> &actions);

    /** For the library's own use: the record's fields. */
    LuServicePrivate *d_func() const;

private:
    LuService &operator=(const LuService &) = delete;
};

#endif
