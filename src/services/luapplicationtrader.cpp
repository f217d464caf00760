// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"

#include "lubuildmirova.h"
#include "lubuildmirova_p.h"
#include "lubuildservicefactory.h"
#include "luconfiggroup.h"
#include "lumimeappswriter.h"
#include "lumimetypefactory.h"
#include "lumimetypeof.h"
#include "lumimetypespelling.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservice_p.h"
#include "luservicefactory.h"
#include "luservicelog.h"
#include "lusharedconfig.h"
#include "mimeappslines.h"
#include "mimeappsparser.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr QLatin1String schemeHandlerPrefix("x-scheme-handler/");

void applyFilter(LuService::List &list, const LuApplicationTrader::FilterFunc &filter, bool desktopTest)
{
    list.removeIf([&](const LuService::Ptr &service) {
        return (filter && !filter(service)) || (desktopTest && !service->showInCurrentDesktop());
    });
}

// A name a default may be recorded for: a type the MIME database knows, by name or alias, or
// "x-scheme-handler/" and an RFC 3986 scheme. Anything else would sit in the user's list for
// no reader to use, or worse, as the catch-all a typo used to become.
bool isRecordableType(const QString &mimeType)
{
    if (mimeType.startsWith(schemeHandlerPrefix))
        return LuMimeTypeOf::isSchemeHandler(mimeType);
    return QMimeDatabase().mimeTypeForName(mimeType).isValid();
}

// The name a write records: a scheme is case-insensitive and read in lower case, and a type
// typed in another case than the MIME database spells it gets that spelling, as the queries
// take it; otherwise "TEXT/PLAIN" was refused and "x-scheme-handler/HTTPS" written for no reader.
QString recordedName(const QString &mimeType)
{
    if (mimeType.startsWith(schemeHandlerPrefix, Qt::CaseInsensitive))
        return mimeType.toLower();
    if (mimeType.isEmpty() || QMimeDatabase().mimeTypeForName(mimeType).isValid())
        return mimeType;
    return LuMimeTypeSpelling::spelled({mimeType.toLower()}).constFirst();
}

// False, with @p reason in @p error when one is asked for.
bool refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Whether a write for @p mimeType may go ahead; a name no reader would use is refused with
// @p refusal in the warning.
bool acceptsType(const QString &mimeType, const char *refusal, QString *error)
{
    if (mimeType.isEmpty())
        return refuse(error, QStringLiteral("no MIME type given"));
    if (isRecordableType(mimeType))
        return true;
    qCWarning(LU_SERVICES) << refusal << mimeType << "which is no known MIME type or URL scheme";
    return refuse(error, QStringLiteral("%1 is no known MIME type or URL scheme").arg(mimeType));
}

bool acceptsService(const LuService::Ptr &service, QString *error)
{
    if (service && service->isValid())
        return true;
    return refuse(error, service ? QStringLiteral("%1 is no valid application").arg(service->entryPath()) : QStringLiteral("no application given"));
}

bool acceptsAssociation(const QString &mimeType, const LuService::Ptr &service, QString *error)
{
    return acceptsService(service, error) && acceptsType(mimeType, "Refusing to change the associations of", error);
}

// Whether @p offer's application names the type, whose names are @p names, itself: offered
// for it directly, or naming it in its MimeType key beside an ancestor, through which the
// build files it (only the applications of this desktop have their keys read).
bool namesType(const LuServiceOffer &offer, const QStringList &names)
{
    if (offer.mimeTypeInheritanceLevel() == 0)
        return true;
    const LuService::Ptr service = offer.service();
    const QStringList &listed = LuServicePrivate::get(service)->rawMimeTypes();
    return std::any_of(listed.cbegin(), listed.cend(), [&](const QString &name) { return names.contains(name); })
        && service->showInCurrentDesktop();
}

// Whether @p file, a canonical path as the lists are read under, is one of the user's own.
bool isUserFile(const QString &file)
{
    const QString dir = QFileInfo(file).absolutePath();
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::ApplicationsLocation}) {
        if (QFileInfo(QStandardPaths::writableLocation(location)).canonicalFilePath() == dir)
            return true;
    }
    return false;
}

