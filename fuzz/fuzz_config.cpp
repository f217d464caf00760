// SPDX-License-Identifier: LGPL-2.1-or-later
// The configuration component: the input read as a desktop file and as a "mimeapps.list", and
// every group and key read back in each form the library asks for.
#include "fuzzhost.h"
#include "luconfig.h"
#include "luconfiggroup.h"
#include "ludesktopfile.h"

namespace {

void readGroup(const LuConfigGroup &group)
{
    for (const QString &key : group.keyList()) {
        group.readEntry(key, QString());
        group.readEntryUntranslated(key);
        group.readEntry(key, QStringList());
        group.readXdgListEntry(key);
        group.readEntry(key, false);
        group.readEntry(key, 0);
    }
    group.entryMap();
}

void readConfig(const LuConfigBase &config)
{
    for (const QString &name : config.groupList())
        readGroup(config.group(name));
}

void readDesktopFile(const QString &path)
{
    const LuDesktopFile file(path);
    readConfig(file);
    file.readName();
    file.noDisplay();
    file.tryExec();
    for (const QString &action : file.readActions()) {
        if (file.hasActionGroup(action))
            readGroup(file.actionGroup(action));
    }
    LuDesktopFile::isShownIn(file.desktopGroup(), {QStringLiteral("LUMO"), QStringLiteral("GNOME")});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LuTestEnvironment &environment = FuzzHost::instance().environment();
    const QString desktopPath = FuzzHost::writeInput(environment.root() + QLatin1String("/input.desktop"), data, size);
    readDesktopFile(desktopPath);
    const QString listPath = FuzzHost::writeInput(environment.root() + QLatin1String("/mimeapps.list"), data, size);
    readConfig(LuConfig(listPath, LuConfig::SimpleConfig));
    return 0;
}
