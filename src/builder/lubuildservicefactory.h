// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUILDSERVICEFACTORY_H
#define LUBUILDSERVICEFACTORY_H

#include "ludesktopentryreader.h"
#include "luservicefactory.h"
#include "offertable.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>

class LuBuildMimeTypeFactory;

/**
 * Fills the service section of a new database: the services the menu processing accepts, the
 * dictionaries by desktop entry name, entry path and menu id, and the offer lists. Lookups work
 * on the in-memory data once finishServices() has run.
 */
class LuBuildServiceFactory : public LuServiceFactory
{
public:
    explicit LuBuildServiceFactory(LuBuildMimeTypeFactory *mimeTypeFactory);
    ~LuBuildServiceFactory() override;

    /**
     * The service of a ".desktop" file: valid, or deleted (hidden, or its TryExec program
     * missing); null otherwise, with the warning "Invalid Service : " for an invalid one.
     */
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    /**
     * The record of the desktop file @p file, with the menu id it is registered under; a
     * valid one is kept as its stored bytes. Null for a file that gives no record. @p status,
     * when given, receives the fstat of the file as it was read (see LuDesktopEntryReader::read()),
     * which stamps it without another stat; a file that could not be opened as a regular file
     * then gives null without a word. Any thread.
     */
    LuService *createServiceFromFile(const QString &file, const QString &menuId, struct stat *status = nullptr);
    /** Files the entry once under its storage id, however often it is handed over. */
    void addEntry(const LuMirovaEntry::Ptr &entry) override;
    LuMirovaEntry *createEntry(int offset) const override;
    void save(QDataStream &stream) override;
    void saveHeader(QDataStream &stream) override;
    QList<LuMirovaDict *> dictionaries() const override;

    LuService::Ptr findServiceByDesktopName(const QString &desktopName) const override;
    LuService::Ptr findServiceByDesktopPath(const QString &desktopPath) const override;
    LuService::Ptr findServiceByMenuId(const QString &menuId) const override;
    /**
     * The service a list's @p id names: by storage id, else the one that lists @p id in
     * "X-Flatpak-RenamedFrom" (the first by storage id when several do), or null. The former
     * ids are read from the records at the first miss, once. After addLookups().
     */
    LuService::Ptr findListedService(const QString &id);

    /** Fills the lookup maps and dictionaries, then collects the offers. Once, before saving. */
    void finishServices()
    {
        addLookups();
        collectOffers();
    }
    /** What finishServices() does first: the service dictionaries are complete afterwards. */
    void addLookups();
    /**
     * What it does then: the offers of the applications, of the lists and of parent types.
     * Nothing when the offers were taken over.
     */
    void collectOffers();
    /**
     * Writes the offers of the previous database instead of collecting them, for a build in
     * which nothing they are made of changed: @p records is its offer list (four numbers a
     * record, LuServiceFactory::storedOffers()), @p mimeTypes and @p services map its entry
     * positions to this build's entries, which the list then names at their new positions.
     * Each MIME type entry gets the position of its run, -1 for none. Before finishServices().
     */
    void takeOverOffers(QList<qint32> records, QHash<qint32, LuMirovaEntry::Ptr> mimeTypes,
                        QHash<qint32, LuMirovaEntry::Ptr> services);

    /**
     * The offers a type has of its own (the applications' types and the lists), and the
     * removals; open to the MIME application list parsing. What a type inherits is not kept in
     * it but gathered when asked for: see sortedOffers().
     */
    OfferTable &offerTable() { return m_offerTable; }

