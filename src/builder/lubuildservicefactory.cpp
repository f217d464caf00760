// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildservicefactory.h"

#include "lumimetypespelling.h"
#include "luservicefactory_p.h"

#include "lubuildmimetypefactory.h"
#include "lumimetypespelling.h"
#include "lumirovadict.h"
#include "luparallel.h"
#include "lumirovawriter.h"
#include "mimeappsparser.h"
#include "luservice_p.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeDatabase>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace {

// One copy of each type name for the lists of every application: tens of thousands of lists
// name a few hundred types. Shared by several threads, in shards so that they seldom wait.
class TypeNames
{
public:
    void share(QStringList &names)
    {
        for (QString &name : names) {
            Shard &shard = m_shards[qHash(name) % m_shards.size()];
            const std::lock_guard<std::mutex> lock(shard.mutex);
            const auto known = shard.names.constFind(name);
            if (known != shard.names.constEnd())
                name = *known;
            else
                shard.names.insert(name);
        }
    }

private:
    struct Shard {
        std::mutex mutex;
        QSet<QString> names;
    };
    std::array<Shard, 32> m_shards;
};

} // namespace

LuBuildServiceFactory::LuBuildServiceFactory(LuBuildMimeTypeFactory *mimeTypeFactory)
    : LuServiceFactory(mimeTypeFactory->database())
    , mimeFactory(mimeTypeFactory)
{
    d_func()->desktopNameDict = std::make_unique<LuMirovaDict>();
    d_func()->desktopPathDict = std::make_unique<LuMirovaDict>();
    d_func()->menuIdDict = std::make_unique<LuMirovaDict>();
}

LuBuildServiceFactory::~LuBuildServiceFactory() = default;

LuMirovaEntry *LuBuildServiceFactory::createEntryFromFile(const QString &file)
{
    return createServiceFromFile(file, QString());
}

LuService *LuBuildServiceFactory::createServiceFromFile(const QString &file, const QString &menuId, struct stat *status)
{
    if (!file.endsWith(QLatin1String(".desktop")))
        return nullptr;
    // A deleted record (Hidden, or a missing TryExec program) is handed back without a word:
    // the menu processing uses it to mask less important copies of the same file.
    LuService *service = m_reader.read(file, status);
    if (status && !S_ISREG(status->st_mode)) {
        delete service; // nothing was read: the caller, which stamps the file, says why
        return nullptr;
    }
    if (service->isValid()) {
        // Kept as stored bytes, with the menu id the menu step would give it: the build reads
        // a few items of each record and writes them all unchanged.
        if (!menuId.isEmpty())
            service->setMenuId(menuId);
        LuService *compact = LuServicePrivate::compacted(service);
        LuServicePrivate::get(compact)->findItems(); // here, not on the build's one thread
        delete service;
        return compact;
    }
    if (service->isDeleted())
        return service;
    qCWarning(LU_MIROVA) << "Invalid Service : " << file;
    delete service;
    return nullptr;
}

void LuBuildServiceFactory::addEntry(const LuMirovaEntry::Ptr &entry)
{
    if (addedEntries.contains(entry.data()))
        return;
    addedEntries.insert(entry.data(), entry);
    LuMirovaFactory::addEntry(entry);
}

LuMirovaEntry *LuBuildServiceFactory::createEntry(int) const
{
    return nullptr;
}

LuService::Ptr LuBuildServiceFactory::findServiceByDesktopName(const QString &desktopName) const
{
    return servicesByName.value(desktopName);
}

LuService::Ptr LuBuildServiceFactory::findServiceByDesktopPath(const QString &desktopPath) const
{
    return servicesByPath.value(desktopPath);
}

LuService::Ptr LuBuildServiceFactory::findServiceByMenuId(const QString &menuId) const
{
    return servicesByMenuId.value(menuId);
}

