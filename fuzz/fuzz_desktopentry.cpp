// SPDX-License-Identifier: LGPL-2.1-or-later
// The desktop entry reader: a service record built from the input as a desktop file inside the
// user's applications directory, with its actions and placement queries.
#include "fuzzhost.h"
#include "luservice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LuTestEnvironment &environment = FuzzHost::instance().environment();
    const QString path = FuzzHost::writeInput(environment.userDataDir() + QLatin1String("/applications/input.desktop"), data, size);
    const LuService::Ptr service(new LuService(path));
    service->name();
    service->mimeTypes();
    service->schemeHandlers();
    service->categories();
    service->keywords();
    service->showInCurrentDesktop();
    service->showOnCurrentPlatform();
    service->noDisplay();
    for (const LuServiceAction &action : service->actions())
        action.service();
    service->property(QStringLiteral("X-DocPath"), QMetaType::QString);
    service->locateLocal();
    return 0;
}
