// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lubuildmirova_p.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovachecksum.h"
#include "lurandomcases.h"
#include "luservice.h"
#include "luservicegroup.h"
#include "luservicesearch.h"
#include "lutestbytes.h"
#include "lutestenvironment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <iterator>
#include <memory>
#include <random>

// A build that reuses the previous database against one that reads every file, on random worlds
// changed step by step: after each change both are asked everything a program can ask, and
// every answer must be the same. Reuse may make a build faster, never different.
namespace {

// One step of a world's history, on a file named "<root>/<path>" with a root of rootOf().
struct Change {
    // A Write uses file and contents, a Remove or a Touch uses file alone, and a Desktop leaves
    // file empty and carries the new XDG_CURRENT_DESKTOP in contents.
    enum Kind { Write, Remove, Touch, Desktop };
    Kind kind = Write;
    // apply() replaces the first part by a directory of the environment, so
    // "user-data/applications/draw.desktop" ends up as applications/draw.desktop below
    // userDataDir(). No real path is kept here, which lets one case be played again in another
    // environment.
    QString file;
    QByteArray contents; // what a Write writes; the desktops a Desktop change makes current
    QString what;        // the step in words, for the report
};

// The files a world starts with (all written), then the changes, each followed by both builds.
struct Case {
    // play() applies the whole list before the first pair of builds, so the first reusing build
    // finds no previous database. Reuse is first put to work after the first entry of changes.
    QList<Change> initial;
    QList<Change> changes;
    bool checkFirst = false; // each reusing build after a freshness check, as lubuildmirova6 makes one
};

// The pool is small so that random draws often hit the same file again, which gives rewrites and
// shadowing. "draw.desktop" and "sub/draw.desktop" have different menu ids but the same base name,
// so a lookup by the desktop name "draw" has two candidates.
const char *const desktopFiles[] = {"acme-edit.desktop", "acme-view.desktop", "old-player.desktop", "vendor-term.desktop",
                                    "draw.desktop", "sub/draw.desktop", "sub/calc.desktop", "notes.desktop"};
// Aliases, parents, a scheme and a type no MIME database knows among them.
const char *const mimeTypePool[] = {"text/plain", "text/x-csrc", "text/html", "image/png", "image/svg+xml", "application/xml",
                                    "text/xml", "application/x-shellscript", "audio/flac", "inode/directory",
                                    "x-scheme-handler/acme", "application/x-acme-unknown"};
// rule() splits this pool by index, 0 to 2 for one half of an Or and 3 to 6 for the other, so it
// must keep at least seven entries, and an eighth would not be drawn there.
const char *const categoryPool[] = {"Utility", "Graphics", "Office", "AudioVideo", "Development", "System", "Settings"};
// "Beta" stands twice so that half of the draws give it and applications often share a name, where
// the order among equals matters. The callers index it with pick(4), so four entries are the least
// it can hold.
const char *const captionPool[] = {"Alpha", "Beta", "Gamma", "Beta"};
const char *const menuNamePool[] = {"Edit", "Look", "Utility", "Graphics", "Office", "Other"};
// The names of menuNamePool and the root's "Applications", because menus refer to
// "<name>.directory". A menu may therefore find its directory file in either data directory, in
// both or in neither.
const char *const directoryPool[] = {"Applications", "Edit", "Look", "Utility", "Graphics", "Office", "Other"};
// The list with the gnome- prefix belongs to one desktop, so a Desktop change can alter which
// associations hold without any file being written.
const char *const listFiles[] = {"user-config/mimeapps.list", "system-config/mimeapps.list", "user-data/applications/mimeapps.list",
                                 "system-data/applications/mimeapps.list", "user-config/gnome-mimeapps.list"};
// The last one lies in a merge directory; writeMenu() knows it by "-merged/" in its path and gives
// it a body that merges nothing further.
const char *const menuFiles[] = {"user-config/menus/applications.menu", "system-config/menus/applications.menu",
                                 "user-config/menus/gnome-applications.menu", "user-config/menus/applications-merged/acme.menu"};

// The id joins the directories below applications/ with dashes: "sub/draw.desktop" becomes
// "sub-draw.desktop". The argument must be relative to applications/, or the leading directories
// would get into the id.
QString menuIdOf(const QString &relative)
{
    return QString(relative).replace(QLatin1Char('/'), QLatin1Char('-'));
}

// What the generator knows of a desktop file, so that a change can alter one key of it.
struct App {
    QByteArray caption;
    QList<QByteArray> mimeTypes;
    QList<QByteArray> categories;
    // One desktop name without the closing semicolon, which render() adds; empty leaves the key
    // out of the file. The same holds for notShowIn.
    QByteArray onlyShowIn;
    QByteArray notShowIn;
    bool noDisplay = false;
    bool hidden = false;
    bool action = false;
    // Written into Comment. A new number makes the file's bytes differ even when the other keys
    // are drawn just as they were.
    int version = 0;

    // Builds the file's text from the fields, leaving out the keys that are empty or false. The
    // program is the base name without directories, so "sub/calc.desktop" runs "calc".
    QByteArray render(const QString &relative) const
    {
        const QByteArray program = QFileInfo(relative).baseName().toUtf8();
        QByteArray text = "[Desktop Entry]\nType=Application\nName=" + caption + "\nExec=" + program + " %U\nIcon=" + program
            + "\nComment=version " + QByteArray::number(version) + '\n';
        if (!mimeTypes.isEmpty())
            text += "MimeType=" + mimeTypes.join(';') + ";\n";
        if (!categories.isEmpty())
            text += "Categories=" + categories.join(';') + ";\n";
        if (!onlyShowIn.isEmpty())
            text += "OnlyShowIn=" + onlyShowIn + ";\n";
        if (!notShowIn.isEmpty())
            text += "NotShowIn=" + notShowIn + ";\n";
        if (noDisplay)
            text += "NoDisplay=true\n";
        if (hidden)
            text += "Hidden=true\n";
        // The action has to come last: it opens a group of its own, and a key written after it,
        // such as Hidden, would belong to [Desktop Action new] and no longer to the application.
        if (action)
            text += "Actions=new;\n\n[Desktop Action new]\nName=New " + caption + "\nExec=" + program + " --new\n";
        return text;
    }
};

// Makes a world and a history of changes from a seed, keeping its own picture of the files.
class Generator
{
public:
    // The same seed gives the same case again with the same binary. Another compiler or standard
    // library may draw differently, since neither the distribution's algorithm nor the order in
    // which call arguments are evaluated is fixed by the language.
    explicit Generator(quint32 seed) : m_random(seed) {}

    // The starting files are drawn before the changes because randomChange() picks its targets
    // from m_files, which the writes fill as they are drawn. Nothing touches the disk here.
    Case generate(int changeCount)
    {
        Case made;
        // Three to six writes, but perhaps fewer files: two draws of the same place and name leave
        // the later one in force.
        const int apps = 3 + pick(4);
        for (int i = 0; i < apps; ++i)
            made.initial << writeApp(pickPlace(), pickDesktopFile(), randomApp(), QStringLiteral("app"));
        if (chance(40)) { // a system file and the user's copy in front of it
            const QString relative = pickDesktopFile();
            made.initial << writeApp(QStringLiteral("system-data"), relative, randomApp(), QStringLiteral("app"));
            made.initial << writeApp(QStringLiteral("user-data"), relative, randomApp(), QStringLiteral("shadowing app"));
        }
        for (int i = pick(3); i > 0; --i)
            made.initial << write(pickOf(listFiles), mimeAppsList(), QStringLiteral("list"));
        if (chance(50))
            made.initial << writeMenu();
        for (int i = pick(4); i > 0; --i)
            made.initial << write(pickDirectoryFile(), directoryFile(), QStringLiteral("directory file"));
        for (int i = 0; i < changeCount; ++i)
            made.changes << randomChange();
        // Drawn once for a world, so its reusing builds either all follow a freshness check or
        // none does.
        made.checkFirst = chance(50);
        return made;
    }

private:
    std::mt19937 m_random;
    // The files that would exist at this point of the history, by their "<root>/<path>" name. The
    // map's sorted order matters: pickExisting() chooses by position, and a hash's order, which
    // changes from run to run, would make a seed unrepeatable.
    QMap<QString, QByteArray> m_files;
    // The fields each desktop file was rendered from, under the same keys as m_files. It must
    // follow m_files on each write and removal of a desktop file, or an edit would start from a
    // default App and change far more than one key.
    QMap<QString, App> m_apps;
    // Shared by desktop files and directory files and only ever raised, so no two numbers drawn
    // from it in one history are alike.
    int m_version = 0;

