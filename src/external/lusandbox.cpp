#include "lusandbox.h"

#include <QFileInfo>

bool LuSandbox::isFlatpak()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info"));
}
