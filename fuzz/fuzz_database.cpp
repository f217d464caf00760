// SPDX-License-Identifier: LGPL-2.1-or-later
// The database reader: the input is the database file, and every kind of lookup runs on it.
// The input's version word is raised to the current one when it is lower, so that runs
// exercise the reader rather than the rebuild a stale version asks for.
#include "fuzzhost.h"
#include "luapplicationtrader.h"
#include "lumirova.h"
#include "luservice.h"
#include "luservicegroup.h"

#include <QSet>
#include <QtEndian>

#include <functional>
#include <iterator>

namespace {

const char *const s_mimeTypes[] = {"text/plain", "image/png", "application/xml", "inode/directory",
                                   "x-scheme-handler/http", "no/such-type"};
const char *const s_names[] = {"org.example.TextEditor.desktop", "org.example.TextEditor", "old-org.example.Disks.desktop",
                               "applications/terminal.desktop", "terminal", "", "/"};

// Every field of the record: each is decoded on its first read, so the order varies what a
// damaged record has walked when a field is asked for.
void readFields(const LuService &service, bool backwards)
{
    const std::function<void()> reads[] = {
        [&] { service.name(); },
        [&] { service.exec(); },
        [&] { service.icon(); },
        [&] { service.terminal(); },
        [&] { service.terminalOptions(); },
        [&] { service.workingDirectory(); },
        [&] { service.comment(); },
        [&] { service.property(QStringLiteral("AllowAsDefault"), QMetaType::Bool); },
        [&] { service.property(QStringLiteral("X-DocPath"), QMetaType::QString); },
        [&] { service.desktopEntryName(); },
        [&] { service.keywords(); },
        [&] { service.genericName(); },
        [&] { service.categories(); },
        [&] { service.menuId(); },
        [&] {
            for (const LuServiceAction &action : service.actions())
                action.service();
        },
        [&] { service.property(QStringLiteral("FormFactors"), QMetaType::QStringList); },
        [&] { service.untranslatedName(); },
        [&] { service.untranslatedGenericName(); },
        [&] { service.mimeTypes(); },
        [&] { service.schemeHandlers(); },
        [&] { service.showInCurrentDesktop(); },
    };
    const int count = int(std::size(reads));
    for (int i = 0; i < count; ++i)
        reads[backwards ? count - 1 - i : i]();
}

void readService(const LuService::Ptr &service, bool backwards = false)
{
    if (!service)
        return;
    const LuService copy(*service); // made before anything is decoded: it decodes on its own
    readFields(*service, backwards);
    readFields(copy, !backwards);
}

void lookUpByEveryKey(const QString &key)
{
    readService(LuService::serviceByDesktopName(key));
    readService(LuService::serviceByDesktopPath(key));
    readService(LuService::serviceByMenuId(key));
    readService(LuService::serviceByStorageId(key));
}

// A damaged file may point a group at itself or at its parent; the walk stops there, so what
// it measures is the library's own bounds.
void walkGroup(const LuServiceGroup::Ptr &group, QSet<QString> &seen, int depth)
{
    if (!group || depth > 32 || seen.contains(group->relPath()))
        return;
    seen.insert(group->relPath());
    group->caption();
    group->childCount();
    group->entryList(LuServiceGroup::SortedEntries | LuServiceGroup::SkipNoDisplay | LuServiceGroup::KeepSeparators
                     | LuServiceGroup::GenericNameFirst);
    for (const LuService::Ptr &service : group->serviceEntries(LuServiceGroup::SortedEntries | LuServiceGroup::KeepSeparators))
        readService(service);
    for (const LuServiceGroup::Ptr &child : group->groupEntries(LuServiceGroup::SortedEntries))
        walkGroup(child->isSeparator() ? LuServiceGroup::Ptr() : LuServiceGroup::group(child->relPath()), seen, depth + 1);
}

QByteArray withCurrentVersion(QByteArray file)
{
    if (file.size() < 4)
        file.append(4 - file.size(), '\0');
    const qint32 version = qFromBigEndian<qint32>(file.constData());
    if (version < LuMirova::version())
        qToBigEndian<qint32>(LuMirova::version(), file.data());
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The command-line builder's name keeps the handle from rebuilding what it finds damaged.
    static LuTestEnvironment &environment = [] () -> LuTestEnvironment & {
        LuTestEnvironment &e = FuzzHost::instance("lubuildmirova6").environment();
        e.useTestDatabase();
        return e;
    }();
    LuTestEnvironment::writeFile(environment.databasePath(), withCurrentVersion(FuzzHost::bytes(data, size)));

    for (const char *name : s_names)
        lookUpByEveryKey(QString::fromLatin1(name));
    for (const LuService::Ptr &service : LuService::allServices()) {
        readService(service, true);
        lookUpByEveryKey(service->storageId());
    }
    for (const char *mimeType : s_mimeTypes) {
        for (const LuService::Ptr &service : LuApplicationTrader::queryByMimeType(QString::fromLatin1(mimeType)))
            readService(service);
        LuApplicationTrader::preferredService(QString::fromLatin1(mimeType));
    }
    QSet<QString> seen;
    walkGroup(LuServiceGroup::root(), seen, 0);
    LuMirova::self()->allResourceDirs();
    LuMirova::clearCaches();
    return 0;
}
