#include "lubuildservicefactory.h"

#include "lubuildmimetypefactory.h"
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
#include <vector>

LuBuildServiceFactory::LuBuildServiceFactory(LuBuildMimeTypeFactory *mimeTypeFactory)
    : LuServiceFactory(mimeTypeFactory->database())
    , mimeFactory(mimeTypeFactory)
{
    desktopNameDict = std::make_unique<LuMirovaDict>();
    desktopPathDict = std::make_unique<LuMirovaDict>();
    menuIdDict = std::make_unique<LuMirovaDict>();
}

LuBuildServiceFactory::~LuBuildServiceFactory() = default;

LuMirovaEntry *LuBuildServiceFactory::createEntryFromFile(const QString &file)
{
    return createServiceFromFile(file, QString());
}

LuService *LuBuildServiceFactory::createServiceFromFile(const QString &file, const QString &menuId)
{
    if (!file.endsWith(QLatin1String(".desktop")))
        return nullptr;
    // A deleted record (Hidden, or a missing TryExec program) is handed back without a word:
    // the menu processing uses it to mask less important copies of the same file.
    LuService *service = LuServicePrivate::readForBuild(file);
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

LuService::Ptr LuBuildServiceFactory::findServiceByDesktopName(const QString &desktopName)
{
    return servicesByName.value(desktopName);
}

LuService::Ptr LuBuildServiceFactory::findServiceByDesktopPath(const QString &desktopPath)
{
    return servicesByPath.value(desktopPath);
}

LuService::Ptr LuBuildServiceFactory::findServiceByMenuId(const QString &menuId)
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
            const QStringList former = service->property(QStringLiteral("X-Flatpak-RenamedFrom"), QMetaType::QStringList).toStringList();
            for (const QString &old : former) {
                const QString key = old.endsWith(QLatin1String(".desktop")) ? old : old + QLatin1String(".desktop");
                if (!m_servicesByFormerId.contains(key))
                    m_servicesByFormerId.insert(key, service);
            }
        }
    }
    return m_servicesByFormerId.value(id.endsWith(QLatin1String(".desktop")) ? id : id + QLatin1String(".desktop"));
}

