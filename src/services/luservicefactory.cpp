// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicefactory.h"
#include "luservicefactory_p.h"

#include "luformerids.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "lumirovacursor.h"
#include "lumirovareader.h"
#include "luservice_p.h"
#include "luservicelog.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>

// Looks up services in the database by several kinds of key and reads the offers that tie MIME
// types to services. The constructor reads four positions from the section header and opens a
// dictionary for three of them; the fourth is where the offer list begins. A key lookup goes from
// dictionary to createEntry() and then compares the key, while an offer lookup goes through
// walkOffers() to serviceAt() and so to createEntry() as well. These steps share one stream whose
// position they move, so code that reads on afterwards must seek again. Damaged data is flagged
// and left out of the answer.
LuServiceFactory::LuServiceFactory(LuMirova *database)
    : LuMirovaFactory(FactoryService, database), d(std::make_unique<LuServiceFactoryPrivate>())
{
    // On both early returns the three dictionaries stay null, which checkedLookup() answers with a
    // null service.
    if (LuMirovaPrivate::get(database)->isBuilding())
        return; // the builder fills its own data
    QDataStream *s = stream();
    if (!s) {
        qCWarning(LU_DEFAULT) << "Could not open mirova database, you must run lubuildmirova first!";
        return;
    }
    *s >> d->desktopNameDictOffset >> d->desktopPathDictOffset >> d->offerListOffset >> d->menuIdDictOffset;
    // Opening the dictionaries may move the stream, so the position behind the four header numbers
    // is kept and restored at the end.
    const qint64 afterHeader = s->device()->pos();
    if (d->offerListOffset < 0 || d->offerListOffset > s->device()->size())
        LuMirovaPrivate::flagError(); // offers beyond the end of the file
    d->desktopNameDict = std::make_unique<LuMirovaDict>(s, d->desktopNameDictOffset);
    d->desktopPathDict = std::make_unique<LuMirovaDict>(s, d->desktopPathDictOffset);
    d->menuIdDict = std::make_unique<LuMirovaDict>(s, d->menuIdDictOffset);
    LuMirovaReader::seek(*s, afterHeader);
}

// Defaulted here, where LuServiceFactoryPrivate is complete, as unique_ptr needs to delete it.
LuServiceFactory::~LuServiceFactory() = default;

LuServiceFactoryPrivate *LuServiceFactory::d_func() const
{
    return d.get();
}

LuMirovaFactoryId LuServiceFactory::sectionId() const
{
    return FactoryService;
}

LuMirovaEntry *LuServiceFactory::createEntryFromFile(const QString &)
{
    return nullptr;
}

// Returns a new record that the caller owns, or null. The checks build on each other: the
// position, the entry type, the stored values, then isValid().
LuMirovaEntry *LuServiceFactory::createEntry(int offset) const
{
    // Every position that names a service (a dictionary, an offer, a menu) points at the start
    // of a service record: anything else is damage.
    if (!LuMirovaPrivate::get(database())->layout.holdsRecord(FactoryService, offset)) {
        qCWarning(LU_SERVICES) << "LuServiceFactory: position" << offset << "is outside the service records";
        LuMirovaPrivate::flagDamageOnce();
        return nullptr;
    }
    LuMirovaType type = EntryBase;
    // Leaves the stream behind the entry's type, which is where the stream constructor of
    // LuService expects it.
    QDataStream *s = LuMirovaPrivate::get(database())->findEntry(offset, type);
    if (type != EntryService) {
        qCWarning(LU_SERVICES) << "LuServiceFactory: unexpected object entry in LuMirova database (type=" << int(type) << ")";
        LuMirovaPrivate::flagDamageOnce();
        return nullptr;
    }
    // From the mapping, the record is read where it lies; from a file, it is walked and copied.
    const std::shared_ptr<const LuMirovaMapping> &mapped = LuMirovaPrivate::get(database())->mapped;
    // A mapped record holds the mapping itself, so its bytes stay readable after the database is
    // closed.
    LuService *service = mapped ? LuServicePrivate::fromMapping(mapped, offset) : new LuService(*s, offset);
    LuServicePrivate::get(service)->databaseIdentity = LuMirovaPrivate::get(database())->identity;
    // Checking a record walks all of it: once per record and open file is enough.
    if (!d->soundRecords.contains(offset)) {
        if (LuServicePrivate::get(service)->holdsImpossibleValues()) {
            qCWarning(LU_SERVICES) << "LuServiceFactory: the service record at" << offset << "holds impossible values";
            LuMirovaPrivate::flagDamageOnce();
            delete service;
            return nullptr;
        }
        // Reached only by records that passed. A damaged one is not remembered and is walked and
        // refused again at each lookup.
        d->soundRecords.insert(offset);
    }
    if (service->isValid())
        return service;
    qCWarning(LU_SERVICES) << "LuServiceFactory: corrupt object in LuMirova database!";
    delete service;
    return nullptr;
}