LuService::Ptr LuBuildServiceFactory::findListedService(const QString &id)
{
    if (LuService::Ptr service = findServiceByStorageId(id))
        return service;
    if (!m_formerIdsRead) {
        // In storage id order, so that of two services claiming one former id the first wins,
        // as the reader's scan has it.
        m_formerIdsRead = true;
        for (const LuMirovaEntry::Ptr &entry : std::as_const(m_servicesInOrder)) {
            const LuService::Ptr service(static_cast<LuService *>(entry.data()));
            if (service->isDeleted())
                continue;
            for (const QString &key : LuServicePrivate::formerIdsOf(*service)) {
                if (!m_servicesByFormerId.contains(key))
                    m_servicesByFormerId.insert(key, service);
            }
        }
    }
    return m_servicesByFormerId.value(LuServicePrivate::withDesktopSuffix(id));
}

void LuBuildServiceFactory::addLookups()
{
    m_servicesInOrder = entriesInKeyOrder();
    rankServices();
    // What the lookups and the offers read of each record is read on several threads first,
    // and each record's items are found for the saving.
    const qsizetype count = m_servicesInOrder.size();
    m_shown.assign(size_t(count), 0);
    m_ownTypes.assign(size_t(count), QStringList());
    TypeNames typeNames;
    LuParallel::run(count, 256, [&](qsizetype i) {
        const auto *service = static_cast<const LuService *>(m_servicesInOrder.at(i).data());
        const LuServicePrivate *record = LuServicePrivate::get(service);
        record->desktopEntryName();
        record->menuId();
        m_shown[size_t(i)] = service->showInCurrentDesktop();
        if (m_shown[size_t(i)] && !m_takenOffers) {
            // Decoded in a copy, which the list outlives: the record need not keep it to the end.
            const LuService copy(*service);
            QStringList &types = m_ownTypes[size_t(i)];
            types = LuServicePrivate::get(&copy)->rawMimeTypes();
            typeNames.share(types);
        }
        record->findItems();
    });
    // The three lookups are independent, and each is filled on a thread of its own.
    const auto byName = [&](const LuService::Ptr &service) {
        // Among services sharing a desktop entry name, the one whose storage id ends the
        // other's wins: foo.desktop over vendor-foo.desktop, whichever comes first.
        const QString name = service->desktopEntryName();
        const LuService::Ptr previous = servicesByName.value(name);
        if (!previous) {
            d_func()->desktopNameDict->add(name, service);
            servicesByName.insert(name, service);
        } else if (previous->storageId().endsWith(service->storageId())) {
            d_func()->desktopNameDict->remove(name);
            d_func()->desktopNameDict->add(name, service);
            servicesByName.insert(name, service);
        }
    };
    const auto byPath = [&](const LuService::Ptr &service) {
        d_func()->desktopPathDict->add(service->entryPath(), service);
        servicesByPath.insert(service->entryPath(), service);
    };
    const auto byMenuId = [&](const LuService::Ptr &service) {
        const QString menuId = service->menuId();
        if (!menuId.isEmpty()) {
            d_func()->menuIdDict->add(menuId, service);
            servicesByMenuId.insert(menuId, service);
        }
    };
    LuParallel::run(3, 1, [&](qsizetype lookup) {
        for (const LuMirovaEntry::Ptr &entry : std::as_const(m_servicesInOrder)) {
            const LuService::Ptr service(static_cast<LuService *>(entry.data()));
            lookup == 0 ? byName(service) : lookup == 1 ? byPath(service) : byMenuId(service);
        }
    });
}

void LuBuildServiceFactory::rankServices()
{
    const QStringList dirs = resourceDirs(); // the most important first
    const qint64 count = m_servicesInOrder.size();
    for (qint64 index = 0; index < count; ++index) {
        const LuMirovaEntry::Ptr &entry = m_servicesInOrder.at(index);
        const QString &path = entry->entryPath();
        qsizetype rank = 0;
        while (rank < dirs.size() && !(path.startsWith(dirs.at(rank)) && path.size() > dirs.at(rank).size()
                                       && path.at(dirs.at(rank).size()) == QLatin1Char('/')))
            ++rank;
        // The services are in storage id order: the index breaks a tie of directories.
        m_ranks.insert(entry.data(), {int(rank), int(index)});
    }
}