    // Gives 0 to n - 1. n must be at least 1, because the distribution is undefined for a range
    // whose end lies before its start.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    // True for the given share of draws: chance(40) holds when pick(100) gives 0 to 39.
    bool chance(int percent) { return pick(100) < percent; }
    // The pool is taken by reference to an array so that its length N is known at compile time;
    // passed as a pointer it would lose it.
    template<size_t N>
    QString pickOf(const char *const (&pool)[N])
    {
        return QString::fromLatin1(pool[pick(int(N))]);
    }
    QString pickPlace() { return chance(50) ? QStringLiteral("user-data") : QStringLiteral("system-data"); }
    QString pickDesktopFile() { return pickOf(desktopFiles); }
    QString pickDirectoryFile()
    {
        return pickPlace() + QLatin1String("/desktop-directories/") + pickOf(directoryPool) + QLatin1String(".directory");
    }
    // An empty suffix matches every file, which is how a caller asks for any file at all. With no
    // match the result is an empty string, and callers must then draw another change instead of
    // using it.
    QString pickExisting(const QString &suffix)
    {
        QStringList files;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (it.key().endsWith(suffix))
                files << it.key();
        }
        return files.isEmpty() ? QString() : files.at(pick(int(files.size())));
    }
    // One id in ten names an application that is not in the pool. The others may also have no file
    // just now, so lists and menus regularly point at something that is not there.
    QByteArray pickId()
    {
        return chance(10) ? QByteArray("missing.desktop") : menuIdOf(pickDesktopFile()).toUtf8();
    }
    // Up to most different items, possibly none. A repeated draw is dropped and not replaced:
    // three draws of text/html, image/png and text/html give two types.
    template<size_t N>
    QList<QByteArray> some(const char *const (&pool)[N], int most)
    {
        QList<QByteArray> out;
        for (int i = pick(most + 1); i > 0; --i) {
            const QByteArray item = pool[pick(int(N))];
            if (!out.contains(item))
                out << item;
        }
        return out;
    }

    // OnlyShowIn and NotShowIn are drawn apart from each other, so an application may name GNOME
    // in both.
    App randomApp()
    {
        App app;
        app.caption = captionPool[pick(4)];
        app.mimeTypes = some(mimeTypePool, 3);
        app.categories = some(categoryPool, 2);
        if (chance(20))
            app.onlyShowIn = chance(50) ? "GNOME" : "XFCE";
        if (chance(10))
            app.notShowIn = "GNOME";
        app.noDisplay = chance(15);
        app.hidden = chance(12);
        app.action = chance(20);
        app.version = ++m_version;
        return app;
    }

    // Notes the file in the generator's picture and returns the step; apply() does the writing
    // when the case is played. The description names the file, so a report can be read without the
    // contents.
    Change write(const QString &file, const QByteArray &contents, const QString &what)
    {
        m_files.insert(file, contents);
        return {Change::Write, file, contents, what + QLatin1Char(' ') + file};
    }
    // Keeps the App beside the rendered text, which is what lets a later change flip one key and
    // leave the others as they are.
    Change writeApp(const QString &place, const QString &relative, const App &app, const QString &what)
    {
        const QString file = place + QLatin1String("/applications/") + relative;
        m_apps.insert(file, app);
        return write(file, app.render(relative), what);
    }
    // "user-data/applications/sub/draw.desktop" gives "sub/draw.desktop". The place in front of it
    // is the file's first part, which callers take with section('/', 0, 0).
    static QString relativeOf(const QString &file)
    {
        return file.section(QLatin1String("/applications/"), 1);
    }

    // Each group is left out four times in ten, so about six lists in a hundred (0.4 cubed) are
    // empty files. A type may be drawn twice in a group, which gives a repeated key.
    QByteArray mimeAppsList()
    {
        QByteArray text;
        for (const char *group : {"Default Applications", "Added Associations", "Removed Associations"}) {
            if (!chance(60))
                continue;
            text += '[' + QByteArray(group) + "]\n";
            for (int keys = 1 + pick(2); keys > 0; --keys) {
                // One operand of the sum has to be a QByteArray, as two plain character pointers
                // cannot be added.
                text += mimeTypePool[pick(int(std::size(mimeTypePool)))] + QByteArray("=") + pickId() + ';';
                if (chance(40))
                    text += pickId() + ';';
                text += '\n';
            }
        }
        return text;
    }

    QByteArray rule()
    {
        switch (pick(4)) {
        case 0:
            return "<Category>" + QByteArray(categoryPool[pick(int(std::size(categoryPool)))]) + "</Category>";
        case 1:
            return "<Filename>" + pickId() + "</Filename>";
        case 2:
            // The two halves of the pool do not overlap, so the Or always names two different
            // categories.
            return "<Or><Category>" + QByteArray(categoryPool[pick(3)]) + "</Category><Category>"
                + QByteArray(categoryPool[3 + pick(4)]) + "</Category></Or>";
        default:
            return "<All/>";
        }
    }
    // A menu at depth 0 may hold one more inside it and that one none, so the recursion ends after
    // two levels. The directory file it names need not exist, and names may repeat among the menus
    // of one file.
    QByteArray subMenu(int depth)
    {
        const QByteArray name = menuNamePool[pick(int(std::size(menuNamePool)))];
        QByteArray text = "<Menu><Name>" + name + "</Name>";
        if (chance(60))
            text += "<Directory>" + name + ".directory</Directory>";
        if (chance(25))
            text += "<OnlyUnallocated/>";
        text += "<Include>" + rule() + "</Include>";
        if (chance(25))
            text += "<Exclude><Filename>" + pickId() + "</Filename></Exclude>";
        if (chance(8))
            text += "<Deleted/>";
        if (depth == 0 && chance(25))
            text += subMenu(1);
        return text + "</Menu>";
    }
    // A merged file goes without <DefaultMergeDirs/>: the merge directories expanded from it
    // merge that same file again, and the build never ends.
    QByteArray menu(bool merged)
    {
        // The root takes its applications from the data directories in both kinds of file, so a
        // merged menu adds its submenus without narrowing what the root can see.
        QByteArray text = "<Menu><Name>Applications</Name><Directory>Applications.directory</Directory>"
                          "<DefaultAppDirs/><DefaultDirectoryDirs/>";
        if (!merged)
            text += "<DefaultMergeDirs/>";
        for (int i = 1 + pick(3); i > 0; --i)
            text += subMenu(0);
        // The layout may name an application or the menu "Other" without either being in this
        // menu, so layouts with nothing behind a name are compared too.
        if (chance(30))
            text += "<Layout><Filename>" + pickId() + "</Filename><Merge type=\"menus\"/><Separator/><Merge type=\"files\"/>"
                "<Menuname>Other</Menuname></Layout>";
        return text + "</Menu>\n";
    }
    Change writeMenu()
    {
        const QString file = pickOf(menuFiles);
        return write(file, menu(file.contains(QLatin1String("-merged/"))), QStringLiteral("menu"));
    }
    // The number in Icon makes each directory file's text new, even when the caption is drawn
    // again.
    QByteArray directoryFile()
    {
        QByteArray text = "[Desktop Entry]\nType=Directory\nName=" + QByteArray(captionPool[pick(4)]) + "\nIcon=folder-"
            + QByteArray::number(++m_version) + '\n';
        if (chance(15))
            text += "NoDisplay=true\n";
        if (chance(10))
            text += "Hidden=true\n";
        return text;
    }

