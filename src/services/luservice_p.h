// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICE_P_H
#define LUSERVICE_P_H

#include "lumirovaentry_p.h"
#include "luservice.h"
#include "luserviceaction.h"

#include <QMap>
#include <QByteArrayView>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>

class LuMirovaCursor;
class LuMirovaMapping;
class LuMirovaWriter;
class LuService;

/*
 * A service entry in the database: the entry prefix (int32 type 1, string path), then
 *
 *   |  # | item             | stream type |    # | item                    | stream type  |
 *   |----|------------------|-------------|------|-------------------------|--------------|
 *   |  1 | type             | string      |   12 | reserved, 0             | int8         |
 *   |  2 | name             | string      |   13 | desktopEntryName        | string       |
 *   |  3 | exec             | string      |   14 | keywords                | string list  |
 *   |  4 | icon             | string      |   15 | genericName             | string       |
 *   |  5 | terminal         | int8 1 or 0 |   16 | categories              | string list  |
 *   |  6 | terminalOptions  | string      |   17 | menuId                  | string       |
 *   |  7 | workingDirectory | string      |   18 | actions                 | count, actions |
 *   |  8 | comment          | string      |   19 | formFactors             | string list  |
 *   |  9 | allowAsDefault   | int8 1 or 0 |   20 | untranslatedName        | string       |
 *   | 10 | properties       | string → variant map, ascending keys | 21 | untranslatedGenericName | string |
 *   | 11 | reserved, null   | string      |   22 | rawMimeTypes            | string list  |
 */
class LuServicePrivate : public LuMirovaEntryPrivate
{
public:
    /** The record's items, in stream order. */
    enum Item : quint8 {
        TypeItem, NameItem, ExecItem, IconItem, TerminalItem, TerminalOptionsItem, WorkingDirectoryItem,
        CommentItem, AllowAsDefaultItem, PropertiesItem, ReservedStringItem, ReservedInt8Item,
        DesktopEntryNameItem, KeywordsItem, GenericNameItem, CategoriesItem, MenuIdItem, ActionsItem,
        FormFactorsItem, UntranslatedNameItem, UntranslatedGenericNameItem, RawMimeTypesItem,
        ItemCount
    };

    /** The decoded items; the properties of a stored record stay in its bytes. */
    struct Fields {
        QString type;
        QString name;
        QString exec;
        QString icon;
        bool terminal = false;
        QString terminalOptions;
        QString workingDirectory;
        QString comment;
        bool allowAsDefault = true;
        QMap<QString, QVariant> properties;
        QString desktopEntryName;
        QStringList keywords;
        QString genericName;
        QStringList categories;
        QString menuId;
        QList<LuServiceAction> actions;
        QStringList formFactors;
        QString untranslatedName;
        QString untranslatedGenericName;
        QStringList rawMimeTypes;
    };

    /** A record with every item decoded (and empty): one made from a file or by hand. */
    explicit LuServicePrivate(const QString &entryPath);
    /**
     * The record stored at @p entryOffset; @p s stands after its path. The items are walked once
     * and checked as a decoding checks them, their bytes kept; each is decoded when first asked
     * for. An item the walk could not pass, and every item after it, reads as its empty value,
     * and the stream is marked corrupt, as a full decoding would leave them.
     */
    LuServicePrivate(QDataStream &s, int entryOffset);
    /**
     * The record at @p entryOffset of @p mapping, which it holds: only the path is read now,
     * and each item's place is found, and the item checked, when it or one after it is first
     * read. A damaged item and those after it read as their empty values.
     */
    LuServicePrivate(std::shared_ptr<const LuMirovaMapping> mapping, int entryOffset);
    /** A copy: the bytes are shared, the items decoded so far copied. Safe against a decoding of @p other. */
    LuServicePrivate(const LuServicePrivate &other);

