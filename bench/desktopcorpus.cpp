// SPDX-License-Identifier: LGPL-2.1-or-later
#include "desktopcorpus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// Generates desktop files from small word tables and a seeded random sequence, along with a menu
// and a mimeapps.list that fit them. The constructor collects the MIME types, next() composes one
// file in memory, and writeTo() stores it and records its menu id and program name.
// writeMimeAppsList() refers to those recorded ids, so it has to follow writeTo(). The types come
// from the MIME database of the machine, so equal seeds give equal files only where that database
// is the same.
const char *const locales[] = {"de", "fr", "es", "it", "pt_BR", "ru", "ja", "zh_CN", "pl", "sr@latin"};
const char *const categories[] = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game",
                                  "Graphics", "Network", "Office", "Science", "Settings", "System", "Utility"};
const char *const extraCategories[] = {"TextEditor", "WebBrowser", "Viewer", "Player", "IDE", "Chat",
                                       "Email", "FileManager", "TerminalEmulator", "Calculator", "Archiving"};
const char *const words[] = {"studio", "viewer", "editor", "player", "manager", "browser", "tool", "center",
                             "notes", "paint", "mail", "chat", "music", "photo", "code", "maps", "clock"};
const char *const vendors[] = {"org", "com", "io", "net", "de"};
// The empty entry yields programs that take no file or URL arguments.
const char *const fieldCodes[] = {"%U", "%u", "%F", "%f", ""};
// "Audio" is a possible main category but has no menu here, so an entry with "Audio;Player;" ends
// up in the Other menu.
const char *const menuCategories[] = {"AudioVideo", "Development", "Education", "Game", "Graphics", "Network",
                                      "Office", "Science", "Settings", "System", "Utility", "Video"};

} // namespace

DesktopCorpus::DesktopCorpus(quint32 seed)
    : m_random(seed)
{
    const QList<QMimeType> all = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : all) {
        // Applications do not claim these media types; validators warn about them.
        const QString name = type.name();
        if (!name.startsWith(QLatin1String("message/")) && !name.startsWith(QLatin1String("multipart/"))
            && !name.startsWith(QLatin1String("x-epoc/")))
            m_mimeTypes.append(name);
    }
    m_mimeTypes.sort(); // the database's own order is not stable
}

// Gives the plain key first, then one line per locale with the locale appended to the text:
// "Name=Preferences", "Name[de]=Preferences (de)" and so on.
QByteArray DesktopCorpus::translated(const char *key, const QByteArray &text)
{
    QByteArray out = QByteArray(key) + '=' + text + '\n';
    for (const char *locale : locales)
        out += QByteArray(key) + '[' + locale + "]=" + text + " (" + locale + ")\n";
    return out;
}

// Every draw advances the shared random sequence, so adding, dropping or moving a pick() changes
// the rest of this file and all later ones for the same seed.
DesktopCorpus::File DesktopCorpus::next()
{
    // The serial number becomes part of the program name and path, which keeps them unique
    // although the words repeat.
    const int serial = ++m_serial;
    const QByteArray word = words[pick(std::size(words))];
    const QByteArray app = word + QByteArray::number(serial);
    File file;
    file.program = QString::fromLatin1(app);
    // Of the ten values, 0 to 5 give a reverse-domain name such as org.example.mail12.desktop, 6
    // and 7 a bare mail12.desktop, and 8 and 9 a file in a subdirectory such as
    // vendor3/mail12.desktop.
    const quint32 shape = pick(10);
    if (shape < 6)
        file.relativePath = QString::fromLatin1(QByteArray(vendors[pick(std::size(vendors))]) + ".example." + app + ".desktop");
    else if (shape < 8)
        file.relativePath = QString::fromLatin1(app + ".desktop");
    else
        file.relativePath = QString::fromLatin1("vendor" + QByteArray::number(pick(5)) + '/' + app + ".desktop");

    QByteArray &c = file.contents;
    c = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
    c += translated("Name", "Example " + word + ' ' + QByteArray::number(serial));
    c += translated("GenericName", "Generic " + word);
    c += translated("Comment", "Does " + word + " things with care, number " + QByteArray::number(serial));
    c += "Exec=" + app + ' ' + fieldCodes[pick(std::size(fieldCodes))] + '\n';
    c += "Icon=" + app + '\n';
    c += QByteArray("Categories=") + categories[pick(std::size(categories))] + ';'
        + extraCategories[pick(std::size(extraCategories))] + ";\n";
    // With no types known there would be nothing to draw from, so the key is left out.
    if (!m_mimeTypes.isEmpty()) {
        c += "MimeType=";
        // Claims 1 to 10 types. They are drawn independently, so one type can appear twice.
        for (quint32 i = 0, n = 1 + pick(10); i < n; ++i)
            c += m_mimeTypes[pick(quint32(m_mimeTypes.size()))].toLatin1() + ';';
        c += '\n';
    }
    c += translated("Keywords", word + ";example;" + QByteArray::number(serial) + ';');
    c += "StartupNotify=true\n";
    if (pick(20) == 0)
        c += "NoDisplay=true\n";
    if (pick(25) == 0)
        c += "OnlyShowIn=GNOME;XFCE;\n";
    if (pick(30) == 0)
        c += "TryExec=" + app + '\n';
    // The Actions key has to name exactly the action groups written below, and has to precede
    // them, because a key after a group header belongs to that group.
    const quint32 actions = 1 + pick(2);
    c += actions == 1 ? "Actions=new-window;\n" : "Actions=new-window;preferences;\n";
    c += "\n[Desktop Action new-window]\n" + translated("Name", "New Window") + "Exec=" + app + " --new-window\n";
    if (actions == 2)
        c += "\n[Desktop Action preferences]\n" + translated("Name", "Preferences") + "Exec=" + app + " --preferences\n";
    return file;
}

