// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicegroup.h"
#include "lumirovacursor.h"
#include "luservicegroup_p.h"

#include "ludesktopfile.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovareader.h"
#include "lumirovawriter.h"
#include "luservice.h"
#include "luservicefactory.h"
#include "luservicegroupfactory.h"

#include "luserviceseparator.h"
#include "luservicelog.h"

#include <QDataStream>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Holds a menu group's data, moves it between directory files, the database stream and memory, and
// arranges its children for display. A stored group carries only child paths, which loadChildren()
// resolves into entries one level deep; save() writes paths again. The static lookups and
// entryList() go through the calling thread's database handle, refreshing it with
// ensureCacheValid() before they look anything up. entryList() does the sorting and layout work,
// and menuEntries(), groupEntries() and serviceEntries() reshape its result. The stored child
// count lets childCount() answer without loading the children.
qint8 flag(bool value)
{
    return value ? 1 : 0;
}

// Collation key, then the menu id or group path, so that entries of equal names all stay and
// keep one order.
using SortedMap = std::map<std::pair<QByteArray, QString>, LuMirovaEntry::Ptr>;

// The C library's collation key of @p text, so that ordering compares bytes only.
QByteArray sortKey(const QString &text)
{
    const QByteArray local = text.toLocal8Bit();
    // A first guess at the key's size: a text of 3 characters gets 13 bytes. strxfrm() reports the
    // length it needs, so a guess that is too small costs one more call.
    QByteArray buffer(4 * text.size() + 1, '\0');
    size_t length = strxfrm(buffer.data(), local.constData(), size_t(buffer.size()));
    if (length == size_t(-1))
        return local;
    // The returned length leaves out the terminating zero, so a length equal to the buffer size
    // did not fit either. The buffer's content is then unspecified and the key has to be made
    // again.
    if (length >= size_t(buffer.size())) {
        buffer.resize(qsizetype(length) + 1);
        length = strxfrm(buffer.data(), local.constData(), size_t(buffer.size()));
        if (length == size_t(-1))
            return local;
    }
    // Cuts off the terminator and the unused zero bytes, which would otherwise take part in the
    // comparison of keys.
    return buffer.left(qsizetype(length));
}

// The options one layout code sets. storeInto() writes all five fields, so an option the code does
// not mention is reset to the default here and does not keep the group's earlier value.
struct InlineOptions {
    bool showEmptyMenu = false;
    bool allowInline = false;
    bool showInlineHeader = false;
    bool inlineAlias = false;
    int inlineValue = -1;

    void storeInto(LuServiceGroup *group) const
    {
        group->setShowEmptyMenu(showEmptyMenu);
        group->setAllowInline(allowInline);
        group->setShowInlineHeader(showInlineHeader);
        group->setInlineAlias(inlineAlias);
        group->setInlineValue(inlineValue);
    }
};

// Reads an option code such as ":OIH IL[4]": without the ":O" it splits into "IH" and "IL[4]",
// which give showInlineHeader true and inlineValue 4 and leave the other fields at their defaults.
InlineOptions parseOptions(const QString &code)
{
    QString rest = code;
    rest.remove(QLatin1String(":O"));
    QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        words << rest;
    InlineOptions options;
    // Maps a word to the field it sets and the value it gives. Words are compared whole, so "NI"
    // is not mistaken for "I", and of two contradicting words the later one wins.
    const QHash<QString, std::pair<bool InlineOptions::*, bool>> flags{
        {QStringLiteral("I"), {&InlineOptions::allowInline, true}},       {QStringLiteral("NI"), {&InlineOptions::allowInline, false}},
        {QStringLiteral("ME"), {&InlineOptions::showEmptyMenu, true}},    {QStringLiteral("NME"), {&InlineOptions::showEmptyMenu, false}},
        {QStringLiteral("IH"), {&InlineOptions::showInlineHeader, true}}, {QStringLiteral("NIH"), {&InlineOptions::showInlineHeader, false}},
        {QStringLiteral("IA"), {&InlineOptions::inlineAlias, true}},      {QStringLiteral("NIA"), {&InlineOptions::inlineAlias, false}},
    };
    for (const QString &word : std::as_const(words)) {
        const auto flag = flags.constFind(word);
        if (flag != flags.constEnd()) {
            options.*(flag->first) = flag->second;
        } else if (word.contains(QLatin1String("IL"))) {
            // "IL[4]" is stripped down to "4". Text that is no decimal number gives -1, the same
            // value as when no limit was named.
            QString number = word;
            number.remove(QLatin1String("IL[")).remove(QLatin1Char(']'));
            bool ok = false;
            const int value = number.toInt(&ok, 10);
            options.inlineValue = ok ? value : -1;
        } else {
            qCDebug(LU_SERVICES) << "This attribute is not supported:" << word;
        }
    }
    return options;
}

