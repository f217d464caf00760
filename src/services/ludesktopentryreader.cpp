// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopentryreader.h"

#include "luconfiggroup.h"
#include "luconfigparser.h"
#include "luconfigsyntax.h"
#include "ludesktopentryscanner.h"
#include "ludesktopfile.h"
#include "lulocalecandidates.h"
#include "luservice_p.h"
#include "luservicelog.h"
#include "lushell.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

// Turns a desktop file into a LuService record through one set of rules, the template
// readRecord(), which puts its questions to a source. ConfigurationSource answers from a
// LuDesktopFile and ScanSource from a LuDesktopEntryScanner, so a query the rules use must exist
// in both and mean the same. read() scans an absolute path and hands a relative one to
// readWithConfiguration(). The checks run in a fixed order (path, entry group, Hidden, Type,
// TryExec, location), and the first to fail leaves valid false and its reason in refusal. A record
// that passes gets its other fields, its properties and, last, its actions from readActions().
QStringList spaceSeparated(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The keys of an action group that fill the action's own fields; every other one is its data.
bool isActionField(const QString &key)
{
    // The match is exact, so a translation such as "Name[de]" is no action field and ends up in
    // the action's data beside the unknown keys.
    return key == QLatin1String("NoDisplay") || key == QLatin1String("Name") || key == QLatin1String("Icon")
        || key == QLatin1String("Exec");
}

// The file as a configuration object has read it.
class ConfigurationSource
{
public:
    using Group = LuConfigGroup;

    explicit ConfigurationSource(const LuDesktopFile &config)
        : m_config(config)
    {
    }

    Group entryGroup() const { return m_config.desktopGroup(); }
    bool exists(const Group &group) const { return group.exists(); }
    bool hasActionGroup(const QString &name) const { return m_config.hasActionGroup(name); }
    Group actionGroup(const QString &name) const { return m_config.actionGroup(name); }
    QStringList keyList(const Group &group) const { return group.keyList(); }
    // The sorted keys of keyList() answer it without a lookup in the group.
    bool containsKey(const Group &, const QStringList &keys, QLatin1String key) const
    {
        // Right only while the key list is the sorted one of the same group. The match is for the
        // plain key: a file with "Comment[de]" alone does not contain "Comment".
        return std::binary_search(keys.cbegin(), keys.cend(), key);
    }
    bool hasKey(const Group &group, QLatin1String key) const { return group.hasKey(QString(key)); }
    template<typename Key> // a name, or a key of the file
    QString readEntry(const Group &group, const Key &key) const { return group.readEntry(QString(key), QString()); }
    QString readEntryUntranslated(const Group &group, QLatin1String key) const { return group.readEntryUntranslated(QString(key)); }
    QStringList readXdgListEntry(const Group &group, QLatin1String key) const { return group.readXdgListEntry(QString(key)); }
    bool flag(const Group &group, QLatin1String key, bool byDefault) const { return group.readEntry(QString(key), byDefault); }
    // Every key but the action's own fields, translations among them: a translation as
    // written, a plain key in the translation that suits.
    QVariantMap actionData(const Group &group) const
    {
        QVariantMap data;
        const QStringList keys = group.keyList();
        for (const QString &key : keys) {
            // Translations are kept under their full key. With "X-Foo" and "X-Foo[de]" in the
            // group both are inserted, the first read through the locale, the second as its line
            // has it.
            if (!isActionField(key))
                data.insert(key, key.contains(QLatin1Char('[')) ? group.readEntryUntranslated(key) : group.readEntry(key, QString()));
        }
        return data;
    }
    QStandardPaths::StandardLocation location() const { return m_config.locationType(); }
    QString refusal(const QString &path) const
    {
        // A relative path is first resolved in the location the configuration was read from.
        // locate() gives an empty string when it finds no file, and that is then what refusalOf()
        // is asked about.
        return LuConfigParser::refusalOf(QDir::isRelativePath(path) ? QStandardPaths::locate(m_config.locationType(), path) : path);
    }

private:
    // Held by reference, so the configuration has to outlive this object. In read() the source is
    // a temporary that is gone before the caller's configuration.
    const LuDesktopFile &m_config;
};

QByteArrayView utf8(QLatin1String key)
{
    // A view of the name's own characters, without a copy: the names passed here are literals,
    // which stay valid however long the view is used.
    return QByteArrayView(key.data(), key.size()); // ASCII names
}

QByteArray utf8(const QString &key)
{
    // Returns a buffer of its own. As a temporary in the calling expression it lives until the
    // scanner's query has returned, and the query keeps no view of it.
    return key.toUtf8();
}

// The file as the build's scan has read it.
class ScanSource
{
public:
    using Group = int;

    explicit ScanSource(const LuDesktopEntryScanner &scanner)
        : m_scanner(scanner)
    {
    }

    Group entryGroup() const { return m_scanner.entryGroup(); }
    // The scanner's handles are 0 for the entry group and 1 upwards for actions; a negative handle
    // means that the file has no such group.
    bool exists(Group group) const { return group >= 0; }
    bool hasActionGroup(const QString &name) const { return actionGroup(name) >= 0; }
    Group actionGroup(const QString &name) const { return m_scanner.actionGroup(name.toUtf8()); }
    QStringList keyList(Group group) const { return m_scanner.keyList(group); }
    bool containsKey(Group group, const QStringList &, QLatin1String key) const { return m_scanner.containsKey(group, utf8(key)); }
    bool hasKey(Group group, QLatin1String key) const { return m_scanner.hasKey(group, utf8(key)); }
    template<typename Key> // a name, or a key of the file
    QString readEntry(Group group, const Key &key) const { return m_scanner.readEntry(group, utf8(key)); }
    QString readEntryUntranslated(Group group, QLatin1String key) const { return m_scanner.readEntryUntranslated(group, utf8(key)); }
    QStringList readXdgListEntry(Group group, QLatin1String key) const { return m_scanner.readXdgListEntry(group, utf8(key)); }
    // As LuConfigGroup reads a bool: text that is no boolean leaves the default.
    bool flag(Group group, QLatin1String key, bool byDefault) const
    {
        // Asked first so that an absent key gives the default without parsing. hasKey() also
        // counts a translation that suits, the same one readEntry() would then return.
        if (!hasKey(group, key))
            return byDefault;
        return LuConfigSyntax::parseBool(readEntry(group, key)).value_or(byDefault);
    }
    // As the configuration's, walking the group's entries rather than looking each key up.
    QVariantMap actionData(Group group) const
    {
        QVariantMap data;
        const auto entries = m_scanner.entries(group);
        for (const auto &[key, raw] : entries) {
            const QString name = QString::fromUtf8(key);
            if (isActionField(name))
                continue;
            // The entries come sorted by key, so the end of the map is nearly always the right
            // place and the hint saves a search. It is no more than a hint: a key that belongs
            // elsewhere still lands in its place.
            data.insert(data.cend(), name,
                        key.contains('[') ? LuConfigSyntax::unescape(QString::fromUtf8(raw)) : m_scanner.readEntry(group, key));
        }
        return data;
    }
    // A scan is made for absolute paths and has no location to look up. With this answer the
    // location check in readRecord() does not refuse a scanned file.
    QStandardPaths::StandardLocation location() const { return QStandardPaths::ApplicationsLocation; }
    QString refusal(const QString &) const { return m_scanner.refusal(); }

private:
    const LuDesktopEntryScanner &m_scanner;
};

// The keys that fill a field; every other key without a locale is a property.
bool isFieldKey(const QString &key)
{
    // Built once, on the first call, and only read afterwards, which lets several threads share
    // it. Encoding and Version fill nothing in readRecord() but are listed to keep them out of the
    // properties. TryExec and NoDisplay are not listed, so they do become properties, although
    // TryExec is also used for a check.
    static const QSet<QString> fieldKeys = {
        QStringLiteral("Encoding"), QStringLiteral("Version"), QStringLiteral("Hidden"), QStringLiteral("Name"),
        QStringLiteral("Type"), QStringLiteral("Exec"), QStringLiteral("Icon"), QStringLiteral("Terminal"),
        QStringLiteral("TerminalOptions"), QStringLiteral("Path"), QStringLiteral("Comment"), QStringLiteral("GenericName"),
        QStringLiteral("X-LUMO-FormFactors"), QStringLiteral("Keywords"), QStringLiteral("X-LUMO-Keywords"),
        QStringLiteral("Categories"), QStringLiteral("MimeType"), QStringLiteral("AllowDefault"), QStringLiteral("Actions"),
    };
    return fieldKeys.contains(key);
}

// Fills the actions of the record from the names in "Actions", in that order. A name without a
// group, or whose group lacks Name or Exec, is warned about and left out while the rest are still
// read. Names are not compared with each other, so one listed twice gives two actions.
template<typename Source>
void readActions(LuServicePrivate &d, const Source &source, typename Source::Group entryGroup, LuService *q)
{
    const QStringList names = source.readXdgListEntry(entryGroup, QLatin1String("Actions"));
    if (names.isEmpty())
        return;
    // Null without a service to copy, and then the actions point at none. Otherwise all actions
    // share this one copy rather than q itself, which would own actions that in turn hold it.
    const LuService::Ptr copy(q ? new LuService(*q) : nullptr);
    QList<LuServiceAction> list;
    // What the copy lists: the same actions, but without a service of their own, since an
    // action that pointed back at the copy would keep it alive for ever.
    QList<LuServiceAction> detached;
    const auto add = [&](const QString &name, const QString &text, const QString &icon, const QString &exec, bool noDisplay,
                         const QVariant &data) {
        // The two lists grow in step, so that last() below is the same action in both.
        list.append(LuServiceAction(name, text, icon, exec, noDisplay, copy));
        if (copy)
            detached.append(LuServiceAction(name, text, icon, exec, noDisplay, LuService::Ptr()));
        if (!data.isValid())
            return; // a separator has none
        list.last().setData(data);
        if (copy)
            detached.last().setData(data);
    };
    for (const QString &actionName : names) {
        // A separator needs no group in the file, so it has to be recognised before the check for
        // a missing one.
        if (actionName == QLatin1String("_SEPARATOR_")) {
            add(actionName, QString(), QString(), QString(), false, QVariant());
            continue;
        }
        if (!source.hasActionGroup(actionName)) {
            qCWarning(LU_SERVICES) << "The desktop file" << d.path << "references the action" << actionName
                                   << "but doesn't define it";
            continue;
        }
        const typename Source::Group group = source.actionGroup(actionName);
        // Asked through hasKey(), so for a scanned file a suitable translation is enough: with
        // "de" among the candidates, "Name[de]" alone passes.
        if (!source.hasKey(group, QLatin1String("Name")) || !source.hasKey(group, QLatin1String("Exec"))) {
            qCWarning(LU_SERVICES) << "The action" << actionName << "in the desktop file" << d.path
                                   << "has no Name or no Exec key";
            continue;
        }
        const QVariantMap data = source.actionData(group);
        add(actionName, source.readEntry(group, QLatin1String("Name")), source.readEntry(group, QLatin1String("Icon")),
            source.readEntry(group, QLatin1String("Exec")), source.flag(group, QLatin1String("NoDisplay"), false), QVariant(data));
    }
    d.editAll().actions = list;
    // The copy was made before the actions were stored, so it has to be given its own list, the
    // one whose entries do not refer back to it.
    if (copy)
        copy->setActions(detached);
}

// Applies the rules to one source. The record must carry its path already, and the order matters:
// a refusal returns at once and keeps what was filled before it. A file refused for its TryExec
// thus has a name, a type and an exec, but no icon.
template<typename Source>
void readRecord(LuServicePrivate &d, const Source &source, LuService *q)
{
    const auto invalid = [&d](const QString &why) {
        d.valid = false;
        d.refusal = why;
    };
    const QString &path = d.path;
    if (path.isEmpty())
        return invalid(QStringLiteral("no file"));
    const typename Source::Group group = source.entryGroup();
    // A file without the group (empty, garbage, not a desktop file) describes no service; nor
    // does one the reader could not read, which is said as such.
    if (!source.exists(group)) {
        // An empty answer means that nothing hindered the reading, so the content is at fault. Any
        // other text means that the file could not be read, which d.unreadable records apart from
        // d.valid.
        const QString unread = source.refusal(path);
        d.unreadable = !unread.isEmpty();
        return invalid(d.unreadable ? unread : QStringLiteral("no [Desktop Entry] group: empty, or not a desktop file"));
    }
    // A field takes the value of its key as written untranslated, in the translation that
    // suits; the keys that fill no field are the properties.
    const QStringList keys = source.keyList(group);
    const auto has = [&](QLatin1String key) { return source.containsKey(group, keys, key); };
    // Needs the plain key. A lone "Comment[de]" leaves the comment empty, while "Comment" with
    // "Comment[de]" gives the translation that suits.
    const auto take = [&](QLatin1String key) { return has(key) ? source.readEntry(group, key) : QString(); };

    if (source.flag(group, QLatin1String("Hidden"), false))
        d.deleted = true;
    // Tests the record rather than the key, so a record already marked deleted by its caller is
    // refused as well.
    if (d.deleted)
        return invalid(QStringLiteral("Hidden=true"));

    LuServicePrivate::Fields &f = d.editAll();
    // Read without take(), so a name given only as a suitable translation still counts. Without
    // one the file's base name stands in, and the name is not left empty for want of a key.
    f.name = source.readEntry(group, QLatin1String("Name"));
    if (f.name.isEmpty())
        f.name = LuServicePrivate::baseNameOf(path);

    f.type = take(QLatin1String("Type"));
    // A missing or empty Type is tolerated with a warning and read as Application; any other
    // unknown value refuses the file.
    if (f.type.isEmpty()) {
        qCWarning(LU_SERVICES) << "The desktop entry file" << path << "does not have a \"Type=Application\" set.";
        f.type = QStringLiteral("Application");
    } else if (f.type != QLatin1String("Application") && f.type != QLatin1String("Service")) {
        qCWarning(LU_SERVICES) << "The desktop entry file" << path << "has Type=" << f.type
                               << "instead of \"Application\" or \"Service\"";
        return invalid(QStringLiteral("Type=%1 is neither Application nor Service").arg(f.type));
    }
    f.exec = take(QLatin1String("Exec"));
    // Looked up as written, since a program's name must not change with the locale. A missing
    // program marks the record deleted, just as Hidden does.
    if (!LuDesktopFile::isInstalled(source.readEntryUntranslated(group, QLatin1String("TryExec")).trimmed())) {
        d.deleted = true;
        return invalid(QStringLiteral("its TryExec program %1 is not installed").arg(source.readEntry(group, QLatin1String("TryExec"))));
    }
    // Concerns relative paths alone, for they were looked up in some location. An absolute path
    // passes wherever it lies, and so does Type=Service.
    if (f.type == QLatin1String("Application") && QDir::isRelativePath(path)
        && source.location() != QStandardPaths::ApplicationsLocation) {
        qCWarning(LU_SERVICES) << "The desktop entry file" << path << "has Type=" << f.type << "but is located under \""
                               << QStandardPaths::displayName(source.location()) << "\" instead of \"Applications\"";
        return invalid(QStringLiteral("Type=Application outside the applications directories"));
    }

    f.desktopEntryName = LuServicePrivate::baseNameOf(path);
    f.icon = take(QLatin1String("Icon"));
    f.terminal = source.flag(group, QLatin1String("Terminal"), false);
    f.terminalOptions = take(QLatin1String("TerminalOptions"));
    f.workingDirectory = LuShell::tildeExpand(take(QLatin1String("Path")));
    f.comment = take(QLatin1String("Comment"));
    f.genericName = take(QLatin1String("GenericName"));
    f.untranslatedGenericName = source.readEntryUntranslated(group, QLatin1String("GenericName"));
    f.untranslatedName = source.readEntryUntranslated(group, QLatin1String("Name"));
    f.formFactors = spaceSeparated(take(QLatin1String("X-LUMO-FormFactors")));
    if (has(QLatin1String("Keywords")))
        f.keywords = source.readXdgListEntry(group, QLatin1String("Keywords"));
    // Appended to the standard keywords, not put in their place: "a;b" there and "c d" here give
    // a, b, c, d. Runs of spaces yield no empty keyword.
    f.keywords += spaceSeparated(take(QLatin1String("X-LUMO-Keywords")));
    if (has(QLatin1String("Categories")))
        f.categories = source.readXdgListEntry(group, QLatin1String("Categories"));
    if (has(QLatin1String("MimeType")))
        f.rawMimeTypes = source.readXdgListEntry(group, QLatin1String("MimeType"));
    // Without the key the field keeps the value it was created with; the default given here serves
    // only for text that is no boolean.
    if (has(QLatin1String("AllowDefault")))
        f.allowAsDefault = source.flag(group, QLatin1String("AllowDefault"), true);

    for (const QString &key : keys) {
        if (key.contains(QLatin1Char('[')) || isFieldKey(key))
            continue;
        // The one property stored as a list; the others are stored as a single string in the
        // translation that suits.
        if (key == QLatin1String("X-Flatpak-RenamedFrom"))
            f.properties.insert(key, source.readXdgListEntry(group, QLatin1String("X-Flatpak-RenamedFrom")));
        else
            f.properties.insert(key, source.readEntry(group, key));
    }
    // Last, because readActions() may copy the service this record belongs to, and the copy is
    // taken once the other fields are filled.
    if (has(QLatin1String("Actions")))
        readActions(d, source, group, q);
}

} // namespace