    // Draws until a kind of change is possible. The continue statements belong to the for loop, so
    // a kind without a fitting file leads to a new draw; the loop can end in any world because
    // adding a file, writing a list or a menu and changing the desktop need nothing to exist.
    // Repeated case labels give the commoner changes more weight, and 11 is the one value left for
    // default.
    Change randomChange()
    {
        for (;;) {
            switch (pick(16)) {
            case 0:
            case 1: { // an edit of a desktop file
                const QString file = pickExisting(QStringLiteral(".desktop"));
                if (file.isEmpty())
                    continue;
                return writeApp(file.section(QLatin1Char('/'), 0, 0), relativeOf(file), randomApp(), QStringLiteral("edit"));
            }
            case 2: { // a new file, or a rewrite of one there
                const QString place = pickPlace();
                const QString relative = pickDesktopFile();
                // Asked before writeApp() enters the file, or each new file would be reported as a
                // rewrite.
                const bool there = m_files.contains(place + QLatin1String("/applications/") + relative);
                return writeApp(place, relative, randomApp(), there ? QStringLiteral("rewrite") : QStringLiteral("add"));
            }
            case 3: { // the user's copy of a system file, often a small edit of it
                const QString file = pickExisting(QStringLiteral(".desktop"));
                // This also turns away the empty string of a world without desktop files.
                if (!file.startsWith(QLatin1String("system-data/")))
                    continue;
                // Half of the copies differ from the system's file in the version alone, so the
                // user's file hides one that is almost the same.
                App app = chance(50) ? m_apps.value(file) : randomApp();
                app.version = ++m_version;
                return writeApp(QStringLiteral("user-data"), relativeOf(file), app, QStringLiteral("shadow"));
            }
            case 4: {
                const QString file = pickExisting(QStringLiteral(".desktop"));
                if (file.isEmpty())
                    continue;
                App app = m_apps.value(file);
                // The version stays as it is here, so the file changes by the Hidden line alone,
                // and unhiding a file that was just hidden brings back its earlier bytes.
                app.hidden = !app.hidden;
                return writeApp(file.section(QLatin1Char('/'), 0, 0), relativeOf(file), app,
                                app.hidden ? QStringLiteral("hide") : QStringLiteral("unhide"));
            }
            case 5:
            case 6: { // any file goes
                const QString file = pickExisting(QString());
                if (file.isEmpty())
                    continue;
                m_files.remove(file);
                // Does nothing for lists, menus and directory files, which have no App.
                m_apps.remove(file);
                return {Change::Remove, file, {}, QLatin1String("remove ") + file};
            }
            case 7: { // a new time, the same bytes
                const QString file = pickExisting(QString());
                if (file.isEmpty())
                    continue;
                return {Change::Touch, file, {}, QLatin1String("touch ") + file};
            }
            case 8:
                return write(pickOf(listFiles), mimeAppsList(), QStringLiteral("list"));
            case 9:
                return writeMenu();
            case 10:
                return write(pickDirectoryFile(), directoryFile(), QStringLiteral("directory file"));
            case 12:
            case 13: { // an edit the menu does not see: what the application opens, its name
                const QString file = pickExisting(QStringLiteral(".desktop"));
                if (file.isEmpty())
                    continue;
                // Categories, the desktops and the two flags are kept, since a change to those
                // counts as a change to the menu. This is the sort of edit after which a reusing
                // build can keep the previous menu.
                App app = m_apps.value(file);
                if (chance(50))
                    app.mimeTypes = some(mimeTypePool, 3);
                if (chance(30))
                    app.caption = captionPool[pick(4)];
                app.action = chance(20);
                app.version = ++m_version;
                return writeApp(file.section(QLatin1Char('/'), 0, 0), relativeOf(file), app, QStringLiteral("quiet edit"));
            }
            case 14: { // one key the menu does see
                const QString file = pickExisting(QStringLiteral(".desktop"));
                if (file.isEmpty())
                    continue;
                // Alters one property and the version. A set key is cleared and an empty one
                // filled; the categories are drawn anew and may come out as before, which leaves
                // the version as the only difference.
                App app = m_apps.value(file);
                switch (pick(4)) {
                case 0:
                    app.noDisplay = !app.noDisplay;
                    break;
                case 1:
                    app.onlyShowIn = app.onlyShowIn.isEmpty() ? QByteArray(chance(50) ? "GNOME" : "XFCE") : QByteArray();
                    break;
                case 2:
                    app.notShowIn = app.notShowIn.isEmpty() ? QByteArray("GNOME") : QByteArray();
                    break;
                default:
                    app.categories = some(categoryPool, 2);
                    break;
                }
                app.version = ++m_version;
                return writeApp(file.section(QLatin1Char('/'), 0, 0), relativeOf(file), app, QStringLiteral("menu key edit"));
            }
            case 15: { // another session: the desktops decide what shows and which lists count
                const char *const desktops[] = {"GNOME", "XFCE", "LUMO:GNOME", "MATE"};
                // "LUMO:GNOME" is a list of two desktops. The current desktop is not remembered,
                // so the same one may be drawn again, and then both builds face an unchanged
                // world.
                const QByteArray desktop = desktops[pick(4)];
                return {Change::Desktop, QString(), desktop, QLatin1String("desktop ") + QString::fromLatin1(desktop)};
            }
            default: { // a list or a menu goes
                // Neither suffix occurs in m_apps, so only m_files has to forget the file.
                const QString file = chance(50) ? pickExisting(QStringLiteral(".list")) : pickExisting(QStringLiteral(".menu"));
                if (file.isEmpty())
                    continue;
                m_files.remove(file);
                return {Change::Remove, file, {}, QLatin1String("remove ") + file};
            }
            }
        }
    }
};

// Keeps the order it is given, because for the offers of a type the order is part of the answer.
QStringList namesOf(const LuService::List &services)
{
    QStringList out;
    for (const LuService::Ptr &service : services)
        out << service->entryPath();
    return out;
}

// Names the values that are true, in the order given: application true, deleted false and shown
// true give "application,shown".
QString flags(std::initializer_list<std::pair<const char *, bool>> values)
{
    QStringList set;
    for (const auto &[name, value] : values) {
        if (value)
            set << QLatin1String(name);
    }
    return set.join(QLatin1Char(','));
}

// One line for a service, or "null" for a lookup that found none, so that a missing service is
// compared like any other answer. A property takes part in the comparison only if it is listed
// here.
QString describeService(const LuService::Ptr &s)
{
    if (!s)
        return QStringLiteral("null");
    QStringList actions;
    const QList<LuServiceAction> serviceActions = s->actions();
    for (const LuServiceAction &action : serviceActions)
        actions << action.name() + QLatin1Char('=') + action.text() + QLatin1Char('=') + action.exec();
    return QStringList{s->entryPath(), s->storageId(), s->menuId(), s->desktopEntryName(), s->name(), s->untranslatedName(),
                       s->genericName(), s->exec(), s->icon(), s->comment(), s->categories().join(QLatin1Char(';')),
                       s->keywords().join(QLatin1Char(';')), s->mimeTypes().join(QLatin1Char(';')),
                       s->schemeHandlers().join(QLatin1Char(';')), actions.join(QLatin1Char(';')),
                       s->property<QString>(QStringLiteral("OnlyShowIn")), s->property<QString>(QStringLiteral("NotShowIn")),
                       flags({{"application", s->isApplication()}, {"deleted", s->isDeleted()}, {"noDisplay", s->noDisplay()},
                              {"shown", s->showInCurrentDesktop()}, {"terminal", s->terminal()}})}
        .join(QLatin1String(" | "));
}

