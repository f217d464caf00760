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

    /** Where an offer, a removal or an unknown id came from, for explanations. */
    struct Source {
        enum Kind { MimeTypeKey, ListFile, ParentType } kind = MimeTypeKey;
        QString file;  // the list file
        QString group; // its group
        QString key;   // the type's key there, or the parent type
    };
    /** One step of the collection, as journaled. */
    struct Event {
        enum Kind { Added, Removed, UnknownId } kind = Added;
        Source source;
        LuService::Ptr service; // null for an unknown id
        QString id;             // the id as written, for an unknown id
        int preference = 0;     // the offer's preference after the step
    };

    /** Appends the offer, or raises the preference of the service's offer already there. */
    void addOffer(const QString &mime, const LuServiceOffer &offer, const Source *source = nullptr);
    /** Drops the service's offers for @p mime and remembers it as removed there. */
    void removeOffersOf(const QString &mime, const LuService::Ptr &service, const Source *source = nullptr);
    /** Journals an id of a list that names no service. */
    void noteUnknownId(const QString &mime, const QString &id, const Source &source);

    /** Keeps a journal of every step from now on; off in builds. */
    void setJournaling(bool on) { m_journaling = on; }
    bool journaling() const { return m_journaling; }
    /** The steps for each type, in the order they were taken. */
    const QHash<QString, QList<Event>> &journal() const { return m_journal; }
    bool isRemoved(const QString &mime, const LuService::Ptr &service) const;
    LuServiceOffer::List offersOf(const QString &mime) const;

    /** The table in its one iteration order, which nothing changes between the walks over it. */
    const QHash<QString, OfferTableEntry> &entries() const { return m_entries; }

private:
    QHash<QString, OfferTableEntry> m_entries;
    QHash<QString, QList<Event>> m_journal;
    bool m_journaling = false;
};

#endif
