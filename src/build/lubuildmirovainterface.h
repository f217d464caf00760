#ifndef LUBUILDMIROVAINTERFACE_H
#define LUBUILDMIROVAINTERFACE_H

#include "lumirovaentry.h"
#include "luservice_export.h"

#include <QObject>

/** How the menu processing asks the builder for the service record of a desktop file. */
class LUSERVICE_EXPORT LuBuildMirovaInterface
{
public:
    virtual ~LuBuildMirovaInterface();
    /** The record of the desktop file at the absolute @p path, or null. */
    virtual LuMirovaEntry::Ptr createService(const QString &path) = 0;
};

Q_DECLARE_INTERFACE(LuBuildMirovaInterface, "LuBuildMirovaInterface")

#endif