LuDesktopEntryReader::LuDesktopEntryReader()
    : LuDesktopEntryReader(LuLocaleCandidates::forProcess())
{
}

LuDesktopEntryReader::LuDesktopEntryReader(const QStringList &localeCandidates)
    : m_locales(localeCandidates)
{
}

LuService *LuDesktopEntryReader::read(const QString &path, struct stat *status) const
{
    // Cleared before anything can return, so a relative path or a failed open leaves a zero
    // st_mode and not the caller's old bytes.
    if (status)
        std::memset(status, 0, sizeof(*status));
    if (QDir::isRelativePath(path))
        return readWithConfiguration(path); // looked up in the applications directories
    LuService *service = LuServicePrivate::newRecord(path);
    LuDesktopEntryScanner scanner(m_locales);
    scanner.readFile(path);
    // Opened does not mean read: a directory or a file that is too large is refused, yet its
    // status is still handed out.
    if (status && scanner.opened())
        *status = scanner.fileStatus();
    // The scanner's answers are strings of their own, so the record does not depend on the file's
    // buffer, which goes away with the scanner here.
    readRecord(*LuServicePrivate::get(service), ScanSource(scanner), nullptr);
    return service;
}

void LuDesktopEntryReader::read(LuServicePrivate &d, const LuDesktopFile &config, LuService *q)
{
    readRecord(d, ConfigurationSource(config), q);
}

LuService *LuDesktopEntryReader::readWithConfiguration(const QString &path)
{
    LuService *service = LuServicePrivate::newRecord(path);
    const LuDesktopFile config(path);
    // The configuration is needed only during this call, and the null service leaves the actions
    // without one, as in a record made by a scan.
    read(*LuServicePrivate::get(service), config, nullptr);
    return service;
}
