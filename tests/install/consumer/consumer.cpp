// Reads a desktop file through the installed headers and library.
#include <LuService/LuConfigGroup>
#include <LuService/LuDesktopFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const LuDesktopFile file(QString::fromLocal8Bit(argv[1]));
    const QString name = file.desktopGroup().readEntryUntranslated("Name");
    std::printf("%s\n", qPrintable(name));
    return name == QLatin1String("Installed Sample") ? 0 : 1;
}