bool LuBuildServiceFactory::storedBefore(const OfferTable::Offer &a, const OfferTable::Offer &b)
{
    if (a.level != b.level)
        return a.level < b.level;
    if (a.preference != b.preference)
        return a.preference > b.preference;
    return a.directoryRank != b.directoryRank ? a.directoryRank < b.directoryRank : a.index < b.index;
}

LuServiceOffer::List LuBuildServiceFactory::sortedOffers(const QString &mime)
{
    LuServiceOffer::List offers;
    const int node = m_inheritingNumbers.value(mime, -1);
    if (node < 0)
        return offers;
    const bool journal = m_offerTable.journaling() && !m_journaledInheritance.contains(node);
    m_journaledInheritance.insert(node);
    std::vector<OfferTable::Offer> sorted = gatherOffers(node, journal);
    std::sort(sorted.begin(), sorted.end(), storedBefore);
    for (const OfferTable::Offer &offer : sorted)
        offers.append(LuServiceOffer(LuService::Ptr(const_cast<LuService *>(offer.service)), offer.preference, offer.level));
    return offers;
}

QString LuBuildServiceFactory::offeredTypeName(const QString &mimeType) const
{
    if (mimeType.startsWith(QLatin1String("x-scheme-handler/")))
        return mimeType;
    const QMimeType known = QMimeDatabase().mimeTypeForName(mimeType);
    if (known.isValid())
        return known.name();
    // The database's names are in lower case, which the MIME database does not know for a
    // type such as text/x-iMelody; the offers are filed under its own spelling.
    const auto spelled = std::find_if(m_offerOrder.begin(), m_offerOrder.end(), [&](const QString &name) {
        return name.compare(mimeType, Qt::CaseInsensitive) == 0;
    });
    return spelled != m_offerOrder.end() ? *spelled : QString();
}

std::optional<OfferTable::Source> LuBuildServiceFactory::originOf(const QString &mime, const LuServiceOffer &offer)
{
    const QString storageId = offer.service()->storageId();
    QString type = mime;
    QSet<QString> visited; // parents cannot cycle once gathered, but a journal is no proof of that
    while (!visited.contains(type)) {
        visited.insert(type);
        sortedOffers(type); // journals the type's inheritance steps, once
        const QList<OfferTable::Event> steps = m_offerTable.standingSteps(type, storageId);
        // The journal holds the preference after each step: the first to reach the final one set it.
        const auto setter = std::find_if(steps.begin(), steps.end(), [&](const OfferTable::Event &step) {
            return step.preference == offer.preference();
        });
        if (setter == steps.end())
            break;
        if (setter->source.kind != OfferTable::Source::ParentType)
            return setter->source;
        type = setter->source.key; // the parent passed the same preference on
    }
    return std::nullopt;
}

void LuBuildServiceFactory::collectOffers()
{
    if (m_takenOffers)
        return;
    for (qsizetype i = 0; i < m_servicesInOrder.size(); ++i) {
        if (m_shown[size_t(i)])
            addOwnOffers(LuService::Ptr(static_cast<LuService *>(m_servicesInOrder.at(i).data())), m_ownTypes[size_t(i)]);
    }
    std::vector<QStringList>().swap(m_ownTypes);
    MimeAppsParser(&m_offerTable, this).parseAll();
    mapInheritance();
    assignOfferPositions();
}

// The section keeps names in lower case: the offers go under the MIME database's spelling, or a
// type such as text/x-iMelody would lose its parents and be filed under two spellings.
QStringList LuBuildServiceFactory::spelledTypeNames() const
{
    return LuMimeTypeSpelling::spelled(mimeFactory->mimeTypeNames());
}