// The sources read and the offers collected as a build does, every step journaled.
class Collection
{
public:
    Collection()
        : m_services(LuBuildMirovaPrivate::get(&m_builder)->collectInMemory(true))
    {
    }
    LuBuildServiceFactory *services() const { return m_services; }

private:
    LuBuildMirova m_builder;
    LuBuildServiceFactory *m_services;
};

// Whether anything besides what a removal takes out of the user's list offers @p id for
// @p type: its own key, a parent type, another list. Then only a removed association keeps
// it away.
bool offeredBesidesUserList(const QString &type, const QString &id)
{
    const Collection collection;
    collection.services()->sortedOffers(type); // journals what the type inherits
    const QList<OfferTable::Event> steps = collection.services()->offerTable().standingSteps(type, id);
    return std::any_of(steps.cbegin(), steps.cend(), [](const OfferTable::Event &step) {
        return step.source.kind != OfferTable::Source::ListFile || !LuMimeAppsWriter::removalTakesOut(step.source.file, step.source.group);
    });
}

} // namespace

LuService::List LuApplicationTrader::query(FilterFunc filter)
{
    LuService::List list = LuMirovaPrivate::readWhole([] {
        LuMirova *handle = LuMirova::self();
        handle->ensureCacheValid();
        return LuMirovaPrivate::get(handle)->serviceFactory()->allServices();
    });
    applyFilter(list, filter, true);
    qCDebug(LU_SERVICES) << "query returning" << list.size() << "offers";
    return list;
}

// Finds the offer run of mimeType (warning about unknown types) and hands it to read, which
// gives what the caller returns; an empty result when there is no run.
template<typename Result, typename Read>
static Result readOffersOnce(const QString &mimeType, Read read)
{
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    LuMimeTypeFactory *mimeFactory = LuMirovaPrivate::get(handle)->mimeTypeFactory();
    // A canonical name with offers is answered from the database alone: loading the shared
    // MIME database, needed for aliases, costs a new process more than the whole query.
    const int directRun = mimeFactory->offersOffsetFor(mimeType);
    if (directRun >= 0)
        return read(LuMirovaPrivate::get(handle)->serviceFactory(), mimeFactory->offsetOfMimeType(mimeType), directRun);
    const auto warnUnknown = [&] { qCWarning(LU_SERVICES) << "LuApplicationTrader: mimeType" << mimeType << "not found"; };
    QString name = QMimeDatabase().mimeTypeForName(mimeType).name();
    const bool schemeHandler = mimeType.startsWith(schemeHandlerPrefix);
    if (name.isEmpty() && !schemeHandler) {
        warnUnknown();
        return Result();
    }
    if (name.isEmpty())
        name = mimeType;
    const int mimeOffset = mimeFactory->offsetOfMimeType(name);
    if (mimeOffset == 0) {
        if (!schemeHandler)
            warnUnknown(); // an unknown scheme handler yields nothing, silently
        return Result();
    }
    const int runOffset = mimeFactory->offersOffsetFor(name);
    return runOffset >= 0 ? read(LuMirovaPrivate::get(handle)->serviceFactory(), mimeOffset, runOffset) : Result();
}

// readOffersOnce() on one file throughout.
template<typename Result, typename Read>
static Result readOffers(const QString &mimeType, Read read)
{
    return LuMirovaPrivate::readWhole([&] { return readOffersOnce<Result>(mimeType, read); });
}

LuService::List LuApplicationTrader::queryByMimeType(const QString &mimeType, FilterFunc filter)
{
    // A lookup that meets damage rebuilds the file and answers again from the new one.
    return LuMirovaPrivate::answerSoundly([&]() -> LuService::List {
        LuService::List list = readOffers<LuService::List>(mimeType, [](LuServiceFactory *services, int mimeOffset, int runOffset) {
            return services->serviceOffers(mimeOffset, runOffset);
        });
        applyFilter(list, filter, false); // the offers already passed the desktop test
        qCDebug(LU_SERVICES) << "query for mimeType" << mimeType << "returning" << list.size() << "offers";
        return list;
    });
}

