// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservice.h"
#include "luservice_p.h"

#include "luconfiggroup.h"
#include "ludesktopentryreader.h"
#include "ludesktopfile.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovacursor.h"
#include "lumirovamapping.h"
#include "lumirovareader.h"
#include "lumirovawriter.h"
#include "luservicefactory.h"
#include "luservicelog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <mutex>

namespace {

// Marks the pseudo types that stand for URL schemes. schemeHandlers() strips it, so
// "x-scheme-handler/mailto" is reported as "mailto".
constexpr QLatin1String schemeHandlerPrefix("x-scheme-handler/");

// A ";"-separated property value as its list of names, empty parts kept.
QStringList namesOf(const QVariant &value)
{
    // "a;b;" gives "a", "b" and an empty last name. The callers only ask whether a given name is
    // in the list, so the extra part does not disturb them.
    return value.toString().split(QLatin1Char(';'));
}

// The check of the handle comes before the factory is fetched, so that the factory belongs to the
// database the handle has open after the check.
LuServiceFactory *threadServiceFactory()
{
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    return LuMirovaPrivate::get(handle)->serviceFactory();
}

// The smallest stream form of an action: four string lengths, a variant's type and null flag,
// and a bool.
constexpr int minActionBytes = 4 * 4 + 5 + 1;

// Decodings of different records run in parallel; those of one record are serialised by the
// mutex its address picks. Enough of them that a lookup seldom meets the threads of a rebuild
// that decode thousands of records meanwhile: with a few dozen, one decode in five waited. The
// page of the address picks the mutex, so that the records one thread made, which lie side by
// side, share a few pages of mutexes: by the finer address, a cold query of a few hundred
// records faulted in most of the 160 KiB of them, a zero page at a time. (No decoding takes
// the lock of another record while it holds its own, so records that share one cannot wait
// on each other.)
constexpr quintptr stripeCount = 4096;

std::mutex &stripeOf(const void *record)
{
    static std::mutex stripes[stripeCount];
    // Shifting by 12 drops the place within a 4096-byte page: records at 0x10010 and 0x10ff0 both
    // fall on stripe 16, one at 0x11000 on stripe 17.
    return stripes[(quintptr(record) >> 12) % stripeCount];
}

} // namespace

LuServicePrivate::LuServicePrivate(const QString &entryPath)
    : LuMirovaEntryPrivate(entryPath)
{
}

LuServicePrivate::LuServicePrivate(QDataStream &s, int entryOffset)
    : LuMirovaEntryPrivate(s, entryOffset)
    , m_read(true)
{
    // Another stream than the mapping: the record is walked now and its bytes kept.
    LuMirovaCursor in(s);
    // The capture begins at the same byte as start, so the places noted in m_itemAt count from the
    // first byte of m_bytes.
    in.beginCapture();
    const qint64 start = in.position();
    int known = 0;
    for (; known < ItemCount; ++known) {
        walkItem(in, Item(known));
        if (!in.ok())
            break;
        // m_itemAt[n + 1] is both the end of item n and the beginning of the next, which is why
        // the table has one place more than there are items.
        m_itemAt[known + 1] = quint32(in.position() - start);
    }
    m_stored = in.endCapture(); // up to a damaged item: those before it read as a full decoding read them
    m_bytes = m_stored.constData();
    m_size = m_stored.size();
    m_walk.store(packWalk(known, known), std::memory_order_relaxed); // known == ItemCount: all sound
    // No field is filled yet and none is changed: each one is decoded from m_bytes when it is
    // first asked for.
    m_decoded.store(0, std::memory_order_relaxed);
    m_edited = 0;
}

// Reads only the path and leaves the items where they lie in the mapped file. The record shares
// ownership of the mapping, because m_bytes points into it for as long as the record lives.
LuServicePrivate::LuServicePrivate(std::shared_ptr<const LuMirovaMapping> mapping, int entryOffset)
    : LuMirovaEntryPrivate(QString())
    , m_read(true)
    , m_mapping(std::move(mapping))
{
    offset = entryOffset;
    m_decoded.store(0, std::memory_order_relaxed);
    m_edited = 0;
    m_walk.store(packWalk(0, 0), std::memory_order_relaxed); // nothing readable until the path is
    const qint64 pathAt = qint64(entryOffset) + 4; // after the entry's type
    // Returning here or after a failed path leaves (0, 0) in m_walk. Every item then counts as
    // damaged and reads as empty, and m_bytes is not touched.
    if (entryOffset < 0 || pathAt > m_mapping->size())
        return;
    LuMirovaCursor in(QByteArrayView(m_mapping->data() + pathAt, m_mapping->size() - pathAt));
    path = in.readString();
    if (!in.ok())
        return;
    m_bytes = m_mapping->data() + pathAt + in.position();
    // This reaches to the end of the mapping, not of the record. Where the record ends is known
    // only after its last item is walked, and then stands in m_itemAt[ItemCount].
    m_size = m_mapping->size() - pathAt - in.position();
    m_walk.store(packWalk(0, ItemCount), std::memory_order_relaxed);
}

// A plain copy keeps the position in the database, by which hasMimeType() looks up the offers; the
// delegated constructor leaves it out.
LuServicePrivate::LuServicePrivate(const LuServicePrivate &other)
    : LuServicePrivate(other, WithoutPosition{})
{
    offset = other.offset;
}

