// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luofferexplainer.h"

#include "lubuildmirova.h"
#include "lubuildmirova_p.h"
#include "lubuildservicefactory.h"
#include "luconfiggroup.h"
#include "ludesktopfile.h"
#include "ludesktopfilescan.h"
#include "luservice_p.h"
#include "mimeappslines.h"
#include "offertable.h"

#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <map>

namespace {

using Event = OfferTable::Event;
using Source = OfferTable::Source;

// The lines of the list files, each file read once for all the types explained.
class ListLines
{
public:
    // try_emplace() builds the MimeAppsLines only for a file not seen before; later lookups in
    // that file reuse it.
    int lineOf(const Source &source)
    {
        return m_files.try_emplace(source.file, source.file).first->second.lineOf(source.group, source.key);
    }

private:
    std::map<QString, MimeAppsLines> m_files;
};

QString placeOf(const Source &source, ListLines &lines)
{
    return QStringLiteral("%1:%2 [%3] %4").arg(source.file).arg(lines.lineOf(source)).arg(source.group, source.key);
}

// One step that offered a service, as a line of its explanation. @p again: a list removed the
// service before this step.
QString describe(const Event &event, bool again, ListLines &lines)
{
    // The first two kinds are worded here at once. A list file leaves the switch, because its
    // wording also depends on whether the service had been removed before.
    switch (event.source.kind) {
    case Source::MimeTypeKey: return QStringLiteral("from its own MimeType key (preference %1)").arg(event.preference);
    case Source::ParentType: return QStringLiteral("from its parent type %1").arg(event.source.key);
    case Source::ListFile: break;
    }
    if (again)
        return QStringLiteral("from %1 (preference %2), which brings it back after its removal").arg(placeOf(event.source, lines)).arg(event.preference);
    return QStringLiteral("from %1 (preference %2)").arg(placeOf(event.source, lines)).arg(event.preference);
}

// The steps that offered @p service, removed it and brought it back, in their order.
QStringList stepsOf(const QList<Event> &events, const LuService::Ptr &service, ListLines &lines)
{
    QStringList steps;
    // Follows the journal's order: set by a removal and cleared only by a later addition from a
    // list file. Added, removed and added again by lists gives three steps, the last of which says
    // that it brings the service back.
    bool removed = false;
    for (const Event &event : events) {
        if (event.service != service)
            continue;
        if (event.kind == Event::Removed) {
            steps << QStringLiteral("removed by %1").arg(placeOf(event.source, lines));
            removed = true;
        } else if (event.kind == Event::Added) {
            // An addition by the MimeType key or a parent type is never worded as a return, and
            // leaves the flag set for a list that may follow.
            steps << describe(event, removed && event.source.kind == Source::ListFile, lines);
            removed = removed && event.source.kind != Source::ListFile;
        }
    }
    return steps;
}

// Why an application whose MimeType key lists @p type itself comes at a level above 0: it also
// lists an ancestor of the type, and gets the type through it. Empty when it does not.
QString ancestorRule(const LuService::Ptr &service, const QString &type)
{
    // Names are compared in their canonical form throughout, so a desktop file that lists an alias
    // of the type counts as listing the type itself.
    const QMimeDatabase mimeDatabase;
    const QMimeType mime = mimeDatabase.mimeTypeForName(type);
    const QStringList listed = LuServicePrivate::get(service)->rawMimeTypes();
    const bool listsType = std::any_of(listed.begin(), listed.end(), [&](const QString &name) {
        return mimeDatabase.mimeTypeForName(name).name() == mime.name();
    });
    // An unknown type has an empty name, which would equal that of any unknown type listed; the
    // validity test keeps such a pair from counting as a match.
    if (!mime.isValid() || !listsType)
        return QString();
    // Resolved like the listed names, so that contains() below compares canonical names with each
    // other and picks "parent" rather than "ancestor" correctly.
    QStringList parents;
    for (const QString &parent : mime.parentMimeTypes())
        parents << mimeDatabase.mimeTypeForName(parent).name();
    for (const QString &name : listed) {
        const QString ancestor = mimeDatabase.mimeTypeForName(name).name();
        // inherits() is also true for the type itself, so that one is skipped by name first. Of
        // several listed ancestors, the first in the key's order is reported.
        if (ancestor.isEmpty() || ancestor == mime.name() || !mime.inherits(ancestor))
            continue;
        return QStringLiteral("its MimeType key lists %1, but also lists the %2 type %3, so this type comes through it")
            .arg(mime.name(), parents.contains(ancestor) ? QStringLiteral("parent") : QStringLiteral("ancestor"), ancestor);
    }
    return QString();
}

// The rank of the data directory a desktop file is in: 0 for the most important.
int directoryRank(const QString &path)
{
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (int i = 0; i < dirs.size(); ++i) {
        // The added slash makes the match end at a directory boundary: "/usr/share/applications"
        // does not claim a file in "/usr/share/applications-old".
        if (path.startsWith(dirs.at(i) + QLatin1Char('/')))
            return i;
    }
    // A file in none of the directories ranks behind them all: with three directories it gets 3.
    return int(dirs.size());
}

// Why @p offer comes after @p before, by the keys of the stored order.
QString placement(const LuServiceOffer &offer, const LuServiceOffer &before)
{
    // The keys are tried from the strongest to the weakest, and the first that differs is the
    // reason. With levels 0 and 1 the level is named, whatever the preferences are. This holds
    // only if @p before is sorted ahead of @p offer, as explainType() ensures by passing
    // neighbours.
    const QString name = before.service()->storageId();
    if (offer.mimeTypeInheritanceLevel() != before.mimeTypeInheritanceLevel())
        return QStringLiteral("after %1: offers through a parent type come after those of the type itself").arg(name);
    if (offer.preference() != before.preference())
        return QStringLiteral("after %1, whose preference is higher (%2 against %3)").arg(name).arg(before.preference()).arg(offer.preference());
    if (directoryRank(offer.service()->entryPath()) != directoryRank(before.service()->entryPath()))
        return QStringLiteral("after %1: the same preference, and %1 is in a more important data directory").arg(name);
    return QStringLiteral("after %1: the same preference and data directory, and %1 sorts first").arg(name);
}

// A desktop file with the types its MimeType key lists, by canonical name. Read as a file: a
// hidden or refused record keeps none of its keys.
struct ListingCopy {
    LuDesktopFileScan::Copy copy;
    // Matched against the explained type's name, so both sides must use the same form of a name.
    QSet<QString> types;
};

QList<ListingCopy> listingCopies()
{
    const QMimeDatabase mimeDatabase;
    QList<ListingCopy> listing;
    const QList<LuDesktopFileScan::Copy> copies = LuDesktopFileScan::copies();
    for (const LuDesktopFileScan::Copy &copy : copies) {
        ListingCopy entry{copy, {}};
        const QStringList listed = LuDesktopFile(copy.file).desktopGroup().readXdgListEntry("MimeType");
        // Scheme handler types are kept as written: the MIME database would answer an unknown name
        // with an empty one, and the scheme would be lost.
        for (const QString &name : listed)
            entry.types.insert(name.startsWith(QLatin1String("x-scheme-handler/")) ? name : mimeDatabase.mimeTypeForName(name).name());
        if (!entry.types.isEmpty())
            listing.append(entry);
    }
    return listing;
}

// Desktop files that list the type but give no offer: refused, hidden, shadowed, or not shown
// in this desktop.
void addLeftOutFiles(const QString &type, const QSet<QString> &offeredIds, const QList<ListingCopy> &listing,
                     QList<LuOfferExplainer::NotOffered> &notOffered)
{
    for (const ListingCopy &entry : listing) {
        const LuDesktopFileScan::Copy &copy = entry.copy;
        // A shadowed copy is reported even when its id is offered, so the reader learns which file
        // takes its place. One that is not shadowed is reported only when its id has no offer.
        if (!entry.types.contains(type) || (copy.shadowedBy.isEmpty() && offeredIds.contains(copy.id)))
            continue;
        QString reason;
        if (!copy.shadowedBy.isEmpty()) {
            reason = QStringLiteral("%1 is shadowed by %2").arg(copy.file, copy.shadowedBy);
        } else {
            // Loaded again from this very file, to learn how it is judged. Validity is tested
            // first, since the refusal text explains an invalid service; the desktop test is for
            // those that passed.
            const LuService service(copy.file);
            if (!service.isValid())
                reason = QStringLiteral("%1 is %2: %3")
                             .arg(copy.file, service.isDeleted() ? QStringLiteral("hidden") : QStringLiteral("refused"),
                                  LuServicePrivate::get(&service)->refusal);
            else if (!service.showInCurrentDesktop())
                reason = QStringLiteral("%1 is not shown in this desktop (OnlyShowIn, NotShowIn)").arg(copy.file);
            else
                continue; // removed by a list, which says so above
        }
        notOffered.append({copy.id, reason});
    }
}

// Builds the explanation in three passes: the sorted offers with their steps and placement, then
// the journal's events that led to no offer, then the desktop files that list the type without
// result. The offered ids gathered in the first pass keep the other two from reporting an
// application as left out when it is offered.
LuOfferExplainer::Explanation explainType(const QString &mimeType, LuBuildServiceFactory &services,
                                          const QList<ListingCopy> &listing, ListLines &lines)
{
    using Offered = LuOfferExplainer::Offered;
    LuOfferExplainer::Explanation explanation;
    const QString offeredName = services.offeredTypeName(mimeType);
    explanation.known = !offeredName.isEmpty();
    // A type the factory has no name for keeps the name asked for, and the passes below still run
    // with it.
    explanation.type = explanation.known ? offeredName : mimeType;

    const OfferTable &table = services.offerTable();
    const LuServiceOffer::List sorted = services.sortedOffers(explanation.type); // journals the inheritance first
    // Read only after the sorting above: taken earlier, it could lack the ParentType events that
    // the steps and parentType are made from.
    const QList<Event> events = table.journal().value(explanation.type);
    QSet<QString> offeredIds;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const LuServiceOffer &offer = sorted.at(i);
        Offered offered;
        offered.service = offer.service();
        // Counted from 1, while the index starts at 0: the preferred application has rank 1.
        offered.rank = int(i + 1);
        offered.level = offer.mimeTypeInheritanceLevel();
        offered.preference = offer.preference();
        offered.sources = stepsOf(events, offer.service(), lines);
        // The first parent type that added the service is kept. The field stays unset for a
        // service with no such event, for instance one offered only by its own key or a list.
        for (const Event &event : events) {
            if (event.kind == Event::Added && event.service == offer.service() && event.source.kind == Source::ParentType) {
                offered.parentType = event.source.key;
                break;
            }
        }
        // At level 0 the type is offered directly and there is nothing to explain. Above it, the
        // rule comes back empty for an application that does not list the type itself.
        if (offered.level > 0) {
            const QString rule = ancestorRule(offer.service(), explanation.type);
            if (!rule.isEmpty())
                offered.sources << rule;
        }
        // The first offer has no predecessor to be compared with, so it gets a fixed text.
        offered.placement = i == 0 ? QStringLiteral("first: the preferred application") : placement(offer, sorted.at(i - 1));
        offeredIds.insert(offer.service()->storageId());
        explanation.offered.append(offered);
    }
    for (const Event &event : events) {
        // A removed service that is offered after all is skipped, since its steps already tell of
        // the removal. Each removal event left adds its own entry, so an id can appear more than
        // once.
        if (event.kind == Event::Removed && !offeredIds.contains(event.service->storageId()))
            explanation.notOffered.append({event.service->storageId(), QStringLiteral("removed by %1").arg(placeOf(event.source, lines))});
        else if (event.kind == Event::UnknownId)
            explanation.notOffered.append({event.id, QStringLiteral("named by %1, but not installed").arg(placeOf(event.source, lines))});
        else if (event.kind == Event::OutsideFile)
            explanation.notOffered.append(
                {event.id, QStringLiteral("named by %1 by a path outside every applications directory, which the lists cannot name: "
                                          "install it into %2")
                               .arg(placeOf(event.source, lines), QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation))});
    }
    // Comes last because it needs the complete set of offered ids, and because it passes over
    // valid, shown files in the belief that a removal entry was written above.
    addLeftOutFiles(explanation.type, offeredIds, listing, explanation.notOffered);
    return explanation;
}

} // namespace

LuOfferExplainer::Explanation LuOfferExplainer::explain(const QString &mimeType)
{
    // One type in gives exactly one explanation out, so constFirst() has an element to return.
    return explain(QStringList{mimeType}).constFirst();
}

QList<LuOfferExplainer::Explanation> LuOfferExplainer::explain(const QStringList &mimeTypes)
{
    LuBuildMirova builder;
    // The factory is reached through the builder, which therefore stays in scope until the last
    // type is explained.
    LuBuildServiceFactory *services = LuBuildMirovaPrivate::get(&builder)->collectInMemory(true);
    const QList<ListingCopy> listing = listingCopies(); // read once for all the types
    // Shared by all the calls below, so a list file named for several types is parsed once.
    ListLines lines;
    QList<Explanation> explanations;
    // One explanation per requested type, in the order asked; a type given twice is explained
    // twice.
    for (const QString &mimeType : mimeTypes)
        explanations.append(explainType(mimeType, *services, listing, lines));
    return explanations;
}