int LuBuildServiceFactory::typeIndexOf(const QString &type)
{
    const auto known = m_typeIndex.constFind(type);
    if (known != m_typeIndex.constEnd())
        return *known;
    const QString canonical = QMimeDatabase().mimeTypeForName(type).name();
    int index = -1;
    if (!canonical.isEmpty()) {
        index = m_canonicalIndex.value(canonical, -1);
        if (index < 0) {
            index = int(m_types.size());
            m_canonicalIndex.insert(canonical, index);
            CanonicalType entry;
            entry.name = canonical;
            m_types.push_back(std::move(entry));
        }
    }
    m_typeIndex.insert(type, index);
    return index;
}

const std::vector<int> &LuBuildServiceFactory::ancestorsOf(int index)
{
    if (m_types[size_t(index)].ancestorsKnown)
        return m_types[size_t(index)].ancestors;
    std::vector<int> ancestors; // m_types grows meanwhile
    QStringList pending = QMimeDatabase().mimeTypeForName(m_types[size_t(index)].name).parentMimeTypes();
    while (!pending.isEmpty()) {
        const int parent = typeIndexOf(pending.takeLast());
        if (parent < 0 || parent == index || std::find(ancestors.begin(), ancestors.end(), parent) != ancestors.end())
            continue;
        ancestors.push_back(parent);
        pending += QMimeDatabase().mimeTypeForName(m_types[size_t(parent)].name).parentMimeTypes();
    }
    std::sort(ancestors.begin(), ancestors.end());
    CanonicalType &type = m_types[size_t(index)];
    type.ancestors = std::move(ancestors);
    type.ancestorsKnown = true;
    return type.ancestors;
}

int LuBuildServiceFactory::tableIdOf(int index)
{
    CanonicalType &type = m_types[size_t(index)];
    if (type.tableId < 0)
        type.tableId = m_offerTable.typeId(type.name);
    return type.tableId;
}

void LuBuildServiceFactory::addOwnOffers(const LuService::Ptr &service, const QStringList &rawTypes)
{
    QVarLengthArray<int, 16> indices; // looked up once: every type is compared with every other
    for (const QString &type : rawTypes)
        indices.append(typeIndexOf(type));
    const OfferTable::Offer offer = offerOf(service.data(), 1, 0);
    const OfferTable::Source ownKey; // the application's MimeType key
    const OfferTable::Source *source = m_offerTable.journaling() ? &ownKey : nullptr;
    for (qsizetype i = 0; i < rawTypes.size(); ++i) {
        const QString &type = rawTypes.at(i);
        const int index = indices.at(i);
        if (index >= 0) {
            // An application that also names an ancestor of the type gets the type through
            // inheritance, one level down; an alias beside the type does not count.
            const std::vector<int> &ancestors = ancestorsOf(index);
            bool ancestorListed = false;
            for (qsizetype j = 0; j < indices.size() && !ancestorListed; ++j) {
                const int other = indices.at(j);
                ancestorListed = other >= 0 && other != index && std::binary_search(ancestors.begin(), ancestors.end(), other);
            }
            if (!ancestorListed)
                m_offerTable.addOffer(tableIdOf(index), offer, source);
        } else if (type.startsWith(QLatin1String("x-scheme-handler/"))) {
            mimeFactory->addSchemeHandlerEntry(type);
            m_offerTable.addOffer(type, offer, source);
        } else {
            qCDebug(LU_MIROVA) << service->entryPath() << "specifies undefined MIME type/servicetype" << type;
        }
    }
}

