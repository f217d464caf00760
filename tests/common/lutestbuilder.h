// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUTESTBUILDER_H
#define LUTESTBUILDER_H

#include "lubuildmirova.h"
#include "lubuildmirova_p.h"
#include "lumirovatype.h"
#include "luservice.h"

class LuBuildServiceFactory;

#include <QStringList>

/* The builder's writing steps, open to tests that fill factories by hand. */
class LuTestBuilder : public LuBuildMirova
{
public:
    /**
     * Adds a section of named entries (see LuNamedFactory), each with its index as payload and
     * "/entries/<name>" as path.
     */
    void addSection(LuMirovaFactoryId id, const QStringList &names);
    /**
     * The four sections of a real database in their order: MIME types (an entry per type of the
     * machine's MIME database, as the "mime" directories give them), menu groups (empty), the
     * services given, and timestamps (empty), with the resource directories and extra files
     * stamped as a build stamps them.
     */
    LuBuildServiceFactory *addServiceSections(const LuService::List &services);
    /**
     * The service section as the menu step fills it from the desktop files of the data
     * directories, with its offers collected; the MIME type section holds every type of the
     * machine's MIME database, made without reading the "mime" directories.
     */
    LuBuildServiceFactory *collectFromMenuStep();
    /**
     * Writes a desktop file "<dir>/<name>.desktop" (Type, Name and Exec, then @p keys) and
     * returns its service with the menu id "<name>.desktop".
     */
    static LuService::Ptr application(const QString &dir, const char *name, const QByteArray &keys);
    /** application() for each name and keys of @p apps. */
    static LuService::List applications(const QString &dir, const QList<std::pair<const char *, QByteArray>> &apps);
    /** Writes the registered factories' sections to @p path. */
    bool write(const QString &path);
    /** write(), then LuMirova::clearCaches(): the calling thread's next lookup reads the new file. */
    bool writeForLookups(const QString &path);
    /** A database of @p services (see addServiceSections()) written for lookups at @p path. */
    static bool writeServices(const QString &path, const LuService::List &services);
    /**
     * A database of the groups and services the menu step makes of the data directories'
     * desktop files, written for lookups at @p path.
     */
    static bool writeMenu(const QString &path);
    /** The builder's own steps, see LuBuildMirovaPrivate. */
    void runMenuStep() { build()->runMenuStep(); }
    void stampExtraFile(const QString &file) { build()->stampExtraFile(file); }
    void stampResourceDir(const QString &dir) { build()->stampResourceDir(dir); }

private:
    void addMimeTypes();
    LuBuildMirovaPrivate *build() { return LuBuildMirovaPrivate::get(this); }
};

#endif
