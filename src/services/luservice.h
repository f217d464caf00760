// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICE_H
#define LUSERVICE_H

#include "lumirovaentry.h"
#include "luserviceaction.h"
#include "luservice_export.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QDataStream;
class LuDesktopFile;
class LuServicePrivate;

/**
 * One installed application (or service), as one desktop entry file describes it. Records come
 * from a desktop file, from the cache database, or are built by hand from a name, a command and
 * an icon.
 *
 * The static lookups read the calling thread's database (LuMirova::self()): a dictionary probe
 * and the decoding of one record, after a freshness check at most every 1.5 s; sources that
 * changed start a rebuild on the library's worker thread while the lookup answers from the
 * database it has (LuMirova::waitForRebuild() waits for it). Without a usable database they
 * answer null or empty; a damaged record is reported as corruption and skipped. A record is a value once read: its accessors cost nothing,
 * it outlives the database it came from, and it may be handed to another thread, though one
 * record must not be changed on one thread while another reads it.
 */
class LUSERVICE_EXPORT LuService : public LuMirovaEntry
{
public:
    /** A shared reference to a record. */
    using Ptr = QExplicitlySharedDataPointer<LuService>;
    /** Records, as the lookups return them. */
    using List = QList<Ptr>;

    /** A record without a file: an application with that name, command and icon. */
    LuService(const QString &name, const QString &exec, const QString &icon);
    /** The record of the desktop file at @p fullpath (or relative to the applications directories). */
    explicit LuService(const QString &fullpath);
    /** The record of @p config, which the caller keeps; @p entryPath defaults to its file name. */
    explicit LuService(const LuDesktopFile *config, const QString &entryPath = QString());
    /// \cond internal
    /** \internal The record stored at @p offset of the database; @p str stands after the entry's type. */
    LuService(QDataStream &str, int offset);
    /// \endcond
    /** A copy of @p other, actions included; the copy's actions refer to the copy. */
    LuService(const LuService &other);
    ~LuService() override;

    /** True for Type=Application. */
    bool isApplication() const;
    // The keys of the desktop entry, translated into the database's locale where they can be;
    // empty (or false) when the file does not give them.
    QString exec() const; ///< "Exec", after the general unescaping; see LuServiceCommand.
    QString icon() const; ///< "Icon": a theme icon name or an absolute file.
    bool terminal() const; ///< "Terminal": whether the program runs in a terminal.
    bool isTerminal() const; ///< Same as terminal().
    QString terminalOptions() const; ///< "TerminalOptions": what the terminal is given besides the command.
    QString workingDirectory() const; ///< "Path": the directory to start the program in.
    QString comment() const; ///< "Comment", translated.
    QString genericName() const; ///< "GenericName", translated.
    QString untranslatedName() const; ///< "Name" as written, without a translation.
    QString untranslatedGenericName() const; ///< "GenericName" as written.
    QStringList keywords() const; ///< "Keywords", translated.
    QStringList categories() const; ///< "Categories".
    /** The menu id: the path below an applications directory with "/" turned into "-". */
    QString menuId() const;
    /** The file name without directory and without its last extension. */
    QString desktopEntryName() const;
    /** The desktop actions, in the order of the "Actions" key. */
    QList<LuServiceAction> actions() const;
    /** The menu id, or the entry path when there is none. */
    QString storageId() const;

    /** @name Changing a record by hand; the database is not changed. */
    ///@{
    /** Sets "Terminal". */
    void setTerminal(bool terminal);
    /** Sets "TerminalOptions". */
    void setTerminalOptions(const QString &options);
    /** An empty command changes nothing; another replaces it and clears the entry path. */
    void setExec(const QString &exec);
    /** An empty directory changes nothing; another replaces it and clears the entry path. */
    void setWorkingDirectory(const QString &dir);
    /** Sets the menu id, which the storage id then is. */
    void setMenuId(const QString &menuId);
    /** Replaces the actions; their service references stay as they are. */
    void setActions(const QList<LuServiceAction> &actions);
    ///@}

    /**
     * The desktop entry key @p name converted to @p t: "Terminal", "Keywords", "Categories",
     * "FormFactors" and "AllowAsDefault" come from fields, any other name from the properties;
     * invalid when absent. The keys the reader turned into fields ("Name", "Exec", ...) are not
     * reachable here; property<QString>() answers those.
     */
    QVariant property(const QString &name, QMetaType::Type t) const;
    /** The property converted to T; property<QString>() also answers the plain fields by key name. */
    template<typename T>
    T property(const QString &name) const
    {
        return qvariant_cast<T>(property(name, QMetaType::Type(QMetaType::fromType<T>().id())));
    }

