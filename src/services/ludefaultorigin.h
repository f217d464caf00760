// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDEFAULTORIGIN_H
#define LUDEFAULTORIGIN_H

#include "luservice.h"
#include "luservice_export.h"

#include <QSharedDataPointer>
#include <QString>

class LuDefaultOriginPrivate;

/**
 * Where the preferred application of a MIME type comes from: the user's own MIME application
 * list, one of the system's, or the application's own MimeType key, with the file and the line
 * that decide it. See LuApplicationTrader::defaultOrigin(). An implicitly shared value; any
 * thread may use its own copies.
 */
class LUSERVICE_EXPORT LuDefaultOrigin
{
public:
    /** Who chose the default. */
    enum Source {
        NoDefault,   ///< No application opens the type.
        Application, ///< The application's MimeType key names the type (or a parent type), and no list ranks another above it.
        SystemList,  ///< A MIME application list of the system's configuration or data directories.
        UserList,    ///< One of the user's own lists, plain or desktop-specific: the user's choice.
    };

    /** No default: source() NoDefault, no service, no file. */
    LuDefaultOrigin();
    /**
     * The default @p service, chosen by @p source at @p line (from 1; 0 when not known) of
     * @p file, in the group @p group under the key @p key.
     */
    LuDefaultOrigin(const LuService::Ptr &service, Source source, const QString &file, int line, const QString &group,
                    const QString &key);
    /** A copy sharing @p other's data. */
    LuDefaultOrigin(const LuDefaultOrigin &other);
    /** Makes this a copy of @p other. */
    LuDefaultOrigin &operator=(const LuDefaultOrigin &other);
    ~LuDefaultOrigin();

    /** Whether the type has a default at all. */
    bool isValid() const;
    /** The default application, read from its desktop file; null without one. */
    LuService::Ptr service() const;
    /** Who chose it. */
    Source source() const;
    /** Whether the user chose it: source() is UserList. */
    bool isUserChoice() const;
    /**
     * The file that decides: the MIME application list, or for Application the desktop file;
     * empty without a default.
     */
    QString file() const;
    /** The line of the deciding key in file(), from 1; 0 when not known. */
    int line() const;
    /** The group of that key: "Default Applications", "Added Associations", or "Desktop Entry" for Application. */
    QString group() const;
    /**
     * The key as written: the type, an alias of it, or a parent type the default comes through;
     * "MimeType" for Application.
     */
    QString key() const;

private:
    QSharedDataPointer<LuDefaultOriginPrivate> d;
};

#endif