// m_bytes is copied as a bare pointer. It stays good because the copy also shares whatever owns
// the bytes, the mapping or the implicitly shared m_stored.
LuServicePrivate::LuServicePrivate(const LuServicePrivate &other, WithoutPosition)
    : LuMirovaEntryPrivate(other.path)
    , valid(other.valid)
    , refusal(other.refusal)
    , unreadable(other.unreadable)
    , m_read(other.m_read)
    , m_mapping(other.m_mapping)
    , m_stored(other.m_stored)
    , m_bytes(other.m_bytes)
    , m_size(other.m_size)
    , m_edited(other.m_edited)
{
    deleted = other.deleted;
    databaseIdentity = other.databaseIdentity;
    separator = other.separator;
    // Another thread may be decoding the source meanwhile. Without the lock a decoded bit could be
    // copied along with a field that was not filled yet. For the same reason, a caller must not
    // hold the source's stripe.
    const std::lock_guard<std::mutex> lock(stripeOf(&other));
    std::copy(std::begin(other.m_itemAt), std::end(other.m_itemAt), std::begin(m_itemAt));
    m_walk.store(other.m_walk.load(std::memory_order_relaxed), std::memory_order_relaxed);
    f = other.f;
    m_decoded.store(other.m_decoded.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

LuService *LuServicePrivate::decodingCopy(const LuService *service)
{
    return new LuService(*new LuServicePrivate(*get(service), WithoutPosition{}));
}

// Moves the cursor past one item without decoding it. The table must keep the order of Item and
// agree with decodeItem() and writeItem(): one wrong kind would shift every item after it.
void LuServicePrivate::walkItem(LuMirovaCursor &in, Item item)
{
    // The kind of each item, in stream order.
    enum Kind : quint8 { String, Int8, StringList, VariantMap, Actions };
    static constexpr Kind kinds[ItemCount] = {
        String, String, String, String, Int8, String, String, String, Int8, VariantMap, String, Int8,
        String, StringList, String, StringList, String, Actions, StringList, String, String, StringList,
    };
    switch (kinds[item]) {
    case String: in.skipString(); return;
    case Int8: in.readInt8(); return;
    case StringList: in.skipStringList(); return;
    case VariantMap: in.skipVariantMap(); return;
    case Actions: {
        const quint32 count = in.readUInt32();
        // An action takes at least 22 bytes, so with 100 bytes left a count of 4 can be true and a
        // count of 5 cannot. Such a count fails at once, before the loop or a later reserve()
        // relies on it.
        if (!in.fits(count, minActionBytes)) {
            in.fail();
            return;
        }
        for (quint32 n = 0; n < count && in.ok(); ++n) {
            for (int field = 0; field < 4; ++field) // name, text, icon, exec
                in.skipString();
            in.skipVariant(); // data
            in.readInt8();    // noDisplay
        }
        return;
    }
    }
}

void LuServicePrivate::walkTo(Item item) const
{
    // The common case takes no lock. The acquire pairs with the release that stored the count, so
    // whoever sees an item as known also sees its place in m_itemAt.
    const quint16 walk = m_walk.load(std::memory_order_acquire);
    if (knownOf(walk) > item || soundOf(walk) <= item)
        return;
    const std::lock_guard<std::mutex> lock(stripeOf(this));
    walkLocked(item);
}

// Walks from the last item whose place is known up to @p item, recording where each begins; a
// damaged item ends the walk for good.
void LuServicePrivate::walkLocked(Item item) const
{
    const quint16 walk = m_walk.load(std::memory_order_relaxed);
    int known = knownOf(walk);
    // Tested again under the lock, since another thread may have walked this far, or met damage,
    // while this one waited.
    if (known > item || soundOf(walk) <= item)
        return;
    const quint32 start = m_itemAt[known];
    // Resumes where the last walk stopped: with 4 items known, asking for item 6 starts at
    // m_itemAt[4], fills m_itemAt[5] to m_itemAt[7] and stores 7 as known.
    LuMirovaCursor in(QByteArrayView(m_bytes + start, m_size - start));
    for (; known <= item; ++known) {
        walkItem(in, Item(known));
        if (!in.ok()) {
            // Both numbers become the index of the damaged item. The items before it stay
            // readable; those after it count as damaged too, as nothing tells where they begin.
            m_walk.store(packWalk(known, known), std::memory_order_release);
            return;
        }
        m_itemAt[known + 1] = start + quint32(in.position());
    }
    m_walk.store(packWalk(known, ItemCount), std::memory_order_release);
}

QByteArrayView LuServicePrivate::storedItem(Item item) const
{
    walkTo(item);
    // An empty view can only mean damage, because the smallest sound item still takes one byte.
    // Any other view points into the record's bytes and must not outlive them.
    if (item >= soundOf(m_walk.load(std::memory_order_acquire)))
        return {};
    return QByteArrayView(m_bytes + m_itemAt[item], m_itemAt[item + 1] - m_itemAt[item]);
}

bool LuServicePrivate::isDamaged(Item item) const
{
    walkTo(item);
    return item >= soundOf(m_walk.load(std::memory_order_acquire));
}

void LuServicePrivate::decode(Item item) const
{
    walkTo(item); // before the lock, which the walk takes itself
    const std::lock_guard<std::mutex> lock(stripeOf(this));
    if (m_decoded.load(std::memory_order_relaxed) & (1u << item))
        return; // another thread was first
    decodeItem(item);
    // Set only after the field is filled, and with release: a reader that finds the bit with an
    // acquire load may use the field without the lock.
    m_decoded.fetch_or(1u << item, std::memory_order_release);
}

// Runs with the record's stripe held, as it fills fields that const readers on other threads
// share.
void LuServicePrivate::decodeItem(Item item) const
{
    if (item >= soundOf(m_walk.load(std::memory_order_acquire))) {
        // As a failed read leaves it: empty, and 0 for the flags.
        if (item == AllowAsDefaultItem)
            f.allowAsDefault = false;
        return;
    }
    // The cursor sees this item alone, so a read cannot run on into the next one.
    const QByteArrayView bytes(m_bytes + m_itemAt[item], m_itemAt[item + 1] - m_itemAt[item]);
    LuMirovaCursor in(bytes);
    switch (item) {
    case TypeItem: f.type = in.readString(); break;
    case NameItem: f.name = in.readString(); break;
    case ExecItem: f.exec = in.readString(); break;
    case IconItem: f.icon = in.readString(); break;
    case TerminalItem: f.terminal = in.readInt8() != 0; break;
    case TerminalOptionsItem: f.terminalOptions = in.readString(); break;
    case WorkingDirectoryItem: f.workingDirectory = in.readString(); break;
    case CommentItem: f.comment = in.readString(); break;
    case AllowAsDefaultItem: f.allowAsDefault = in.readInt8() != 0; break;
    case DesktopEntryNameItem: f.desktopEntryName = in.readString(); break;
    case KeywordsItem: f.keywords = in.readStringList(); break;
    case GenericNameItem: f.genericName = in.readString(); break;
    case CategoriesItem: f.categories = in.readStringList(); break;
    case MenuIdItem: f.menuId = in.readString(); break;
    case ActionsItem: f.actions = readActions(bytes); break;
    case FormFactorsItem: f.formFactors = in.readStringList(); break;
    case UntranslatedNameItem: f.untranslatedName = in.readString(); break;
    case UntranslatedGenericNameItem: f.untranslatedGenericName = in.readString(); break;
    case RawMimeTypesItem: f.rawMimeTypes = in.readStringList(); break;
    case PropertiesItem: // read in place, see propertyValue()
    case ReservedStringItem:
    case ReservedInt8Item:
    case ItemCount: break;
    }
}

// The walk has checked the bytes; the actions have no service yet.
QList<LuServiceAction> LuServicePrivate::readActions(QByteArrayView bytes)
{
    QBuffer buffer;
    buffer.setData(bytes.toByteArray());
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    // The same stream version as in fingerprint() and compacted(). Variants are stored differently
    // from one version to another, so reading and writing have to agree.
    s.setVersion(QDataStream::Qt_5_3);
    quint32 count = 0;
    s >> count;
    QList<LuServiceAction> actions;
    // walkItem() has already refused a count that the bytes cannot hold, which keeps this
    // reservation in proportion. For an empty view, as a damaged item gives, the count is 0.
    actions.reserve(count);
    for (quint32 n = 0; n < count; ++n) {
        LuServiceAction action;
        s >> action;
        actions.append(action);
    }
    return actions;
}

// Hashes what saving would write, so two records with the same path and the same stored items
// agree even if they stand at different positions.
size_t LuServicePrivate::fingerprint() const
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_3);
    s << qint32(mirovaType()) << path; // as saving writes it, without taking a position
    writeItems(s);
    return qHash(bytes);
}