void LuBuildServiceFactory::mapInheritance()
{
    const auto numberOf = [&](const QString &name) {
        const auto known = m_inheritingNumbers.constFind(name);
        if (known != m_inheritingNumbers.constEnd())
            return *known;
        const int number = int(m_inheriting.size());
        m_inheritingNumbers.insert(name, number);
        InheritingType type;
        type.name = name;
        type.tableId = m_offerTable.findTypeId(name);
        // A URL scheme is no content type: Qt would give the pseudo type the fallback parent
        // application/octet-stream, and every generic file tool would become a URL handler.
        type.scheme = name.startsWith(QLatin1String("x-scheme-handler/"));
        m_inheriting.push_back(std::move(type));
        return number;
    };
    for (const QString &name : m_offerTable.typeNames())
        numberOf(name);
    for (const QString &name : spelledTypeNames())
        numberOf(name);
    const QMimeDatabase mimeDatabase;
    for (size_t number = 0; number < m_inheriting.size(); ++number) {
        if (m_inheriting[number].scheme)
            continue;
        const QStringList parents = mimeDatabase.mimeTypeForName(m_inheriting[number].name).parentMimeTypes();
        std::vector<int> parentNumbers;
        for (const QString &parent : parents)
            parentNumbers.push_back(numberOf(mimeDatabase.mimeTypeForName(parent).name())); // m_inheriting grows
        for (const int parent : parentNumbers)
            m_inheriting[size_t(parent)].isParent = true;
        m_inheriting[number].parents = std::move(parentNumbers);
    }
}

// A type's offers are its own, then, parent by parent in the MIME database's order, each offer
// of the parent (its own and inherited ones) one level further down, unless a list removed
// that application from the type. An application met again keeps its first level and takes the
// higher preference. Only the types that are parents keep what they pass on: a type that many
// applications name passes its offers to hundreds of descendants, and keeping every copy would
// cost more than the database.
std::vector<OfferTable::Offer> LuBuildServiceFactory::gatherOffers(int node, bool journal, bool *inherits) const
{
    const InheritingType &type = m_inheriting[size_t(node)];
    if (type.passedOn && !journal && !inherits)
        return *type.passedOn;
    std::vector<OfferTable::Offer> offers;
    if (type.tableId >= 0)
        offers = m_offerTable.offers(type.tableId);
    if (type.scheme || type.parents.empty())
        return offers;
    std::vector<quint64> offered(size_t(m_servicesInOrder.size()) / 64 + 1, 0); // a bit per service index
    for (const OfferTable::Offer &offer : offers)
        offered[size_t(offer.index) / 64] |= quint64(1) << (offer.index % 64);
    for (const int parent : type.parents) {
        const std::shared_ptr<const std::vector<OfferTable::Offer>> &inherited = m_inheriting[size_t(parent)].passedOn;
        if (!inherited)
            continue; // a cycle of parents: the parent is being gathered
        if (inherits && !inherited->empty())
            *inherits = true;
        const OfferTable::Source through{OfferTable::Source::ParentType, QString(), QString(), m_inheriting[size_t(parent)].name};
        for (OfferTable::Offer offer : *inherited) {
            if (type.tableId >= 0 && m_offerTable.isRemoved(type.tableId, offer))
                continue;
            ++offer.level;
            quint64 &word = offered[size_t(offer.index) / 64];
            const quint64 bit = quint64(1) << (offer.index % 64);
            if (!(word & bit)) {
                word |= bit;
                offers.push_back(offer);
            } else {
                const auto existing = std::find_if(offers.begin(), offers.end(), [&](const OfferTable::Offer &o) { return o.index == offer.index; });
                Q_ASSERT(existing != offers.end()); // the bit is set for exactly the offers there
                if (existing == offers.end())
                    continue;
                existing->preference = qMax(existing->preference, offer.preference);
                offer.preference = existing->preference;
            }
            if (journal)
                m_offerTable.noteInherited(type.name, offer, through);
        }
    }
    return offers;
}

// Parents before their children, so that each finds what its parents pass on.
void LuBuildServiceFactory::gatherPassedOn(int node, std::vector<char> &state)
{
    if (state[size_t(node)] != 0)
        return; // done, or being gathered: a cycle of parents ends here
    state[size_t(node)] = 1;
    for (const int parent : m_inheriting[size_t(node)].parents)
        gatherPassedOn(parent, state);
    if (m_inheriting[size_t(node)].isParent)
        m_inheriting[size_t(node)].passedOn = std::make_shared<const std::vector<OfferTable::Offer>>(gatherOffers(node));
    state[size_t(node)] = 2;
}