    /**
     * A record of @p service's items as their stored bytes, each decoded when first read and
     * written back as those bytes unless changed. What a build keeps of each desktop file it
     * reads: about a third of the memory of the decoded record, and no encoding when saving.
     * Any thread; @p service must be a valid record.
     */
    static LuService *compacted(const LuService *service);
    /**
     * A copy of @p service to decode fields in, made on another thread than the one that may be
     * saving @p service meanwhile: all of it but its position, which saving sets. The copy's
     * position is 0.
     */
    static LuService *decodingCopy(const LuService *service);
    /**
     * A record of the file @p path with every item decoded and empty, for a reader to fill
     * (see LuDesktopEntryReader). Any thread.
     */
    static LuService *newRecord(const QString &path);
    /** The record at @p entryOffset of @p mapping; see the constructor. */
    static LuService *fromMapping(std::shared_ptr<const LuMirovaMapping> mapping, int entryOffset);

    /** @p id with the ".desktop" a desktop file id ends in, as lists may leave it out. */
    static QString withDesktopSuffix(const QString &id);
    /** "/dir/name.ext" → "name": the part after the last "/", cut before the last ".". */
    static QString baseNameOf(const QString &path);
    /**
     * The desktop ids @p service had before ("X-Flatpak-RenamedFrom"), each with ".desktop".
     * Decodes that one property. Any thread.
     */
    static QStringList formerIdsOf(const LuService &service);

    /** The record's fields. */
    static LuServicePrivate *get(const LuService *service) { return service->d_func(); }
    static LuServicePrivate *get(const QExplicitlySharedDataPointer<LuService> &service) { return service->d_func(); }

    /** Writes the record; an item never decoded is written as the bytes it was read from. */
    void save(QDataStream &s) override;
    bool isType(LuMirovaType t) const override;
    LuMirovaType mirovaType() const override;
    bool isValid() const override;
    /** Whether the record keeps its items as stored bytes (read from a database, or compacted), decoding each when first asked. */
    bool isStored() const { return m_read; }
    QString name() const override;
    QString storageId() const override;

    /** The property @p key, from the map or from its stored bytes; invalid when absent. */
    QVariant propertyValue(const QString &key) const;
    /** All properties, decoded. */
    QMap<QString, QVariant> propertyMap() const;
    /** A hash of the record's path and items: another one for any change of the desktop file. */
    size_t fingerprint() const;
    /** Whether the string item @p item equals @p key; a stored one is compared in its bytes. */
    bool itemEquals(Item item, const QString &key) const;

    // Each item is decoded on its first read, on whichever thread reads it.
    const QString &type() const { return decoded(TypeItem, f.type); }
    const QString &exec() const { return decoded(ExecItem, f.exec); }
    const QString &icon() const { return decoded(IconItem, f.icon); }
    bool terminal() const { return decoded(TerminalItem, f.terminal); }
    const QString &terminalOptions() const { return decoded(TerminalOptionsItem, f.terminalOptions); }
    const QString &workingDirectory() const { return decoded(WorkingDirectoryItem, f.workingDirectory); }
    const QString &comment() const { return decoded(CommentItem, f.comment); }
    bool allowAsDefault() const { return decoded(AllowAsDefaultItem, f.allowAsDefault); }
    const QString &desktopEntryName() const { return decoded(DesktopEntryNameItem, f.desktopEntryName); }
    const QStringList &keywords() const { return decoded(KeywordsItem, f.keywords); }
    const QString &genericName() const { return decoded(GenericNameItem, f.genericName); }
    const QStringList &categories() const { return decoded(CategoriesItem, f.categories); }
    const QString &menuId() const { return decoded(MenuIdItem, f.menuId); }
    const QStringList &formFactors() const { return decoded(FormFactorsItem, f.formFactors); }
    const QString &untranslatedName() const { return decoded(UntranslatedNameItem, f.untranslatedName); }
    const QString &untranslatedGenericName() const { return decoded(UntranslatedGenericNameItem, f.untranslatedGenericName); }
    const QStringList &rawMimeTypes() const { return decoded(RawMimeTypesItem, f.rawMimeTypes); }
    /** Finds where each stored item lies now, which saving would do. Any thread. */
    void findItems() const { walkTo(Item(ItemCount - 1)); }
    /**
     * The actions of the record @p q, whose private part this is. A stored record's actions
     * point at one copy of it, made on the first call, as those of a record read from a file do.
     */
    const QList<LuServiceAction> &actions(const LuService *q) const;