// A perfect-hash dictionary answers every key, so every hit is read back and its own key
// compared: in the record's bytes, with nothing decoded for it.
LuService::Ptr LuServiceFactory::checkedLookup(const LuMirovaDict *dict, const QString &key, int keyItem,
                                               bool reportFailedCreate) const
{
    if (!dict)
        return {};
    // 0 means that the dictionary has no entry. Another value is only a candidate until the key
    // comparison below.
    const int offset = dict->find_string(key);
    if (offset == 0)
        return {};
    LuService::Ptr service(static_cast<LuService *>(createEntry(offset)));
    if (!service) {
        if (reportFailedCreate)
            qCDebug(LU_SERVICES) << "createEntry failed!";
        return {};
    }
    // A negative keyItem selects the entry path, which stands in the entry prefix and so has no
    // item number. Without this comparison, an unknown key that hashes to another service's slot
    // would return that service.
    const bool matches = keyItem < 0 ? service->entryPath() == key
                                     : LuServicePrivate::get(service)->itemEquals(LuServicePrivate::Item(keyItem), key);
    return matches ? service : LuService::Ptr();
}

LuService::Ptr LuServiceFactory::findServiceByName(const QString &name) const
{
    return checkedLookup(mirovaDict(), name, LuServicePrivate::NameItem, false);
}

LuService::Ptr LuServiceFactory::findServiceByDesktopName(const QString &desktopName) const
{
    return checkedLookup(d->desktopNameDict.get(), desktopName, LuServicePrivate::DesktopEntryNameItem, false);
}

LuService::Ptr LuServiceFactory::findServiceByDesktopPath(const QString &desktopPath) const
{
    return checkedLookup(d->desktopPathDict.get(), desktopPath, -1, true);
}

LuService::Ptr LuServiceFactory::findServiceByMenuId(const QString &menuId) const
{
    return checkedLookup(d->menuIdDict.get(), menuId, LuServicePrivate::MenuIdItem, false);
}