// Every run's position follows from the offer counts, so the MIME type entries are saved with
// their final value before the service section is written. The counts are gathered on several
// threads, and the offers gathered again when they are written.
void LuBuildServiceFactory::assignOfferPositions()
{
    const size_t count = m_inheriting.size();
    std::vector<int> sizes(count, -1); // -1: no run
    std::vector<char> state(count, 0);
    for (size_t node = 0; node < count; ++node)
        gatherPassedOn(int(node), state);
    LuParallel::run(qsizetype(count), 8, [&](qsizetype node) {
        bool inherits = false;
        const size_t size = gatherOffers(int(node), false, &inherits).size();
        if (m_inheriting[size_t(node)].tableId >= 0 || inherits)
            sizes[size_t(node)] = int(size);
    });
    m_offerOrder.clear();
    for (size_t node = 0; node < count; ++node) {
        if (sizes[node] >= 0)
            m_offerOrder.append(m_inheriting[node].name);
    }
    std::sort(m_offerOrder.begin(), m_offerOrder.end());
    // An entry taken over from the previous database holds where its run was then: one without
    // a run now would point into another type's, which readers take for damage.
    const LuMirovaEntry::List mimeEntries = mimeFactory->allEntries();
    for (const LuMirovaEntry::Ptr &entry : mimeEntries)
        static_cast<LuMimeTypeFactory::MimeTypeEntry *>(entry.data())->setServiceOffersOffset(-1);
    int position = 0;
    for (const QString &name : std::as_const(m_offerOrder)) {
        LuMimeTypeFactory::MimeTypeEntry::Ptr mimeEntry = mimeFactory->lookupMimeTypeEntry(name);
        if (!mimeEntry && name.startsWith(QLatin1String("x-scheme-handler/")))
            mimeEntry = mimeFactory->addSchemeHandlerEntry(name);
        if (!mimeEntry) {
            if (name.isEmpty())
                qCDebug(LU_MIROVA) << "Empty service type";
            else
                qCWarning(LU_MIROVA) << "Service type not found:" << name;
            continue;
        }
        mimeEntry->setServiceOffersOffset(position);
        position += 16 * sizes[size_t(m_inheritingNumbers.value(name))];
    }
}

void LuBuildServiceFactory::takeOverOffers(QList<qint32> records, QHash<qint32, LuMirovaEntry::Ptr> mimeTypes,
                                           QHash<qint32, LuMirovaEntry::Ptr> services)
{
    // Set from the runs themselves rather than kept from the previous database, whose entries
    // may hold where a run was before an earlier change.
    for (const LuMirovaEntry::Ptr &entry : std::as_const(mimeTypes))
        static_cast<LuMimeTypeFactory::MimeTypeEntry *>(entry.data())->setServiceOffersOffset(-1);
    qint32 previousType = 0;
    for (qsizetype i = 0; i + 3 < records.size(); i += 4) {
        if (records.at(i) == previousType)
            continue;
        previousType = records.at(i);
        static_cast<LuMimeTypeFactory::MimeTypeEntry *>(mimeTypes.value(previousType).data())->setServiceOffersOffset(int(i / 4 * 16));
    }
    m_takenOffers = TakenOffers{std::move(records), std::move(mimeTypes), std::move(services)};
}

void LuBuildServiceFactory::writeTakenOffers(QDataStream &stream) const
{
    const TakenOffers &taken = *m_takenOffers;
    // Each service's new position asked once: a few hundred thousand offers name twenty thousand.
    QHash<qint32, qint32> serviceAt;
    serviceAt.reserve(taken.services.size());
    for (auto it = taken.services.cbegin(); it != taken.services.cend(); ++it)
        serviceAt.insert(it.key(), qint32(it.value()->offset()));
    LuMirovaWriter out(stream);
    qint32 previousType = 0;
    qint32 typeAt = 0;
    for (qsizetype i = 0; i + 3 < taken.records.size(); i += 4) {
        if (taken.records.at(i) != previousType) { // a run's records are of one type
            previousType = taken.records.at(i);
            typeAt = qint32(taken.mimeTypes.value(previousType)->offset());
        }
        out << typeAt << serviceAt.value(taken.records.at(i + 1)) << taken.records.at(i + 2) << taken.records.at(i + 3);
    }
    out << qint32(0);
}