// Ids and programs accumulate over calls, and the serial number runs on, so a second call adds new
// files instead of repeating the first ones.
QStringList DesktopCorpus::writeTo(const QString &dir, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const File file = next();
        const QString path = dir + QLatin1Char('/') + file.relativePath;
        // Needed for each file, since the vendor subdirectories appear only as they are drawn.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(file.contents);
        paths.append(path);
        // A menu id is the path below the applications directory with slashes turned into dashes:
        // vendor3/mail12.desktop becomes vendor3-mail12.desktop.
        m_menuIds.append(QString(file.relativePath).replace(QLatin1Char('/'), QLatin1Char('-')));
        m_programs.append(file.program);
    }
    return paths;
}

bool DesktopCorpus::writeCategoryMenu(const QString &path)
{
    QByteArray menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" \"menu.dtd\">\n"
                      "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>";
    for (const char *category : menuCategories)
        menu += QByteArray("<Menu><Name>") + category + "</Name><Include><Category>" + category + "</Category></Include></Menu>";
    // OnlyUnallocated limits this menu to the entries that no category menu above has taken.
    menu += "<Menu><Name>Other</Name><OnlyUnallocated/><Include><All/></Include></Menu></Menu>\n";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(menu) == menu.size();
}

bool DesktopCorpus::writeMimeAppsList(const QString &path, int types) const
{
    // Also protects the lambda below from taking a remainder by zero.
    if (m_menuIds.isEmpty())
        return false;
    // Wraps around the ids, so any index works: with 2000 ids, index 5083 gives entry 1083.
    const auto id = [this](qsizetype i) { return m_menuIds.at(i % m_menuIds.size()).toLatin1(); };
    QByteArray defaults = "[Default Applications]\n";
    QByteArray added = "[Added Associations]\n";
    // With 900 known types and 300 wanted, step i takes type 3 * i, up to index 897.
    for (int i = 0; i < types && i < m_mimeTypes.size(); ++i) {
        // Spread over the sorted names, so that common and rare types both get entries.
        const QByteArray type = m_mimeTypes.at(qsizetype(i) * m_mimeTypes.size() / types).toLatin1();
        if (type == "text/plain")
            continue; // has its own lines below
        // The differing strides usually pick different applications: step 10 takes 70 as the
        // default and adds 130 and 170.
        defaults += type + '=' + id(i * 7) + ";\n";
        added += type + '=' + id(i * 13) + ';' + id(i * 17) + ";\n";
    }
    const QByteArray text = "text/plain=" + id(3) + ";\n";
    const QByteArray removed = "[Removed Associations]\ntext/plain=" + id(5) + ";\n";
    // The text/plain line serves two groups, and must directly follow the lines of each to fall
    // under the right header.
    const QByteArray all = defaults + text + '\n' + added + text + '\n' + removed;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(all) == all.size();
}
