// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusetupdoctor.h"

#include "luconfig.h"
#include "luconfiggroup.h"
#include "luconfigparser.h"
#include "ludesktopfile.h"
#include "ludesktopfilescan.h"
#include "lumirova.h"
#include "luservice.h"
#include "luservice_p.h"
#include "luservicecommand.h"
#include "lustartcheck.h"
#include "luterminalfinder.h"
#include "mimeappslines.h"
#include "mimeappsparser.h"
#include "vfoldermenu.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLockFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace {

using Finding = LuSetupDoctor::Finding;

// Builds a finding that only reports a state. It carries an empty fix, and its Info severity keeps
// it out of anythingWrong().
Finding info(const QString &check, const QString &what)
{
    return {LuSetupDoctor::Info, check, what, QString()};
}

// Builds a finding that asks for action, so unlike info() it takes a fix. Errors have no such
// helper: the functions below spell them out with LuSetupDoctor::Error.
Finding warning(const QString &check, const QString &what, const QString &fix)
{
    return {LuSetupDoctor::Warning, check, what, fix};
}

// The root menu as a build chooses it: the prefixed name, the plain one, a desktop's own, or
// the built-in one.
Finding menuFinding()
{
    // QStandardPaths::locate() returns the first match over the configuration directories, the
    // user's own before the system's, and an empty string when none has the file. Each step below
    // relies on that empty string to move on to the next name.
    const auto locate = [](const QString &name) {
        return QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + name);
    };
    // The prefix is put directly in front of the file name, so it has to bring its own dash:
    // "gnome-" gives menus/gnome-applications.menu. A prefix whose file does not exist is not
    // reported; the search goes on with the plain name.
    const QString prefix = qEnvironmentVariable("XDG_MENU_PREFIX");
    if (!prefix.isEmpty()) {
        const QString found = locate(prefix + QLatin1String("applications.menu"));
        if (!found.isEmpty())
            return info(QStringLiteral("menu"), QStringLiteral("the root menu is %1, named by XDG_MENU_PREFIX=%2").arg(found, prefix));
    }
    const QString plain = locate(QStringLiteral("applications.menu"));
    if (!plain.isEmpty())
        return info(QStringLiteral("menu"), QStringLiteral("the root menu is %1").arg(plain));
    // Desktop menus are tried only without a prefix: with one set and neither file found, the
    // answer is the built-in menu. XDG_CURRENT_DESKTOP is a colon-separated list tried in order
    // and in lower case, so "ubuntu:GNOME" looks for ubuntu-applications.menu and then
    // gnome-applications.menu.
    if (prefix.isEmpty()) {
        const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &desktop : desktops) {
            const QString found = locate(desktop.toLower() + QLatin1String("-applications.menu"));
            if (!found.isEmpty())
                return info(QStringLiteral("menu"),
                            QStringLiteral("the root menu is %1, of the desktop %2 (there is no applications.menu)").arg(found, desktop));
        }
    }
    return info(QStringLiteral("menu"), QStringLiteral("no applications.menu in the configuration directories: the built-in menu is used"));
}

// What an id of the applications directories gives: whether it can start, and if not, why.
struct Installed {
    // The desktop file that counts for the id; mimeAppsFindings() names it as the file to mend
    // when a default cannot start.
    QString file;
    QString problem; // empty: nothing keeps it from starting
};

// A desktop file the reader refuses: a link or a directory entry is another kind of entry,
// correctly written, which no application list offers; anything else is a mistake.
Finding refusalFinding(const QString &file, const QString &type, const QString &refusal)
{
    // Only these two types are taken as intended. A file without a Type reads as an empty string
    // here and so ends up in the warning below.
    if (type == QLatin1String("Link") || type == QLatin1String("Directory"))
        return info(QStringLiteral("desktop-file"), QStringLiteral("%1 is a Type=%2 entry, not an application: it is not offered").arg(file, type));
    return warning(QStringLiteral("desktop-file"), QStringLiteral("%1 is refused: %2").arg(file, refusal),
                   QStringLiteral("correct the file or remove it"));
}