// Whatever is not a group is cast to LuService, so the caller must pass groups and applications
// only, never a separator.
bool isHidden(const LuMirovaEntry::Ptr &entry)
{
    if (entry->isType(EntryServiceGroup))
        return static_cast<LuServiceGroup *>(entry.data())->noDisplay();
    return static_cast<LuService *>(entry.data())->noDisplay();
}

// An application's second name is appended so that equal first names are still ordered, by the
// text that differs. Groups sort by caption whichever way byGenericName is set.
QString sortText(const LuMirovaEntry::Ptr &entry, bool byGenericName)
{
    if (entry->isType(EntryServiceGroup))
        return static_cast<LuServiceGroup *>(entry.data())->caption();
    const auto *service = static_cast<LuService *>(entry.data());
    return byGenericName ? service->genericName() + QLatin1Char(' ') + service->name()
                         : service->name() + QLatin1Char(' ') + service->genericName();
}

// The child group of @p children with that path, or the application with that menu id.
LuMirovaEntry::Ptr namedChild(const LuMirovaEntry::List &children, const QString &key, bool group)
{
    // Compares paths only with groups and menu ids only with applications, as the casts need the
    // type checked first. The first match wins.
    for (const LuMirovaEntry::Ptr &child : children) {
        if (group && child->isType(EntryServiceGroup) && static_cast<LuServiceGroup *>(child.data())->relPath() == key)
            return child;
        if (!group && child->isType(EntryService) && static_cast<LuService *>(child.data())->menuId() == key)
            return child;
    }
    return {};
}

// Searches linearly because the map is ordered by collation key, not by the path or id being
// looked for. It returns right after erasing, since the erased iterator must not be advanced.
void removeFirst(SortedMap &map, const std::function<bool(const LuMirovaEntry::Ptr &)> &matches)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (matches(it->second)) {
            map.erase(it);
            return;
        }
    }
}

// Text the builder can have written: see LuMirovaCursor::requireSoundText().
bool soundTexts(const QStringList &texts)
{
    return std::all_of(texts.cbegin(), texts.cend(), [](const QString &text) { return LuMirovaCursor::isSoundText(text); });
}

// The factory is fetched only after ensureCacheValid(), within the same read, and not kept for
// later calls. The lookup is deep, so the group found brings its direct children along.
LuServiceGroup::Ptr lookupInThreadDatabase(const QString &relPath)
{
    return LuMirovaPrivate::readWhole([&] {
        LuMirova *handle = LuMirova::self();
        handle->ensureCacheValid();
        return LuMirovaPrivate::get(handle)->serviceGroupFactory()->lookupGroup(relPath, true);
    });
}

} // namespace

LuServiceGroupPrivate::LuServiceGroupPrivate(const QString &relPath)
    : LuMirovaEntryPrivate(relPath)
{
}