    /** The listed MIME types that the MIME database knows, as written. */
    QStringList mimeTypes() const;
    /** The schemes of the "x-scheme-handler/..." entries. */
    QStringList schemeHandlers() const;
    /** The scheme handlers, then the "X-LUMO-Protocols" not already among them. */
    QStringList supportedProtocols() const;
    /** Whether the service opens @p mimeType (or an alias of it), as the database's offers say. */
    bool hasMimeType(const QString &mimeType) const;
    /** By "OnlyShowIn" and "NotShowIn", against "XDG_CURRENT_DESKTOP" (or "LUMO"). */
    bool showInCurrentDesktop() const;
    /** By "X-LUMO-OnlyShowOnQtPlatforms" and "X-LUMO-NotShowOnQtPlatforms". */
    bool showOnCurrentPlatform() const;
    /** "NoDisplay", or hidden from the current desktop or platform. */
    bool noDisplay() const;
    /** Same as noDisplay(). */
    bool isNoDisplay() const;
    /** "X-LUMO-SubstituteUID": whether the program runs as another user, see username(). */
    bool substituteUid() const;
    /** The user to run as: "X-LUMO-Username", else $ADMIN_ACCOUNT, else root. */
    QString username() const;
    /** "X-DocPath" (or "DocPath"): where the application's handbook is. */
    QString docPath() const;
    /** Whether the command takes several files ("%F", "%U", "%N" or "%D"). */
    bool allowMultipleFiles() const;
    /** "PrefersNonDefaultGPU" (or "X-LUMO-RunOnDiscreteGpu"): start it on the discrete GPU. */
    bool runOnDiscreteGpu() const;
    /** "StartupNotify" (or "X-LUMO-StartupNotify"); empty when neither is given. */
    std::optional<bool> startupNotify() const;
    /** The base name of the desktop file "X-LUMO-AliasFor" names. */
    QString aliasFor() const;
    /** Where the user's edited copy of the desktop file goes. */
    QString locateLocal() const;
    /**
     * A free path for a new service's desktop file, in the user's applications directory:
     * "<suggestedName>.desktop", then "-2", "-3", ... skipping @p reservedMenuIds, the menu ids
     * of known services and existing files; its menu id goes to @p menuId when given. A lookup
     * in the calling thread's database and a stat per candidate; without a usable database only
     * the files and @p reservedMenuIds are checked. Call it on a thread that may use its handle.
     */
    static QString newServicePath(const QString &suggestedName, QString *menuId = nullptr,
                                  const QStringList *reservedMenuIds = nullptr);
    /** newServicePath(@p suggestedName, @p menuId, @p reservedMenuIds): @p showInMenu has no effect. */
    static QString newServicePath(bool showInMenu, const QString &suggestedName, QString *menuId = nullptr,
                                  const QStringList *reservedMenuIds = nullptr);

    /**
     * The calling thread's database: the service with that entry path. Null when no service
     * has it, and without a usable database (LuMirova::self()->errorString() then says why).
     */
    static Ptr serviceByDesktopPath(const QString &path);
    /** ... with that desktop entry name (the file name without ".desktop"); null as above. */
    static Ptr serviceByDesktopName(const QString &name);
    /** ... with that menu id; null as above. */
    static Ptr serviceByMenuId(const QString &menuId);
    /**
     * ... by storage id: menu id, entry path, an absolute file, or desktop entry name; failing
     * those, the service that lists @p storageId as a former id in "X-Flatpak-RenamedFrom",
     * found by a scan of every record, as ids written before a rename still name it. An
     * existing absolute file is read itself, database or not; null otherwise as above.
     */
    static Ptr serviceByStorageId(const QString &storageId);
    /** Every service of the database; empty without a usable database (see serviceByDesktopPath()). */
    static List allServices();

private:
    LuServicePrivate *d_func() const;
    friend class LuServicePrivate;
    friend class LuServiceGroup;
    LuService(); // a separator in ordered menu listings: every field empty
    explicit LuService(LuServicePrivate &dd);
    LuService &operator=(const LuService &) = delete;
};

/** The string value of @p name; also answers the keys the reader turned into fields. */
template<>
LUSERVICE_EXPORT QString LuService::property<QString>(const QString &name) const;

#endif