// Separators have to be sorted out first: what is neither a separator nor a group is cast to
// LuService without a further check.
QString describeEntry(const LuMirovaEntry::Ptr &entry)
{
    if (entry->isSeparator())
        return QStringLiteral("separator");
    if (entry->isType(EntryServiceGroup))
        return QLatin1String("group ") + static_cast<LuServiceGroup *>(entry.data())->relPath();
    return QLatin1String("service ") + static_cast<LuService *>(entry.data())->menuId();
}

// Describes a group, its entries as stored and as shown, and then the groups inside it. A path
// without a group yields a line with null and ends there.
void describeGroup(const QString &relPath, QStringList &out, int depth)
{
    const LuServiceGroup::Ptr g = LuServiceGroup::group(relPath);
    if (!g) {
        out << QLatin1String("menu ") + relPath + QLatin1String(": null");
        return;
    }
    out << QLatin1String("menu ") + relPath + QLatin1String(": ")
            + QStringList{g->relPath(), g->caption(), g->icon(), g->comment(), g->directoryEntryPath(),
                          g->layoutInfo().join(QLatin1Char(' ')), QString::number(g->childCount()),
                          flags({{"noDisplay", g->noDisplay()}, {"deleted", g->isDeleted()}, {"showEmpty", g->showEmptyMenu()},
                                 {"inline", g->allowInline()}})}
                  .join(QLatin1String(" | "));
    // The groups to descend into are taken from this listing, so that one missing from the shown
    // entries is still described.
    const LuMirovaEntry::List stored = g->entries(false);
    QStringList subGroups;
    for (const LuMirovaEntry::Ptr &entry : stored) {
        out << QLatin1String("  stored ") + describeEntry(entry);
        if (entry->isType(EntryServiceGroup))
            subGroups << static_cast<LuServiceGroup *>(entry.data())->relPath();
    }
    const LuMirovaEntry::List shown = g->entries(true, true, true, false);
    for (const LuMirovaEntry::Ptr &entry : shown)
        out << QLatin1String("  shown ") + describeEntry(entry);
    // Ends the descent should a damaged database make a group contain itself. The generated menus
    // nest two levels below the root, so the limit does not cut them short.
    if (depth < 8) {
        for (const QString &sub : std::as_const(subGroups))
            describeGroup(sub, out, depth + 1);
    }
}

// Everything the calling thread's database answers about a world, a line an answer.
QStringList answers(const LuTestEnvironment &env, const QStringList &mimeTypes)
{
    // compareBuilds() compares these lines by position, so the questions must come in the same
    // order for both databases. The damage flag is read at the end because the reading done for
    // the other answers is what could set it.
    QStringList out;
    out << QLatin1String("fresh ") + (LuMirova::isFresh() ? QLatin1String("yes") : QLatin1String("no"));
    LuService::List services = LuService::allServices();
    // Sorted by path so that the two databases may list their services in a different order
    // without counting as different.
    std::sort(services.begin(), services.end(),
              [](const LuService::Ptr &a, const LuService::Ptr &b) { return a->entryPath() < b->entryPath(); });
    for (const LuService::Ptr &service : std::as_const(services)) {
        out << QLatin1String("service ") + describeService(service);
        for (const QString &type : mimeTypes) {
            if (service->hasMimeType(type))
                out << QLatin1String("  has ") + type;
        }
    }
    // The whole pool is asked for, not just the files there now: a removed or never written
    // application has to be missing in the same way from both databases.
    for (const char *file : desktopFiles) {
        const QString relative = QLatin1String(file);
        const QString id = menuIdOf(relative);
        const QString name = QFileInfo(relative).completeBaseName();
        out << QLatin1String("by storage id ") + id + QLatin1String(": ") + describeService(LuService::serviceByStorageId(id));
        out << QLatin1String("by menu id ") + id + QLatin1String(": ") + describeService(LuService::serviceByMenuId(id));
        out << QLatin1String("by desktop name ") + name + QLatin1String(": ")
                + describeService(LuService::serviceByDesktopName(name));
        // Both paths are asked for because the user's copy and the system file behind it are
        // separate questions, whatever the menu id gives.
        for (const QString &dir : {env.userDataDir(), env.systemDataDir()}) {
            const QString path = dir + QLatin1String("/applications/") + relative;
            out << QLatin1String("by path ") + path + QLatin1String(": ") + describeService(LuService::serviceByDesktopPath(path));
        }
    }
    for (const QString &type : mimeTypes) {
        out << QLatin1String("offers ") + type + QLatin1String(": ")
                + namesOf(LuApplicationTrader::queryByMimeType(type)).join(QLatin1Char(' '));
        const LuService::Ptr preferred = LuApplicationTrader::preferredService(type);
        out << QLatin1String("preferred ") + type + QLatin1String(": ") + (preferred ? preferred->entryPath() : QStringLiteral("null"));
    }
    // Searches read the index the build wrote beside the database (a reusing build writes it
    // from the records it took over), or the records themselves while a rebuild that a lookup
    // started is not yet theirs: either way the same answers.
    for (const char *text : {"a", "e", "o", "ta", "edit"}) {
        for (bool all : {false, true}) {
            QStringList found;
            const QList<LuServiceSearch::Match> matches = LuServiceSearch::find(QLatin1String(text), all ? LuServiceSearch::IncludeHidden : LuServiceSearch::ShownOnly);
            // The rank stands beside the path, so a match ranked differently shows even when the
            // order of the results is the same.
            for (const LuServiceSearch::Match &match : matches)
                found << match.service->entryPath() + QLatin1Char(':') + QString::number(match.rank);
            out << QLatin1String("search ") + QLatin1String(text) + (all ? QLatin1String(" all: ") : QLatin1String(": "))
                    + found.join(QLatin1Char(' '));
        }
    }
    // The number of types alone is compared here; which applications open them is covered by the
    // offers above, for the types asked about.
    out << QLatin1String("known types ") + QString::number(LuApplicationTrader::mimeTypes().size());
    const LuServiceGroup::Ptr root = LuServiceGroup::root();
    out << QLatin1String("root ") + (root ? root->relPath() : QStringLiteral("null"));
    describeGroup(QStringLiteral("/"), out, 0);
    // A reader that meets an impossible position takes the file for damaged and rebuilds it.
    out << QLatin1String("damage reported ")
            + (LuMirovaPrivate::get(LuMirova::self())->damageReported ? QLatin1String("yes") : QLatin1String("no"));
    return out;
}

// The report of a failed case: each step in words, and for a Write the lines it writes, without
// the blank ones. It is meant to be enough to build the same world by hand.
QString listing(const Case &c)
{
    QString text = QStringLiteral("world:\n");
    const auto show = [&](const Change &change) {
        text += QLatin1String("  ") + change.what + QLatin1Char('\n');
        if (change.kind == Change::Write) {
            const QList<QByteArray> lines = change.contents.split('\n');
            for (const QByteArray &line : lines) {
                if (!line.isEmpty())
                    text += QLatin1String("      ") + QString::fromUtf8(line) + QLatin1Char('\n');
            }
        }
    };
    for (const Change &change : c.initial)
        show(change);
    text += c.checkFirst ? QLatin1String("changes, each followed by a freshness check, a reusing and a full build:\n")
                         : QLatin1String("changes, each followed by a reusing and a full build:\n");
    for (const Change &change : c.changes)
        show(change);
    return text;
}

