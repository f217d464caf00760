#include "offertable.h"

int OfferTable::typeId(const QString &mime)
{
    const auto it = m_ids.constFind(mime);
    if (it != m_ids.constEnd())
        return *it;
    const int id = int(m_names.size());
    m_ids.insert(mime, id);
    m_names.append(mime);
    m_offers.emplace_back();
    return id;
}

void OfferTable::addOffer(int type, const Offer &offer, const Source *source)
{
    std::vector<Offer> &offers = m_offers[size_t(type)];
    qsizetype &place = m_offered[keyOf(type, offer.tie)]; // 0: not offered yet
    int preference = offer.preference;
    if (place == 0) {
        offers.push_back(offer);
        place = qsizetype(offers.size());
    } else {
        Offer &existing = offers[size_t(place - 1)];
        existing.preference = qMax(existing.preference, offer.preference);
        preference = existing.preference;
    }
    if (m_journaling && source)
        m_journal[m_names.at(type)].append({Event::Added, *source, LuService::Ptr(const_cast<LuService *>(offer.service)), QString(), preference});
}

void OfferTable::noteUnknownId(const QString &mime, const QString &id, const Source &source)
{
    if (m_journaling)
        m_journal[mime].append({Event::UnknownId, source, LuService::Ptr(), id, 0});
}

void OfferTable::removeOffersOf(const QString &mime, const Offer &service, const Source *source)
{
    if (m_journaling && source)
        m_journal[mime].append({Event::Removed, *source, LuService::Ptr(const_cast<LuService *>(service.service)), QString(), 0});
    const int type = typeId(mime);
    m_removed.insert(keyOf(type, service.tie));
    std::vector<Offer> &offers = m_offers[size_t(type)];
    const QString storageId = service.service->storageId();
    const auto removed = std::remove_if(offers.begin(), offers.end(), [&](const Offer &offer) {
        return offer.service->storageId() == storageId;
    });
    if (removed == offers.end())
        return;
    for (auto it = removed; it != offers.end(); ++it)
        m_offered.remove(keyOf(type, it->tie));
    offers.erase(removed, offers.end());
    reindex(type);
}

void OfferTable::reindex(int type)
{
    const std::vector<Offer> &offers = m_offers[size_t(type)];
    for (size_t i = 0; i < offers.size(); ++i)
        m_offered.insert(keyOf(type, offers[i].tie), qsizetype(i + 1));
}

LuServiceOffer::List OfferTable::offersOf(const QString &mime) const
{
    const int type = findTypeId(mime);
    LuServiceOffer::List list;
    if (type < 0)
        return list;
    for (const Offer &offer : m_offers[size_t(type)])
        list.append(LuServiceOffer(LuService::Ptr(const_cast<LuService *>(offer.service)), offer.preference, offer.level));
    return list;
}
