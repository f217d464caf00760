#include "offertable.h"

void OfferTable::addOffer(const QString &mime, const LuServiceOffer &offer, const Source *source)
{
    OfferTableEntry &entry = m_entries[mime];
    const LuService *service = offer.service().data();
    int preference = offer.preference();
    if (!entry.offeredServices.contains(service)) {
        entry.offers.append(offer);
        entry.offeredServices.insert(service, offer.service());
    } else {
        for (LuServiceOffer &existing : entry.offers) {
            if (existing.service().data() == service) {
                existing.setPreference(qMax(existing.preference(), offer.preference()));
                preference = existing.preference();
            }
        }
    }
    if (m_journaling && source)
        m_journal[mime].append({Event::Added, *source, offer.service(), QString(), preference});
}

void OfferTable::noteUnknownId(const QString &mime, const QString &id, const Source &source)
{
    if (m_journaling)
        m_journal[mime].append({Event::UnknownId, source, LuService::Ptr(), id, 0});
}

void OfferTable::removeOffersOf(const QString &mime, const LuService::Ptr &service, const Source *source)
{
    if (m_journaling && source)
        m_journal[mime].append({Event::Removed, *source, service, QString(), 0});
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