// Why @p service would not start, as the launcher checks it before it runs anything.
LuStartCheck::Problem startProblem(const LuService::Ptr &service, LuTerminalFinder &terminals)
{
    return LuStartCheck::problemOf(service, LuServiceCommand(service), terminals);
}

// A source the reader could not read at all (too large, unreadable): all of it is lost.
Finding unreadableFileFinding(const QString &check, const QString &file, const QString &reason, const QString &loss)
{
    // The size limit is plain text here and comes from no constant, so it has to be kept in step
    // with the readers' limit by hand. The caller supplies what is lost, since that differs
    // between a desktop file and a MIME list.
    return {LuSetupDoctor::Error, check, QStringLiteral("%1 is not read: %2; %3").arg(file, reason, loss),
            QStringLiteral("make %1 a readable file of at most 4 MiB, or remove it").arg(file)};
}

// The sources a build cannot use at all: a root menu that is there but is replaced by a
// fallback, and MIME application lists that are not read.
QList<Finding> refusedSourceFindings()
{
    QList<Finding> findings;
    VFolderMenu menu(nullptr, nullptr); // loading the definition reads no desktop file
    menu.loadRootDocument(QStringLiteral("applications.menu"));
    const VFolderMenu::Refusal &refused = menu.refusedRootMenu();
    // An empty file name means that no root menu was refused. This is separate from menuFinding(),
    // which only looks for files and never opens them: a broken menu gives both its Info line and
    // this Error.
    if (!refused.file.isEmpty())
        findings << LuSetupDoctor::Finding{LuSetupDoctor::Error, QStringLiteral("menu"),
                                           QStringLiteral("%1 cannot be used: %2; the desktop's menu or the built-in one is used instead")
                                               .arg(refused.file, refused.reason),
                                           QStringLiteral("correct %1 (a <Menu> with <DefaultAppDirs/>), or remove it").arg(refused.file)};
    const QStringList lists = MimeAppsParser::mimeAppsListFiles();
    for (const QString &file : lists) {
        // An empty reason means the list can be read. Only whole files are judged here; the lines
        // of a list are checked in mimeAppsFindings().
        const QString reason = LuConfigParser::refusalOf(file);
        if (!reason.isEmpty())
            findings << unreadableFileFinding(QStringLiteral("mimeapps"), file, reason, QStringLiteral("its defaults and associations are lost"));
    }
    return findings;
}

