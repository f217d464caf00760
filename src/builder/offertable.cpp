// SPDX-License-Identifier: LGPL-2.1-or-later
#include "offertable.h"

#include <algorithm>

// Keeps, for each MIME type, a list of offers and a bit set telling which services are in it.
// typeId() numbers the types, and that number indexes the names, offers and bits alike, so the
// three grow together here. addOffer() and removeOffersOf() have to change the list and the bits
// in step, or a service would be listed twice or lost. With journaling on, they and the note
// methods also record each step, which standingSteps() replays for one service.
int OfferTable::typeId(const QString &mime)
{
    const auto it = m_ids.constFind(mime);
    if (it != m_ids.constEnd())
        return *it;
    const int id = int(m_names.size());
    m_ids.insert(mime, id);
    m_names.append(mime);
    m_offers.emplace_back();
    m_offered.emplace_back();
    return id;
}

bool OfferTable::offered(int type, int index, bool mark)
{
    std::vector<quint64> &bits = m_offered[size_t(type)];
    const size_t word = size_t(index) / 64;
    // Service 130 is bit 2 of word 2, as 130 = 2 * 64 + 2.
    const quint64 bit = quint64(1) << (index % 64);
    if (word >= bits.size()) {
        // Past the end means not offered, so asking or clearing does not grow the set.
        if (!mark)
            return false;
        bits.resize(word + 1, 0);
    }
    const bool was = bits[word] & bit;
    if (mark)
        bits[word] |= bit;
    else
        bits[word] &= ~bit;
    return was;
}

void OfferTable::addOffer(int type, const Offer &offer, const Source *source)
{
    // A service outside the service section has no place to be written at, and its index
    // would name another service's bit.
    Q_ASSERT(offer.index >= 0);
    if (offer.index < 0)
        return;
    std::vector<Offer> &offers = m_offers[size_t(type)];
    int preference = offer.preference;
    // Tests and sets the bit in one call, which avoids searching the list for a service that is
    // new to the type.
    if (!offered(type, offer.index, true)) {
        offers.push_back(offer);
    } else {
        // Rare: a service that comes again through another list or parent type.
        const auto existing = std::find_if(offers.begin(), offers.end(), [&](const Offer &o) { return o.index == offer.index; });
        Q_ASSERT(existing != offers.end()); // the bit is set for exactly the offers there
        if (existing == offers.end())
            return;
        // Only the preference can change, and only upwards: 1000 and then 1075 leaves 1075, at the
        // offer's old place in the list.
        existing->preference = qMax(existing->preference, offer.preference);
        preference = existing->preference;
    }
    if (m_journaling && source)
        m_journal[m_names.at(type)].append({Event::Added, *source, LuService::Ptr(const_cast<LuService *>(offer.service)), QString(), preference});
}

void OfferTable::noteInherited(const QString &mime, const Offer &offer, const Source &source) const
{
    if (m_journaling)
        m_journal[mime].append({Event::Added, source, LuService::Ptr(const_cast<LuService *>(offer.service)), QString(), offer.preference});
}

void OfferTable::note(Event::Kind kind, const QString &mime, const QString &id, const Source &source)
{
    if (m_journaling)
        m_journal[mime].append({kind, source, LuService::Ptr(), id, 0});
}

QList<OfferTable::Event> OfferTable::standingSteps(const QString &mime, const QString &storageId) const
{
    QList<Event> steps;
    const QList<Event> events = m_journal.value(mime);
    for (const Event &event : events) {
        if (!event.service || event.service->storageId() != storageId)
            continue;
        // A removal cancels the additions before it: added at 1000, removed, added at 1025 leaves
        // only the last step.
        if (event.kind == Event::Removed)
            steps.clear();
        else if (event.kind == Event::Added)
            steps.append(event);
    }
    return steps;
}

void OfferTable::removeOffersOf(const QString &mime, const Offer &service, const Source *source)
{
    Q_ASSERT(service.index >= 0);
    if (service.index < 0)
        return;
    if (m_journaling && source)
        m_journal[mime].append({Event::Removed, *source, LuService::Ptr(const_cast<LuService *>(service.service)), QString(), 0});
    const int type = typeId(mime);
    // Remembered even when the type has no such offer, and addOffer() does not take it back, so
    // isRemoved() stays true for a service that is offered again later.
    m_removed.insert(keyOf(type, service.index));
    std::vector<Offer> &offers = m_offers[size_t(type)];
    const QString storageId = service.service->storageId();
    const auto sameService = [&](const Offer &offer) { return offer.service->storageId() == storageId; };
    // The bits go first: once std::remove_if has run, the tail holds moved-from copies of kept
    // offers, not the removed ones.
    for (const Offer &offer : offers) {
        if (sameService(offer))
            offered(type, offer.index, false);
    }
    offers.erase(std::remove_if(offers.begin(), offers.end(), sameService), offers.end());
}