// The first element of queryByMimeType(), without decoding the others.
LuService::Ptr LuApplicationTrader::preferredService(const QString &mimeType)
{
    // A lookup that meets damage rebuilds the file and answers again from the new one.
    return LuMirovaPrivate::answerSoundly([&]() -> LuService::Ptr {
        return readOffers<LuService::Ptr>(mimeType, [](LuServiceFactory *services, int mimeOffset, int runOffset) {
            return services->firstServiceOffer(mimeOffset, runOffset);
        });
    });
}

QStringList LuApplicationTrader::mimeTypes()
{
    QStringList names = LuMirovaPrivate::readWhole([] {
        LuMirova *handle = LuMirova::self();
        handle->ensureCacheValid();
        return LuMirovaPrivate::get(handle)->mimeTypeFactory()->mimeTypeNames();
    });
    names = LuMimeTypeSpelling::spelled(names);
    names.sort();
    return names;
}

bool LuApplicationTrader::setPreferredService(const QString &mimeType, const LuService::Ptr &service)
{
    return setPreferredService(mimeType, service, nullptr);
}

bool LuApplicationTrader::setPreferredService(const QString &typed, const LuService::Ptr &service, QString *errorString)
{
    const QString mimeType = recordedName(typed);
    if (!acceptsService(service, errorString) || !acceptsType(mimeType, "Refusing to record a default for", errorString))
        return false;
    const QString storageId = service->storageId();
    bool written = false;
    {
        const LuSharedConfig::Ptr mimeApps = LuSharedConfig::openConfig(QStringLiteral("mimeapps.list"), LuConfig::CascadeConfig,
                                                                        QStandardPaths::GenericConfigLocation);
        LuConfigGroup defaults(mimeApps, QStringLiteral("Default Applications"));
        defaults.writeXdgListEntry(mimeType, {storageId}, LuConfigBase::Normal);
        LuConfigGroup added(mimeApps, QStringLiteral("Added Associations"));
        QStringList associations = added.readXdgListEntry(mimeType);
        associations.removeAll(storageId);
        associations.prepend(storageId);
        added.writeXdgListEntry(mimeType, associations, LuConfigBase::Normal);
        written = mimeApps->sync();
        if (!written) {
            qCWarning(LU_SERVICES) << "Could not record" << storageId << "as the default for" << mimeType;
            refuse(errorString, mimeApps->errorString());
        }
    }
    const LuSharedConfig::Ptr fileTypes = LuSharedConfig::openConfig(QStringLiteral("filetypesrc"), LuConfig::CascadeConfig,
                                                                     QStandardPaths::GenericConfigLocation);
    LuConfigGroup(fileTypes, QStringLiteral("EmbedSettings"))
        .writeEntry(QLatin1String("embed-") + mimeType, QVariant(false), LuConfigBase::Normal);
    fileTypes->sync();
    return written;
}

// The offers of mimeType whose application names the type (@p named) or does not, in their order.
static LuService::List offersNaming(const QString &mimeType, bool named, const LuApplicationTrader::FilterFunc &filter)
{
    return LuMirovaPrivate::answerSoundly([&]() -> LuService::List {
        const LuServiceOffer::List offers = readOffers<LuServiceOffer::List>(mimeType, [](LuServiceFactory *services, int mimeOffset, int runOffset) {
            return services->offers(mimeOffset, runOffset);
        });
        QStringList names; // of the type, from the MIME database once a parent type's offer needs them
        LuService::List list;
        for (const LuServiceOffer &offer : offers) {
            if (offer.mimeTypeInheritanceLevel() > 0 && names.isEmpty()) {
                const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
                names = QStringList{type.name()} + type.aliases();
            }
            if (namesType(offer, names) == named)
                list.append(offer.service());
        }
        applyFilter(list, filter, false); // the offers already passed the desktop test
        return list;
    });
}

LuService::List LuApplicationTrader::recommendedServices(const QString &mimeType, FilterFunc filter)
{
    return offersNaming(mimeType, true, filter);
}

LuService::List LuApplicationTrader::fallbackServices(const QString &mimeType, FilterFunc filter)
{
    return offersNaming(mimeType, false, filter);
}