void LuBuildServiceFactory::writeOfferList(QDataStream &stream)
{
    d_func()->offerListOffset = qint32(stream.device()->pos());
    if (m_takenOffers) {
        writeTakenOffers(stream);
        return;
    }
    // The services' positions are read once each, in their order: hundreds of thousands of
    // offers visit twenty thousand records.
    std::vector<qint32> serviceOffsets;
    serviceOffsets.reserve(size_t(m_servicesInOrder.size()));
    for (const LuMirovaEntry::Ptr &service : std::as_const(m_servicesInOrder))
        serviceOffsets.push_back(qint32(service->offset()));
    // A batch of types is gathered and sorted on several threads, then written, so that at
    // most a batch of runs is held at once, in the offers and in the writer's bytes.
    constexpr qsizetype batch = 64;
    std::vector<std::vector<OfferTable::Offer>> runs(static_cast<size_t>(batch));
    for (qsizetype first = 0; first < m_offerOrder.size(); first += batch) {
        const qsizetype size = std::min(batch, m_offerOrder.size() - first);
        LuParallel::run(size, 1, [&](qsizetype i) {
            std::vector<OfferTable::Offer> &run = runs[size_t(i)];
            run = gatherOffers(m_inheritingNumbers.value(m_offerOrder.at(first + i)));
            std::sort(run.begin(), run.end(), storedBefore);
        });
        LuMirovaWriter out(stream);
        for (qsizetype i = 0; i < size; ++i) {
            const QString &name = m_offerOrder.at(first + i);
            std::vector<OfferTable::Offer> run = std::exchange(runs[size_t(i)], {});
            const LuMimeTypeFactory::MimeTypeEntry::Ptr mimeEntry = mimeFactory->lookupMimeTypeEntry(name);
            if (!mimeEntry || mimeEntry->offset() == -1) {
                qCDebug(LU_MIROVA) << "Didn't find servicetype or MIME type" << name;
                continue;
            }
            const qint32 typeOffset = qint32(mimeEntry->offset());
            for (const OfferTable::Offer &offer : run)
                out << typeOffset << serviceOffsets[size_t(offer.index)] << qint32(offer.preference) << qint32(offer.level);
        }
    }
    LuMirovaWriter(stream) << qint32(0);
}

void LuBuildServiceFactory::save(QDataStream &stream)
{
    LuMirovaFactory::save(stream);
    d_func()->desktopNameDictOffset = qint32(stream.device()->pos());
    d_func()->desktopNameDict->save(stream);
    d_func()->desktopPathDictOffset = qint32(stream.device()->pos());
    d_func()->desktopPathDict->save(stream);
    writeOfferList(stream);
    d_func()->menuIdDictOffset = qint32(stream.device()->pos());
    d_func()->menuIdDict->save(stream);
    const qint64 end = stream.device()->pos();
    saveHeader(stream);
    stream.device()->seek(end);
}

QList<LuMirovaDict *> LuBuildServiceFactory::dictionaries() const
{
    return LuMirovaFactory::dictionaries() + QList<LuMirovaDict *>{d_func()->desktopNameDict.get(), d_func()->desktopPathDict.get(), d_func()->menuIdDict.get()};
}

void LuBuildServiceFactory::saveHeader(QDataStream &stream)
{
    LuMirovaFactory::saveHeader(stream);
    stream << d_func()->desktopNameDictOffset << d_func()->desktopPathDictOffset << d_func()->offerListOffset << d_func()->menuIdDictOffset;
}