LuServiceGroupPrivate::LuServiceGroupPrivate(QDataStream &s, int entryOffset)
    : LuMirovaEntryPrivate(s, entryOffset)
{
    qint8 noDisplayByte = 0;
    qint8 showEmpty = 0;
    qint8 inlineHeader = 0;
    qint8 alias = 0;
    qint8 allow = 0;
    qint32 storedCount = 0;
    // The fields must be read in the order in which save() writes them. The flags are single bytes
    // in the stream, hence the qint8 locals that are turned into bool below. inlineValue is not
    // part of the record.
    s >> caption >> icon >> comment;
    m_childPaths = LuMirovaReader::readStringList(s);
    s >> baseGroupName >> storedCount >> noDisplayByte;
    suppressGenericNames = LuMirovaReader::readStringList(s);
    s >> directoryEntryPath;
    layoutInfo = LuMirovaReader::readStringList(s);
    s >> showEmpty >> inlineHeader >> alias >> allow;
    // Checked once, after all reads, so that a stream that failed anywhere is noticed. A negative
    // count, a group path without its final slash or an empty child path also marks the record,
    // and a marked record does not load its children.
    holdsImpossibleValues = s.status() != QDataStream::Ok || storedCount < 0 || !path.endsWith(QLatin1Char('/'))
        || !soundTexts({path, caption, icon, comment, baseGroupName, directoryEntryPath})
        || !soundTexts(m_childPaths) || !soundTexts(suppressGenericNames) || !soundTexts(layoutInfo)
        || m_childPaths.contains(QString());
    // Filling the cache makes childCount() return the stored number even for a group whose
    // children were not loaded.
    childCountCache = storedCount;
    noDisplay = noDisplayByte != 0;
    showEmptyMenu = showEmpty != 0;
    showInlineHeader = inlineHeader != 0;
    inlineAlias = alias != 0;
    allowInline = allow != 0;
}

void LuServiceGroupPrivate::save(QDataStream &s)
{
    LuMirovaEntryPrivate::save(s);
    // The count and the loop below share this test, so the number written matches the paths that
    // follow. With two applications and a separator the count is 2, followed by two paths.
    const auto listed = [](const LuMirovaEntry::Ptr &child) {
        return child->isType(EntryService) || child->isType(EntryServiceGroup);
    };
    LuMirovaWriter out(s); // the paths of a large menu, written as a string list without one
    // A group taken over as it was read writes back its stored paths, whether or not its children
    // are loaded.
    if (keepsStoredChildren) {
        out << caption << icon << comment << quint32(m_childPaths.size());
        for (const QString &childPath : std::as_const(m_childPaths))
            out << childPath;
    } else {
        out << caption << icon << comment << quint32(std::count_if(children.cbegin(), children.cend(), listed));
        for (const LuMirovaEntry::Ptr &child : std::as_const(children)) {
            if (listed(child))
                out << child->entryPath();
        }
    }
    // The count comes from the cache if there is one, otherwise from walking the children now. Any
    // change to this order or these types needs the same change in the stream constructor.
    out << baseGroupName << qint32(childCount()) << flag(noDisplay) << suppressGenericNames << directoryEntryPath
        << layoutInfo << flag(showEmptyMenu) << flag(showInlineHeader) << flag(inlineAlias) << flag(allowInline);
}

bool LuServiceGroupPrivate::isType(LuMirovaType t) const
{
    return t == EntryServiceGroup || LuMirovaEntryPrivate::isType(t);
}

LuMirovaType LuServiceGroupPrivate::mirovaType() const
{
    return EntryServiceGroup;
}

QString LuServiceGroupPrivate::name() const
{
    return path;
}

void LuServiceGroupPrivate::readDirectoryFile(const QString &desktopFilePath)
{
    directoryEntryPath = desktopFilePath;
    const LuDesktopFile file(desktopFilePath);
    const LuConfigGroup group = file.desktopGroup();
    caption = group.readEntry("Name");
    icon = group.readEntry("Icon");
    comment = group.readEntry("Comment");
    deleted = group.readEntry("Hidden", false);
    noDisplay = file.noDisplay();
    baseGroupName = group.readEntry("X-LUMO-BaseGroup");
    suppressGenericNames = group.readEntry("X-LUMO-SuppressGenericNames", QStringList());
    // Without a name the last part of the menu path serves as caption: "Internet/Web/" loses its
    // slash, the last remaining slash is at 8, and "Web" is left. "Office/" becomes "Office", and
    // for "/" the caption stays empty.
    if (caption.isEmpty()) {
        caption = path;
        if (caption.endsWith(QLatin1Char('/')))
            caption.chop(1);
        const qsizetype slash = caption.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            caption = caption.mid(slash + 1);
    }
    if (icon.isEmpty())
        icon = QStringLiteral("folder");
}

