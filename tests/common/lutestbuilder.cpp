// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestbuilder.h"

#include "lubuildmimetypefactory.h"
#include "lubuildservicefactory.h"
#include "lumirova.h"
#include "lumirovarebuilder.h"
#include "lumirova_p.h"
#include "lunamedentry.h"
#include "lutestenvironment.h"

#include <QMimeDatabase>
#include <QSaveFile>

// Fills the factories of a build by hand and writes them out as a database. createFactories() has
// to run before a factory is fetched by its position: 0 for MIME types, 2 for services. The
// services then come from the menu step or from a given list, and write() puts the sections into a
// file. writeServices() and writeMenu() do all this with a builder of their own and leave the new
// file ready for lookups.
void LuTestBuilder::addMimeTypes()
{
    auto *mime = static_cast<LuBuildMimeTypeFactory *>(LuMirovaPrivate::get(this)->factories()->at(0));
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types)
        mime->addEntry(LuMirovaEntry::Ptr(mime->createEntryFromFile(type.name() + QLatin1String(".xml"))));
}

LuBuildServiceFactory *LuTestBuilder::collectFromMenuStep()
{
    build()->createFactories();
    addMimeTypes();
    runMenuStep();
    // The cast is unchecked, so the position must match the order of the factories. The menu step
    // has to fill the services before finishServices() works on them.
    auto *serviceFactory = static_cast<LuBuildServiceFactory *>(LuMirovaPrivate::get(this)->factories()->at(2));
    serviceFactory->finishServices();
    return serviceFactory;
}

LuBuildServiceFactory *LuTestBuilder::addServiceSections(const LuService::List &services)
{
    build()->createFactories();
    addMimeTypes();
    auto *serviceFactory = static_cast<LuBuildServiceFactory *>(LuMirovaPrivate::get(this)->factories()->at(2));
    for (const LuService::Ptr &service : services)
        serviceFactory->addEntry(service);
    // Stamped as a build stamps them, so that the database counts as fresh.
    for (const QString &dir : factoryResourceDirs())
        stampResourceDir(dir);
    for (const QString &file : factoryExtraFiles())
        stampExtraFile(file);
    return serviceFactory;
}

void LuTestBuilder::addSection(LuMirovaFactoryId id, const QStringList &names)
{
    auto *factory = new LuNamedFactory(id, this);
    for (int i = 0; i < names.size(); ++i)
        factory->addEntry(LuMirovaEntry::Ptr(new LuNamedEntry(names[i], i, QLatin1String("/entries/") + names[i])));
}

bool LuTestBuilder::write(const QString &path)
{
    // A null file means that opening failed, and nothing is committed. QSaveFile replaces the file
    // at the path only on commit, so a failure before that leaves the old one in place.
    const std::unique_ptr<QSaveFile> file = build()->openDatabaseFile(path);
    return file && build()->commitDatabaseFile(*file);
}

bool LuTestBuilder::writeForLookups(const QString &path)
{
    // A rebuild that a lookup started would commit its own file over this one when it ends.
    LuMirovaRebuilder::wait(-1);
    const bool written = write(path);
    // Cleared whether or not the write succeeded; the result is kept first for the caller.
    LuMirova::clearCaches();
    return written;
}

bool LuTestBuilder::writeServices(const QString &path, const LuService::List &services)
{
    LuTestBuilder builder;
    builder.addServiceSections(services);
    return builder.writeForLookups(path);
}

bool LuTestBuilder::writeMenu(const QString &path)
{
    LuTestBuilder builder;
    // The empty list still creates the factories, adds the MIME types and stamps the directories;
    // the menu step then supplies the services.
    builder.addServiceSections({});
    builder.runMenuStep();
    return builder.writeForLookups(path);
}

LuService::Ptr LuTestBuilder::application(const QString &dir, const char *name, const QByteArray &keys)
{
    const QString file = QLatin1String(name) + QLatin1String(".desktop");
    LuMirovaRebuilder::wait(-1); // a rebuild that a lookup started reads the file being rewritten
    // The keys are appended as they are, so each needs its own line break, and they may open
    // further groups after [Desktop Entry].
    const QString path = LuTestEnvironment::writeFile(dir + QLatin1Char('/') + file, "[Desktop Entry]\nType=Application\nName="
                                                          + QByteArray(name) + "\nExec=" + name + "\n" + keys);
    LuService::Ptr service(new LuService(path));
    service->setMenuId(file);
    return service;
}

LuService::List LuTestBuilder::applications(const QString &dir, const QList<std::pair<const char *, QByteArray>> &apps)
{
    LuService::List services;
    for (const auto &[name, keys] : apps)
        services << application(dir, name, keys);
    return services;
}