    /**
     * The fields for a change of item @p item, which counts as changed from now on: the record
     * is written from its fields, not its bytes, for that item.
     */
    Fields &edit(Item item);
    /** Every item decoded, for changes of any of them. */
    Fields &editAll();

    bool valid = true;
    QString refusal; // why a desktop file gave no valid record, for the doctor
    bool unreadable = false; // the file is there but could not be read at all

    /**
     * Whether the stored record holds a value the builder cannot have written: an item that
     * runs past the record, text with a NUL or a lone surrogate, a type other than Application
     * or Service, an empty name, or a storage id that does not end in ".desktop". Walks the
     * whole record once, and that walk finds where each item begins for the reads after it.
     */
    bool holdsImpossibleValues() const;

private:
    template<typename T>
    const T &decoded(Item item, const T &field) const
    {
        if (Q_UNLIKELY(!(m_decoded.load(std::memory_order_acquire) & (1u << item))))
            decode(item);
        return field;
    }
    void decode(Item item) const;
    /** Reads @p item, walked to and sound, from the record's bytes into the fields. */
    void decodeItem(Item item) const;
    /** The bytes of @p item, walked to first; empty for a damaged item. */
    QByteArrayView storedItem(Item item) const;
    /** Whether @p item is damaged (or after a damaged one), walked to first. */
    bool isDamaged(Item item) const;
    /** Finds where the items up to @p item begin, unless that is known. */
    void walkTo(Item item) const;
    void walkLocked(Item item) const;
    /**
     * Walks every item with its text checked, as holdsImpossibleValues() needs, noting where
     * each begins; false when an item runs past the record or its text is not sound.
     */
    bool walksSoundly() const;
    /** Moves @p in past @p item, checking it as reading it would. */
    static void walkItem(LuMirovaCursor &in, Item item);
    /** The path of @p other, with @p items, its items in stream form; see compacted(). */
    LuServicePrivate(const LuServicePrivate &other, QByteArray items);
    struct WithoutPosition {};
    /** The copy decodingCopy() makes; the copy constructor adds the position. */
    LuServicePrivate(const LuServicePrivate &other, WithoutPosition);
    /** Writes the items after the entry prefix. */
    void writeItems(QDataStream &s) const;
    void writeItem(LuMirovaWriter &out, Item item) const;
    static QList<LuServiceAction> readActions(QByteArrayView bytes);

    // The walk's state in one word: how many items' places are known, and the first damaged
    // item (ItemCount: none found).
    static constexpr quint16 packWalk(int known, int sound) { return quint16(known | (sound << 8)); }
    static constexpr int knownOf(quint16 walk) { return walk & 0xff; }
    static constexpr int soundOf(quint16 walk) { return walk >> 8; }

    static constexpr quint32 allItems = (1u << ItemCount) - 1;

    mutable Fields f;
    mutable std::atomic<quint32> m_decoded{allItems};
    bool m_read = false; // from a database: its items are in m_bytes, its properties too
    std::shared_ptr<const LuMirovaMapping> m_mapping; // what m_bytes points into, when it is mapped
    QByteArray m_stored;                              // ... when it was read from another stream
    const char *m_bytes = nullptr; // the record after its path
    qint64 m_size = 0;             // bytes from there on that may be read
    mutable quint32 m_itemAt[ItemCount + 1] = {}; // where each item begins, as far as walked
    mutable std::atomic<quint16> m_walk{packWalk(ItemCount, ItemCount)};
    quint32 m_edited = allItems; // the items written from their fields; changes are made on one thread
};

#endif
