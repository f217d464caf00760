#ifndef LUSERVICEFACTORY_H
#define LUSERVICEFACTORY_H

#include "lumirovafactory.h"
#include "luservice.h"
#include "luserviceoffer.h"
#include "luservice_export.h"

#include <memory>

/**
 * The service section: services by storage id, menu id, desktop entry name and entry path, and
 * the offer lists, each type's applications in order of preference.
 *
 * Section header after the common fields: int32 desktopNameDictOffset, desktopPathDictOffset,
 * offerListOffset, menuIdDictOffset. The offer list is a sequence of 16-byte records (int32
 * MIME type entry position, service entry position, preference, inheritance level), one run per
 * MIME type, ended by an int32 0.
 */
class LUSERVICE_EXPORT LuServiceFactory : public LuMirovaFactory
{
public:
    explicit LuServiceFactory(LuMirova *db);
    ~LuServiceFactory() override;

    LuMirovaFactoryId sectionId() const override;
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    LuMirovaEntry *createEntry(int offset) const override;

    virtual LuService::Ptr findServiceByDesktopName(const QString &desktopName);
    virtual LuService::Ptr findServiceByDesktopPath(const QString &desktopPath);
    virtual LuService::Ptr findServiceByMenuId(const QString &menuId);
    LuService::Ptr findServiceByName(const QString &name);
    /** By menu id, by entry path, from the file itself for an absolute path, or by desktop entry name. */
    LuService::Ptr findServiceByStorageId(const QString &storageId);
    LuService::List allServices();

    /** The "applications" subdirectories of the data directories. */
    static QStringList resourceDirs();

    /** The offers of the run at @p serviceOffersOffset for the MIME type entry at @p mimeTypeOffset. */
    LuServiceOffer::List offers(int mimeTypeOffset, int serviceOffersOffset);
    /** The services of that run, in stored order. */
    LuService::List serviceOffers(int mimeTypeOffset, int serviceOffersOffset);
    /** The first service of that run that can be read, or null; the others are not decoded. */
    LuService::Ptr firstServiceOffer(int mimeTypeOffset, int serviceOffersOffset);
    /** Whether the run lists the service at @p testedServiceOffset; the stream position is kept. */
    bool hasOffer(int mimeTypeOffset, int serviceOffersOffset, int testedServiceOffset);

protected:
    void virtual_hook(int id, void *data) override;

    qint32 offerListOffset = 0;
    std::unique_ptr<LuMirovaDict> desktopNameDict;
    qint32 desktopNameDictOffset = 0;
    std::unique_ptr<LuMirovaDict> desktopPathDict;
    qint32 desktopPathDictOffset = 0;
    std::unique_ptr<LuMirovaDict> menuIdDict;
    qint32 menuIdDictOffset = 0;

private:
    struct OfferRecord {
        qint32 mimeTypeOffset = 0;
        qint32 serviceOffset = 0;
        qint32 preference = 0;
        qint32 inheritanceLevel = 0;
    };
    template<typename Visit>
    void walkOffers(int mimeTypeOffset, int serviceOffersOffset, Visit visit);
    LuService::Ptr serviceAt(int offset) const;
    LuService::Ptr checkedLookup(const LuMirovaDict *dict, const QString &key, QString (LuService::*keyOf)() const,
                                 bool reportFailedCreate) const;
};

#endif
