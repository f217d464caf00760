// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUSACTIVATION_H
#define LUBUSACTIVATION_H

#include "luservice.h"

#include <QList>
#include <QString>
#include <QUrl>

/*
 * Starting a DBusActivatable=true entry over the session bus, as org.freedesktop.Application
 * defines it: Activate, Open with the URLs, or ActivateAction for a desktop action, on the
 * bus name that is the desktop id without ".desktop". An activation token travels as
 * "activation-token" and "desktop-startup-id" in the platform data.
 *
 * One activation is one bus call, which waits at most ten seconds for the application to
 * answer. Any thread may call it: the bus connection is Qt's shared one.
 */
class LuBusActivation
{
public:
    // Activates @p service (its @p action when not empty) on @p urls; false when there is no
    // bus or the application did not take the call, so that its Exec runs instead.
    static bool activate(const LuService::Ptr &service, const QString &action, const QList<QUrl> &urls, const QString &token);
};

#endif