LuDefaultOrigin LuApplicationTrader::defaultOrigin(const QString &mimeType)
{
    const Collection collection;
    LuBuildServiceFactory *services = collection.services();
    const QString type = services->offeredTypeName(mimeType);
    const LuServiceOffer::List offers = type.isEmpty() ? LuServiceOffer::List() : services->sortedOffers(type);
    if (offers.isEmpty())
        return LuDefaultOrigin();
    const LuService::Ptr service = offers.first().service();
    // Every offer starts at an application's key or a list; a journal that told neither would
    // leave the application itself as the only one to have chosen.
    const OfferTable::Source source = services->originOf(type, offers.first()).value_or(OfferTable::Source());
    if (source.kind != OfferTable::Source::ListFile) {
        const QString group = QStringLiteral("Desktop Entry");
        const QString key = QStringLiteral("MimeType");
        return LuDefaultOrigin(service, LuDefaultOrigin::Application, service->entryPath(),
                               MimeAppsLines(service->entryPath()).lineOf(group, key), group, key);
    }
    return LuDefaultOrigin(service, isUserFile(source.file) ? LuDefaultOrigin::UserList : LuDefaultOrigin::SystemList, source.file,
                           MimeAppsLines(source.file).lineOf(source.group, source.key), source.group, source.key);
}

bool LuApplicationTrader::addAssociation(const QString &mimeType, const LuService::Ptr &service)
{
    return addAssociation(mimeType, service, nullptr);
}

bool LuApplicationTrader::addAssociation(const QString &typed, const LuService::Ptr &service, QString *errorString)
{
    const QString mimeType = recordedName(typed);
    return acceptsAssociation(mimeType, service, errorString)
        && LuMimeAppsWriter::addAssociation(MimeAppsParser::offerTypeOf(mimeType), service->storageId(), errorString);
}

bool LuApplicationTrader::removeAssociation(const QString &mimeType, const LuService::Ptr &service)
{
    return removeAssociation(mimeType, service, nullptr);
}

bool LuApplicationTrader::removeAssociation(const QString &typed, const LuService::Ptr &service, QString *errorString)
{
    const QString mimeType = recordedName(typed);
    if (!acceptsAssociation(mimeType, service, errorString))
        return false;
    const QString type = MimeAppsParser::offerTypeOf(mimeType);
    const QString id = service->storageId();
    return LuMimeAppsWriter::removeAssociation(type, id,
                                               offeredBesidesUserList(type, id) ? LuMimeAppsWriter::KeepAway : LuMimeAppsWriter::TakeOut,
                                               errorString);
}

bool LuApplicationTrader::resetAssociations(const QString &mimeType)
{
    return resetAssociations(mimeType, nullptr);
}

bool LuApplicationTrader::resetAssociations(const QString &typed, QString *errorString)
{
    const QString mimeType = recordedName(typed);
    return acceptsType(mimeType, "Refusing to change the associations of", errorString)
        && LuMimeAppsWriter::resetAssociations(MimeAppsParser::offerTypeOf(mimeType), errorString);
}

bool LuApplicationTrader::setLastUsedService(const QString &mimeType, const LuService::Ptr &service)
{
    return setLastUsedService(mimeType, service, nullptr);
}

bool LuApplicationTrader::setLastUsedService(const QString &typed, const LuService::Ptr &service, QString *errorString)
{
    const QString mimeType = recordedName(typed);
    return acceptsAssociation(mimeType, service, errorString)
        && LuMimeAppsWriter::setLastUsed(MimeAppsParser::offerTypeOf(mimeType), service->storageId(), errorString);
}

bool LuApplicationTrader::isSubsequence(const QString &pattern, const QString &text, Qt::CaseSensitivity cs)
{
    if (pattern.isEmpty())
        return false;
    const bool caseSensitive = cs == Qt::CaseSensitive;
    qsizetype matched = 0;
    for (qsizetype i = 0; i < text.size() && matched < pattern.size(); ++i) {
        const QChar t = caseSensitive ? text[i] : text[i].toLower();
        const QChar p = caseSensitive ? pattern[matched] : pattern[matched].toLower();
        if (t == p)
            ++matched;
    }
    return matched == pattern.size();
}