// Counts the builds that took the previous database's menu over instead of running the menu
// step, and those that took its offers over too, so that the comparison is known to reach
// those paths; the category's other debug messages are dropped, the rest go on as before.
class TakeoverCounter
{
public:
    // Starts the counters at zero and lets the category's debug messages through, which the
    // handler then reads. Only one counter may live at a time: a second would keep this class's
    // own handler as the previous one, and a message passed on would call itself without end.
    TakeoverCounter()
    {
        s_count = 0;
        s_offers = 0;
        s_patches = 0;
        s_refusedPatches = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("lx.service.mirova.info=false\nlx.service.mirova.debug=true"));
        s_previous = qInstallMessageHandler(handle);
    }
    // Puts back the previous handler and the filter rule that initTestCase() set; a change to that
    // rule has to be made here as well.
    ~TakeoverCounter()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("lx.service.mirova.info=false"));
    }
    static int count() { return s_count; }
    static int offers() { return s_offers; }
    static int patches() { return s_patches; }
    static int refusedPatches() { return s_refusedPatches; }

private:
    // Static because Qt takes a plain function pointer, which is also why the counters are static.
    // Messages are told apart by how they begin, so the build's wording and these texts have to
    // change together.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtDebugMsg && qstrcmp(context.category, "lx.service.mirova") == 0) {
            if (message.startsWith(QLatin1String("Taking the menu over")))
                ++s_count;
            else if (message.startsWith(QLatin1String("Taking the offers over")))
                ++s_offers;
            else if (message.startsWith(QLatin1String("Patched the stamps")))
                ++s_patches;
            else if (message.startsWith(QLatin1String("Not patching")))
                ++s_refusedPatches;
            // Any debug message of the category ends here, counted or not. Its warnings go on to
            // the previous handler.
            return;
        }
        s_previous(type, context, message);
    }
    static inline int s_count = 0;
    static inline int s_offers = 0;
    static inline int s_patches = 0;
    static inline int s_refusedPatches = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// The tests describe a world as a Case and hand it to play(), which applies the steps and has
// compareBuilds() build and question both databases after each. Throughout, an empty string means
// that the two agree, and any other text is the report.
class TestLuBuildMirovaReuse : public QObject
{
    Q_OBJECT

    int m_savedInterval = 0;
    // The types answers() asks about, in sorted order and without those the MIME database does not
    // know, apart from scheme handlers.
    QStringList m_mimeTypes; // the pool, with every ancestor

    // Builds both databases of the world as it is now and compares their answers: empty when
    // they agree, else the first answers that differ.
    // A database's bytes with its build stamp (after the list of data directories, at 40) zeroed.
    static QByteArray withoutStamp(QByteArray bytes)
    {
        // The integer at 40 is the length in bytes of the list that follows at 44, and the stamp
        // comes right after it: a list of 60 bytes puts the stamp at 104 to 111. Bytes too short
        // for this, or with a negative length, are returned unchanged.
        const qsizetype at = bytes.size() >= 44 ? 44 + LuTestBytes::intAt(bytes, 40) : -1;
        if (at >= 44 && at + 8 <= bytes.size())
            bytes.replace(at, 8, QByteArray(8, 0));
        return bytes;
    }

    // Where the first section starts (the header ends) and where the last one, the timestamps, does.
    static std::pair<qsizetype, qsizetype> sectionBounds(const QByteArray &bytes)
    {
        // The header holds pairs of a section's number and its offset from byte 4 on, ended by a
        // zero number. The smallest and largest offsets are wanted, whatever the order of the
        // pairs: offsets 900, 120 and 5000 give 120 and 5000.
        qsizetype first = bytes.size();
        qsizetype last = 0;
        for (qsizetype pos = 4; pos + 8 <= bytes.size() && LuTestBytes::intAt(bytes, pos) != 0; pos += 8) {
            first = std::min<qsizetype>(first, LuTestBytes::intAt(bytes, pos + 4));
            last = std::max<qsizetype>(last, LuTestBytes::intAt(bytes, pos + 4));
        }
        return {first, last};
    }

    // What a build that patched the stamps of the previous database (@p before: the database, its
    // search index and dictionary positions) wrote: the previous sections but for the
    // timestamps, and the header and timestamps a full build writes, but for the build stamp.
    // The search index is the previous one, restamped; the positions are the previous ones.
    static QString differenceOfPatch(const QString &patchedPath, const QString &fullPath, const QList<QByteArray> &before)
    {
        const QByteArray patched = withoutStamp(LuTestEnvironment::readFile(patchedPath));
        const QByteArray full = withoutStamp(LuTestEnvironment::readFile(fullPath));
        const QByteArray previous = withoutStamp(before.value(0));
        // These bounds are applied to the previous database too, which is sound only because its
        // size and everything between the bounds are then required to match.
        const auto [headerEnd, ctimeSection] = sectionBounds(patched);
        const auto [fullHeaderEnd, fullCtimeSection] = sectionBounds(full);
        if (patched.size() != previous.size() || patched.mid(headerEnd, ctimeSection - headerEnd) != previous.mid(headerEnd, ctimeSection - headerEnd))
            return QStringLiteral("the patched database's sections are not the previous database's");
        // The header contains the section offsets, so this also demands that the full build's
        // sections lie in the same places. The first 16 bytes of the timestamps section are left
        // out of both comparisons.
        if (patched.left(headerEnd) != full.left(fullHeaderEnd) || patched.mid(ctimeSection + 16) != full.mid(fullCtimeSection + 16))
            return QStringLiteral("the patched database's header or stamps are not the full build's");
        QByteArray search = LuTestEnvironment::readFile(patchedPath + QLatin1String(".search"));
        QByteArray previousSearch = before.value(1);
        // Bytes 16 to 23 are the only ones allowed to differ, which is where the index carries its
        // new stamp. The length is tested first so that two short files cannot pass as equal.
        if (search.size() != previousSearch.size() || search.size() < 24 || search.mid(24) != previousSearch.mid(24) || search.left(16) != previousSearch.left(16))
            return QStringLiteral("the patched database's search index is not the previous one's");
        if (LuTestEnvironment::readFile(patchedPath + QLatin1String(".positions")) != before.value(2))
            return QStringLiteral("the patched database's dictionary positions are not the previous ones");
        return {};
    }