bool LuServicePrivate::itemEquals(Item item, const QString &key) const
{
    // An item nobody has decoded is compared in its stored bytes, which spares building a string.
    // A changed item has its decoded bit set and is therefore compared by its new value.
    if (!(m_decoded.load(std::memory_order_acquire) & (1u << item)) && !isDamaged(item))
        return LuMirovaCursor(storedItem(item)).keyEquals(key);
    switch (item) {
    case TypeItem: return decoded(item, f.type) == key;
    case NameItem: return decoded(item, f.name) == key;
    case MenuIdItem: return decoded(item, f.menuId) == key;
    // Whatever is not one of the three above is compared as the desktop entry name, so only that
    // item may be passed besides them.
    default: return decoded(item, f.desktopEntryName) == key;
    }
}

const QList<LuServiceAction> &LuServicePrivate::actions(const LuService *q) const
{
    // Once the bit is set the list is final for readers, and the reference can be returned without
    // the lock.
    if (Q_LIKELY(m_decoded.load(std::memory_order_acquire) & (1u << ActionsItem)))
        return f.actions;
    // Built outside the lock, since the copy is made from this record, which takes it.
    QList<LuServiceAction> list = readActions(storedItem(ActionsItem));
    if (!list.isEmpty()) {
        // The actions point at one copy of the record, which lists them without a service: an
        // action that pointed back at the copy would keep it alive for ever.
        const LuService::Ptr copy(new LuService(*q));
        // The copy is known to this thread alone so far, so its fields can be set without taking
        // its lock.
        LuServicePrivate *copied = get(copy);
        // Handed over before the loop below, which gives the services to this function's own list.
        // The other order would put the copy into its own actions.
        copied->f.actions = list;
        // Without this bit the copy would build its actions from the bytes when asked, and make
        // yet another copy for them.
        copied->m_decoded.fetch_or(1u << ActionsItem, std::memory_order_release);
        for (LuServiceAction &action : list)
            action.setService(copy);
    }
    const std::lock_guard<std::mutex> lock(stripeOf(this));
    // Two threads may both have built a list. The first to get here stores its own, and the other
    // drops its work, so a reference already returned keeps its contents.
    if (!(m_decoded.load(std::memory_order_relaxed) & (1u << ActionsItem))) {
        f.actions = list;
        m_decoded.fetch_or(1u << ActionsItem, std::memory_order_release);
    }
    return f.actions;
}

