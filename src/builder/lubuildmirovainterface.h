// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUILDMIROVAINTERFACE_H
#define LUBUILDMIROVAINTERFACE_H

#include "lumirovaentry.h"

#include <QObject>

/** How the menu processing asks the builder for the service record of a desktop file. */
class LuBuildMirovaInterface
{
public:
    virtual ~LuBuildMirovaInterface();
    /** The record of the desktop file at the absolute @p path, or null. */
    virtual LuMirovaEntry::Ptr createService(const QString &path) = 0;
    /**
     * Announces the desktop files that createService() is about to be asked for, in that
     * order, with the menu id each will be registered under, so that the builder can read them
     * ahead, in parallel. Does nothing by default.
     */
    virtual void prepareServices(const QStringList &paths, const QStringList &menuIds);
};

Q_DECLARE_INTERFACE(LuBuildMirovaInterface, "LuBuildMirovaInterface")

#endif