void LuServiceGroupPrivate::loadChildren()
{
    // Set before any lookup, so a group with no children, or none that could be found, still
    // counts as loaded and entryList() does not look it up again for that reason.
    deep = true;
    LuMirovaPrivate *database = LuMirovaPrivate::get(LuMirova::self());
    for (const QString &childPath : std::as_const(m_childPaths)) {
        LuMirovaEntry::Ptr child;
        // The trailing slash alone tells a sub-menu path from an application path. Sub-menus are
        // looked up without their own children, which keeps loading to one level instead of
        // pulling in the whole tree.
        if (childPath.endsWith(QLatin1Char('/')))
            child = database->serviceGroupFactory()->lookupGroup(childPath, false);
        else
            child = database->serviceFactory()->findServiceByDesktopPath(childPath);
        // A path that yields no entry is left out, so children can be shorter than m_childPaths.
        if (child)
            children.append(child);
    }
}

int LuServiceGroupPrivate::childCount()
{
    return countChildren([](const LuService &service) { return !service.noDisplay(); });
}

int LuServiceGroupPrivate::countChildren(const std::function<bool(const LuService &)> &shows)
{
    // Any value but -1 is a finished count. The first count is kept whatever predicate made it, so
    // a caller with a predicate of its own must come before anything that calls childCount().
    if (childCountCache != -1)
        return childCountCache;
    int count = 0;
    // Sub-menus add their whole count and cache it on the way: two shown applications, a hidden
    // one and a sub-menu with three shown ones make 5. Whether the sub-menu itself is hidden plays
    // no part.
    for (const LuMirovaEntry::Ptr &child : std::as_const(children)) {
        if (child->isType(EntryService))
            count += shows(*static_cast<const LuService *>(child.data())) ? 1 : 0;
        else if (child->isType(EntryServiceGroup))
            count += get(static_cast<LuServiceGroup *>(child.data()))->countChildren(shows);
    }
    childCountCache = count;
    return count;
}

LuServiceGroup::LuServiceGroup(const QString &name)
    : LuMirovaEntry(*new LuServiceGroupPrivate(name))
{
}

LuServiceGroup::LuServiceGroup(const QString &desktopFilePath, const QString &relPath)
    : LuMirovaEntry(*new LuServiceGroupPrivate(relPath))
{
    // With no file given, the path is derived from the menu path: "Internet/" reads
    // "Internet/.directory".
    d_func()->readDirectoryFile(desktopFilePath.isEmpty() ? relPath + QLatin1String(".directory") : desktopFilePath);
}

LuServiceGroup::LuServiceGroup(QDataStream &str, int offset, bool deep)
    : LuMirovaEntry(*new LuServiceGroupPrivate(str, offset))
{
    if (deep && !d_func()->holdsImpossibleValues)
        d_func()->loadChildren();
}

LuServiceGroup::~LuServiceGroup() = default;

LuServiceGroupPrivate *LuServiceGroup::d_func() const
{
    // The cast holds because every constructor here hands a LuServiceGroupPrivate to the base
    // class.
    return static_cast<LuServiceGroupPrivate *>(d_ptr);
}

QString LuServiceGroup::relPath() const
{
    return entryPath();
}

QString LuServiceGroup::caption() const
{
    return d_func()->caption;
}

QString LuServiceGroup::icon() const
{
    return d_func()->icon;
}

QString LuServiceGroup::comment() const
{
    return d_func()->comment;
}

QString LuServiceGroup::baseGroupName() const
{
    return d_func()->baseGroupName;
}

QString LuServiceGroup::directoryEntryPath() const
{
    return d_func()->directoryEntryPath;
}

QStringList LuServiceGroup::layoutInfo() const
{
    return d_func()->layoutInfo;
}

QStringList LuServiceGroup::suppressGenericNames() const
{
    return d_func()->suppressGenericNames;
}

bool LuServiceGroup::showInlineHeader() const
{
    return d_func()->showInlineHeader;
}

bool LuServiceGroup::showEmptyMenu() const
{
    return d_func()->showEmptyMenu;
}

bool LuServiceGroup::inlineAlias() const
{
    return d_func()->inlineAlias;
}

bool LuServiceGroup::allowInline() const
{
    return d_func()->allowInline;
}

int LuServiceGroup::inlineValue() const
{
    return d_func()->inlineValue;
}

bool LuServiceGroup::noDisplay() const
{
    // The caption rule is applied on each call and not written into the flag; as the caption is
    // stored, it holds again after the group is read back.
    return d_func()->noDisplay || d_func()->caption.startsWith(QLatin1Char('.'));
}

