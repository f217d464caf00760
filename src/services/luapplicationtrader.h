// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUAPPLICATIONTRADER_H
#define LUAPPLICATIONTRADER_H

#include "ludefaultorigin.h"
#include "luservice.h"
#include "luservice_export.h"

#include <functional>

/**
 * Which applications are installed, which of them open a MIME type (most preferred first), and
 * the user's choice of default application.
 *
 * The queries run the calling thread's freshness check first (LuMirova::ensureCacheValid()):
 * sources that changed, a new default among them, start a rebuild on the library's worker
 * thread while the query answers from the database it has; LuMirova::waitForRebuild() gives
 * the new answers at once.
 */
namespace LuApplicationTrader
{
/** Accepts or rejects a service; an empty function accepts every one. */
using FilterFunc = std::function<bool(const LuService::Ptr &)>;

/**
 * Every application shown in the current desktop that @p filter accepts; empty without a
 * usable database (LuMirova::self()->errorString() then says why).
 */
LUSERVICE_EXPORT LuService::List query(FilterFunc filter);

/**
 * The applications offered for @p mimeType (or its alias), most preferred first; empty for a
 * type nothing opens or the database does not know, and without a usable database (see query()).
 */
LUSERVICE_EXPORT LuService::List queryByMimeType(const QString &mimeType, FilterFunc filter = {});

/**
 * Every MIME type and URL scheme handler the database holds, by name, sorted: the types of the
 * shared MIME database, spelled as it spells them, and the schemes applications name. A lookup of
 * every entry of the MIME type section (no offers decoded); empty without a database. Any
 * thread may call it.
 */
LUSERVICE_EXPORT QStringList mimeTypes();

/** The first of queryByMimeType(@p mimeType); null when that is empty, for the same reasons. */
LUSERVICE_EXPORT LuService::Ptr preferredService(const QString &mimeType);

/**
 * Records @p service as the user's default for @p mimeType in the user's "mimeapps.list"; the
 * next database build puts it first, unless a list read before the user's (a desktop's own,
 * such as "LUMO-mimeapps.list") chooses another default for the type: defaultOrigin() then
 * names that list. A type in another case than the MIME database spells it is recorded in its
 * spelling, a scheme in lower case. True when the list was written to the disk; false, with
 * the file as it was, when the write failed (this process's configuration keeps the choice and
 * writes it with its next successful write), when @p service is not a valid application, and,
 * with nothing written and a warning, when @p mimeType is neither a type the MIME database
 * knows (by name or alias) nor "x-scheme-handler/" and a URL scheme: a wildcard or a list of
 * types is refused too. Any thread may call it; writers in other processes are kept apart by
 * the list's lock.
 */
LUSERVICE_EXPORT bool setPreferredService(const QString &mimeType, const LuService::Ptr &service);
/**
 * setPreferredService(), and on false the reason in @p errorString (when not null), in a line
 * for the user: the application or the type refused, or the list that could not be written and
 * why. The writes below have the same form.
 */
LUSERVICE_EXPORT bool setPreferredService(const QString &mimeType, const LuService::Ptr &service, QString *errorString);

/**
 * The applications of queryByMimeType(@p mimeType, @p filter) that name the type themselves
 * (GIO's recommended applications): in their MimeType key, or through a MIME application list
 * that adds it or makes it the default for the type. An application that names the type and
 * also one of its parent types counts here, although the database files it under the parent.
 * In the order of queryByMimeType(); with fallbackServices() the same set, none in both. Reads
 * the type's offer run as queryByMimeType() does, and the MIME database when the run holds
 * offers of parent types; empty for an unknown type or without a database, and a damaged
 * database is rebuilt and read again, as for queryByMimeType(). Any thread.
 */
LUSERVICE_EXPORT LuService::List recommendedServices(const QString &mimeType, FilterFunc filter = {});

/**
 * The other applications of queryByMimeType(@p mimeType, @p filter): those that come only
 * through a parent type (GIO's fallback applications, a text editor for a C source file), in
 * the order of queryByMimeType(). Costs and answers otherwise as recommendedServices().
 */
LUSERVICE_EXPORT LuService::List fallbackServices(const QString &mimeType, FilterFunc filter = {});

/**
 * Where the preferred application of @p mimeType (a name or an alias) comes from: whether the
 * user chose it, in which file and on which line. Read from the sources as a build reads them,
 * not from the database, so it tells what the next build will put first; it costs what
 * LuOfferExplainer::explain() costs (every desktop file and list read, nothing written). An
 * invalid origin when no application opens the type or the type is unknown. Any thread.
 */
LUSERVICE_EXPORT LuDefaultOrigin defaultOrigin(const QString &mimeType);

/**
 * Adds @p service to the user's added associations for @p mimeType (its "Added Associations"
 * in the user's "mimeapps.list", after those there), without making it the default, and takes
 * it out of the user's removed associations for the type (GIO's add_supports_type). The next
 * database build offers it for the type. True when the list says so, written or already;
 * false when the write failed, when @p service is not a valid application, and, with a warning
 * and nothing written, when @p mimeType is no type or URL scheme setPreferredService() would
 * take. Any thread; writers in other processes are kept apart by the list's lock.
 */
LUSERVICE_EXPORT bool addAssociation(const QString &mimeType, const LuService::Ptr &service);
/** addAssociation(), and on false the reason in @p errorString, as setPreferredService() gives it. */
LUSERVICE_EXPORT bool addAssociation(const QString &mimeType, const LuService::Ptr &service, QString *errorString);

/**
 * Takes @p service out of the user's added associations and defaults for @p mimeType, and
 * unless nothing else offers it for the type (its own MimeType key, a parent type, another
 * list), puts it first in the user's removed associations for the type (GIO's
 * remove_supports_type): the next build offers it no more, save where a desktop-specific list
 * of the user names it the default. Reads the sources as defaultOrigin() does to tell; answers
 * and refuses as addAssociation().
 */
LUSERVICE_EXPORT bool removeAssociation(const QString &mimeType, const LuService::Ptr &service);
/** removeAssociation(), and on false the reason in @p errorString, as setPreferredService() gives it. */
LUSERVICE_EXPORT bool removeAssociation(const QString &mimeType, const LuService::Ptr &service, QString *errorString);

/**
 * Takes @p mimeType out of the user's defaults, added and removed associations (GIO's
 * reset_type_associations): the type is then offered as the applications and the system's
 * lists say. True when the list says so, written or already; false when the write failed or,
 * with a warning, for a type addAssociation() refuses. Any thread.
 */
LUSERVICE_EXPORT bool resetAssociations(const QString &mimeType);
/** resetAssociations(), and on false the reason in @p errorString, as setPreferredService() gives it. */
LUSERVICE_EXPORT bool resetAssociations(const QString &mimeType, QString *errorString);

/**
 * Records @p service as the application last used for @p mimeType: first in the user's added
 * associations for the type and out of its removed ones (GIO's set_as_last_used_for_type),
 * which ranks it first after the defaults of the user's lists. Answers and refuses as addAssociation().
 */
LUSERVICE_EXPORT bool setLastUsedService(const QString &mimeType, const LuService::Ptr &service);
/** setLastUsedService(), and on false the reason in @p errorString, as setPreferredService() gives it. */
LUSERVICE_EXPORT bool setLastUsedService(const QString &mimeType, const LuService::Ptr &service, QString *errorString);

/** Whether every character of @p pattern occurs in @p text in the same order. */
LUSERVICE_EXPORT bool isSubsequence(const QString &pattern, const QString &text,
                                    Qt::CaseSensitivity cs = Qt::CaseSensitive);
}

#endif
