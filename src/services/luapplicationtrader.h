#ifndef LUAPPLICATIONTRADER_H
#define LUAPPLICATIONTRADER_H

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

/** Every application shown in the current desktop that @p filter accepts. */
LUSERVICE_EXPORT LuService::List query(FilterFunc filter);

/** The applications offered for @p mimeType (or its alias), most preferred first. */
LUSERVICE_EXPORT LuService::List queryByMimeType(const QString &mimeType, FilterFunc filter = {});

/**
 * Every MIME type and URL scheme handler the database holds, by name: the types of the shared
 * MIME database and the schemes applications name. A lookup of every entry of the MIME type
 * section (no offers decoded); empty without a database. Any thread may call it.
 */
LUSERVICE_EXPORT QStringList mimeTypes();

/** The first of queryByMimeType(@p mimeType), or null. */
LUSERVICE_EXPORT LuService::Ptr preferredService(const QString &mimeType);

/**
 * Records @p service as the user's default for @p mimeType in the user's "mimeapps.list"; the
 * next database build puts it first. True when the list was written to the disk; false, with
 * the file as it was, when the write failed (this process's configuration keeps the choice and
 * writes it with its next successful write), when @p service is not a valid application, and,
 * with nothing written and a warning, when @p mimeType is neither a type the MIME database
 * knows (by name or alias) nor "x-scheme-handler/" and a URL scheme: a wildcard or a list of
 * types is refused too. Any thread may call it; writers in other processes are kept apart by
 * the list's lock.
 */
LUSERVICE_EXPORT bool setPreferredService(const QString &mimeType, const LuService::Ptr &service);

/** Whether every character of @p pattern occurs in @p text in the same order. */
LUSERVICE_EXPORT bool isSubsequence(const QString &pattern, const QString &text,
                                    Qt::CaseSensitivity cs = Qt::CaseSensitive);
}

#endif