// Hands out the fields for a change of one item and marks that item, so that writeItems() takes it
// from the field instead of the stored bytes. The change itself is not locked: no other thread may
// use the record meanwhile.
LuServicePrivate::Fields &LuServicePrivate::edit(Item item)
{
    // f.name is only there to fill the parameter; the call is made for its effect of decoding the
    // item, and its result is dropped.
    decoded(item, f.name); // a change of a list starts from what is there
    m_edited |= 1u << item;
    return f;
}

// For filling a whole record. Each item is decoded first, so that no later read fetches a stored
// value over one that has been set.
LuServicePrivate::Fields &LuServicePrivate::editAll()
{
    for (int i = 0; i < ItemCount; ++i)
        decoded(Item(i), f.name);
    m_edited = allItems;
    return f;
}

void LuServicePrivate::save(QDataStream &s)
{
    LuMirovaEntryPrivate::save(s);
    writeItems(s);
}

void LuServicePrivate::writeItems(QDataStream &s) const
{
    // Asking for the last item walks the whole record, after which the sound count and the end of
    // the record are final.
    walkTo(Item(ItemCount - 1));
    const int sound = soundOf(m_walk.load(std::memory_order_acquire));
    // Nothing changed and nothing damaged: the record goes out in one piece. Its length is
    // m_itemAt[ItemCount], because m_size may reach far beyond it in a mapping.
    if (m_read && sound == ItemCount && m_edited == 0) {
        LuMirovaWriter(s).writeRaw(QByteArrayView(m_bytes, m_itemAt[ItemCount])); // as it was read
        return;
    }
    for (int i = sound; i < ItemCount; ++i)
        decoded(Item(i), f.name); // a damaged item is written as what it reads as
    bool writeActions = false;
    {
        // This writer is closed before the actions go straight to the stream with their own
        // operator; a second one continues after them. The stored order, with the actions in the
        // middle, has to hold.
        LuMirovaWriter out(s);
        for (int i = 0; i < ActionsItem; ++i)
            writeItem(out, Item(i));
        // Unchanged actions are copied as bytes. Decoding them only to encode them again would
        // bring nothing.
        if (!(m_edited & (1u << ActionsItem)) && !isDamaged(ActionsItem)) {
            out.writeRaw(storedItem(ActionsItem));
        } else {
            out << quint32(f.actions.size());
            writeActions = true;
        }
    }
    for (int i = 0; writeActions && i < f.actions.size(); ++i)
        s << f.actions.at(i);
    LuMirovaWriter out(s);
    for (int i = ActionsItem + 1; i < ItemCount; ++i)
        writeItem(out, Item(i));
}

// An item is written as it was read unless it has been changed.
void LuServicePrivate::writeItem(LuMirovaWriter &out, Item item) const
{
    if (item == PropertiesItem) {
        // The properties of a record that was read are never decoded into f.properties, so they
        // come from the stored bytes; only a record made in memory has them in the field.
        if (!m_read)
            out << f.properties;
        else if (!isDamaged(item))
            out.writeRaw(storedItem(item));
        else
            out << QMap<QString, QVariant>(); // a damaged map reads as empty
        return;
    }
    // The reserved items carry nothing, but they must be written all the same: the reader expects
    // a string and a byte here and would otherwise misplace the items that follow.
    if (item == ReservedStringItem || item == ReservedInt8Item) {
        item == ReservedStringItem ? void(out << QString()) : void(out << qint8(0));
        return;
    }
    // A damaged item has no bytes worth copying. It takes the switch below and is written as the
    // empty value it was decoded to.
    if (!(m_edited & (1u << item)) && !isDamaged(item)) {
        out.writeRaw(storedItem(item));
        return;
    }
    switch (item) {
    case TypeItem: out << decoded(item, f.type); break;
    case NameItem: out << decoded(item, f.name); break;
    case ExecItem: out << decoded(item, f.exec); break;
    case IconItem: out << decoded(item, f.icon); break;
    case TerminalItem: out << decoded(item, f.terminal); break;
    case TerminalOptionsItem: out << decoded(item, f.terminalOptions); break;
    case WorkingDirectoryItem: out << decoded(item, f.workingDirectory); break;
    case CommentItem: out << decoded(item, f.comment); break;
    case AllowAsDefaultItem: out << decoded(item, f.allowAsDefault); break;
    case DesktopEntryNameItem: out << decoded(item, f.desktopEntryName); break;
    case KeywordsItem: out << decoded(item, f.keywords); break;
    case GenericNameItem: out << decoded(item, f.genericName); break;
    case CategoriesItem: out << decoded(item, f.categories); break;
    case MenuIdItem: out << decoded(item, f.menuId); break;
    case FormFactorsItem: out << decoded(item, f.formFactors); break;
    case UntranslatedNameItem: out << decoded(item, f.untranslatedName); break;
    case UntranslatedGenericNameItem: out << decoded(item, f.untranslatedGenericName); break;
    case RawMimeTypesItem: out << decoded(item, f.rawMimeTypes); break;
    default: break;
    }
}

// Looks the key up in the stored map and decodes no more than the value found. An unknown key, or
// a damaged map, gives an invalid variant, which callers use to tell "not set" from "set to
// something empty".
QVariant LuServicePrivate::propertyValue(const QString &key) const
{
    if (!m_read)
        return f.properties.value(key);
    return LuMirovaCursor(storedItem(PropertiesItem)).findInVariantMap(key);
}

QMap<QString, QVariant> LuServicePrivate::propertyMap() const
{
    if (!m_read)
        return f.properties;
    return LuMirovaCursor(storedItem(PropertiesItem)).readVariantMap();
}

bool LuServicePrivate::isType(LuMirovaType t) const
{
    return t == EntryService || LuMirovaEntryPrivate::isType(t);
}