// Every desktop file of the applications directories: the ones the reader refuses or hides,
// the applications that open and launch would refuse to start, and the copies a more important
// one shadows.
QList<Finding> desktopFileFindings(QHash<QString, Installed> &installed)
{
    QList<Finding> findings;
    QSet<QString> userHides; // ids whose counting copy is the user's own, hidden or not displayed
    // Asked once for every Terminal=true entry; the doctor never builds the database for it.
    LuTerminalFinder terminals(LuTerminalFinder::OnlyAFreshDatabase);
    // The loop needs the copy that counts for an id to come before the copies it shadows:
    // userHides is filled at the former and asked at the latter. In another order a copy hidden by
    // the user would be reported as merely shadowed.
    const QList<LuDesktopFileScan::Copy> copies = LuDesktopFileScan::copies();
    for (const LuDesktopFileScan::Copy &copy : copies) {
        // A shadowed copy gets one Info finding and is not parsed. It must not reach the
        // installed.insert() below either, or its file and problem would replace those of the copy
        // that counts.
        if (!copy.shadowedBy.isEmpty()) {
            if (userHides.contains(copy.id))
                findings << info(QStringLiteral("user-copy"), QStringLiteral("your copy %1 hides %2").arg(copy.shadowedBy, copy.file));
            else
                findings << info(QStringLiteral("shadowed"), QStringLiteral("%1 is shadowed by %2").arg(copy.file, copy.shadowedBy));
            continue;
        }
        const LuService::Ptr service(new LuService(copy.file));
        const LuServicePrivate *d = LuServicePrivate::get(service.data());
        // This has to run before the validity branches, because they leave the iteration with
        // continue. A NoDisplay entry can still be valid and is then also entered in installed, as
        // the lists may name it.
        if (copy.userCopy && (service->isDeleted() || service->property(QStringLiteral("NoDisplay"), QMetaType::Bool).toBool()))
            userHides.insert(copy.id);
        if (service->isValid()) {
            // The entry is recorded whether or not it can start: it is installed either way, and
            // the reason is kept so that a default naming it can be reported later. An empty
            // reason stands for no problem.
            const LuStartCheck::Problem problem = startProblem(service, terminals);
            installed.insert(copy.id, {copy.file, problem.reason});
            // The lists may still name it by a former id, which resolves to it.
            for (const QString &formerId : LuServicePrivate::formerIdsOf(*service)) {
                // A former id never displaces an entry that is already there, while the insert by
                // menu id above replaces one. So if a.desktop was once called b.desktop and a real
                // b.desktop exists, b.desktop ends up meaning the real file, whichever of the two
                // is scanned first.
                if (!installed.contains(formerId))
                    installed.insert(formerId, {copy.file, problem.reason});
            }
            if (!problem.isNull())
                findings << warning(QStringLiteral("desktop-file"), QStringLiteral("%1 cannot start: %2").arg(copy.file, problem.reason),
                                    problem.fix);
            continue;
        }
        // Hiding an entry this way is deliberate, so it gives no finding of its own. If it is the
        // user's copy, userHides already holds its id, and each copy it hides is reported as
        // "user-copy".
        if (d->refusal == QLatin1String("Hidden=true"))
            continue;
        // The order of these branches sets the severity: a deleted entry is only information, an
        // unreadable file is an error because the application is lost, and any other refusal is
        // judged by its Type, which is read from the file again. None of them enters installed, so
        // a MIME list naming such an id is told that it is not installed.
        if (service->isDeleted())
            findings << info(QStringLiteral("desktop-file"), QStringLiteral("%1 is hidden: %2").arg(copy.file, d->refusal));
        else if (d->unreadable)
            findings << unreadableFileFinding(QStringLiteral("desktop-file"), copy.file, d->refusal, QStringLiteral("the application is missing"));
        else
            findings << refusalFinding(copy.file, LuDesktopFile(copy.file).desktopGroup().readEntry("Type", QString()), d->refusal);
    }
    return findings;
}

// Checked against the desktop files themselves, so that the doctor never builds the database.
QList<Finding> mimeAppsFindings(const QHash<QString, Installed> &installed)
{
    QList<Finding> findings;
    const QMimeDatabase mimeDatabase;
    const QStringList files = MimeAppsParser::mimeAppsListFiles();
    const QStringList groups{QStringLiteral("Default Applications"), QStringLiteral("Added Associations"),
                             QStringLiteral("Removed Associations")};
    // Each list is opened by itself rather than merged with the others, so a type named in two
    // lists is checked in both, and each finding points at the file and line to edit.
    for (const QString &file : files) {
        const LuConfig config(file, LuConfig::SimpleConfig);
        const MimeAppsLines lines(file);
        for (const QString &groupName : groups) {
            const LuConfigGroup group = config.group(groupName);
            const QStringList keys = group.keyList();
            for (const QString &key : keys) {
                // The last call takes two arguments and fills %3 and %4, the lowest markers still
                // left. A result looks like "/etc/xdg/mimeapps.list:12: [Default Applications]
                // text/html".
                const QString where = QStringLiteral("%1:%2: [%3] %4").arg(file).arg(lines.lineOf(groupName, key)).arg(groupName, key);
                // A scheme handler such as x-scheme-handler/mailto stands for a URL scheme and
                // needs no definition in the MIME database, so it is exempt from this check. Its
                // applications are still checked below.
                if (!key.startsWith(QLatin1String("x-scheme-handler/")) && !mimeDatabase.mimeTypeForName(key).isValid()) {
                    findings << warning(QStringLiteral("mimeapps"), QStringLiteral("%1: the MIME database does not know the type").arg(where),
                                        QStringLiteral("remove the line, or install the type's definition"));
                    // One finding for an unknown type is enough: the advice is to remove the line
                    // or define the type, so its applications are not looked at.
                    continue;
                }
                const QStringList ids = group.readXdgListEntry(key);
                for (const QString &id : ids) {
                    if (id.isEmpty())
                        continue; // "a;;b" names two applications
                    // An entry may also be the absolute path of a desktop file outside the
                    // applications directories, which is then read on the spot. Such a path is not
                    // in installed, so value() below gives an empty Installed, and no start
                    // problem is reported for it.
                    const bool found = installed.contains(id) || (QDir::isAbsolutePath(id) && LuService(id).isValid());
                    if (!found)
                        findings << warning(QStringLiteral("mimeapps"), QStringLiteral("%1: %2 is not installed").arg(where, id),
                                            QStringLiteral("remove %1 from the line").arg(id));
                    else if (groupName == groups.first() && !installed.value(id).problem.isEmpty())
                        findings << warning(QStringLiteral("mimeapps"),
                                            QStringLiteral("%1: the default %2 cannot start: %3").arg(where, id, installed.value(id).problem),
                                            QStringLiteral("make another application the default (lumirova set-default %1 APP), or mend %2")
                                                .arg(key, installed.value(id).file));
                }
            }
        }
    }
    return findings;
}