int LuServiceGroup::childCount() const
{
    return d_func()->childCount();
}

bool LuServiceGroup::isNoDisplay() const
{
    return noDisplay();
}

bool LuServiceGroup::isEmptyMenuShown() const
{
    return showEmptyMenu();
}

bool LuServiceGroup::isInlineHeaderShown() const
{
    return showInlineHeader();
}

bool LuServiceGroup::isInlineAlias() const
{
    return inlineAlias();
}

bool LuServiceGroup::isInlineAllowed() const
{
    return allowInline();
}

void LuServiceGroup::setShowInlineHeader(bool show)
{
    d_func()->showInlineHeader = show;
}

void LuServiceGroup::setShowEmptyMenu(bool show)
{
    d_func()->showEmptyMenu = show;
}

void LuServiceGroup::setInlineAlias(bool alias)
{
    d_func()->inlineAlias = alias;
}

void LuServiceGroup::setAllowInline(bool allow)
{
    d_func()->allowInline = allow;
}

void LuServiceGroup::setInlineValue(int value)
{
    d_func()->inlineValue = value;
}

void LuServiceGroup::setLayoutInfo(const QStringList &layout)
{
    d_func()->layoutInfo = layout;
}

void LuServiceGroup::addEntry(const LuMirovaEntry::Ptr &entry)
{
    // Neither duplicates nor the entry's type are checked. A count already cached is not renewed,
    // so children have to be added before childCount() is first asked.
    d_func()->children.append(entry);
}

LuServiceGroup::Ptr LuServiceGroup::root()
{
    return lookupInThreadDatabase(QStringLiteral("/"));
}

LuServiceGroup::Ptr LuServiceGroup::group(const QString &relPath)
{
    return relPath.isEmpty() ? root() : lookupInThreadDatabase(relPath);
}

LuServiceGroup::Ptr LuServiceGroup::childGroup(const QString &parent)
{
    return lookupInThreadDatabase(QLatin1String("#parent#") + parent);
}

LuServiceGroup::LuServiceGroup()
    : LuMirovaEntry(*new LuServiceGroupPrivate(QString()))
{
    // Makes entryList() return early with an empty list, as this object has no menu path to look
    // up.
    d_func()->separator = true;
}

LuMirovaEntry::List LuServiceGroup::entries(bool sort)
{
    return entries(sort, true, false, false);
}

LuMirovaEntry::List LuServiceGroup::entries(bool sort, bool hideNoDisplay)
{
    // The hiding flag is passed on even when sort is false, but entryList() returns an unsorted
    // listing before it looks at it.
    return entries(sort, hideNoDisplay, false, false);
}

LuMirovaEntry::List LuServiceGroup::entries(bool sort, bool hideNoDisplay, bool withSeparators, bool byGenericName)
{
    EntriesOptions options = PlainEntries;
    options.setFlag(SortedEntries, sort);
    options.setFlag(SkipNoDisplay, hideNoDisplay);
    options.setFlag(KeepSeparators, sort && withSeparators); // which would sort an unsorted listing
    options.setFlag(GenericNameFirst, byGenericName);
    return entryList(options);
}