LuMirovaType LuServicePrivate::mirovaType() const
{
    return EntryService;
}

bool LuServicePrivate::holdsImpossibleValues() const
{
    if (!m_read)
        return false; // read from its desktop file, not from a database
    // The walk comes before the tests of single items: it finds the place of each, so that the
    // comparisons below need no walk of their own.
    if (!LuMirovaCursor::isSoundText(path) || !walksSoundly())
        return true;
    // The type is compared in its bytes: a query seldom reads it, and decoding it for the check
    // alone cost an allocation per record.
    const bool knownType = itemEquals(TypeItem, QStringLiteral("Application")) || itemEquals(TypeItem, QStringLiteral("Service"));
    // The storage id is the menu id, or the path when there is none, so either of them has to end
    // in ".desktop".
    return !knownType || decoded(NameItem, f.name).isEmpty() || !storageId().endsWith(QLatin1String(".desktop"));
}

// The check of a record is the one walk of it a cold query makes for each offer: it notes
// where each item begins on the way, so that reading the items walks nothing again.
bool LuServicePrivate::walksSoundly() const
{
    const std::lock_guard<std::mutex> lock(stripeOf(this));
    const quint16 walk = m_walk.load(std::memory_order_relaxed);
    // Fewer sound items than ItemCount means that damage is already on record, and another walk
    // would not change that.
    if (soundOf(walk) < ItemCount)
        return false; // a walk already met damage
    quint32 itemAt[ItemCount + 1] = {};
    LuMirovaCursor in(QByteArrayView(m_bytes, m_size));
    // Earlier walks did not check the text, so this one begins at the first item again, even if
    // the places of some are known.
    in.requireSoundText();
    for (int item = 0; item < ItemCount; ++item) {
        walkItem(in, Item(item));
        if (!in.ok())
            return false;
        itemAt[item + 1] = quint32(in.position());
    }
    // Readers may use the places already known, unlocked: only the others are written.
    for (int item = knownOf(walk) + 1; item <= ItemCount; ++item)
        m_itemAt[item] = itemAt[item];
    // Stored after the places, and with release, so that a reader who sees the full count finds
    // the table filled. With 4 items known before, the loop above wrote places 5 and up.
    m_walk.store(packWalk(ItemCount, ItemCount), std::memory_order_release);
    return true;
}

bool LuServicePrivate::isValid() const
{
    return valid;
}

QString LuServicePrivate::name() const
{
    return decoded(NameItem, f.name);
}

QString LuServicePrivate::storageId() const
{
    // A record outside the menu has no menu id and goes by its path. setExec() and
    // setWorkingDirectory() clear that path, after which such a record has an empty storage id.
    const QString &id = menuId();
    return id.isEmpty() ? path : id;
}

LuService::LuService(const QString &name, const QString &exec, const QString &icon)
    : LuMirovaEntry(*new LuServicePrivate(QString()))
{
    // Every item is marked as changed because there are no stored bytes behind this record that
    // writing could fall back on.
    LuServicePrivate::Fields &f = d_func()->editAll();
    f.type = QStringLiteral("Application");
    f.name = name;
    f.exec = exec;
    f.icon = icon;
}

LuService::LuService(const QString &fullpath)
    : LuMirovaEntry(*new LuServicePrivate(fullpath))
{
    const LuDesktopFile config(fullpath);
    LuDesktopEntryReader::read(*d_func(), config, this);
}

LuService::LuService(const LuDesktopFile *config, const QString &entryPath)
    : LuMirovaEntry(*new LuServicePrivate(entryPath.isEmpty() ? config->fileName() : entryPath))
{
    LuDesktopEntryReader::read(*d_func(), *config, this);
}

LuService::LuService(QDataStream &str, int offset)
    : LuMirovaEntry(*new LuServicePrivate(str, offset))
{
}

LuService::LuService(LuServicePrivate &dd)
    : LuMirovaEntry(dd)
{
}

// Takes only the path from the other record; position, validity and the other marks are not
// carried over. The pointer is taken from m_stored, after the move, and so points into this
// record's own buffer.
LuServicePrivate::LuServicePrivate(const LuServicePrivate &other, QByteArray items)
    : LuMirovaEntryPrivate(other.path)
    , m_read(true)
    , m_stored(std::move(items))
    , m_bytes(m_stored.constData())
    , m_size(m_stored.size())
    , m_edited(0)
{
    // The bytes come fresh from writeItems(), so all items may count as sound, but their places
    // have still to be walked.
    m_walk.store(packWalk(0, ItemCount), std::memory_order_relaxed);
    m_decoded.store(0, std::memory_order_relaxed);
}

LuService *LuServicePrivate::compacted(const LuService *service)
{
    // Writes the items into one buffer and makes a new record over it, without the decoded fields
    // and without a hold on the mapping. The caller owns the result.
    const LuServicePrivate *d = get(service);
    QByteArray items;
    {
        QDataStream s(&items, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_3);
        d->writeItems(s);
    }
    // Has to happen before the record is made, since squeezing can move the data that m_bytes will
    // point at.
    items.squeeze(); // held for the whole build
    return new LuService(*new LuServicePrivate(*d, std::move(items)));
}

LuService *LuServicePrivate::newRecord(const QString &path)
{
    return new LuService(*new LuServicePrivate(path));
}

// Returns a record even if the position or the path cannot be read; such a record fails
// holdsImpossibleValues(), which the caller has to ask before using it.
LuService *LuServicePrivate::fromMapping(std::shared_ptr<const LuMirovaMapping> mapping, int entryOffset)
{
    return new LuService(*new LuServicePrivate(std::move(mapping), entryOffset));
}