    // Builds the same world twice, into reused.db with reuse and into full.db without, and returns
    // the first difference or an empty string. reused.db stays in the environment between calls,
    // and that is the previous database the next reusing build starts from.
    static QString compareBuilds(LuTestEnvironment &env, const QStringList &mimeTypes, bool checkFirst)
    {
        const QByteArray reused = (env.root() + QLatin1String("/reused.db")).toLocal8Bit();
        const QByteArray full = (env.root() + QLatin1String("/full.db")).toLocal8Bit();
        QString error;
        bool patched = false;
        // The caches are cleared after the variable is set, so that the build starts from the
        // database at this path and not from the one opened last.
        const auto build = [&](const QByteArray &path, bool reuse) {
            env.setVariable("LUMOMIROVA", path);
            LuMirova::clearCaches();
            // Done for the reusing build alone; the full build is the yardstick and takes nothing
            // from a check.
            if (reuse && checkFirst)
                LuBuildMirova::isUpToDate(); // whose stamps the build may take
            LuBuildMirova builder;
            const bool built = builder.recreate(reuse);
            error = builder.errorString();
            // Gathered with an or, so that the full build, which runs second, does not wipe out
            // what the reusing one reported.
            patched = patched || LuBuildMirovaPrivate::get(&builder)->patched;
            return built;
        };
        // Read before the build replaces these files. differenceOfPatch() relies on the order: the
        // database at 0, the search index at 1, the positions at 2.
        QList<QByteArray> before;
        for (const char *suffix : {"", ".search", ".positions"})
            before.append(LuTestEnvironment::readFile(QString::fromLocal8Bit(reused) + QLatin1String(suffix)));
        if (!build(reused, true))
            return QLatin1String("the reusing build failed: ") + error;
        if (!build(full, false))
            return QLatin1String("the full build failed: ") + error;
        const auto ask = [&](const QByteArray &path) {
            env.setVariable("LUMOMIROVA", path);
            LuMirova::clearCaches();
            return answers(env, mimeTypes);
        };
        // Bytes are compared only after a patch, where they are known in advance. Any other
        // reusing build is judged by its answers alone.
        const QString bytesDiffer = patched ? differenceOfPatch(QString::fromLocal8Bit(reused), QString::fromLocal8Bit(full), before) : QString();
        if (!bytesDiffer.isEmpty())
            return bytesDiffer;
        const QStringList fromFull = ask(full);
        const QStringList fromReused = ask(reused); // left open: the next reusing build reads it
        // Runs to the end of the longer list, with "(nothing)" for the missing lines, so that an
        // answer too many on either side is a difference.
        for (qsizetype i = 0; i < std::max(fromFull.size(), fromReused.size()); ++i) {
            const QString a = fromReused.value(i, QStringLiteral("(nothing)"));
            const QString b = fromFull.value(i, QStringLiteral("(nothing)"));
            // The environment's directory is replaced by "<root>" in the report, since its name is
            // a new one in each play and would only clutter the paths.
            if (a != b)
                return QStringLiteral("answer %1 differs:\n  reusing build: %2\n  full build:    %3")
                    .arg(i)
                    .arg(a, b)
                    .replace(env.root(), QLatin1String("<root>"));
        }
        return {};
    }

    // Carries out one step on the disk or in the environment. The time comes from the caller,
    // which must raise it from step to step so that a rewrite of equal length still changes the
    // file's stamp.
    static void apply(LuTestEnvironment &env, const Change &change, const QDateTime &time)
    {
        if (change.kind == Change::Desktop) {
            env.setVariable("XDG_CURRENT_DESKTOP", change.contents);
            return;
        }
        // The first part of a file's name must be one of these four. Any other gives an empty
        // directory, and the path would begin at the root of the file system.
        const QMap<QString, QString> roots{{QStringLiteral("user-data"), env.userDataDir()},
                                           {QStringLiteral("system-data"), env.systemDataDir()},
                                           {QStringLiteral("user-config"), env.userConfigDir()},
                                           {QStringLiteral("system-config"), env.systemConfigDir()}};
        const QString path = roots.value(change.file.section(QLatin1Char('/'), 0, 0)) + QLatin1Char('/')
            + change.file.section(QLatin1Char('/'), 1);
        switch (change.kind) {
        case Change::Write:
            // The time is set after the writing, which would otherwise put the present time in its
            // place.
            LuTestEnvironment::writeFile(path, change.contents);
            LuTestEnvironment::setModificationTime(path, time);
            break;
        case Change::Remove:
            // The result is ignored on purpose of shrinking: once the step that wrote a file has
            // been dropped, its removal has nothing left to do and must not fail.
            QFile::remove(path);
            break;
        case Change::Touch:
            // A touch does not create a file. hiddenDirectoryFile() depends on this to get a
            // second pair of builds from a step that changes nothing.
            if (QFile::exists(path))
                LuTestEnvironment::setModificationTime(path, time);
            break;
        case Change::Desktop:
            break;
        }
    }

    // Plays a case in a new environment: the first difference after a change, or empty.
    QString play(const Case &c, int *builds = nullptr) const
    {
        // Each play has its own directories and no database, so the many replays of shrink() do
        // not influence one another.
        LuTestEnvironment env;
        if (!env.isValid())
            return QStringLiteral("no temporary directory");
        // The world starts in GNOME, so gnome-mimeapps.list counts and an application with
        // OnlyShowIn=XFCE is hidden until a Desktop change says otherwise.
        env.setVariable("XDG_CURRENT_DESKTOP", "GNOME");
        // Every file gets a time of its own, one second after the one before, so that each
        // write is a change whatever the file system's clock resolution.
        QDateTime time = QDateTime::currentDateTime().addDays(-1);
        // The clock starts a day back and gains one second a step, which keeps these times in the
        // past however long the case is.
        for (const Change &change : c.initial)
            apply(env, change, time = time.addSecs(1));
        // Compares two builds made from nothing. A difference here ends the play before any change
        // is made.
        QString difference = compareBuilds(env, m_mimeTypes, c.checkFirst);
        if (builds)
            *builds += 2;
        for (qsizetype i = 0; difference.isEmpty() && i < c.changes.size(); ++i) {
            apply(env, c.changes.at(i), time = time.addSecs(1));
            difference = compareBuilds(env, m_mimeTypes, c.checkFirst);
            if (builds)
                *builds += 2;
        }
        return difference;
    }

