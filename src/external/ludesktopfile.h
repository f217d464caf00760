// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDESKTOPFILE_H
#define LUDESKTOPFILE_H

#include "luconfig.h"
#include "luconfiggroup.h"
#include "luservice_export.h"

/**
 * A desktop entry file (".desktop", ".directory"): its "[Desktop Entry]" group, its actions
 * and the display rules of the desktop entry standard.
 */
class LUSERVICE_EXPORT LuDesktopFile : public LuConfig
{
public:
    /** An absolute path, or a path relative to the applications directories. */
    explicit LuDesktopFile(const QString &fileName);
    /** @p fileName, absolute or looked up in the directories of the location @p type. */
    LuDesktopFile(QStandardPaths::StandardLocation type, const QString &fileName);
    ~LuDesktopFile() override;

    /** The path as given to the constructor. */
    QString fileName() const;

    /** The "[Desktop Entry]" group. */
    LuConfigGroup desktopGroup() const;
    /** The translated "Name". */
    QString readName() const;

    /**
     * True for "NoDisplay=true", and when "OnlyShowIn" or "NotShowIn" keep the entry out of
     * the current desktops ("XDG_CURRENT_DESKTOP", or "LUMO" when it is unset).
     */
    bool noDisplay() const;

    /**
     * False when "TryExec" names a program that is not there: an absolute path that is not an
     * executable file, or a name not found as an executable in PATH. True without "TryExec".
     */
    bool tryExec() const;
    /**
     * Whether @p program, as a "TryExec" value names it, is there: an absolute path to an
     * executable file, or a name found as an executable in PATH; true for an empty one. A
     * stat, or a search of PATH. Any thread.
     */
    static bool isInstalled(const QString &program);

    /** The action names listed in "Actions". */
    QStringList readActions() const;
    /** Whether the group "[Desktop Action name]" is there. */
    bool hasActionGroup(const QString &name) const;
    /** The group "[Desktop Action name]". */
    LuConfigGroup actionGroup(const QString &name) const;

    /**
     * Where the user's own copy of @p path goes: a file below a system data or configuration
     * directory maps to the same relative path below the user's writable one; a relative path
     * is taken as relative to the writable data directory; a path already in a writable
     * directory stays; any other file is placed by its name in the writable data directory.
     */
    static QString locateLocal(const QString &path);

    /** Whether the entry is shown in any of @p desktops by its "OnlyShowIn" and "NotShowIn". */
    static bool isShownIn(const LuConfigGroup &group, const QStringList &desktops);
    /** "XDG_CURRENT_DESKTOP" split at ":", or "LUMO" when that leaves nothing. */
    static QStringList currentDesktops();
};

#endif