// Tries the database before the disk, so a service it knows by menu id or path is not parsed from
// its file. An existing absolute file comes next, and the bare file name last:
// "/old/place/foo.desktop", found nowhere, is looked up as "foo".
LuService::Ptr LuServiceFactory::findServiceByStorageId(const QString &storageId) const
{
    if (LuService::Ptr service = findServiceByMenuId(storageId))
        return service;
    if (LuService::Ptr service = findServiceByDesktopPath(storageId))
        return service;
    if (!QDir::isRelativePath(storageId) && QFile::exists(storageId))
        return LuService::Ptr(new LuService(storageId));
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole id. Both suffixes are
    // eight characters long.
    QString name = storageId.mid(storageId.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    if (name.endsWith(QLatin1String(".lumolnk")))
        name.chop(8);
    return findServiceByDesktopName(name);
}

LuService::Ptr LuServiceFactory::findServiceByFormerId(const QString &id) const
{
    if (id.isEmpty())
        return {};
    // The table is fetched on the first such lookup and then kept by this factory. It maps a
    // former id to the present storage id, and its keys end in ".desktop", so "foo" is looked up
    // as "foo.desktop".
    if (!d->formerIds)
        d->formerIds = LuFormerIds::of(this, LuMirovaPrivate::get(database())->identity);
    const QString storageId = d->formerIds->value(LuServicePrivate::withDesktopSuffix(id));
    return storageId.isEmpty() ? LuService::Ptr() : findServiceByStorageId(storageId);
}

LuService::List LuServiceFactory::allServices() const
{
    LuService::List services;
    const LuMirovaEntry::List entries = allEntries();
    for (const LuMirovaEntry::Ptr &entry : entries) {
        // The type test is what makes the static_cast valid.
        if (entry->isType(EntryService))
            services.append(LuService::Ptr(static_cast<LuService *>(entry.data())));
    }
    return services;
}

QStringList LuServiceFactory::resourceDirs()
{
    return LuMirovaFactory::allDirectories(QStringLiteral("applications"));
}

LuService::Ptr LuServiceFactory::serviceAt(int offset) const
{
    return LuService::Ptr(static_cast<LuService *>(createEntry(offset)));
}

// Reads the run record by record until a 0 or another type's record; visit may move the
// stream, so each record is read from its own position. visit returns false to stop.
template<typename Visit>
void LuServiceFactory::walkOffers(int mimeTypeOffset, int serviceOffersOffset, Visit visit) const
{
    QDataStream *s = stream();
    if (!s)
        return;
    // Offsets of runs count from the start of the offer list: with the list at 5000 and a run at
    // 32, the first record is at 5032 and the next at 5048. The sum is made in 64 bits so that two
    // large ints cannot overflow.
    qint64 position = qint64(d->offerListOffset) + serviceOffersOffset;
    for (;;) {
        OfferRecord record;
        bool sound = LuMirovaPrivate::get(database())->layout.holdsOffers(position) && LuMirovaReader::seek(*s, position);
        if (sound) {
            LuMirovaCursor in(*s); // straight from the mapping: four numbers a record
            record.mimeTypeOffset = in.readInt32();
            record.serviceOffset = in.readInt32();
            record.preference = in.readInt32();
            record.inheritanceLevel = in.readInt32();
            // The list ends in a single int32 0, so reading four numbers there may run past the
            // end. A first number of 0 is therefore accepted even when the cursor reports failure,
            // and endsRunAt() judges whether it stands in the right place.
            sound = in.ok() || record.mimeTypeOffset == 0;
        }
        // Another type's number is the normal end of a run, but only if endsRunAt() confirms it;
        // otherwise the list is damaged. Records visited before that point stay with the caller.
        if (!sound || record.mimeTypeOffset != mimeTypeOffset) {
            if (!sound || !endsRunAt(record.mimeTypeOffset, position))
                LuMirovaPrivate::flagDamageOnce();
            return;
        }
        if (record.inheritanceLevel < 0) {
            LuMirovaPrivate::flagDamageOnce();
            return;
        }
        // Four int32 make 16 bytes. The position moves on before the visit and does not depend on
        // where the visitor leaves the stream.
        position += 16;
        if (!visit(record))
            return;
    }
}

// Copies the whole list as a flat run of numbers, four to a record: MIME type offset, service
// offset, preference, inheritance level. It succeeds only on reaching the terminator; otherwise
// the result is emptied, so a caller never sees part of a list.
bool LuServiceFactory::storedOffers(QList<qint32> *records) const
{
    records->clear();
    QDataStream *s = stream();
    if (!s)
        return false;
    const LuMirovaLayout &layout = LuMirovaPrivate::get(database())->layout;
    if (!LuMirovaReader::seek(*s, d->offerListOffset))
        return false;
    LuMirovaCursor in(*s); // one pass over the list, straight from the mapping
    for (qint64 position = d->offerListOffset; layout.holdsOffers(position); position += 16) {
        const qint32 mimeTypeOffset = in.readInt32();
        // A 0 counts as the terminator only when nothing follows it. With two records from 1000
        // on, it stands at 1032 and 1036 must lie outside the list.
        if (mimeTypeOffset == 0 && in.ok() && !layout.holdsOffers(position + 4))
            return true; // the terminator
        // Braced initialisers are evaluated left to right, so the three reads take the numbers in
        // stream order.
        const qint32 record[] = {mimeTypeOffset, in.readInt32(), in.readInt32(), in.readInt32()};
        // A 0 that arrives here is not at the end of the list, so it is refused like a negative
        // offset. The preference may have any value.
        if (!in.ok() || mimeTypeOffset <= 0 || record[1] <= 0 || record[3] < 0)
            break;
        records->append(record[0]);
        records->append(record[1]);
        records->append(record[2]);
        records->append(record[3]);
    }
    records->clear();
    return false;
}

// A run ends where the offer list ends (its last int32 is the 0 after the last run) or where
// the next type's run begins, which that type's own entry then says.
bool LuServiceFactory::endsRunAt(qint32 nextMimeTypeOffset, qint64 position) const
{
    const LuMirovaLayout &layout = LuMirovaPrivate::get(database())->layout;
    if (nextMimeTypeOffset == 0)
        return !layout.holdsOffers(position + 4);
    // Checked first so that offersOffsetAt() is asked only about a real MIME type record.
    if (!layout.holdsRecord(FactoryMimeType, nextMimeTypeOffset))
        return false;
    // With the list at 5000 and a run ending at 5048, the next type's record must give 48 as the
    // start of its own offers.
    return LuMirovaPrivate::get(database())->mimeTypeFactory()->offersOffsetAt(nextMimeTypeOffset) == position - d->offerListOffset;
}

LuServiceOffer::List LuServiceFactory::offers(int mimeTypeOffset, int serviceOffersOffset) const
{
    LuServiceOffer::List list;
    // The stored preference is not used: offers read back all have preference 1.
    walkOffers(mimeTypeOffset, serviceOffersOffset, [&](const OfferRecord &record) {
        // An unreadable service is skipped and the walk goes on, so one damaged record does not
        // hide the offers after it.
        if (LuService::Ptr service = serviceAt(record.serviceOffset))
            list.append(LuServiceOffer(service, 1, record.inheritanceLevel));
        return true;
    });
    return list;
}

LuService::List LuServiceFactory::serviceOffers(int mimeTypeOffset, int serviceOffersOffset) const
{
    LuService::List list;
    walkOffers(mimeTypeOffset, serviceOffersOffset, [&](const OfferRecord &record) {
        if (LuService::Ptr service = serviceAt(record.serviceOffset))
            list.append(service);
        return true;
    });
    return list;
}

LuService::Ptr LuServiceFactory::firstServiceOffer(int mimeTypeOffset, int serviceOffersOffset) const
{
    LuService::Ptr first;
    walkOffers(mimeTypeOffset, serviceOffersOffset, [&](const OfferRecord &record) {
        first = serviceAt(record.serviceOffset);
        // Goes on while the service is null, so the answer is the first readable one in stored
        // order, or null when the run has none.
        return !first;
    });
    return first;
}

// Compares record positions only, so no service is created or decoded.
bool LuServiceFactory::hasOffer(int mimeTypeOffset, int serviceOffersOffset, int testedServiceOffset) const
{
    QDataStream *s = stream();
    if (!s)
        return false;
    const qint64 saved = s->device()->pos();
    bool found = false;
    walkOffers(mimeTypeOffset, serviceOffersOffset, [&](const OfferRecord &record) {
        found = record.serviceOffset == testedServiceOffset;
        return !found;
    });
    // One restore is enough, since each way out of walkOffers() comes back here; the caller finds
    // the stream where it left it.
    s->device()->seek(saved);
    return found;
}

void LuServiceFactory::virtual_hook(int id, void *data)
{
    LuMirovaFactory::virtual_hook(id, data);
}
