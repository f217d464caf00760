// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICELAUNCHER_P_H
#define LUSERVICELAUNCHER_P_H

#include "lulaunchcontext_p.h"
#include "luservice.h"
#include "luservicecommand.h"
#include "luterminalfinder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Keeps the state of one launcher between calls: the entry and its command are set at
// construction, and the error, skipped URLs, scopes and process ids are the results that the
// public class reports.
class LuServiceLauncherPrivate
{
public:
    LuServiceLauncherPrivate(const LuService::Ptr &launched, const QString &actionName)
        : service(launched)
        , action(actionName)
        , command(launched, actionName)
    {
    }

    QStringList environmentOf(bool first) const;
    QString workingDirectory() const;

    LuService::Ptr service;
    QString action;
    LuLaunchSettings settings;
    LuServiceCommand command;
    // Lives as long as the launcher, so the terminal search runs at most once and its result is
    // reused.
    LuTerminalFinder terminals;
    QString error;
    QList<QUrl> skipped;
    QStringList scopes;
    QList<qint64> processIds;
    // Told of each process as it starts; a launch context reports through it.
    std::function<void(qint64 pid)> started;
};

#endif
