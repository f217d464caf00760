// SPDX-License-Identifier: LGPL-2.1-or-later
#include "mimeappsparser.h"

#include "lubuildservicefactory.h"
#include "luconfig.h"
#include "luconfiggroup.h"
#include "luservicelog.h"
#include "offertable.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

// Turns MIME application lists into additions and removals in the offer table. parseAll() takes
// the existing files from the least to the most important, and parseFile() reads each file's
// groups in a fixed order. Each id is resolved to a service through the service factory and filed
// under the type from offerTypeOf(). The order matters, because a removal takes away only what was
// added before it. Ids that give no offer are still noted in the table, for explanations.
MimeAppsParser::MimeAppsParser(OfferTable *offerTable, LuBuildServiceFactory *serviceFactory)
    : m_offerTable(offerTable), m_serviceFactory(serviceFactory)
{
}

QStringList MimeAppsParser::mimeAppsListCandidates()
{
    QStringList candidates;
    const QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &desktop : desktops)
        names << desktop.toLower() + QLatin1String("-mimeapps.list");
    names << QStringLiteral("mimeapps.list");
    // The directory outranks the name: with desktops "LUMO:GNOME", each directory gives
    // lumo-mimeapps.list, gnome-mimeapps.list and mimeapps.list before the next directory's turn,
    // and configuration directories precede the applications directories.
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)
        + QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &dir : dirs) {
        for (const QString &name : std::as_const(names))
            candidates << dir + QLatin1Char('/') + name;
    }
    return candidates;
}

QStringList MimeAppsParser::mimeAppsListFiles()
{
    QStringList files;
    const QStringList candidates = mimeAppsListCandidates();
    for (const QString &candidate : candidates) {
        // Most candidates do not exist; one stat tells, where resolving the path would read
        // every link along it first.
        const QFileInfo info(candidate);
        if (!info.exists())
            continue;
        const QString file = info.canonicalFilePath();
        // A file reached by two paths, such as through a link, is kept once, at its more important
        // place. Listed twice, it would be parsed twice with different preferences.
        if (!file.isEmpty() && !files.contains(file))
            files.append(file);
    }
    return files;
}

void MimeAppsParser::parseAll()
{
    const QStringList files = mimeAppsListFiles();
    int basePreference = 1000;
    // Walks the list backwards: three files get 1000, 1050 and 1100, the last for the most
    // important. Running in this order also lets a more important file's removals drop the offers
    // of the files below it.
    for (auto it = files.crbegin(); it != files.crend(); ++it, basePreference += 50)
        parseFile(*it, basePreference);
}

void MimeAppsParser::parseFile(const QString &file, int basePreference)
{
    const LuConfig config(file, LuConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
    // Desktop-specific lists only name defaults.
    if (file.endsWith(QLatin1String("/mimeapps.list"))) {
        parseAddedGroup(config.group(QStringLiteral("Added Associations")), file, basePreference);
        // Comes after the additions, so an id in both groups of one file ends up removed. The
        // defaults are read last and can offer a removed service again.
        parseRemovedGroup(config.group(QStringLiteral("Removed Associations")), file);
        parseAddedGroup(config.group(QStringLiteral("Added LUMO Service Associations")), file, basePreference);
        parseRemovedGroup(config.group(QStringLiteral("Removed LUMO Service Associations")), file);
    }
    parseAddedGroup(config.group(QStringLiteral("Default Applications")), file, basePreference + 25);
}

// Offers are filed under canonical names, so a list's key is resolved the same way for
// additions and removals, and by the writers of the user's list.
QString MimeAppsParser::offerTypeOf(const QString &key)
{
    // Scheme handlers skip the MIME database, which would not know them by that name and would
    // give an empty result.
    return key.startsWith(QLatin1String("x-scheme-handler/")) ? key : QMimeDatabase().mimeTypeForName(key).name();
}

void MimeAppsParser::parseAddedGroup(const LuConfigGroup &group, const QString &file, int basePreference)
{
    const QStringList keys = group.keyList();
    for (const QString &key : keys) {
        const QStringList ids = group.readXdgListEntry(key);
        // Resolved once per key, as all the ids of a key share the type.
        const QString mime = offerTypeOf(key);
        if (mime.isEmpty()) {
            qCDebug(LU_MIROVA) << file << "specifies unknown MIME type" << key << "in" << group.name();
            continue;
        }
        const OfferTable::Source source{OfferTable::Source::ListFile, file, group.name(), key};
        // Unknown ids cost the ones after them no rank.
        int preference = basePreference;
        for (const QString &id : ids) {
            const LuService::Ptr service = m_serviceFactory->findListedService(id);
            if (!service) {
                qCDebug(LU_MIROVA) << file << "specifies unknown service" << id << "in" << group.name();
                m_offerTable->noteUnknownId(mime, id, source);
                continue;
            }
            const OfferTable::Offer offer = m_serviceFactory->offerOf(service.data(), preference, 0);
            // A negative index marks a service outside the service section; it must not reach
            // addOffer(), which asserts against it.
            if (offer.index < 0) {
                // Readers resolve only the services of the database: an outside file keeps its
                // place in the list but gets no offer.
                qCDebug(LU_MIROVA) << file << "specifies the desktop file" << id << "outside the applications directories in" << group.name();
                m_offerTable->noteOutsideFile(mime, id, source);
            } else {
                m_offerTable->addOffer(mime, offer, &source);
            }
            // An outside file uses up a rank and an unknown id does not. From 1000, a known, an
            // outside and a known id give the known ones 1000 and 998; with an unknown id in the
            // middle they get 1000 and 999.
            --preference;
        }
    }
}

void MimeAppsParser::parseRemovedGroup(const LuConfigGroup &group, const QString &file)
{
    const QStringList keys = group.keyList();
    for (const QString &key : keys) {
        const QString mime = offerTypeOf(key);
        if (mime.isEmpty())
            continue; // no offers are filed under an unknown type
        const OfferTable::Source source{OfferTable::Source::ListFile, file, group.name(), key};
        const QStringList ids = group.readXdgListEntry(key);
        for (const QString &id : ids) {
            const LuService::Ptr service = m_serviceFactory->findListedService(id);
            // Preference and level are 0 because removal goes by type and service alone. A default
            // Offer has index 0, which is a valid place, so the missing service has to be tested
            // before the index.
            const OfferTable::Offer offer = service ? m_serviceFactory->offerOf(service.data(), 0, 0) : OfferTable::Offer{};
            if (!service)
                m_offerTable->noteUnknownId(mime, id, source);
            else if (offer.index < 0)
                m_offerTable->noteOutsideFile(mime, id, source); // it has no offer to remove
            else
                m_offerTable->removeOffersOf(mime, offer, &source);
        }
    }
}
