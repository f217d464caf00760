#include "offertable.h"

void OfferTable::addOffer(const QString &mime, const LuServiceOffer &offer)
{
    OfferTableEntry &entry = m_entries[mime];
    const LuService *service = offer.service().data();
    if (!entry.offeredServices.contains(service)) {
        entry.offers.append(offer);
        entry.offeredServices.insert(service, offer.service());
        return;
    }
    for (LuServiceOffer &existing : entry.offers) {
        if (existing.service().data() == service)
            existing.setPreference(qMax(existing.preference(), offer.preference()));
    }
}

void OfferTable::removeOffersOf(const QString &mime, const LuService::Ptr &service)
{
    OfferTableEntry &entry = m_entries[mime];
    entry.removedServices.insert(service.data(), service);
    entry.offeredServices.remove(service.data());
    const QString storageId = service->storageId();
    entry.offers.removeIf([&](const LuServiceOffer &offer) { return offer.service()->storageId() == storageId; });
}

bool OfferTable::isRemoved(const QString &mime, const LuService::Ptr &service) const
{
    const auto it = m_entries.constFind(mime);
    return it != m_entries.constEnd() && it->removedServices.contains(service.data());
}

LuServiceOffer::List OfferTable::offersOf(const QString &mime) const
{
    return m_entries.value(mime).offers;
}
