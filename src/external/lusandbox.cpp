// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusandbox.h"

#include <QFileInfo>

// Looks for the marker file anew on each call.
bool LuSandbox::isFlatpak()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info"));
}