LuService::LuService()
    : LuMirovaEntry(*new LuServicePrivate(QString()))
{
    // A separator stands between entries and is no service, hence also not valid.
    d_func()->separator = true;
    d_func()->valid = false;
}

LuService::LuService(const LuService &other)
    : LuMirovaEntry(*new LuServicePrivate(*other.d_func()))
{
}

LuService::~LuService() = default;

// Const methods get a private object they can change, because reading a field may decode it first.
LuServicePrivate *LuService::d_func() const
{
    return static_cast<LuServicePrivate *>(d_ptr);
}

bool LuService::isApplication() const
{
    return d_func()->type() == QLatin1String("Application");
}

QString LuService::exec() const
{
    return d_func()->exec();
}

QString LuService::icon() const
{
    return d_func()->icon();
}

bool LuService::terminal() const
{
    return d_func()->terminal();
}

bool LuService::isTerminal() const
{
    return terminal();
}

QString LuService::terminalOptions() const
{
    return d_func()->terminalOptions();
}

QString LuService::workingDirectory() const
{
    return d_func()->workingDirectory();
}

QString LuService::comment() const
{
    return d_func()->comment();
}

QString LuService::genericName() const
{
    return d_func()->genericName();
}

QString LuService::untranslatedName() const
{
    return d_func()->untranslatedName();
}

QString LuService::untranslatedGenericName() const
{
    return d_func()->untranslatedGenericName();
}

QStringList LuService::keywords() const
{
    return d_func()->keywords();
}

QStringList LuService::categories() const
{
    return d_func()->categories();
}

QString LuService::menuId() const
{
    return d_func()->menuId();
}

QString LuService::desktopEntryName() const
{
    return d_func()->desktopEntryName();
}

QList<LuServiceAction> LuService::actions() const
{
    return d_func()->actions(this);
}

QString LuService::storageId() const
{
    return d_func()->storageId();
}

void LuService::setTerminal(bool terminal)
{
    // Unlike setExec() and setWorkingDirectory(), this keeps the path, so the record is still
    // taken for that file.
    d_func()->edit(LuServicePrivate::TerminalItem).terminal = terminal;
}

void LuService::setTerminalOptions(const QString &options)
{
    d_func()->edit(LuServicePrivate::TerminalOptionsItem).terminalOptions = options;
}

void LuService::setExec(const QString &exec)
{
    // An empty command is ignored, not stored: the record keeps the one it has, and its path too.
    if (exec.isEmpty())
        return;
    d_func()->edit(LuServicePrivate::ExecItem).exec = exec;
    d_func()->path = QString(); // no longer the file's content
}

void LuService::setWorkingDirectory(const QString &dir)
{
    if (dir.isEmpty())
        return;
    d_func()->edit(LuServicePrivate::WorkingDirectoryItem).workingDirectory = dir;
    d_func()->path = QString();
}

void LuService::setMenuId(const QString &menuId)
{
    LuServicePrivate *d = d_func();
    // An unchanged record keeps its bytes. (A null and an empty id compare equal, but are
    // stored apart.)
    if (menuId.isEmpty() || !d->itemEquals(LuServicePrivate::MenuIdItem, menuId))
        d->edit(LuServicePrivate::MenuIdItem).menuId = menuId;
}

void LuService::setActions(const QList<LuServiceAction> &actions)
{
    d_func()->edit(LuServicePrivate::ActionsItem).actions = actions;
}

QVariant LuService::property(const QString &name, QMetaType::Type t) const
{
    const LuServicePrivate *d = d_func();
    // These five have items of their own and are not looked up in the property map. They come back
    // in their own type, whatever type was asked for.
    if (name == QLatin1String("Terminal"))
        return QVariant(d->terminal());
    if (name == QLatin1String("Keywords"))
        return QVariant(d->keywords());
    if (name == QLatin1String("Categories"))
        return QVariant(d->categories());
    if (name == QLatin1String("FormFactors"))
        return QVariant(d->formFactors());
    if (name == QLatin1String("AllowAsDefault"))
        return QVariant(d->allowAsDefault());
    const QVariant value = d->propertyValue(name);
    if (!value.isValid())
        return QVariant();
    if (value.metaType().id() == t)
        return value;
    // Reached when the stored type differs from the one asked for, for example the text "true"
    // wanted as a Bool. The empty variant at the end only tells the conversion which type to
    // produce.
    return LuConfigGroup::convertToQVariant(name.toUtf8().constData(), value.toString().toUtf8(), QVariant(QMetaType(t)));
}

template<>
QString LuService::property<QString>(const QString &name) const
{
    const LuServicePrivate *d = d_func();
    using Field = const QString &(LuServicePrivate::*)() const;
    // Built once, on first use. These keys have items of their own, under the names desktop files
    // use: "Path" is the working directory, not the path of the desktop file.
    static const QHash<QString, Field> fields{
        {QStringLiteral("Type"), &LuServicePrivate::type},
        {QStringLiteral("Exec"), &LuServicePrivate::exec},
        {QStringLiteral("Icon"), &LuServicePrivate::icon},
        {QStringLiteral("Path"), &LuServicePrivate::workingDirectory},
        {QStringLiteral("Comment"), &LuServicePrivate::comment},
        {QStringLiteral("GenericName"), &LuServicePrivate::genericName},
        {QStringLiteral("TerminalOptions"), &LuServicePrivate::terminalOptions},
        {QStringLiteral("DesktopEntryName"), &LuServicePrivate::desktopEntryName},
        {QStringLiteral("UntranslatedName"), &LuServicePrivate::untranslatedName},
        {QStringLiteral("UntranslatedGenericName"), &LuServicePrivate::untranslatedGenericName},
    };
    if (name == QLatin1String("Name"))
        return d->name();
    if (name == QLatin1String("DesktopEntryPath"))
        return d->path;
    // For a key that is not in the table, value() gives a null member pointer, and the lookup goes
    // on to the property map.
    if (const Field field = fields.value(name))
        return (d->*field)();
    return d->propertyValue(name).toString();
}