    // Drops files and changes one at a time while the builds still differ.
    Case shrink(Case c) const
    {
        // Needs a case that fails on entry. It goes round until a pass drops nothing, since
        // removing one step can make another needless; each trial replays the whole case.
        for (bool dropped = true; dropped;) {
            dropped = false;
            for (QList<Change> *list : {&c.changes, &c.initial}) {
                // From the end backwards, so that taking a step out leaves the positions still to
                // be tried as they were. In a list of three, dropping the last leaves 1 and 0 to
                // try, and a needed step goes back where it was.
                for (qsizetype i = list->size() - 1; i >= 0; --i) {
                    const Change taken = list->takeAt(i);
                    if (!play(c).isEmpty())
                        dropped = true;
                    else
                        list->insert(i, taken);
                }
            }
        }
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("lx.service.mirova.info=false")); // which menu each build takes
        // Kept so that cleanupTestCase() can put it back; the setting belongs to the process and
        // not to this class.
        m_savedInterval = LuMirovaPrivate::msBetweenChecks();
        // Each database is checked once, on opening; the answers read it as it is.
        LuMirovaPrivate::setMsBetweenChecks(3600 * 1000);
        QSet<QString> types;
        const QMimeDatabase mime;
        // A scheme handler is kept although no MIME database lists it, while another unknown type
        // is skipped. Aliases go in as they are written, so they are asked about under that name
        // too.
        for (const char *type : mimeTypePool) {
            // Offers of a type the MIME database does not know are asked for with a warning.
            if (!mime.mimeTypeForName(QLatin1String(type)).isValid() && !QByteArray(type).startsWith("x-scheme-handler/"))
                continue;
            types.insert(QLatin1String(type));
            const QStringList ancestors = mime.mimeTypeForName(QLatin1String(type)).allAncestors();
            for (const QString &ancestor : ancestors)
                types.insert(ancestor);
        }
        // The set removes ancestors shared by several types. Its order changes from run to run, so
        // the sorting is what keeps the number of a differing answer the same when a seed is
        // repeated.
        m_mimeTypes = types.values();
        m_mimeTypes.sort();
    }
    void cleanupTestCase()
    {
        LuMirovaPrivate::setMsBetweenChecks(m_savedInterval);
    }

    // A Hidden directory file takes its group out of the menu; a reusing build once took the
    // group over from the old database, which does not keep the mark, and put it back.
    void hiddenDirectoryFile()
    {
        Case c;
        c.initial << Change{Change::Write, QStringLiteral("system-data/desktop-directories/Graphics.directory"),
                            "[Desktop Entry]\nType=Directory\nName=Pictures\nHidden=true\n", QString()};
        // The file does not exist, so nothing changes on the disk. The step is there for the
        // second reusing build, the first one that has a previous database to take groups from.
        c.changes << Change{Change::Touch, QStringLiteral("system-data/desktop-directories/Edit.directory"), {}, QString()};
        const QString difference = play(c); // the change changes nothing: the file is missing
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The smallest worlds the random ones below have failed on, kept as they were found.
    void reuseAnswersAsAFullBuildAfter_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray app = "[Desktop Entry]\nType=Application\nName=Alpha\nExec=acme-view %U\nIcon=acme-view\n"
                               "Comment=version 1\nMimeType=image/png;text/plain;\n";
        // The first pair of builds offers the application for both types; the second must drop it
        // although the previous database still has its record and its offers.
        QTest::newRow("an application hidden") << app << app + "Hidden=true\n";
    }
    void reuseAnswersAsAFullBuildAfter()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QString file = QStringLiteral("user-data/applications/acme-view.desktop");
        // The first list is the starting world and the second the one change; checkFirst keeps its
        // default, false.
        const Case c{{{Change::Write, file, before, QStringLiteral("write")}}, {{Change::Write, file, after, QStringLiteral("rewrite")}}};
        const QString difference = play(c);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The menu step is skipped exactly when nothing it reads changed what it makes, and the whole
    // build when only stamps changed (the previous file is copied, its stamps patched, and its
    // bytes are the full build's); either way the reusing build answers as the full one.
    void menuTakenOverOnlyWhenUnchanged_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("takenOver");
        QTest::addColumn<bool>("offersTakenOver");
        QTest::addColumn<bool>("patched");
        const QString edit = QStringLiteral("system-data/applications/acme-edit.desktop");
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Edit\nExec=acme-edit %U\n";
        // The last three arguments are what the build is expected to log: the menu taken over, the
        // offers taken over, the stamps patched. Most rows leave out the last, which is then
        // false.
        const auto row = [](const char *name, Change::Kind kind, const QString &file, const QByteArray &contents, bool takenOver,
                            bool offersTakenOver, bool patched = false) {
            QTest::newRow(name) << int(kind) << file << contents << takenOver << offersTakenOver << patched;
        };
        // A patched build copies the whole previous file and logs neither takeover, so these rows
        // expect false for both.
        row("touched desktop file", Change::Touch, edit, {}, false, false, true);
        row("rewritten as it was", Change::Write, edit, entry + "Categories=Utility;\nMimeType=text/plain;\n", false, false, true);
        row("user's own file touched", Change::Touch, QStringLiteral("user-data/applications/acme-view.desktop"), {}, false, false,
            true);
        row("a translation the record does not keep", Change::Write, edit,
            entry + "Categories=Utility;\nMimeType=text/plain;\nComment[xx]=other\n", false, false, true);
        row("other comment", Change::Write, edit, entry + "Categories=Utility;\nMimeType=text/plain;\nComment=new\n", true, true);
        // The menu does not depend on what an application opens, so it is kept, while the offers
        // have to be worked out again.
        row("other MIME types", Change::Write, edit, entry + "Categories=Utility;\nMimeType=text/html;\n", true, false);
        row("former id", Change::Write, edit, entry + "Categories=Utility;\nMimeType=text/plain;\nX-Flatpak-RenamedFrom=old-edit;\n",
            true, false);
        row("user's own file edited", Change::Write, QStringLiteral("user-data/applications/acme-view.desktop"),
            "[Desktop Entry]\nType=Application\nName=View\nExec=acme-view\nComment=new\nCategories=Graphics;\n", true, true);
        // A list changes the order of the offers and not the menu, so it stops the second takeover
        // only.
        row("list edited", Change::Write, QStringLiteral("user-config/mimeapps.list"),
            "[Default Applications]\ntext/plain=acme-view.desktop;\n", true, false);
        row("other category", Change::Write, edit, entry + "Categories=Graphics;\nMimeType=text/plain;\n", false, false);
        row("NoDisplay", Change::Write, edit, entry + "Categories=Utility;\nNoDisplay=true\n", false, false);
        row("shown in another desktop only", Change::Write, edit, entry + "Categories=Utility;\nOnlyShowIn=XFCE;\n", false, false);
        row("hidden", Change::Write, edit, entry + "Categories=Utility;\nHidden=true\n", false, false);
        row("invalid", Change::Write, edit, "[Desktop Entry]\nType=Unknown\n", false, false);
        row("new desktop file", Change::Write, QStringLiteral("system-data/applications/notes.desktop"),
            "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\nCategories=Utility;\n", false, false);
        row("removed desktop file", Change::Remove, edit, {}, false, false);
        // Unlike a desktop file, a menu file with nothing new but its time is enough to make the
        // menu step run again.
        row("menu file touched", Change::Touch, QStringLiteral("user-config/menus/applications.menu"), {}, false, false);
        row("directory file edited", Change::Write, QStringLiteral("system-data/desktop-directories/Utility.directory"),
            "[Desktop Entry]\nType=Directory\nName=Tools\n", false, false);
        // No file changes at all here; a database is made for the current desktops, and other ones
        // rule out all three shortcuts.
        row("another desktop", Change::Desktop, QString(), "XFCE", false, false);
    }
    void menuTakenOverOnlyWhenUnchanged()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(bool, takenOver);
        QFETCH(bool, offersTakenOver);
        QFETCH(bool, patched);
        Case c;
        // The text of acme-edit.desktop must stay the same, byte for byte, as the row "rewritten
        // as it was", which counts on writing it again unchanged.
        c.initial << Change{Change::Write, QStringLiteral("system-data/applications/acme-edit.desktop"),
                            "[Desktop Entry]\nType=Application\nName=Edit\nExec=acme-edit %U\nCategories=Utility;\nMimeType=text/plain;\n",
                            QString()}
                  << Change{Change::Write, QStringLiteral("user-data/applications/acme-view.desktop"),
                            "[Desktop Entry]\nType=Application\nName=View\nExec=acme-view\nCategories=Graphics;\n", QString()}
                  << Change{Change::Write, QStringLiteral("system-data/desktop-directories/Utility.directory"),
                            "[Desktop Entry]\nType=Directory\nName=Utilities\n", QString()}
                  << Change{Change::Write, QStringLiteral("user-config/menus/applications.menu"),
                            "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                            "<Menu><Name>Utility</Name><Directory>Utility.directory</Directory><Include><Category>Utility</Category></Include></Menu>"
                            "<Menu><Name>Graphics</Name><Include><Category>Graphics</Category></Include></Menu></Menu>\n",
                            QString()};
        c.changes << Change{Change::Kind(kind), file, contents, QString()};
        // The build stamps the files itself, or takes the stamps of the check before it.
        for (const bool checkFirst : {false, true}) {
            // The counter is made anew in each round, before the play, so a takeover in the first
            // round cannot count for the second. With one change in the case, the second reusing
            // build is the only one that has something to take over.
            c.checkFirst = checkFirst;
            const TakeoverCounter takeovers;
            const QString difference = play(c);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QCOMPARE(TakeoverCounter::count() > 0, takenOver);
            QCOMPARE(TakeoverCounter::offers() > 0, offersTakenOver);
            QCOMPARE(TakeoverCounter::patches() > 0, patched);
        }
    }

    // A previous database whose menu group holds an impossible child count is not taken over:
    // reading leaves the damaged group out, and the menu would lose it.
    void damagedGroupNotTakenOver()
    {
        LuTestEnvironment env;
        QVERIFY(env.isValid());
        // A prefix from the session running the test would change the name of the root menu that
        // is looked for, and applications.menu below would be passed over.
        env.setVariable("XDG_MENU_PREFIX", QByteArray());
        env.setVariable("XDG_CURRENT_DESKTOP", "GNOME");
        QDateTime time = QDateTime::currentDateTime().addDays(-1);
        const QString edit = QStringLiteral("system-data/applications/acme-edit.desktop");
        apply(env, Change{Change::Write, edit, "[Desktop Entry]\nType=Application\nName=Edit\nExec=acme-edit\nCategories=Utility;\n", {}},
              time = time.addSecs(1));
        apply(env, Change{Change::Write, QStringLiteral("user-config/menus/applications.menu"),
                          "<Menu><Name>Applications</Name><DefaultAppDirs/><Menu><Name>Utility</Name><Include>"
                          "<Category>Utility</Category></Include></Menu></Menu>\n", {}},
              time = time.addSecs(1));
        // Leaves a sound reused.db behind, the file damaged below.
        QVERIFY2(compareBuilds(env, m_mimeTypes, false).isEmpty(), "the first builds differ");
        // The child count of the first group: after its path, caption, icon, comment, child
        // paths and base group name.
        const QString reused = env.root() + QLatin1String("/reused.db");
        QByteArray bytes = LuTestEnvironment::readFile(reused);
        // The pairs of the header begin at 4 and take 8 bytes each, so the second pair lies at 12
        // and its offset at 16.
        const qint32 section = LuTestBytes::intAt(bytes, 16); // the second section: menu groups
        qsizetype pos = LuTestBytes::intAt(bytes, section + 4) + 4; // past the first entry's type
        // A string is its length in bytes and then that many bytes; the length 0xFFFFFFFF marks a
        // null string, with nothing after it. "Edit" in UTF-16 has the length 8 and moves the
        // position by 12.
        const auto skipString = [&] {
            const quint32 size = quint32(LuTestBytes::intAt(bytes, pos));
            pos += 4 + (size == 0xFFFFFFFFu ? 0 : qsizetype(size));
        };
        for (int i = 0; i < 4; ++i)
            skipString();
        // The comma-free trick in the index moves the position past the count and reads the count
        // just passed. Each child path is then skipped as a string.
        for (qint32 paths = LuTestBytes::intAt(bytes, (pos += 4) - 4); paths > 0; --paths)
            skipString();
        skipString();
        QVERIFY(pos + 4 < bytes.size());
        // Overwrites four bytes in place, so the sections keep their offsets and the file stays
        // readable up to this group.
        LuTestBytes::putInt(bytes, pos, -7);
        LuTestEnvironment::writeFile(reused, bytes);
        // Without this the process could go on reading the database it has open and never meet the
        // damage.
        LuMirova::clearCaches();
        // Touching a desktop file is a change after which reuse is normally possible, so the
        // damage is what has to prevent it.
        apply(env, Change{Change::Touch, edit, {}, {}}, time = time.addSecs(1));
        const TakeoverCounter takeovers;
        const QString difference = compareBuilds(env, m_mimeTypes, false);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(TakeoverCounter::count(), 0);
    }

    // A database whose bytes are not the ones its checksum is of is not patched: the copy would
    // carry the damage into a file that its new checksum vouches for. The damage is a letter of
    // a name, which no reading of the file's shape sees.
    void damagedDatabaseNotPatched()
    {
        LuTestEnvironment env;
        QVERIFY(env.isValid());
        env.setVariable("XDG_CURRENT_DESKTOP", "GNOME");
        QDateTime time = QDateTime::currentDateTime().addDays(-1);
        const QString edit = QStringLiteral("system-data/applications/acme-edit.desktop");
        apply(env, Change{Change::Write, edit, "[Desktop Entry]\nType=Application\nName=Edit\nExec=acme-edit\nCategories=Utility;\n", {}},
              time = time.addSecs(1));
        apply(env, Change{Change::Write, QStringLiteral("system-data/applications/acme-view.desktop"),
                          "[Desktop Entry]\nType=Application\nName=View\nExec=acme-view\nCategories=Utility;\n", {}},
              time = time.addSecs(1));
        QVERIFY2(compareBuilds(env, m_mimeTypes, false).isEmpty(), "the first builds differ");
        const QString reused = env.root() + QLatin1String("/reused.db");
        QByteArray bytes = LuTestEnvironment::readFile(reused);
        // Names are stored as UTF-16 with the high byte first, hence a zero before each letter.
        // The length 8 is given because the text would otherwise end at its first zero.
        const qsizetype name = bytes.indexOf(QByteArray("\0V\0i\0e\0w", 8)); // of the other application
        QVERIFY(name > 0);
        // The low byte of the first letter: "View" becomes "Wiew" and no length or offset changes.
        bytes[name + 1] = 'W';
        LuTestEnvironment::writeFile(reused, bytes);
        LuMirova::clearCaches();
        // The touched application is not the damaged one, so nothing on the disk hints that the
        // record of the other is wrong.
        apply(env, Change{Change::Touch, edit, {}, {}}, time = time.addSecs(1));
        const TakeoverCounter takeovers;
        // The full build reads "View" from its file, so an empty difference also proves that
        // "Wiew" was not carried over.
        const QString difference = compareBuilds(env, m_mimeTypes, true);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(TakeoverCounter::patches(), 0);
        // One refusal, from the one reusing build since the counter was made; it shows that a
        // patch was considered and turned down, not merely never tried.
        QCOMPARE(TakeoverCounter::refusedPatches(), 1);
        QString why;
        // The file written in place of the damaged one must again agree with its own checksum.
        QCOMPARE(LuMirovaChecksum::verify(reused, &why), LuMirovaChecksum::Matches);
    }

    void reuseAnswersAsAFullBuild()
    {
        // play() makes two builds for the starting world and two for each change, so a world of 8
        // changes takes 18 builds and 12 worlds take 216.
        const int worlds = LuRandomCases::count(12); // two builds a change, some 40 ms each
        const quint32 seed = LuRandomCases::seed();
        constexpr int changesPerWorld = 8;
        int builds = 0;
        QElapsedTimer clock;
        clock.start();
        // Lives through the whole loop, so its counts are sums over all worlds.
        const TakeoverCounter takeovers;
        for (int world = 0; world < worlds; ++world) {
            // World k of a seed is world 0 of the seed raised by k, so a failure can be run again
            // alone.
            const Case c = Generator(seed + quint32(world)).generate(changesPerWorld);
            const QString difference = play(c, &builds);
            if (difference.isEmpty())
                continue;
            const Case small = shrink(c);
            // Played once more for the message, because shrinking accepts any difference and the
            // small case may fail in another way than the large one.
            QFAIL(qPrintable(QStringLiteral("seed %1, world %2: %3\n%4").arg(seed).arg(world).arg(play(small), listing(small))));
        }
        qInfo("%d worlds, %d changes, %d builds (%d took the menu over, %d the offers too, %d patched stamps) in %lld ms", worlds,
              worlds * changesPerWorld, builds, TakeoverCounter::count(), TakeoverCounter::offers(), TakeoverCounter::patches(),
              clock.elapsed());
        // These three guard against a run that passes without testing anything: if reuse quietly
        // stopped happening, both builds would read every file and agree.
        QVERIFY2(TakeoverCounter::count() > 0, "no reusing build took the menu over: the comparison never reached that path");
        QVERIFY2(TakeoverCounter::offers() > 0, "no reusing build took the offers over: the comparison never reached that path");
        QVERIFY2(TakeoverCounter::patches() > 0, "no reusing build patched stamps: the comparison never reached that path");
    }
};

// The tests need no window system, so the application object made here is a QCoreApplication.
QTEST_GUILESS_MAIN(TestLuBuildMirovaReuse)
#include "tst_lubuildmirovareuse.moc"
