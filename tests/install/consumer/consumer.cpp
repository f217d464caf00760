// Reads a desktop file through the installed headers and library; every public header is
// included, so that one needing an uninstalled header fails here.
#include <LuService/CTimeMap>
#include <LuService/LuApplicationTrader>
#include <LuService/LuBuildMimeTypeFactory>
#include <LuService/LuBuildMirova>
#include <LuService/LuBuildServiceFactory>
#include <LuService/LuCTimeFactory>
#include <LuService/LuConfigGroup>
#include <LuService/LuDesktopFile>
#include <LuService/LuDirWatch>
#include <LuService/LuFileIdentity>
#include <LuService/LuMimeTypeFactory>
#include <LuService/LuMimeTypeOf>
#include <LuService/LuMirova>
#include <LuService/LuMirovaDict>
#include <LuService/LuSandbox>
#include <LuService/LuService>
#include <LuService/LuServiceCommand>
#include <LuService/LuServiceFactory>
#include <LuService/LuServiceLauncher>
#include <LuService/LuServiceOffer>
#include <LuService/LuSharedConfig>
#include <LuService/LuShell>
#include <LuService/MimeAppsParser>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const LuDesktopFile file(QString::fromLocal8Bit(argv[1]));
    const QString name = file.desktopGroup().readEntryUntranslated("Name");
    const LuService service(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", qPrintable(name));
    return name == QLatin1String("Installed Sample") && service.exec() == QLatin1String("true")
            && LuApplicationTrader::isSubsequence(QStringLiteral("IS"), name)
        ? 0
        : 1;
}
