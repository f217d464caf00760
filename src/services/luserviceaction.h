// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEACTION_H
#define LUSERVICEACTION_H

#include "luservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

class QDataStream;
class LuService;
class LuServiceActionPrivate;

/**
 * One desktop action of a service (an extra entry point such as "New Window"), or a separator
 * between actions. A value with implicit sharing.
 */
class LUSERVICE_EXPORT LuServiceAction
{
public:
    LuServiceAction();
    /** An action with those fields, belonging to @p service (which may be null). */
    LuServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec,
                    bool noDisplay, const QExplicitlySharedDataPointer<LuService> &service);
    /** A copy sharing @p other's data until one of them changes. */
    LuServiceAction(const LuServiceAction &other);
    /** Makes this a copy of @p other. */
    LuServiceAction &operator=(const LuServiceAction &other);
    ~LuServiceAction();

    /** The identifier listed in the service's "Actions" key. */
    QString name() const;
    /** The display text, "Name" of the action group. */
    QString text() const;
    QString icon() const; ///< "Icon" of the action group.
    QString exec() const; ///< "Exec" of the action group; see LuServiceCommand.
    bool noDisplay() const; ///< "NoDisplay" of the action group: not shown in menus.
    /** Free data; the desktop reader stores the action group's other keys as a map. */
    QVariant data() const;
    /** Replaces the free data. */
    void setData(const QVariant &userData);
    /** The service the action belongs to, or null. */
    QExplicitlySharedDataPointer<LuService> service() const;

    /** True for the name "_SEPARATOR_". */
    bool isSeparator() const;

    /** The key @p name of the data map converted to @p type; invalid when absent. */
    QVariant property(const QString &name, QMetaType::Type type) const;

private:
    friend class LuService;
    friend class LuServicePrivate;
    friend LUSERVICE_EXPORT QDataStream &operator<<(QDataStream &, const LuServiceAction &);
    friend LUSERVICE_EXPORT QDataStream &operator>>(QDataStream &, LuServiceAction &);

    void setService(const QExplicitlySharedDataPointer<LuService> &service);

    QSharedDataPointer<LuServiceActionPrivate> d;
};

/// \cond internal
/** \internal name, text, icon, exec (strings), data (variant), noDisplay (bool); the service is not written. */
LUSERVICE_EXPORT QDataStream &operator<<(QDataStream &stream, const LuServiceAction &action);
/** \internal Reads the six items; the action's service stays as it was. */
LUSERVICE_EXPORT QDataStream &operator>>(QDataStream &stream, LuServiceAction &action);
/// \endcond

#endif