QStringList LuService::mimeTypes() const
{
    const QMimeDatabase mimeDatabase;
    QStringList known;
    for (const QString &type : std::as_const(d_func()->rawMimeTypes())) {
        // The database also knows aliases, so an alias passes this test and is returned as the
        // desktop file spells it, not under its canonical name.
        if (mimeDatabase.mimeTypeForName(type).isValid())
            known.append(type);
    }
    return known;
}

QStringList LuService::schemeHandlers() const
{
    QStringList schemes;
    for (const QString &type : std::as_const(d_func()->rawMimeTypes())) {
        if (type.startsWith(schemeHandlerPrefix))
            schemes.append(type.mid(schemeHandlerPrefix.size()));
    }
    return schemes;
}

QStringList LuService::supportedProtocols() const
{
    QStringList protocols = schemeHandlers();
    const QStringList extra = property(QStringLiteral("X-LUMO-Protocols"), QMetaType::QStringList).toStringList();
    for (const QString &protocol : extra) {
        // Schemes from the MIME types come first, and the extra ones follow only if new: "http" in
        // both places is listed once.
        if (!protocols.contains(protocol))
            protocols.append(protocol);
    }
    return protocols;
}

bool LuService::hasMimeType(const QString &mimeType) const
{
    // An alias becomes its canonical name here, and both the list and the database are asked for
    // that name. A type the MIME database does not know is not supported, by definition.
    const QString name = QMimeDatabase().mimeTypeForName(mimeType).name();
    if (name.isEmpty())
        return false;
    if (offset() == 0) // made from a file or by hand: its own list decides
        return d_func()->rawMimeTypes().contains(name);
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    // Read from a database that has been replaced since: its position means nothing in the
    // open one, so its own list decides, and its answers stay those of one version.
    if (d_func()->databaseIdentity != LuMirovaPrivate::get(handle)->identity)
        return d_func()->rawMimeTypes().contains(name);
    LuMimeTypeFactory *mimeFactory = LuMirovaPrivate::get(handle)->mimeTypeFactory();
    // This position may belong to another type, as the dictionary does not check names.
    // offersOffsetFor() does, so the position is used only after that call has found a run.
    const int mimeOffset = mimeFactory->offsetOfMimeType(name);
    const int runOffset = mimeFactory->offersOffsetFor(name);
    if (runOffset == -1)
        return false;
    return LuMirovaPrivate::get(handle)->serviceFactory()->hasOffer(mimeOffset, runOffset, offset());
}

bool LuService::showInCurrentDesktop() const
{
    // With "OnlyShowIn=A;B;" the service shows if one of the current desktops is A or B. NotShowIn
    // is then not read at all; it counts only when OnlyShowIn is missing.
    const QStringList desktops = LuDesktopFile::currentDesktops();
    const auto listsCurrent = [&](const QVariant &value) {
        const QStringList names = namesOf(value);
        return std::any_of(desktops.cbegin(), desktops.cend(), [&](const QString &desktop) { return names.contains(desktop); });
    };
    const QVariant onlyShowIn = property(QStringLiteral("OnlyShowIn"), QMetaType::QString);
    if (onlyShowIn.isValid())
        return listsCurrent(onlyShowIn);
    const QVariant notShowIn = property(QStringLiteral("NotShowIn"), QMetaType::QString);
    if (notShowIn.isValid())
        return !listsCurrent(notShowIn);
    return true;
}

bool LuService::showOnCurrentPlatform() const
{
    // The platform name is a property of the GUI application class. Asking for it by name lets
    // this code do without that class, and a program without a GUI gets an empty name.
    const QString platform = QCoreApplication::instance()
        ? QCoreApplication::instance()->property("platformName").toString()
        : QString();
    // With no platform to compare, neither list can exclude the service.
    if (platform.isEmpty())
        return true;
    const QVariant only = property(QStringLiteral("X-LUMO-OnlyShowOnQtPlatforms"), QMetaType::QString);
    // A missing list excludes nothing, which is why validity is tested before the contents. A
    // platform has to pass both lists, so one named in each is left out.
    if (only.isValid() && !namesOf(only).contains(platform))
        return false;
    const QVariant excluded = property(QStringLiteral("X-LUMO-NotShowOnQtPlatforms"), QMetaType::QString);
    return !(excluded.isValid() && namesOf(excluded).contains(platform));
}

bool LuService::noDisplay() const
{
    // Three independent reasons to hide a service, the service's own flag first, so that the
    // desktop and the platform are not looked at for one hidden anyway.
    return property(QStringLiteral("NoDisplay"), QMetaType::Bool).toBool() || !showInCurrentDesktop()
        || !showOnCurrentPlatform();
}

bool LuService::isNoDisplay() const
{
    return noDisplay();
}

bool LuService::substituteUid() const
{
    return property(QStringLiteral("X-LUMO-SubstituteUID"), QMetaType::Bool).toBool();
}

QString LuService::username() const
{
    // The service's own choice wins, then the environment, then "root", so the result is never
    // empty.
    QString user = property<QString>(QStringLiteral("X-LUMO-Username"));
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("ADMIN_ACCOUNT"));
    return user.isEmpty() ? QStringLiteral("root") : user;
}