// Compares the export directories of Flatpak, Snap and Nix with the data directories of this
// process's environment. A session with another XDG_DATA_DIRS can therefore give another result.
QList<Finding> sandboxFindings()
{
    QList<Finding> findings;
    QStringList dataDirs;
    // Both sides of the comparison below are cleaned, so that "/var/lib/snapd/desktop/" in the
    // environment equals the candidate without the trailing slash.
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dataDirs << QDir::cleanPath(dir);
    const QString home = QDir::homePath();
    const QList<std::pair<QString, const char *>> candidates{
        {home + QLatin1String("/.local/share/flatpak/exports/share"), "Flatpak applications of the user"},
        {QStringLiteral("/var/lib/flatpak/exports/share"), "Flatpak applications"},
        {QStringLiteral("/var/lib/snapd/desktop"), "Snap applications"},
        {home + QLatin1String("/.nix-profile/share"), "the user's Nix profile"},
        {QStringLiteral("/nix/var/nix/profiles/default/share"), "the default Nix profile"},
        {QStringLiteral("/run/current-system/sw/share"), "the NixOS system profile"},
    };
    for (const auto &[dir, what] : candidates) {
        // A directory without an applications subdirectory is passed over: either the system is
        // not in use here or it has exported nothing, and nothing is missing from the menus.
        if (QFileInfo(dir + QLatin1String("/applications")).isDir() && !dataDirs.contains(QDir::cleanPath(dir)))
            findings << warning(QStringLiteral("data-dirs"),
                                QStringLiteral("%1 (%2) is not in XDG_DATA_DIRS: its applications are missing").arg(dir, QLatin1String(what)),
                                QStringLiteral("add %1 to XDG_DATA_DIRS in the session's environment").arg(dir));
    }
    return findings;
}

// The nearest directory above @p path that exists, or an empty string when a file is in the way.
QString nearestDirectory(QString path)
{
    // Walks up one level at a time. With /home/u present but no .cache in it, /home/u/.cache/x
    // leads to /home/u. Anything that exists without being a directory ends the walk, since no
    // directory can be made beneath it; the test for "/" keeps the loop finite, as the root is its
    // own parent.
    for (;;) {
        const QFileInfo info(path);
        if (info.isDir())
            return path;
        if (info.exists() || path == QLatin1String("/"))
            return QString();
        path = info.absolutePath();
    }
}