    /**
     * The offers of a type, its own and those it inherits, in their stored order: inheritance
     * level, then preference, then the more important data directory, then the storage id, so
     * that no tie is left to chance. Gathered from the type's ancestors on each call (with the
     * inheritance steps journaled once per type when the table journals).
     */
    LuServiceOffer::List sortedOffers(const QString &mime);
    /** The services in storage id order, as they are written; once addLookups() has run. */
    const LuMirovaEntry::List &servicesInOrder() const { return m_servicesInOrder; }
    /** The types whose offers are written, in the order they are; once collectOffers() has run. */
    const QStringList &offeredTypes() const { return m_offerOrder; }
    /**
     * The name the offers of @p mimeType (a name or an alias) are filed under: the canonical
     * name, a URL scheme's as written, or the offered type's own spelling of a name the MIME
     * database does not know in lower case; empty when no such type is known or offered.
     */
    QString offeredTypeName(const QString &mimeType) const;
    /**
     * Where @p offer of @p mime (one of sortedOffers(@p mime)) got the preference that places
     * it: the journaled step that first gave it that preference, followed up through the parent
     * types it came by to the application's own key or the list that named it. Needs a
     * journaling table; none when the journal does not tell.
     */
    std::optional<OfferTable::Source> originOf(const QString &mime, const LuServiceOffer &offer);
    /**
     * An offer of @p service for the offer table. Its index is -1 when finishServices() has not
     * ranked the service: a desktop file outside the service section, which no offer may name.
     */
    OfferTable::Offer offerOf(const LuService *service, int preference, int level) const
    {
        const std::pair<int, int> rank = m_ranks.value(service, {0, -1});
        return {service, rank.first, rank.second, preference, level};
    }

private:
    /** Gives each service its place among offers that tie: by data directory, then storage id. */
    void rankServices();
    /** The offers of @p service's own types, @p rawTypes (its MimeType key). */
    void addOwnOffers(const LuService::Ptr &service, const QStringList &rawTypes);
    /** Numbers every type offers may be filed under and notes each one's parents. */
    void mapInheritance();
    /**
     * The offers of the type @p node, its own and those its parents pass on, in the order
     * added; each service once. The parents' offers must have been gathered (gatherPassedOn()).
     * With @p journal, the inheritance steps are noted for the type. @p inherits, when given,
     * tells whether some parent had offers to pass on, which gives the type a run of its own
     * even when a list removed every one of them for it. Any thread, once the offers are in.
     */
    std::vector<OfferTable::Offer> gatherOffers(int node, bool journal = false, bool *inherits = nullptr) const;
    /** Keeps the offers of every type that is a parent, its ancestors first; @p state: 1 being gathered, 2 done. */
    void gatherPassedOn(int node, std::vector<char> &state);
    /** The name of each MIME type entry as its type spells it. */
    QStringList spelledTypeNames() const;
    /** Whether @p a comes before @p b in the stored order. */
    static bool storedBefore(const OfferTable::Offer &a, const OfferTable::Offer &b);
    void assignOfferPositions();
    void writeOfferList(QDataStream &stream);
    /** The offer list of takeOverOffers(), its entries at their positions in this database. */
    void writeTakenOffers(QDataStream &stream) const;
    // The MIME database's answers, asked once per type name and build. A type is known by the
    // index of its canonical type in m_types; -1 for a name the MIME database does not know.
    int typeIndexOf(const QString &type);
    /** The canonical types that @p index inherits from, itself excluded, by index, sorted. */
    const std::vector<int> &ancestorsOf(int index);
    /** The offer table's entry for the canonical type @p index. */
    int tableIdOf(int index);

    const LuDesktopEntryReader m_reader; // the locale of the build, taken once
    QHash<QString, LuService::Ptr> servicesByName;
    QHash<QString, LuService::Ptr> servicesByPath;
    QHash<QString, LuService::Ptr> servicesByMenuId;
    QHash<QString, LuService::Ptr> m_servicesByFormerId; // ".desktop" ids; see findListedService()
    bool m_formerIdsRead = false;
    QHash<const LuMirovaEntry *, LuMirovaEntry::Ptr> addedEntries; // by identity, kept alive
    OfferTable m_offerTable;
    LuBuildMimeTypeFactory *mimeFactory;
    struct CanonicalType {
        QString name;
        int tableId = -1; // none yet
        bool ancestorsKnown = false;
        std::vector<int> ancestors;
    };
    QHash<QString, int> m_typeIndex;      // any name met, alias or not
    QHash<QString, int> m_canonicalIndex; // canonical names only
    std::vector<CanonicalType> m_types;
    LuMirovaEntry::List m_servicesInOrder; // by storage id, once finishServices() runs
    std::vector<char> m_shown;             // whether each shows in this desktop, in that order
    std::vector<QStringList> m_ownTypes;   // the MimeType key of each shown one, until collectOffers()
    QHash<const LuMirovaEntry *, std::pair<int, int>> m_ranks; // data directory rank, index; see rankServices()
    QStringList m_offerOrder; // the types whose offers are written, in the order they are
    // What inheritance reads, by type number: the name, the entry in the offer table (-1 for
    // none), the parents, and whether the type is a URL scheme, which inherits nothing.
    struct InheritingType {
        QString name;
        int tableId = -1;
        std::vector<int> parents;
        bool scheme = false;
        bool isParent = false; // of some type: what it passes on is kept
        std::shared_ptr<const std::vector<OfferTable::Offer>> passedOn;
    };
    std::vector<InheritingType> m_inheriting;
    QHash<QString, int> m_inheritingNumbers;
    QSet<int> m_journaledInheritance; // the types whose inheritance steps are in the journal
    // The previous database's offers, when taken over (see takeOverOffers()).
    struct TakenOffers {
        QList<qint32> records;
        QHash<qint32, LuMirovaEntry::Ptr> mimeTypes; // by position in the previous database
        QHash<qint32, LuMirovaEntry::Ptr> services;
    };
    std::optional<TakenOffers> m_takenOffers;
};

#endif