QString LuService::docPath() const
{
    // The keys are tried in this order, and one that is present but empty does not stop the
    // search.
    for (const char *key : {"X-DocPath", "DocPath"}) {
        const QString path = property<QString>(QLatin1String(key));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

bool LuService::allowMultipleFiles() const
{
    const QString &exec = d_func()->exec();
    // The case matters: "viewer %U" takes several files, "viewer %u" only one. It is a plain
    // search for the two characters anywhere in the command.
    return exec.contains(QLatin1String("%F")) || exec.contains(QLatin1String("%U")) || exec.contains(QLatin1String("%N"))
        || exec.contains(QLatin1String("%D"));
}

bool LuService::runOnDiscreteGpu() const
{
    for (const char *key : {"PrefersNonDefaultGPU", "X-LUMO-RunOnDiscreteGpu"}) {
        const QVariant value = property(QLatin1String(key), QMetaType::Bool);
        // The first key that is present decides, even with the value false; the second is then not
        // asked.
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

std::optional<bool> LuService::startupNotify() const
{
    for (const char *key : {"StartupNotify", "X-LUMO-StartupNotify"}) {
        // Asked without a type, so that a missing key stays invalid. If both are missing the
        // answer is nullopt, which leaves "not stated" distinct from "no".
        const QVariant value = d_func()->propertyValue(QLatin1String(key));
        if (value.isValid())
            return value.toBool();
    }
    return std::nullopt;
}

QString LuService::aliasFor() const
{
    return LuServicePrivate::baseNameOf(property<QString>(QStringLiteral("X-LUMO-AliasFor")));
}

QString LuService::locateLocal() const
{
    const LuServicePrivate *d = d_func();
    // A service with a menu id is overridden in the user's applications directory under that id,
    // provided it is a menu entry: it has an absolute path or at least one category, and is not
    // below ".hidden". The others keep their relative path.
    if (!d->menuId().isEmpty() && !d->path.startsWith(QLatin1String(".hidden"))
        && (QDir::isAbsolutePath(d->path) || !d->categories().isEmpty()))
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/")
            + d->menuId();
    return LuDesktopFile::locateLocal(d->path);
}

QString LuService::newServicePath(bool, const QString &suggestedName, QString *menuId, const QStringList *reservedMenuIds)
{
    return newServicePath(suggestedName, menuId, reservedMenuIds);
}

QString LuService::newServicePath(const QString &suggestedName, QString *menuId, const QStringList *reservedMenuIds)
{
    QString candidate;
    // For "editor" the candidates are editor.desktop, editor-2.desktop, editor-3.desktop and so
    // on, until one passes all three tests.
    for (int n = 1;; ++n) {
        candidate = n == 1 ? suggestedName + QLatin1String(".desktop")
                           : suggestedName + QStringLiteral("-%1.desktop").arg(n);
        // Nothing is created here, so a second call before the first file is written would give
        // the same name. A caller who needs several names passes the ones already given in this
        // list.
        if (reservedMenuIds && reservedMenuIds->contains(candidate))
            continue;
        if (serviceByMenuId(candidate))
            continue;
        // The database may not know a file that has just been added, so the data directories
        // themselves are searched too.
        if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("applications/") + candidate).isEmpty())
            continue;
        break;
    }
    if (menuId)
        *menuId = candidate;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/") + candidate;
}

LuService::Ptr LuService::serviceByDesktopPath(const QString &path)
{
    // The factory is fetched inside the function that readWhole() runs, not before it, so that
    // each run starts with the check of the handle. The lookups below follow the same pattern.
    return LuMirovaPrivate::readWhole([&] { return threadServiceFactory()->findServiceByDesktopPath(path); });
}

LuService::Ptr LuService::serviceByDesktopName(const QString &name)
{
    return LuMirovaPrivate::readWhole([&] { return threadServiceFactory()->findServiceByDesktopName(name); });
}

LuService::Ptr LuService::serviceByMenuId(const QString &menuId)
{
    return LuMirovaPrivate::readWhole([&] { return threadServiceFactory()->findServiceByMenuId(menuId); });
}

LuService::Ptr LuService::serviceByStorageId(const QString &storageId)
{
    return LuMirovaPrivate::readWhole([&] {
        LuServiceFactory *factory = threadServiceFactory();
        // A service that has the id now goes before one that had it earlier; former ids are
        // searched only when the first lookup finds nothing.
        if (LuService::Ptr service = factory->findServiceByStorageId(storageId))
            return service;
        return factory->findServiceByFormerId(storageId);
    });
}

QString LuServicePrivate::baseNameOf(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so mid() starts at 0 and keeps the whole name. Only
    // the last suffix goes: "/a/org.example.app.desktop" becomes "org.example.app".
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

QString LuServicePrivate::withDesktopSuffix(const QString &id)
{
    return id.endsWith(QLatin1String(".desktop")) ? id : id + QLatin1String(".desktop");
}

QStringList LuServicePrivate::formerIdsOf(const LuService &service)
{
    QStringList former = service.property(QStringLiteral("X-Flatpak-RenamedFrom"), QMetaType::QStringList).toStringList();
    // Former ids may be listed without the suffix, while storage ids have it: "org.example.Old"
    // becomes "org.example.Old.desktop", and an id that already ends so is not changed.
    for (QString &id : former)
        id = withDesktopSuffix(id);
    return former;
}

LuService::List LuService::allServices()
{
    return LuMirovaPrivate::readWhole([&] { return threadServiceFactory()->allServices(); });
}
