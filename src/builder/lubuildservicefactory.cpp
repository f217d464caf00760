#include "lubuildservicefactory.h"

#include "lubuildmimetypefactory.h"
#include "lumirovadict.h"
#include "lumirovawriter.h"
#include "mimeappsparser.h"
#include "luservice_p.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeDatabase>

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
    auto *service = new LuService(file);
    if (service->isValid()) {
        // Kept as stored bytes, with the menu id the menu step would give it: the build reads
        // a few items of each record and writes them all unchanged.
        if (!menuId.isEmpty())
            service->setMenuId(menuId);
        LuService *compact = LuServicePrivate::compacted(service);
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

void LuBuildServiceFactory::finishServices()
{
    m_servicesInOrder = entriesInKeyOrder();
    rankServices();
    for (const LuMirovaEntry::Ptr &entry : std::as_const(m_servicesInOrder)) {
        const LuService::Ptr service(static_cast<LuService *>(entry.data()));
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
        desktopPathDict->add(service->entryPath(), service);
        servicesByPath.insert(service->entryPath(), service);
        const QString menuId = service->menuId();
        if (!menuId.isEmpty()) {
            menuIdDict->add(menuId, service);
            servicesByMenuId.insert(menuId, service);
        }
    }
    collectOffers();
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
        m_tieOrder.insert(entry.data(), qint64(rank) * count + index);
    }
}

LuServiceOffer::List LuBuildServiceFactory::sortedOffers(const LuServiceOffer::List &offers) const
{
    // Keyed once, so that sorting compares numbers only: some types have thousands of offers.
    struct Keyed {
        int level;
        int preference;
        qint64 tie;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(offers.size()));
    for (qsizetype i = 0; i < offers.size(); ++i) {
        const LuServiceOffer &offer = offers.at(i);
        keyed.push_back({offer.mimeTypeInheritanceLevel(), offer.preference(), m_tieOrder.value(offer.service().data()), i});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.level != b.level)
            return a.level < b.level;
        if (a.preference != b.preference)
            return a.preference > b.preference;
        return a.tie < b.tie;
    });
    LuServiceOffer::List sorted;
    sorted.reserve(offers.size());
    for (const Keyed &key : keyed)
        sorted.append(offers.at(key.index));
    return sorted;
}

void LuBuildServiceFactory::collectOffers()
{
    for (const LuMirovaEntry::Ptr &entry : std::as_const(m_servicesInOrder)) {
        const LuService::Ptr service(static_cast<LuService *>(entry.data()));
        if (service->showInCurrentDesktop())
            addOwnOffers(service);
    }
    MimeAppsParser(&m_offerTable, this).parseAll();
    QSet<QString> visited;
    const QStringList names = mimeFactory->mimeTypeNames();
    for (const QString &name : names)
        inheritParentOffers(name, visited);
    assignOfferPositions();
}

QString LuBuildServiceFactory::canonicalName(const QString &type)
{
    auto it = m_canonicalNames.constFind(type);
    if (it == m_canonicalNames.constEnd())
        it = m_canonicalNames.insert(type, QMimeDatabase().mimeTypeForName(type).name());
    return *it;
}

// Every ancestor of a canonical type, by canonical name, the type itself excluded.
const QSet<QString> &LuBuildServiceFactory::ancestorsOf(const QString &canonical)
{
    auto it = m_ancestors.find(canonical);
    if (it != m_ancestors.end())
        return *it;
    QSet<QString> ancestors;
    QStringList pending = QMimeDatabase().mimeTypeForName(canonical).parentMimeTypes();
    while (!pending.isEmpty()) {
        const QString parent = canonicalName(pending.takeLast());
        if (parent.isEmpty() || parent == canonical || ancestors.contains(parent))
            continue;
        ancestors.insert(parent);
        pending += QMimeDatabase().mimeTypeForName(parent).parentMimeTypes();
    }
    return *m_ancestors.insert(canonical, ancestors);
}

void LuBuildServiceFactory::addOwnOffers(const LuService::Ptr &service)
{
    const QStringList rawTypes = LuServicePrivate::get(service)->rawMimeTypes();
    QStringList canonicals; // looked up once: every type is compared with every other
    canonicals.reserve(rawTypes.size());
    for (const QString &type : rawTypes)
        canonicals.append(canonicalName(type));
    const LuServiceOffer offer(service, 1, 0);
    const OfferTable::Source ownKey; // the application's MimeType key
    const OfferTable::Source *source = m_offerTable.journaling() ? &ownKey : nullptr;
    for (qsizetype i = 0; i < rawTypes.size(); ++i) {
        const QString &type = rawTypes.at(i);
        const QString &canonical = canonicals.at(i);
        if (!canonical.isEmpty()) {
            // An application that also names an ancestor of the type gets the type through
            // inheritance, one level down; an alias beside the type does not count.
            const QSet<QString> &ancestors = ancestorsOf(canonical);
            bool ancestorListed = false;
            for (qsizetype j = 0; j < rawTypes.size() && !ancestorListed; ++j) {
                const QString &other = canonicals.at(j);
                ancestorListed = rawTypes.at(j) != type && !other.isEmpty() && other != canonical && ancestors.contains(other);
            }
            if (!ancestorListed)
                m_offerTable.addOffer(canonical, offer, source);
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
        const LuServiceOffer::List inherited = m_offerTable.offersOf(parent);
        const OfferTable::Source through{OfferTable::Source::ParentType, QString(), QString(), parent};
        for (const LuServiceOffer &offer : inherited) {
            if (m_offerTable.isRemoved(mime, offer.service()))
                continue;
            LuServiceOffer copy = offer;
            copy.setMimeTypeInheritanceLevel(offer.mimeTypeInheritanceLevel() + 1);
            m_offerTable.addOffer(mime, copy, m_offerTable.journaling() ? &through : nullptr);
        }
    }
}

// Every run's position follows from the offer counts, so the MIME type entries are saved with
// their final value before the service section is written.
void LuBuildServiceFactory::assignOfferPositions()
{
    int position = 0;
    const auto &table = m_offerTable.entries();
    m_offerOrder = table.keys();
    std::sort(m_offerOrder.begin(), m_offerOrder.end());
    for (const QString &name : std::as_const(m_offerOrder)) {
        const auto it = table.constFind(name);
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
        position += 16 * int(it->offers.size());
    }
}

void LuBuildServiceFactory::writeOfferList(QDataStream &stream)
{
    offerListOffset = qint32(stream.device()->pos());
    LuMirovaWriter out(stream);
    const auto &table = m_offerTable.entries();
    for (const QString &name : std::as_const(m_offerOrder)) {
        const LuServiceOffer::List sorted = sortedOffers(table.constFind(name)->offers);
        const LuMimeTypeFactory::MimeTypeEntry::Ptr mimeEntry = mimeFactory->lookupMimeTypeEntry(name);
        if (!mimeEntry || mimeEntry->offset() == -1) {
            qCDebug(LU_MIROVA) << "Didn't find servicetype or MIME type" << name;
            continue;
        }
        for (const LuServiceOffer &offer : std::as_const(sorted)) {
            out << qint32(mimeEntry->offset()) << qint32(offer.service()->offset()) << qint32(offer.preference())
                << qint32(offer.mimeTypeInheritanceLevel());
        }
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
