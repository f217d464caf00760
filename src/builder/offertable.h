#ifndef OFFERTABLE_H
#define OFFERTABLE_H

#include "luserviceoffer.h"
#include "luservice_export.h"

#include <QHash>
#include <QString>

/*
 * The offers of every MIME type while a database is built: added from the applications' own
 * lists, from the MIME application lists and by inheritance from parent types, removed by the
 * lists' removal groups.
 */
class LUSERVICE_EXPORT OfferTable
{
public:
    // Services by object identity; the set keeps them alive, so no address is ever reused.
    using ServiceSet = QHash<const LuService *, LuService::Ptr>;

    struct OfferTableEntry {
        LuServiceOffer::List offers; // in the order added, each service at most once
        ServiceSet offeredServices;
        ServiceSet removedServices;
    };

    /** Appends the offer, or raises the preference of the service's offer already there. */
    void addOffer(const QString &mime, const LuServiceOffer &offer);
    /** Drops the service's offers for @p mime and remembers it as removed there. */
    void removeOffersOf(const QString &mime, const LuService::Ptr &service);
    bool isRemoved(const QString &mime, const LuService::Ptr &service) const;
    LuServiceOffer::List offersOf(const QString &mime) const;

    /** The table in its one iteration order, which nothing changes between the walks over it. */
    const QHash<QString, OfferTableEntry> &entries() const { return m_entries; }

private:
    QHash<QString, OfferTableEntry> m_entries;
};

#endif
