// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Gives typed access to the main group and the action groups of a desktop entry, decides whether
// an application should be displayed, and works out where a user's own copy of a file belongs. The
// readers build a group on each call and take their values from it. Visibility combines the
// entry's own flag with its desktop lists, matched against the current desktop names, which are
// cached per thread. Paths are mapped by finding the standard directory that contains them and
// moving the remainder below the writable one.
const QString desktopEntryGroup()
{
    return QStringLiteral("Desktop Entry");
}

QString actionGroupName(const QString &action)
{
    return QLatin1String("Desktop Action ") + action;
}

// The relative part of path below one of the directories, or a null string.
QString relativeBelow(const QString &path, const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        // The added slash makes the match stop at a whole directory name: /usr/share must not
        // claim /usr/share2/a.desktop.
        const QString prefix = QDir::cleanPath(dir) + QLatin1Char('/');
        if (path.startsWith(prefix))
            return path.mid(prefix.size());
    }
    return QString();
}

QString joined(QStandardPaths::StandardLocation location, const QString &relative)
{
    return QStandardPaths::writableLocation(location) + QLatin1Char('/') + relative;
}

} // namespace

LuDesktopFile::LuDesktopFile(const QString &fileName)
    : LuDesktopFile(QStandardPaths::ApplicationsLocation, fileName)
{
}

LuDesktopFile::LuDesktopFile(QStandardPaths::StandardLocation type, const QString &fileName)
    : LuConfig(fileName, SimpleConfig, type, NoFile)
{
}

LuDesktopFile::~LuDesktopFile() = default;

QString LuDesktopFile::fileName() const
{
    return name();
}

LuConfigGroup LuDesktopFile::desktopGroup() const
{
    return LuConfigGroup(this, desktopEntryGroup());
}

QString LuDesktopFile::readName() const
{
    return desktopGroup().readEntry("Name", QString());
}

bool LuDesktopFile::noDisplay() const
{
    const LuConfigGroup group = desktopGroup();
    if (group.readEntry("NoDisplay", false))
        return true;
    return !isShownIn(group, currentDesktops());
}

bool LuDesktopFile::tryExec() const
{
    return isInstalled(desktopGroup().readEntryUntranslated("TryExec").trimmed());
}

bool LuDesktopFile::isInstalled(const QString &program)
{
    // An entry that names no program to test for counts as installed.
    if (program.isEmpty())
        return true;
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        // Directories usually carry the execute bit too, so that bit alone would not do.
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QStringList LuDesktopFile::readActions() const
{
    return desktopGroup().readXdgListEntry("Actions");
}

bool LuDesktopFile::hasActionGroup(const QString &name) const
{
    return hasGroup(actionGroupName(name));
}

LuConfigGroup LuDesktopFile::actionGroup(const QString &name) const
{
    return LuConfigGroup(this, actionGroupName(name));
}

QString LuDesktopFile::locateLocal(const QString &path)
{
    if (QDir::isRelativePath(path))
        return joined(QStandardPaths::GenericDataLocation, path);
    // The comparisons below are textual, so dots and doubled slashes must be resolved first.
    const QString clean = QDir::cleanPath(path);
    const QString writableData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString writableConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A path already below a writable directory is the local one and comes back cleaned but
    // otherwise unchanged.
    if (!relativeBelow(clean, {writableData, writableConfig}).isNull())
        return clean;
    // For example, /usr/share/applications/a.desktop leaves applications/a.desktop, which is then
    // placed below the user's data directory.
    const QString belowData = relativeBelow(clean, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
    if (!belowData.isNull())
        return joined(QStandardPaths::GenericDataLocation, belowData);
    const QString belowConfig = relativeBelow(clean, QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation));
    if (!belowConfig.isNull())
        return joined(QStandardPaths::GenericConfigLocation, belowConfig);
    // Outside all these directories no relative part is known, so only the file name is kept.
    return joined(QStandardPaths::GenericDataLocation, QFileInfo(clean).fileName());
}

bool LuDesktopFile::isShownIn(const LuConfigGroup &group, const QStringList &desktops)
{
    const auto listsAny = [&](const char *key) {
        const QStringList names = group.readXdgListEntry(key);
        return std::any_of(desktops.cbegin(), desktops.cend(),
                           [&](const QString &desktop) { return names.contains(desktop); });
    };
    // OnlyShowIn decides alone when present: NotShowIn is then not looked at, and a list naming
    // none of the desktops hides the entry.
    if (group.hasKey("OnlyShowIn"))
        return listsAny("OnlyShowIn");
    if (group.hasKey("NotShowIn"))
        return !listsAny("NotShowIn");
    return true;
}

QStringList LuDesktopFile::currentDesktops()
{
    // Asked for every application a build files or a menu shows: the variable is split again
    // only when it changed since this thread last asked.
    thread_local QByteArray seen;
    thread_local QStringList desktops;
    thread_local bool known = false;
    const QByteArray value = qgetenv("XDG_CURRENT_DESKTOP");
    // An unset variable reads as empty, just like the initial seen; without known, the first call
    // would then return an empty list instead of the fallback.
    if (!known || value != seen) {
        desktops = QString::fromLatin1(value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // Also reached when the value holds nothing but colons, so callers get at least one name.
        if (desktops.isEmpty())
            desktops = QStringList{QStringLiteral("LUMO")};
        seen = value;
        known = true;
    }
    return desktops;
}