LuMirovaEntry::List LuServiceGroup::entryList(EntriesOptions options)
{
    // Separators exist only in a sorted listing, which asking for them implies.
    const bool sort = options & (SortedEntries | KeepSeparators);
    const bool hideNoDisplay = options & SkipNoDisplay;
    const bool withSeparators = options & KeepSeparators;
    const bool byGenericName = options & GenericNameFirst;
    if (isSeparator())
        return {}; // it has no place in the database
    // Children met damaged are rebuilt; the group is then read again from the new file.
    bool again = false;
    // The function may run a second time. A group read with its children answers from them on the
    // first run; on the second, the again flag forces a fresh lookup. A group without loaded
    // children is looked up on each run.
    const LuMirovaEntry::List children = LuMirovaPrivate::answerSoundly([&]() -> LuMirovaEntry::List {
        LuMirova *handle = LuMirova::self();
        handle->ensureCacheValid();
        // Takes a reference to this very object, so the group must already be owned by a Ptr:
        // releasing the last reference deletes it.
        LuServiceGroup::Ptr working(this);
        if (!d_func()->deep || std::exchange(again, true)) {
            working = LuMirovaPrivate::get(handle)->serviceGroupFactory()->lookupGroup(relPath(), true);
            if (!working)
                return {};
        }
        return LuServiceGroupPrivate::get(working)->children;
    });
    if (!sort)
        return children;

    SortedMap groups;
    SortedMap services;
    for (const LuMirovaEntry::Ptr &child : children) {
        if (hideNoDisplay && isHidden(child))
            continue;
        SortedMap &map = child->isType(EntryServiceGroup) ? groups : services;
        const QString tieBreak = child->isType(EntryServiceGroup) ? static_cast<LuServiceGroup *>(child.data())->relPath()
                                                                  : static_cast<LuService *>(child.data())->menuId();
        // Two children with the same collation key and the same path or menu id count as one,
        // since emplace() keeps the entry already there. Groups and applications go into separate
        // maps so that the codes below can place them apart.
        map.emplace(std::make_pair(sortKey(sortText(child, byGenericName)), tieBreak), child);
    }
    // This is a reference, so the default layout is stored in the group and layoutInfo() returns
    // it from then on. Its option code may come last because it changes the group objects
    // themselves, which the result already shares.
    QStringList &layout = d_func()->layoutInfo;
    if (layout.isEmpty())
        layout = QStringList{QStringLiteral(":M"), QStringLiteral(":F"), QStringLiteral(":OIH IL[4]")};
    // Layout codes name sub-menus relative to this group: "/Games" means "Games/" in the root and
    // "Internet/Games/" inside "Internet/". The root's own "/" must not be put in front.
    const QString base = relPath() == QLatin1String("/") ? QString() : relPath();
    const auto groupPath = [&](const QString &code) { return base + code.mid(1) + QLatin1Char('/'); };

    // Entries the layout names are placed by name, not at the merge points.
    for (const QString &code : std::as_const(layout)) {
        // All named entries are taken out of the maps before the first code is carried out. A
        // merge point can stand earlier in the layout than the name, and would otherwise list the
        // entry a second time.
        if (code.isEmpty() || code.startsWith(QLatin1Char(':')))
            continue;
        if (code.startsWith(QLatin1Char('/'))) {
            const QString path = groupPath(code);
            removeFirst(groups, [&](const LuMirovaEntry::Ptr &e) { return static_cast<LuServiceGroup *>(e.data())->relPath() == path; });
        } else {
            removeFirst(services, [&](const LuMirovaEntry::Ptr &e) { return static_cast<LuService *>(e.data())->menuId() == code; });
        }
    }

    LuMirovaEntry::List result;
    bool pendingSeparator = false;
    // A separator is only remembered until the next entry arrives. This way none leads or ends the
    // list and repeated ones collapse: ":M", ":S", ":S", ":F" puts a single separator between the
    // two blocks, and none if either block is empty.
    const auto append = [&](const LuMirovaEntry::Ptr &entry) {
        if (pendingSeparator && !result.isEmpty())
            result.append(LuMirovaEntry::Ptr(new LuServiceSeparator));
        result.append(entry);
        pendingSeparator = false;
    };
    for (qsizetype i = 0; i < layout.size(); ++i) {
        const QString &code = layout.at(i);
        if (code.isEmpty())
            continue;
        if (code.startsWith(QLatin1Char('/'))) {
            // Searches the full children list, because the named group was removed from the groups
            // map above.
            const LuMirovaEntry::Ptr group = namedChild(children, groupPath(code), true);
            if (!group || (hideNoDisplay && isHidden(group)))
                continue;
            // An option code directly after a named group that is listed belongs to that group
            // alone; advancing i keeps it from being applied to the merged groups as well.
            if (i + 1 < layout.size() && layout.at(i + 1).startsWith(QLatin1String(":O")))
                parseOptions(layout.at(++i)).storeInto(static_cast<LuServiceGroup *>(group.data()));
            append(group);
        } else if (code == QLatin1String(":S")) {
            pendingSeparator = pendingSeparator || withSeparators;
        } else if (code.startsWith(QLatin1Char(':')) && code.contains(QLatin1String(":O"))) {
            // An option code standing on its own reaches only the groups still in the map, not
            // those the layout places by name.
            const InlineOptions inlineOptions = parseOptions(code);
            for (const auto &entry : groups)
                inlineOptions.storeInto(static_cast<LuServiceGroup *>(entry.second.data()));
        } else if (code == QLatin1String(":M")) {
            for (const auto &entry : groups)
                append(entry.second);
        } else if (code == QLatin1String(":F")) {
            for (const auto &entry : services)
                append(entry.second);
        } else if (code == QLatin1String(":A")) {
            // Merges the two sorted maps into one run by collation key: groups A and C with
            // application B give A, B, C. On equal keys the application comes first, and when one
            // map is used up the rest of the other follows.
            auto g = groups.cbegin();
            auto s = services.cbegin();
            while (g != groups.cend() || s != services.cend()) {
                if (s == services.cend() || (g != groups.cend() && g->first.first < s->first.first))
                    append((g++)->second);
                else
                    append((s++)->second);
            }
        } else if (!code.startsWith(QLatin1Char(':'))) {
            // A code with neither a colon nor a slash in front is a menu id. An id with no child
            // to match adds nothing and leaves a pending separator waiting for the next entry.
            const LuMirovaEntry::Ptr service = namedChild(children, code, false);
            if (service && !(hideNoDisplay && isHidden(service)))
                append(service);
        }
    }
    return result;
}

