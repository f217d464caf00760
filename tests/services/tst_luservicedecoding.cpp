// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "ludesktopentryreader.h"
#include "lumirova.h"
#include "lurandomcases.h"
#include "luservice.h"
#include "luservice_p.h"
#include "lutestenvironment.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

namespace {

// ---- Random desktop files ----------------------------------------------------------------

const char *const s_words[] = {"Paint", "paint", "Téléphone", "Straße", "日本語", "Ωmega", "notes", "a", "x y",
                               "😀", "Zoë", "mail", "ﬁle", "", "café", "Žluťoučký", "1", "true", "false"};
// Written as they stand in a file: the escapes of values and lists, and characters that mean
// something to the syntax of lists, groups or keys.
const char *const s_escapes[] = {"\\s", "\\n", "\\t", "\\r", "\\\\", "\\;", ";", "=", "[", "]", "#", " ", "\\x", "%"};
// buildDatabase() sets LANGUAGE to "de_DE:fr" and LANG to fr_CA, so some of these translations are
// candidates while others, such as "es" and "ja", are not asked for.
const char *const s_locales[] = {"de", "de_DE", "fr", "fr_CA", "sr@latin", "sr_RS@latin", "es", "ja"};
// GNOME and LUMO are the two desktops buildDatabase() puts into XDG_CURRENT_DESKTOP, so OnlyShowIn
// and NotShowIn lists can match or miss.
const char *const s_desktops[] = {"GNOME", "XFCE", "MATE", "LXDE", "LXQt", "Cinnamon", "LUMO", "Unknown"};
const char *const s_mimeTypes[] = {"text/plain", "image/png", "application/xml", "inode/directory", "text/x-csrc",
                                   "x-scheme-handler/http", "x-scheme-handler/acme", "no/such-type", "TEXT/PLAIN",
                                   "application/x-zerosize"};
// Odd spellings are welcome: the test does not say what "yes" or "maybe" means, just that both
// ways of decoding agree on it.
const char *const s_bools[] = {"true", "false", "1", "0", "TRUE", "yes", "maybe", ""};

// N comes from the array itself, so a table can grow without a count to update. bounded() leaves
// out its upper limit, which keeps the index between 0 and N - 1.
template<size_t N>
QByteArray pick(QRandomGenerator &rng, const char *const (&items)[N])
{
    return QByteArray(items[rng.bounded(int(N))]);
}

// A value of a few words, escapes and odd characters.
QByteArray randomText(QRandomGenerator &rng, bool inList = false)
{
    QByteArray text;
    // Zero to four pieces; zero gives a key with an empty value.
    const int pieces = rng.bounded(5);
    for (int i = 0; i < pieces; ++i) {
        // Of ten equally likely values, 0 to 5 give a word, 6 to 8 an escape or syntax character,
        // and 9 the invalid byte.
        const int kind = rng.bounded(10);
        if (kind < 6)
            text += pick(rng, s_words);
        else if (kind < 9)
            text += pick(rng, s_escapes);
        else
            text += QByteArray(1, char(0xe9)); // not UTF-8
    }
    // A bare ";" would end the item, so "a;b" becomes "a\;b" and stays one.
    if (inList)
        text.replace(';', "\\;");
    if (rng.bounded(8) == 0)
        text = "  " + text + " "; // spaces around the value
    return text;
}

// A list of a few items, with or without the closing ";".
QByteArray randomList(QRandomGenerator &rng, const std::function<QByteArray()> &item)
{
    QByteArray list;
    const int n = rng.bounded(5);
    for (int i = 0; i < n; ++i) {
        list += item();
        // Between items the separator is required; after the last one it is written in two of
        // three cases. Two items "a" and "b" give "a;b" or "a;b;".
        if (i + 1 < n || rng.bounded(3) != 0)
            list += ';';
    }
    return list;
}

QByteArray randomList(QRandomGenerator &rng)
{
    return randomList(rng, [&] { return randomText(rng, true); });
}

template<size_t N>
QByteArray randomList(QRandomGenerator &rng, const char *const (&items)[N])
{
    return randomList(rng, [&] { return pick(rng, items); });
}

// The key and, often, a few translations of it.
void addTranslated(QRandomGenerator &rng, QList<QByteArray> &lines, const QByteArray &key, bool list = false)
{
    // Called anew for each line, so the translations differ from each other and from the
    // untranslated value.
    const auto value = [&] { return list ? randomList(rng) : randomText(rng); };
    // In one of six cases the plain key is left out, and translations may then stand without an
    // untranslated value to fall back on.
    if (rng.bounded(6) != 0)
        lines << key + '=' + value();
    // Up to three, with the locale drawn each time, so the same translation can appear twice with
    // different values.
    const int translations = rng.bounded(4);
    for (int i = 0; i < translations; ++i)
        lines << key + '[' + pick(rng, s_locales) + "]=" + value();
}

// Joins one to four parts without regard to the Exec rules, so the line may hold two file codes,
// single quotes or no program. It is never run here, just read back and compared.
QByteArray randomCommand(QRandomGenerator &rng)
{
    static const char *const parts[] = {"acme-tool", "/usr/bin/paint", "%f", "%F", "%u", "%U", "%i", "%c", "%k",
                                        "\"a b\"", "'c'", "--x=1", "\\\\$HOME", "%%", "\\s"};
    QByteArray exec;
    const int n = 1 + rng.bounded(4);
    for (int i = 0; i < n; ++i)
        exec += (i ? " " : "") + pick(rng, parts);
    return exec;
}

// Kept as separate lines rather than one text, so that shrink() can take lines out and try again.
struct DesktopFile {
    QString relativePath; // below the applications directory
    QList<QByteArray> lines;
    QByteArray text() const
    {
        QByteArray all;
        for (const QByteArray &line : lines)
            all += line + '\n';
        return all;
    }
};

// Gives the lines of the main group without its header. Nearly each key is optional, so that
// records with missing fields are as common as full ones.
QList<QByteArray> randomEntry(QRandomGenerator &rng)
{
    QList<QByteArray> keys;
    // Seventeen of twenty entries are applications; the missing type and the two other types get
    // one in twenty each.
    switch (rng.bounded(20)) {
    case 0: break; // no Type
    case 1: keys << "Type=Service"; break;
    case 2: keys << "Type=Link"; break;
    default: keys << "Type=Application";
    }
    addTranslated(rng, keys, "Name");
    if (rng.bounded(2))
        addTranslated(rng, keys, "GenericName");
    if (rng.bounded(2))
        addTranslated(rng, keys, "Comment");
    if (rng.bounded(8) != 0)
        keys << "Exec=" + randomCommand(rng);
    if (rng.bounded(2))
        keys << "Icon=" + (rng.bounded(2) ? randomText(rng) : QByteArray("/usr/share/icons/acme.png"));
    if (rng.bounded(3) == 0)
        keys << "Terminal=" + pick(rng, s_bools);
    if (rng.bounded(4) == 0)
        keys << "TerminalOptions=" + randomText(rng);
    if (rng.bounded(4) == 0)
        keys << "Path=" + (rng.bounded(2) ? "~/" + randomText(rng) : randomText(rng));
    if (rng.bounded(2))
        addTranslated(rng, keys, "Keywords", true);
    if (rng.bounded(2))
        keys << "Categories=" + randomList(rng);
    if (rng.bounded(2))
        keys << "MimeType=" + randomList(rng, s_mimeTypes);
    if (rng.bounded(4) == 0)
        keys << "NoDisplay=" + pick(rng, s_bools);
    // Kept rare, like TryExec below: such a key can take the entry out of the database, which
    // leaves difference() no fields to compare.
    if (rng.bounded(30) == 0)
        keys << "Hidden=" + pick(rng, s_bools);
    if (rng.bounded(30) == 0)
        keys << QByteArray("TryExec=") + (rng.bounded(2) ? "sh" : "acme-not-installed");
    if (rng.bounded(4) == 0)
        keys << "OnlyShowIn=" + randomList(rng, s_desktops);
    if (rng.bounded(4) == 0)
        keys << "NotShowIn=" + randomList(rng, s_desktops);
    // The keys that other fields or accessors read, and invented ones of each kind.
    static const char *const special[] = {"X-LUMO-FormFactors", "X-LUMO-Keywords", "AllowDefault", "StartupNotify",
                                          "X-LUMO-StartupNotify", "PrefersNonDefaultGPU", "X-LUMO-RunOnDiscreteGpu",
                                          "X-LUMO-SubstituteUID", "X-LUMO-Username", "X-DocPath", "DocPath",
                                          "X-LUMO-AliasFor", "X-LUMO-Protocols", "X-Flatpak-RenamedFrom",
                                          "X-LUMO-OnlyShowOnQtPlatforms", "X-LUMO-NotShowOnQtPlatforms", "Version",
                                          "Encoding", "StartupWMClass", "URL"};
    const int extras = rng.bounded(6);
    for (int i = 0; i < extras; ++i) {
        // Just six invented names exist, X-Acme-0 to X-Acme-5, so one entry can draw the same key
        // twice, with values of different kinds.
        const QByteArray key = rng.bounded(2) ? pick(rng, special) : "X-Acme-" + QByteArray::number(rng.bounded(6));
        switch (rng.bounded(4)) {
        case 0: keys << key + '=' + pick(rng, s_bools); break;
        // Gives -1000 to 999, so negative numbers and zero occur too.
        case 1: keys << key + '=' + QByteArray::number(int(rng.bounded(2000)) - 1000); break;
        case 2: keys << key + '=' + randomList(rng); break;
        default: addTranslated(rng, keys, key);
        }
    }
    // Repeats a whole line, value included; value() supplies "Name=twice" if the index has no
    // line.
    if (rng.bounded(10) == 0)
        keys << keys.value(rng.bounded(int(keys.size())), "Name=twice"); // a key given twice
    if (rng.bounded(10) == 0)
        keys << (rng.bounded(2) ? QByteArray("# a comment") : QByteArray("a line without an equals sign"));
    // Shuffled with the same generator, so the order follows from the seed as well. It also moves
    // a repeated key or a translation ahead of its first or plain form.
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// The index keeps names apart within a batch, subdirectory or not. The keys are shuffled before
// the headers are added, so each stays in its own group.
DesktopFile randomDesktopFile(QRandomGenerator &rng, int index)
{
    DesktopFile file;
    // Subdirectories give menu ids with "-"; no other file's name starts like one.
    file.relativePath = rng.bounded(5) == 0 ? QStringLiteral("sub/acme-app%1.desktop").arg(index)
                                            : QStringLiteral("acme-app%1.desktop").arg(index);
    if (rng.bounded(10) == 0)
        file.lines << "# written by hand";
    file.lines << "[Desktop Entry]";
    file.lines << randomEntry(rng);
    if (rng.bounded(2)) {
        // One to four names drawn from act0 to act4 and the separator, so the list may name the
        // same action twice.
        const int count = 1 + rng.bounded(4);
        QList<QByteArray> names;
        for (int i = 0; i < count; ++i)
            names << (rng.bounded(6) == 0 ? QByteArray("_SEPARATOR_") : "act" + QByteArray::number(rng.bounded(5)));
        // Still part of the main group, as no other header has been written yet.
        file.lines << "Actions=" + names.join(';') + (rng.bounded(2) ? ";" : "");
        // A name drawn twice can get its group twice, each with its own keys.
        for (const QByteArray &name : std::as_const(names)) {
            if (name == "_SEPARATOR_" || rng.bounded(8) == 0)
                continue; // a listed action without its group is skipped
            file.lines << "" << "[Desktop Action " + name + "]";
            QList<QByteArray> keys;
            // Name and Exec are each missing from one in eight groups, so incomplete actions are
            // compared too.
            if (rng.bounded(8) != 0)
                addTranslated(rng, keys, "Name");
            if (rng.bounded(8) != 0)
                keys << "Exec=" + randomCommand(rng);
            if (rng.bounded(2))
                keys << "Icon=" + randomText(rng);
            if (rng.bounded(4) == 0)
                keys << "NoDisplay=" + pick(rng, s_bools);
            if (rng.bounded(3) == 0)
                addTranslated(rng, keys, "X-Acme-Action");
            std::shuffle(keys.begin(), keys.end(), rng);
            file.lines << keys;
        }
    }
    // A second "Name=" below the entry, in a group that belongs to neither the entry nor its
    // actions.
    if (rng.bounded(10) == 0)
        file.lines << "" << "[X-Acme Group]" << "Name=" + randomText(rng);
    return file;
}

// ---- Reading every field ---------------------------------------------------------------

// A value as QDebug shows it, its type included.
QString shown(const QVariant &value)
{
    // The temporary QDebug is destroyed at the end of this statement, so its text is complete in
    // out before the return. Showing the type keeps the number 1 and the string "1" apart.
    QString out;
    QDebug(&out) << value;
    return out;
}

// The types every property is asked for: its stored form and the conversions callers use.
const QMetaType::Type s_propertyTypes[] = {QMetaType::QString, QMetaType::Bool, QMetaType::QStringList, QMetaType::Int};

// One read of a record: what it is called and what it answers.
struct FieldRead {
    // Names the read in the failure message; the answer itself is always a string, so that
    // accessors of different types fit in one list.
    QString what;
    std::function<QString(const LuService &)> read;
};

// Every accessor of a record, the properties named by @p propertyKeys included.
QList<FieldRead> fieldReads(const QStringList &propertyKeys)
{
    // Each read is a function object, so that answers() can make them in any order. A new accessor
    // belongs in this list; one that is not here is not compared.
    QList<FieldRead> reads = {
        {QStringLiteral("name"), [](const LuService &s) { return s.name(); }},
        {QStringLiteral("untranslatedName"), [](const LuService &s) { return s.untranslatedName(); }},
        {QStringLiteral("genericName"), [](const LuService &s) { return s.genericName(); }},
        {QStringLiteral("untranslatedGenericName"), [](const LuService &s) { return s.untranslatedGenericName(); }},
        {QStringLiteral("comment"), [](const LuService &s) { return s.comment(); }},
        {QStringLiteral("exec"), [](const LuService &s) { return s.exec(); }},
        {QStringLiteral("icon"), [](const LuService &s) { return s.icon(); }},
        {QStringLiteral("terminal"), [](const LuService &s) { return shown(s.terminal()); }},
        {QStringLiteral("terminalOptions"), [](const LuService &s) { return s.terminalOptions(); }},
        {QStringLiteral("workingDirectory"), [](const LuService &s) { return s.workingDirectory(); }},
        {QStringLiteral("keywords"), [](const LuService &s) { return shown(s.keywords()); }},
        {QStringLiteral("categories"), [](const LuService &s) { return shown(s.categories()); }},
        {QStringLiteral("mimeTypes"), [](const LuService &s) { return shown(s.mimeTypes()); }},
        {QStringLiteral("schemeHandlers"), [](const LuService &s) { return shown(s.schemeHandlers()); }},
        {QStringLiteral("supportedProtocols"), [](const LuService &s) { return shown(s.supportedProtocols()); }},
        {QStringLiteral("desktopEntryName"), [](const LuService &s) { return s.desktopEntryName(); }},
        {QStringLiteral("isApplication"), [](const LuService &s) { return shown(s.isApplication()); }},
        {QStringLiteral("showInCurrentDesktop"), [](const LuService &s) { return shown(s.showInCurrentDesktop()); }},
        {QStringLiteral("showOnCurrentPlatform"), [](const LuService &s) { return shown(s.showOnCurrentPlatform()); }},
        {QStringLiteral("noDisplay"), [](const LuService &s) { return shown(s.noDisplay()); }},
        {QStringLiteral("substituteUid"), [](const LuService &s) { return shown(s.substituteUid()); }},
        {QStringLiteral("username"), [](const LuService &s) { return s.username(); }},
        {QStringLiteral("docPath"), [](const LuService &s) { return s.docPath(); }},
        {QStringLiteral("allowMultipleFiles"), [](const LuService &s) { return shown(s.allowMultipleFiles()); }},
        {QStringLiteral("runOnDiscreteGpu"), [](const LuService &s) { return shown(s.runOnDiscreteGpu()); }},
        {QStringLiteral("startupNotify"),
         [](const LuService &s) { return s.startupNotify() ? shown(*s.startupNotify()) : QStringLiteral("none"); }},
        {QStringLiteral("aliasFor"), [](const LuService &s) { return s.aliasFor(); }},
        {QStringLiteral("all properties"),
         [](const LuService &s) { return shown(LuServicePrivate::get(&s)->propertyMap()); }},
        {QStringLiteral("actions"),
         [](const LuService &s) {
             QStringList parts;
             for (const LuServiceAction &action : s.actions()) {
                 // An action's service is a copy of the record whose own actions have none.
                 const LuService::Ptr owner = action.service();
                 // Tells a missing owner from one whose name and exec are both empty, which would
                 // show as "/".
                 QString ownerText = QStringLiteral("no service");
                 if (owner) {
                     ownerText = owner->name() + QLatin1Char('/') + owner->exec();
                     // Marks an own action that has a service again. By the rule above there
                     // should be none, and a record that breaks it differs in this text.
                     for (const LuServiceAction &ownAction : owner->actions())
                         ownerText += QLatin1Char('/') + ownAction.name() + (ownAction.service() ? QLatin1String("+service") : QLatin1String(""));
                 }
                 parts << shown(QVariantList{action.name(), action.text(), action.icon(), action.exec(), action.noDisplay(),
                                            action.isSeparator(), action.data(), ownerText});
             }
             return parts.join(QLatin1Char('\n'));
         }},
    };
    // Asked for as QVariant, with the type shown, so an answer of the right value but another type
    // still counts as a difference.
    for (const char *field : {"Terminal", "Keywords", "Categories", "FormFactors", "AllowAsDefault"}) {
        const QString key = QLatin1String(field);
        // The key is captured by value because the function outlives this pass of the loop.
        reads.append({QStringLiteral("property(%1)").arg(key),
                      [key](const LuService &s) { return shown(s.property(key, QMetaType::QVariant)); }});
    }
    for (const char *field : {"Type", "Name", "Exec", "Icon", "Path", "Comment", "GenericName", "TerminalOptions",
                              "DesktopEntryName", "UntranslatedName", "UntranslatedGenericName"}) {
        const QString key = QLatin1String(field);
        reads.append({QStringLiteral("property<QString>(%1)").arg(key), [key](const LuService &s) { return s.property<QString>(key); }});
    }
    // Each key gets five reads: four stored or converted types and the string template. Shuffled,
    // they show whether asking for one type first changes the answer for another.
    for (const QString &key : propertyKeys) {
        for (QMetaType::Type type : s_propertyTypes)
            reads.append({QStringLiteral("property(%1, %2)").arg(key, QLatin1String(QMetaType(type).name())),
                          [key, type](const LuService &s) { return shown(s.property(key, type)); }});
        reads.append({QStringLiteral("property<QString>(%1)").arg(key), [key](const LuService &s) { return s.property<QString>(key); }});
    }
    return reads;
}

// The keys asked for as properties: those of the file, and one it never has.
QStringList propertyKeysOf(const DesktopFile &file)
{
    QStringList keys{QStringLiteral("X-Acme-Absent")};
    for (const QByteArray &line : file.lines) {
        // Must be above 0: -1 means no equals sign, and 0 an empty key. "Name[de]=x" gives
        // "Name[de]", locale included. Keys of the action groups are taken as well, and asking the
        // record for them must give equal answers too.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && !line.startsWith('#') && !line.startsWith('['))
            keys.append(QString::fromUtf8(line.left(equals)).trimmed());
    }
    keys.removeDuplicates();
    return keys;
}

// The answers of @p service to @p reads, made in the order @p order gives.
QStringList answers(const LuService &service, const QList<FieldRead> &reads, const QList<int> &order)
{
    // Each answer is stored at the index of its read, not at its turn, so lists made in different
    // orders can be compared position by position. order must hold each index of reads once, or
    // some answers stay empty.
    QStringList values(reads.size());
    for (int i : order)
        values[i] = reads.at(i).read(service);
    return values;
}

// ---- A database of desktop files --------------------------------------------------------

struct Database {
    // Held by pointer so that a Database can be moved out of buildDatabase(). It has to live as
    // long as its records are looked up, and pathOf() needs it.
    std::unique_ptr<LuTestEnvironment> env;
    QByteArray bytes; // the database file, for the records read from a stream

    QString pathOf(const DesktopFile &file) const
    {
        return env->userDataDir() + QLatin1String("/applications/") + file.relativePath;
    }
};

Database buildDatabase(const QList<DesktopFile> &files)
{
    Database db;
    db.env = std::make_unique<LuTestEnvironment>();
    // The test database and the variables are set before anything is read, because language and
    // desktop influence what a record answers.
    db.env->useTestDatabase();
    db.env->setVariable("XDG_CURRENT_DESKTOP", "LUMO:GNOME");
    db.env->setVariable("LANGUAGE", "de_DE:fr");
    db.env->setVariable("LANG", "fr_CA.UTF-8");
    for (const DesktopFile &file : files)
        LuTestEnvironment::writeFile(db.pathOf(file), file.text());
    // A failed build ends the whole run: without a database, each later comparison would be
    // meaningless.
    if (!LuBuildMirova().recreate(false))
        qFatal("cannot build the test database");
    // Lookups after this must see the new database and not what an earlier round or shrink step
    // left cached.
    LuMirova::clearCaches();
    db.bytes = LuTestEnvironment::readFile(db.env->databasePath());
    return db;
}

// "sub/acme-app3.desktop" gives "sub-acme-app3.desktop". The copy is needed because replace()
// changes the string it is called on.
QString menuIdOf(const DesktopFile &file)
{
    return QString(file.relativePath).replace(QLatin1Char('/'), QLatin1Char('-'));
}

// The first difference between the records of @p file that decode lazily (the database's,
// a copy of it, one read from a stream, the builder's compacted one) and the one read whole
// from the file, or empty. @p orderSeed shuffles the reads of each lazy record.
QString difference(const Database &db, const DesktopFile &file, quint32 orderSeed)
{
    const LuService whole(db.pathOf(file));
    const LuService::Ptr stored = LuService::serviceByMenuId(menuIdOf(file));
    // A file that is invalid or deleted must have no record, so finding none counts as agreement
    // and there is nothing more to compare.
    if (!whole.isValid() || whole.isDeleted())
        return stored ? QStringLiteral("the database has a record the file does not give") : QString();
    if (!stored)
        return QStringLiteral("the database has no record");
    // Made before anything of the stored record is decoded, so that it decodes on its own.
    const LuService copy(*stored);
    // Checked apart from the other fields, because the two ids are compared with the name worked
    // out from the path and not with the record read from the file.
    if (stored->menuId() != menuIdOf(file) || stored->storageId() != menuIdOf(file) || stored->entryPath() != whole.entryPath())
        return QStringLiteral("menu id %1, storage id %2, entry path %3").arg(stored->menuId(), stored->storageId(), stored->entryPath());

    const QList<FieldRead> reads = fieldReads(propertyKeysOf(file));
    QList<int> inOrder(reads.size());
    std::iota(inOrder.begin(), inOrder.end(), 0);
    // The reference answers, read once in list order; the records below are asked in shuffled
    // order and compared with these.
    const QStringList expected = answers(whole, reads, inOrder);

    QBuffer buffer;
    buffer.setData(db.bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_3);
    // The database file is read at the place the stored record names. A type number stands before
    // the record and is taken off first, as the constructor is given the stream just behind it.
    buffer.seek(stored->offset());
    qint32 type = 0;
    stream >> type;
    const LuService fromStream(stream, stored->offset());
    // The reader's and the builder's results are both owned here, and live until the comparisons
    // are done.
    const std::unique_ptr<LuService> readForBuild(LuDesktopEntryReader().read(db.pathOf(file)));
    const std::unique_ptr<LuService> compacted(LuServicePrivate::compacted(readForBuild.get()));

    // Mixing in the path gives each file its own order. That order does not depend on the other
    // files, so the batch run and the one-file run start from the same generator state.
    QRandomGenerator rng(orderSeed ^ quint32(qHash(file.relativePath)));
    // Plain pointers without ownership; the records above outlive the array.
    const std::pair<const char *, const LuService *> lazy[] = {
        {"the database's record", stored.data()},
        {"a copy of the database's record", &copy},
        {"the record read from a stream", &fromStream},
        {"the builder's compacted record", compacted.get()},
    };
    for (const auto &[kind, service] : lazy) {
        QList<int> order = inOrder;
        // The generator runs on from record to record, so the four are each shuffled anew.
        std::shuffle(order.begin(), order.end(), rng);
        const QStringList got = answers(*service, reads, order);
        // Goes through the answers in the order they were read, so the earliest wrong one is
        // reported, with its position counted from 1. Both answers are filled in by the last arg()
        // call, since they may contain text like "%1" that a later call would replace.
        for (int i : std::as_const(order)) {
            if (got.at(i) != expected.at(i))
                return QStringLiteral("%1, %2 (read as number %3 of %4): %5, decoded whole: %6")
                    .arg(QLatin1String(kind), reads.at(i).what)
                    .arg(order.indexOf(i) + 1)
                    .arg(order.size())
                    .arg(got.at(i), expected.at(i));
        }
    }
    return QString();
}

// Drops lines of @p file, then runs of them, while its one-file database still differs.
DesktopFile shrink(DesktopFile file, quint32 orderSeed)
{
    // Builds a fresh database for each candidate and keeps it alive while difference() looks the
    // record up in it.
    const auto fails = [&](const DesktopFile &candidate) {
        const Database db = buildDatabase({candidate});
        return !difference(db, candidate, orderSeed).isEmpty();
    };
    if (!fails(file))
        return file; // the difference needs the other files of the batch: shown whole
    // Large runs go first, as they remove the most for one rebuild: 20 lines are tried in runs of
    // 10, 5, 2 and 1. qMax() keeps the first run at 1 or more, and halving 1 gives 0, which ends
    // the loop.
    for (qsizetype run = qMax<qsizetype>(1, file.lines.size() / 2); run >= 1; run /= 2) {
        for (qsizetype at = 0; at < file.lines.size();) {
            DesktopFile fewer = file;
            // The last run may reach past the end, so it is cut to the lines that are left.
            fewer.lines.remove(at, qMin(run, file.lines.size() - at));
            // After a successful cut the position stays, because the following lines have moved up
            // into it; otherwise the run is kept and skipped.
            if (fails(fewer))
                file = fewer;
            else
                at += run;
        }
    }
    return file;
}

} // namespace

// Records decoded item by item on first read, in any order, against the record read whole
// from its desktop file: the same answer from every accessor.
class TestLuServiceDecoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps QStandardPaths away from the user's real directories, before any environment or
        // database is set up.
        QStandardPaths::setTestModeEnabled(true);
        // Thousands of odd files: the reader's complaints about them are expected.
        QLoggingCategory::setFilterRules(QStringLiteral("lx.*.warning=false\nlx.*.info=false"));
    }
    // An empty rule set removes the filter again.
    void cleanupTestCase() { QLoggingCategory::setFilterRules(QString()); }

    void lazyRecordsAnswerAsWholeOnes()
    {
        // Files and read orders all follow from this number, which is why the failure message
        // names it.
        const quint32 seed = LuRandomCases::seed();
        QRandomGenerator rng(seed);
        const int total = LuRandomCases::count(2400);
        const int perRound = 600;
        // Works in batches of up to 600: a total of 1500 would give 600, 600 and 300. The file
        // index starts again at 0 in each, which is fine as each batch has its own database.
        for (int round = 0; round * perRound < total; ++round) {
            QList<DesktopFile> files;
            for (int i = 0; i < qMin(perRound, total - round * perRound); ++i)
                files << randomDesktopFile(rng, i);
            // Drawn once for each batch and handed on, so the comparisons take nothing from rng
            // and the files of later batches stay the same.
            const quint32 orderSeed = rng.generate();
            std::unique_ptr<Database> db = std::make_unique<Database>(buildDatabase(files));
            for (const DesktopFile &file : std::as_const(files)) {
                if (difference(*db, file, orderSeed).isEmpty())
                    continue;
                // Taken while the batch's database is still there; it is the text to report if the
                // file alone shows no difference.
                const QString inBatch = difference(*db, file, orderSeed);
                // Released before shrink() sets up environments of its own. The loop does not use
                // it again, because QFAIL below leaves the function.
                db.reset();
                const DesktopFile small = shrink(file, orderSeed);
                const Database alone = buildDatabase({small});
                // Compared once more, since the shrunk file may differ in another field than the
                // full one did, and the message should fit the text printed with it.
                const QString diff = difference(alone, small, orderSeed);
                QFAIL(qPrintable(QStringLiteral("seed %1, round %2, %3: %4\n--- %5 ---\n%6")
                                     .arg(seed).arg(round).arg(file.relativePath, diff.isEmpty() ? inBatch : diff, small.relativePath,
                                          QString::fromUtf8(small.text()))));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLuServiceDecoding)
#include "tst_luservicedecoding.moc"
