#include "luapplicationtrader.h"

#include "luconfiggroup.h"
#include "lumimetypefactory.h"
#include "lumimetypeof.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicefactory.h"
#include "luservicelog.h"
#include "lusharedconfig.h"

#include <QMimeDatabase>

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
    names.sort();
    return names;
}

bool LuApplicationTrader::setPreferredService(const QString &mimeType, const LuService::Ptr &service)
{
    if (mimeType.isEmpty() || !service || !service->isValid())
        return false;
    if (!isRecordableType(mimeType)) {
        qCWarning(LU_SERVICES) << "Refusing to record a default for" << mimeType << "which is no known MIME type or URL scheme";
        return false;
    }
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
        if (!written)
            qCWarning(LU_SERVICES) << "Could not record" << storageId << "as the default for" << mimeType;
    }
    const LuSharedConfig::Ptr fileTypes = LuSharedConfig::openConfig(QStringLiteral("filetypesrc"), LuConfig::CascadeConfig,
                                                                     QStandardPaths::GenericConfigLocation);
    LuConfigGroup(fileTypes, QStringLiteral("EmbedSettings"))
        .writeEntry(QLatin1String("embed-") + mimeType, QVariant(false), LuConfigBase::Normal);
    fileTypes->sync();
    return written;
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