LuMenuEntry::List LuServiceGroup::menuEntries(EntriesOptions options)
{
    EntriesOptions listing = options | SortedEntries;
    // Overwrites whatever SkipNoDisplay the caller passed: here only WithNoDisplay decides whether
    // hidden entries are listed.
    listing.setFlag(SkipNoDisplay, !(options & WithNoDisplay));
    const LuMirovaEntry::List all = entryList(listing);
    LuMenuEntry::List shown;
    bool pendingSeparator = false; // the layout's, kept only between two items that stay
    for (const LuMirovaEntry::Ptr &entry : all) {
        const LuMenuEntry item(entry);
        if (item.isSeparator()) {
            pendingSeparator = true;
            continue;
        }
        const LuServiceGroup::Ptr group = item.group();
        // isEmptyMenuShown() reads what the layout's option codes stored into the sub-menu during
        // entryList(), so this test has to come after that call.
        if (group && !(options & WithEmptyGroups) && group->childCount() == 0 && !group->isEmptyMenuShown())
            continue;
        // Separators are placed anew because leaving out empty sub-menus can bring two together.
        // For A, separator, empty sub-menu, separator, B the result is A, separator, B. The flag
        // is cleared even while the list is empty, which drops a leading separator.
        if (std::exchange(pendingSeparator, false) && !shown.isEmpty())
            shown.append(LuMenuEntry());
        shown.append(item);
    }
    return shown;
}

LuServiceGroup::List LuServiceGroup::groupEntries(EntriesOptions options)
{
    const bool sort = options & (SortedEntries | KeepSeparators);
    const LuMirovaEntry::List all = entryList(options);
    List groups;
    // A separator becomes an empty group from the private constructor, so the list keeps one
    // element type and callers must test isSeparator() before using an entry as a menu.
    for (const LuMirovaEntry::Ptr &entry : all) {
        if (entry->isType(EntryServiceGroup))
            groups.append(Ptr(static_cast<LuServiceGroup *>(entry.data())));
        else if (entry->isType(EntrySeparator))
            groups.append(Ptr(new LuServiceGroup));
        else if (sort)
            break; // sorted, the applications come after the groups
    }
    return groups;
}

LuService::List LuServiceGroup::serviceEntries(EntriesOptions options)
{
    const LuMirovaEntry::List all = entryList(options);
    LuService::List services;
    // Sub-menus are passed over, and separators count only once an application is listed: a layout
    // of ":M", ":S", ":F" therefore gives the applications without a separator in front.
    for (const LuMirovaEntry::Ptr &entry : all) {
        if (entry->isType(EntryService))
            services.append(LuService::Ptr(static_cast<LuService *>(entry.data())));
        else if (entry->isType(EntrySeparator) && !services.isEmpty())
            services.append(LuService::Ptr(new LuService));
    }
    return services;
}