void LuBuildServiceFactory::addLookups()
{
    m_servicesInOrder = entriesInKeyOrder();
    rankServices();
    // What the lookups and the offers read of each record is read on several threads first,
    // and each record's items are found for the saving.
    const qsizetype count = m_servicesInOrder.size();
    m_shown.assign(size_t(count), 0);
    LuParallel::run(count, 256, [&](qsizetype i) {
        const auto *service = static_cast<const LuService *>(m_servicesInOrder.at(i).data());
        const LuServicePrivate *record = LuServicePrivate::get(service);
        record->desktopEntryName();
        record->menuId();
        m_shown[size_t(i)] = service->showInCurrentDesktop();
        if (m_shown[size_t(i)])
            record->rawMimeTypes();
        record->findItems();
    });
    // The three lookups are independent, and each is filled on a thread of its own.
    const auto byName = [&](const LuService::Ptr &service) {
        // Among services sharing a desktop entry name, the one whose storage id ends the
        // other's wins: foo.desktop over vendor-foo.desktop, whichever comes first.
        const QString name = service->desktopEntryName();
        const LuService::Ptr previous = servicesByName.value(name);
        if (!previous) {
            desktopNameDict->add(name, service);
            servicesByName.insert(name, service);
        } else if (previous->storageId().endsWith(service->storageId())) {
            desktopNameDict->remove(name);
            desktopNameDict->add(name, service);
            servicesByName.insert(name, service);
        }
    };
    const auto byPath = [&](const LuService::Ptr &service) {
        desktopPathDict->add(service->entryPath(), service);
        servicesByPath.insert(service->entryPath(), service);
    };
    const auto byMenuId = [&](const LuService::Ptr &service) {
        const QString menuId = service->menuId();
        if (!menuId.isEmpty()) {
            menuIdDict->add(menuId, service);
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

std::vector<OfferTable::Offer> LuBuildServiceFactory::sortedOffers(int type) const
{
    std::vector<OfferTable::Offer> sorted = m_offerTable.offers(type);
    std::sort(sorted.begin(), sorted.end(), storedBefore);
    return sorted;
}

LuServiceOffer::List LuBuildServiceFactory::sortedOffers(const QString &mime) const
{
    const int type = m_offerTable.findTypeId(mime);
    LuServiceOffer::List offers;
    if (type < 0)
        return offers;
    for (const OfferTable::Offer &offer : sortedOffers(type))
        offers.append(LuServiceOffer(LuService::Ptr(const_cast<LuService *>(offer.service)), offer.preference, offer.level));
    return offers;
}

void LuBuildServiceFactory::collectOffers()
{
    for (qsizetype i = 0; i < m_servicesInOrder.size(); ++i) {
        if (m_shown[size_t(i)])
            addOwnOffers(LuService::Ptr(static_cast<LuService *>(m_servicesInOrder.at(i).data())));
    }
    MimeAppsParser(&m_offerTable, this).parseAll();
    QSet<QString> visited;
    const QStringList names = spelledTypeNames();
    for (const QString &name : names)
        inheritParentOffers(name, visited);
    assignOfferPositions();
}

// The section keeps names in lower case, which the MIME database does not know for a type such
// as text/x-iMelody: it would lose its parents, and its offers would be filed under two
// spellings.
QStringList LuBuildServiceFactory::spelledTypeNames() const
{
    const QMimeDatabase mimeDatabase;
    QHash<QString, QString> spellings; // by lower-case name, made on the first name that needs it
    QStringList names = mimeFactory->mimeTypeNames();
    for (QString &name : names) {
        if (name.startsWith(QLatin1String("x-scheme-handler/")) || mimeDatabase.mimeTypeForName(name).isValid())
            continue;
        if (spellings.isEmpty()) {
            const QList<QMimeType> types = mimeDatabase.allMimeTypes();
            for (const QMimeType &type : types)
                spellings.insert(type.name().toLower(), type.name());
        }
        name = spellings.value(name, name);
    }
    return names;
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

void LuBuildServiceFactory::addOwnOffers(const LuService::Ptr &service)
{
    const QStringList &rawTypes = LuServicePrivate::get(service)->rawMimeTypes();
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

void LuBuildServiceFactory::inheritParentOffers(const QString &mime, QSet<QString> &visited)
{
    if (visited.contains(mime))
        return;
    visited.insert(mime);
    // A URL scheme is no content type: Qt would give the pseudo type the fallback parent
    // application/octet-stream, and every generic file tool would become a URL handler.
    if (mime.startsWith(QLatin1String("x-scheme-handler/")))
        return;
    const QMimeDatabase mimeDatabase;
    const QStringList parents = mimeDatabase.mimeTypeForName(mime).parentMimeTypes();
    for (const QString &parentName : parents) {
        const QString parent = mimeDatabase.mimeTypeForName(parentName).name();
        inheritParentOffers(parent, visited);
        const int parentType = m_offerTable.findTypeId(parent);
        if (parentType < 0 || m_offerTable.offers(parentType).empty())
            continue;
        // A copy: the type's own entry may be made now, which moves the others.
        const std::vector<OfferTable::Offer> inherited = m_offerTable.offers(parentType);
        const int type = m_offerTable.typeId(mime);
        const OfferTable::Source through{OfferTable::Source::ParentType, QString(), QString(), parent};
        for (OfferTable::Offer offer : inherited) {
            if (m_offerTable.isRemoved(type, offer))
                continue;
            ++offer.level;
            m_offerTable.addOffer(type, offer, m_offerTable.journaling() ? &through : nullptr);
        }
    }
}

// Every run's position follows from the offer counts, so the MIME type entries are saved with
// their final value before the service section is written.
void LuBuildServiceFactory::assignOfferPositions()
{
    int position = 0;
    m_offerOrder = m_offerTable.typeNames();
    std::sort(m_offerOrder.begin(), m_offerOrder.end());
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
        position += 16 * int(m_offerTable.offers(m_offerTable.findTypeId(name)).size());
    }
}

void LuBuildServiceFactory::writeOfferList(QDataStream &stream)
{
    offerListOffset = qint32(stream.device()->pos());
    // Each type's offers are sorted where they are, on several threads: the order they were
    // added in is needed no more. The services' positions are read once each, in their order:
    // hundreds of thousands of offers visit twenty thousand records.
    LuParallel::run(m_offerOrder.size(), 16, [&](qsizetype i) {
        m_offerTable.sortOffers(m_offerTable.findTypeId(m_offerOrder.at(i)), storedBefore);
    });
    std::vector<qint32> serviceOffsets;
    serviceOffsets.reserve(size_t(m_servicesInOrder.size()));
    for (const LuMirovaEntry::Ptr &service : std::as_const(m_servicesInOrder))
        serviceOffsets.push_back(qint32(service->offset()));
    LuMirovaWriter out(stream);
    for (qsizetype i = 0; i < m_offerOrder.size(); ++i) {
        const QString &name = m_offerOrder.at(i);
        const LuMimeTypeFactory::MimeTypeEntry::Ptr mimeEntry = mimeFactory->lookupMimeTypeEntry(name);
        if (!mimeEntry || mimeEntry->offset() == -1) {
            qCDebug(LU_MIROVA) << "Didn't find servicetype or MIME type" << name;
            continue;
        }
        const qint32 typeOffset = qint32(mimeEntry->offset());
        for (const OfferTable::Offer &offer : m_offerTable.offers(m_offerTable.findTypeId(name)))
            out << typeOffset << serviceOffsets[size_t(offer.index)] << qint32(offer.preference) << qint32(offer.level);
    }
    out << qint32(0);
}

void LuBuildServiceFactory::save(QDataStream &stream)
{
    LuMirovaFactory::save(stream);
    desktopNameDictOffset = qint32(stream.device()->pos());
    desktopNameDict->save(stream);
    desktopPathDictOffset = qint32(stream.device()->pos());
    desktopPathDict->save(stream);
    writeOfferList(stream);
    menuIdDictOffset = qint32(stream.device()->pos());
    menuIdDict->save(stream);
    const qint64 end = stream.device()->pos();
    saveHeader(stream);
    stream.device()->seek(end);
}

QList<LuMirovaDict *> LuBuildServiceFactory::dictionaries() const
{
    return LuMirovaFactory::dictionaries() + QList<LuMirovaDict *>{desktopNameDict.get(), desktopPathDict.get(), menuIdDict.get()};
}

void LuBuildServiceFactory::saveHeader(QDataStream &stream)
{
    LuMirovaFactory::saveHeader(stream);
    stream << desktopNameDictOffset << desktopPathDictOffset << offerListOffset << menuIdDictOffset;
}
