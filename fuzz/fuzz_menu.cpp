// SPDX-License-Identifier: LGPL-2.1-or-later
// The menu step of a build: the input is the user's "applications.menu", read over a small
// fixed data tree of applications, ".directory" files, a merged-menus directory and a legacy
// tree ("applnk" below the menus directory) whose directories are linked to each other twice
// over and back to the top.
#include "fuzzhost.h"
#include "lutestbuilder.h"

#include <QFile>

namespace {

const char *const s_applications[][2] = {
    {"editor", "Categories=Utility;TextEditor;\n"},
    {"viewer", "Categories=Graphics;Viewer;\nNoDisplay=true\n"},
    {"shell", "Categories=System;TerminalEmulator;\nOnlyShowIn=LUMO;\n"},
    {"mail", "Categories=Network;Email;\n"},
};

LuService::List writeDataTree(LuTestEnvironment &environment)
{
    const QString data = environment.userDataDir();
    LuService::List services;
    for (const auto &application : s_applications)
        services.append(LuTestBuilder::application(data + QLatin1String("/applications"), application[0], application[1]));
    LuTestEnvironment::writeFile(data + QLatin1String("/desktop-directories/utility.directory"),
                                 "[Desktop Entry]\nType=Directory\nName=Utilities\nIcon=applications-utilities\n");
    LuTestEnvironment::writeFile(environment.userConfigDir() + QLatin1String("/menus/applications-merged/extra.menu"),
                                 "<Menu><Name>Applications</Name><Menu><Name>Extra</Name>"
                                 "<Include><Filename>mail.desktop</Filename></Include></Menu></Menu>\n");
    const QString legacy = environment.userConfigDir() + QLatin1String("/menus/applnk");
    for (int i = 0; i < 6; ++i) {
        const QString dir = legacy + QStringLiteral("/d%1").arg(i);
        LuTestEnvironment::writeFile(dir + QLatin1String("/old.desktop"), "[Desktop Entry]\nType=Application\nName=Old\nExec=old\n");
        QFile::link(legacy + QStringLiteral("/d%1").arg(i + 1), dir + QLatin1String("/next"));
        QFile::link(legacy + QStringLiteral("/d%1").arg(i + 1), dir + QLatin1String("/again"));
        QFile::link(legacy, dir + QLatin1String("/top"));
    }
    return services;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static LuTestEnvironment &environment = FuzzHost::instance().environment();
    static const LuService::List services = writeDataTree(environment);
    FuzzHost::writeInput(environment.userConfigDir() + QLatin1String("/menus/applications.menu"), data, size);
    LuTestBuilder builder;
    builder.addServiceSections(services);
    builder.runMenuStep();
    return 0;
}
