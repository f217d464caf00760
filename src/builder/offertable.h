// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef OFFERTABLE_H
#define OFFERTABLE_H

#include "luserviceoffer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

/*
 * The offers of every MIME type while a database is built: added from the applications' own
 * lists, from the MIME application lists and by inheritance from parent types, removed by the
 * lists' removal groups.
 */
class OfferTable
{
public:
    /**
     * One offer as the build keeps it: a plain value, since a large build files hundreds of
     * thousands of them. The service factory keeps the service alive.
     */
    struct Offer {
        const LuService *service = nullptr;
        int directoryRank = 0; // the service's data directory, the most important first
        int index = 0;         // the service's place among all services, by storage id: one per service
        int preference = 0;
        int level = 0;         // the inheritance level
    };

    /** Where an offer, a removal or an unknown id came from, for explanations. */
    struct Source {
        enum Kind { MimeTypeKey, ListFile, ParentType } kind = MimeTypeKey;
        QString file;  // the list file
        QString group; // its group
        QString key;   // the type's key there, or the parent type
    };
    /** One step of the collection, as journaled. */
    struct Event {
        enum Kind { Added, Removed, UnknownId, OutsideFile } kind = Added;
        Source source;
        LuService::Ptr service; // null for an unknown id
        QString id;             // the id as written, for an unknown id or an outside file
        int preference = 0;     // the offer's preference after the step
    };

    /** The entry of @p mime, made when it has none. */
    int typeId(const QString &mime);
    /** The entry of @p mime; -1 when it has none. */
    int findTypeId(const QString &mime) const { return m_ids.value(mime, -1); }
    /** The type of each entry, by entry. */
    const QStringList &typeNames() const { return m_names; }
    /** The offers of the entry @p type, in the order added, each service at most once. */
    const std::vector<Offer> &offers(int type) const { return m_offers[size_t(type)]; }

    /**
     * Appends the offer, or raises the preference of the service's offer already there. An
     * offer of a service outside the service section (index -1) is dropped.
     */
    void addOffer(int type, const Offer &offer, const Source *source = nullptr);
    void addOffer(const QString &mime, const Offer &offer, const Source *source = nullptr) { addOffer(typeId(mime), offer, source); }
    /**
     * Drops the offers for @p mime of every service with @p service's storage id and remembers
     * @p service as removed there.
     */
    void removeOffersOf(const QString &mime, const Offer &service, const Source *source = nullptr);
    /** Journals an offer of @p mime that came through a parent type, with its preference after the step. */
    void noteInherited(const QString &mime, const Offer &offer, const Source &source) const;
    /** Journals an id of a list that names no service. */
    void noteUnknownId(const QString &mime, const QString &id, const Source &source) { note(Event::UnknownId, mime, id, source); }
    /** Journals an id of a list that names a desktop file outside the service section. */
    void noteOutsideFile(const QString &mime, const QString &id, const Source &source) { note(Event::OutsideFile, mime, id, source); }
    /** Whether a list removed the service of @p offer from the entry @p type. */
    bool isRemoved(int type, const Offer &offer) const { return m_removed.contains(keyOf(type, offer.index)); }

    /** Keeps a journal of every step from now on; off in builds. */
    void setJournaling(bool on) { m_journaling = on; }
    bool journaling() const { return m_journaling; }
    /** The steps for each type, in the order they were taken. */
    const QHash<QString, QList<Event>> &journal() const { return m_journal; }
    /**
     * The journaled steps that offer the service @p storageId for @p mime as things stand:
     * the additions after its last removal there, in their order.
     */
    QList<Event> standingSteps(const QString &mime, const QString &storageId) const;

private:
    // A service's removal from an entry.
    static quint64 keyOf(int type, int index) { return (quint64(quint32(type)) << 32) | quint32(index); }
    void note(Event::Kind kind, const QString &mime, const QString &id, const Source &source);
    /** Whether the entry @p type has an offer of the service @p index; marks it so with @p mark. */
    bool offered(int type, int index, bool mark);

    QHash<QString, int> m_ids;
    QStringList m_names;
    std::vector<std::vector<Offer>> m_offers;
    std::vector<std::vector<quint64>> m_offered; // by entry, a bit per service index
    QSet<quint64> m_removed;
    mutable QHash<QString, QList<Event>> m_journal; // inheritance is journaled while offers are gathered
    bool m_journaling = false;
};

#endif
