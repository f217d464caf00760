// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUUSERSCOPE_H
#define LUUSERSCOPE_H

#include "luservice.h"

#include <QString>

/*
 * The transient scope a started process is moved into, as desktop shells do, so that the
 * session can account for the application and stop it: "app-<escaped desktop id>-<random>.scope"
 * of the systemd user manager on the session bus. Without a manager a program simply runs.
 *
 * Asking whether a manager is there costs one bus call; moving a process another, which waits
 * at most five seconds. Any thread may use the class: the bus connection is Qt's shared one.
 */
class LuUserScope
{
public:
    // Whether a systemd user manager answers on the session bus.
    static bool hasUserManager();
    // Moves @p pid, a process of @p service, into a new scope; the scope's name, or empty when
    // the manager refused (the program runs on, outside one).
    static QString moveInto(qint64 pid, const LuService::Ptr &service);
    // The name of a new scope for @p storageId (a desktop id or a desktop file path).
    static QString nameFor(const QString &storageId);
};

#endif
