// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LULAUNCHCONTEXT_P_H
#define LULAUNCHCONTEXT_P_H

#include <QString>
#include <QStringList>
#include <QThreadPool>

/*
 * What a context asks of a launch, copied into each launcher that takes it, so that a launch
 * running on another thread never reads the context.
 */
struct LuLaunchSettings {
    QStringList environment; // "NAME=value" or "NAME", before the launcher's own variables
    QString workingDirectory; // when the entry has no Path; empty: the caller's
    QString token;
    bool tokenSet = false;

    // The token set, else the caller's XDG_ACTIVATION_TOKEN, else its DESKTOP_STARTUP_ID.
    QString activationToken() const;
};

class LuLaunchContextPrivate
{
public:
    LuLaunchSettings settings;
    int lastLaunch = 0;
    // The launches run here: the context's own threads, which its destructor waits for.
    QThreadPool pool;
};

#endif
