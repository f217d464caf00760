// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEFACTORY_H
#define LUSERVICEFACTORY_H

#include "lumirovafactory.h"
#include "luservice.h"
#include "luserviceoffer.h"
#include "luservice_export.h"

#include <memory>

class LuServiceFactoryPrivate;

/**
 * The service section: services by storage id, menu id, desktop entry name and entry path, and
 * the offer lists, each type's applications in order of preference.
 *
 * Section header after the common fields: int32 desktopNameDictOffset, desktopPathDictOffset,
 * offerListOffset, menuIdDictOffset. The offer list is a sequence of 16-byte records (int32
 * MIME type entry position, service entry position, preference, inheritance level), one run per
 * MIME type, ended by an int32 0.
 *
 * Reached through LuMirova::self(); it belongs to that handle's thread. A lookup is a
 * dictionary probe and the decoding of one record; an offer list decodes the records it returns.
 * The lookups that reach it (LuService's, LuApplicationTrader's) run the handle's freshness
 * check first: sources that changed start a rebuild on the library's worker thread, and the
 * lookup answers from the database it has until the rebuild is committed
 * (LuMirova::waitForRebuild() waits for it). A damaged position or record is reported as
 * corruption and gives null or leaves the record out.
 */
class LUSERVICE_EXPORT LuServiceFactory : public LuMirovaFactory
{
public:
    /** The service section of @p db, which it registers with. */
    explicit LuServiceFactory(LuMirova *db);
    ~LuServiceFactory() override;

    /** The services' section. */
    LuMirovaFactoryId sectionId() const override;
    /// \cond internal
    /** \internal Builder side: the record of the desktop file @p file, or null. */
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    /** \internal The record stored at @p offset, or null when none is there. */
    LuMirovaEntry *createEntry(int offset) const override;
    /// \endcond

    /** The service whose desktop entry name (file name without ".desktop") is @p desktopName, or null. */
    virtual LuService::Ptr findServiceByDesktopName(const QString &desktopName) const;
    /** The service whose entry path is @p desktopPath, or null. */
    virtual LuService::Ptr findServiceByDesktopPath(const QString &desktopPath) const;
    /** The service with the menu id @p menuId, or null. */
    virtual LuService::Ptr findServiceByMenuId(const QString &menuId) const;
    /** The service stored under the storage id @p name in the main dictionary, or null. */
    LuService::Ptr findServiceByName(const QString &name) const;
    /** By menu id, by entry path, from the file itself for an absolute path, or by desktop entry name. */
    LuService::Ptr findServiceByStorageId(const QString &storageId) const;
    /**
     * The service whose "X-Flatpak-RenamedFrom" lists @p id (with or without ".desktop"), the
     * first by storage id when several do, or null. The first call decodes every record to
     * learn the former ids; later ones answer from what it learnt. A damaged record is left out.
     */
    LuService::Ptr findServiceByFormerId(const QString &id) const;
    /** Every record of the section, each decoded. */
    LuService::List allServices() const;

    /** The "applications" subdirectories of the data directories. */
    static QStringList resourceDirs();

    /// \cond internal
    /** \internal The offers of the run at @p serviceOffersOffset for the MIME type entry at @p mimeTypeOffset. */
    LuServiceOffer::List offers(int mimeTypeOffset, int serviceOffersOffset) const;
    /** \internal The services of that run, in stored order. */
    LuService::List serviceOffers(int mimeTypeOffset, int serviceOffersOffset) const;
    /** \internal The first service of that run that can be read, or null; the others are not decoded. */
    LuService::Ptr firstServiceOffer(int mimeTypeOffset, int serviceOffersOffset) const;
    /** \internal Whether the run lists the service at @p testedServiceOffset; the stream position is kept. */
    bool hasOffer(int mimeTypeOffset, int serviceOffersOffset, int testedServiceOffset) const;
    /**
     * \internal Every record of the offer list in stored order, four numbers each (the MIME
     * type entry's and the service's positions, the preference, the level), for a build that
     * takes them over; reads the whole list. False, with @p records empty, when the list runs
     * past the section or holds an impossible position.
     */
    bool storedOffers(QList<qint32> *records) const;
    /// \endcond

protected:
    /** See LuMirovaFactory::virtual_hook(). */
    void virtual_hook(int id, void *data) override;

    /// \cond internal
    /** \internal The section's dictionaries and positions, which the builder fills. */
    LuServiceFactoryPrivate *d_func() const;
    /// \endcond

private:
    std::unique_ptr<LuServiceFactoryPrivate> d;
    bool endsRunAt(qint32 nextMimeTypeOffset, qint64 position) const;
    struct OfferRecord {
        qint32 mimeTypeOffset = 0;
        qint32 serviceOffset = 0;
        qint32 preference = 0;
        qint32 inheritanceLevel = 0;
    };
    template<typename Visit>
    void walkOffers(int mimeTypeOffset, int serviceOffersOffset, Visit visit) const;
    LuService::Ptr serviceAt(int offset) const;
    /** The record @p dict gives for @p key if its item @p keyItem (-1: the entry path) is @p key. */
    LuService::Ptr checkedLookup(const LuMirovaDict *dict, const QString &key, int keyItem, bool reportFailedCreate) const;
};

#endif
