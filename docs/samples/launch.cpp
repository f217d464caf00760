#include <LuService/LuApplicationTrader>
#include <LuService/LuMimeTypeOf>
#include <LuService/LuServiceLauncher>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

// Opens a file with the user's preferred application for its type.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // starting a program needs the application object
    const QString file = QFileInfo(QCoreApplication::arguments().value(1)).absoluteFilePath();
    const LuService::Ptr preferred = LuApplicationTrader::preferredService(LuMimeTypeOf::file(file));
    if (!preferred)
        return 1;
    LuServiceLauncher launcher(preferred);
    if (!launcher.start({QUrl::fromLocalFile(file)})) {
        std::fprintf(stderr, "%s\n", qPrintable(launcher.errorString()));
        return 1;
    }
}