// Reports whether the database can be written and then, as exactly one further finding, what state
// it is in. The state is read without building anything.
QList<Finding> databaseFindings()
{
    QList<Finding> findings;
    const QString path = LuMirova::absoluteFilePath();
    const QString dir = QFileInfo(path).absolutePath();
    const QString existing = nearestDirectory(dir);
    // Creating a file or subdirectory takes both write and search permission on the directory. The
    // directory itself may not exist yet, so its nearest existing parent is asked; an empty result
    // must be tested first, as there is then nothing to ask about.
    if (existing.isEmpty() || ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) != 0)
        findings << LuSetupDoctor::Finding{LuSetupDoctor::Error, QStringLiteral("database"),
                                           QStringLiteral("%1 cannot be created or written: the database cannot be built").arg(dir),
                                           QStringLiteral("make %1 a directory you can write, or point XDG_CACHE_HOME elsewhere").arg(dir)};
    // At this point findings is empty exactly when the directory can be written, and the first
    // branch uses that to tell a normal new account from one whose database cannot be built. The
    // later branches go from the graver state to the lighter: integrity is checked before
    // freshness, so that damage is reported with its own reason rather than as staleness.
    const QFileInfo file(path);
    // A missing database that can be built is how every account starts: the first lookup builds it.
    if (!file.exists() && findings.isEmpty())
        findings << info(QStringLiteral("database"), QStringLiteral("there is no database at %1 yet: the first lookup builds it").arg(path));
    else if (!file.exists())
        findings << warning(QStringLiteral("database"), QStringLiteral("there is no database at %1").arg(path),
                            QStringLiteral("make the directory writable, then run lumirova rebuild"));
    else if (!file.isReadable())
        findings << LuSetupDoctor::Finding{LuSetupDoctor::Error, QStringLiteral("database"), QStringLiteral("%1 cannot be read").arg(path),
                                           QStringLiteral("remove it; the next lookup builds it anew")};
    else if (QString why; !LuMirova::verifyIntegrity(&why))
        findings << LuSetupDoctor::Finding{LuSetupDoctor::Error, QStringLiteral("database"), why,
                                           QStringLiteral("run lumirova rebuild --full (the next lookup that meets the damage rebuilds it too)")};
    else if (!LuMirova::isFresh())
        findings << warning(QStringLiteral("database"), QStringLiteral("%1 is stale or damaged: sources changed since it was built").arg(path),
                            QStringLiteral("run lumirova rebuild (the next lookup rebuilds it too)"));
    else
        findings << info(QStringLiteral("database"), QStringLiteral("%1 is fresh").arg(path));
    return findings;
}

// Tells a running build from a lock file that outlived its build. No lock file means no finding.
QList<Finding> lockFindings()
{
    const QString lockPath = LuMirova::absoluteFilePath() + QLatin1String(".lock");
    if (!QFileInfo::exists(lockPath))
        return {};
    // Constructing a QLockFile does not take the lock, and an object that never took it leaves the
    // file alone when destroyed. Looking at it here therefore does not disturb a running build.
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return {warning(QStringLiteral("lock"), QStringLiteral("%1 is not a lock file: builds cannot take the lock").arg(lockPath),
                        QStringLiteral("remove %1").arg(lockPath))};
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists
    // but belongs to another user. The host is compared first because a process number has meaning
    // only on its own machine.
    const bool alive = host == QSysInfo::machineHostName() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
    if (alive)
        return {info(QStringLiteral("lock"), QStringLiteral("a build is running: %1, process %2").arg(application).arg(pid))};
    return {warning(QStringLiteral("lock"),
                    QStringLiteral("%1 was left behind by %2, process %3, which is gone").arg(lockPath, application).arg(pid),
                    QStringLiteral("nothing to do: the next build takes it over; remove it if builds keep waiting"))};
}

} // namespace

// Runs every check and returns the findings in the order of the checks, not by severity. Nothing
// is kept between calls, so each call examines the system anew.
QList<LuSetupDoctor::Finding> LuSetupDoctor::examine()
{
    QHash<QString, Installed> installed; // the menu ids the desktop files give
    QList<Finding> findings{menuFinding()};
    findings << refusedSourceFindings();
    // mimeAppsFindings() reads what desktopFileFindings() puts into installed, so it must stay to
    // its right: since C++17 the operands of << are evaluated from left to right. The other way
    // round, the hash would be empty and applications named by id would be reported as not
    // installed.
    findings << desktopFileFindings(installed) << mimeAppsFindings(installed) << sandboxFindings() << databaseFindings()
             << lockFindings();
    return findings;
}

// Warnings and errors both count. A list that is empty or holds only Info findings gives false.
bool LuSetupDoctor::anythingWrong(const QList<Finding> &findings)
{
    return std::any_of(findings.cbegin(), findings.cend(), [](const Finding &finding) { return finding.severity != Info; });
}
