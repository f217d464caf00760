// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads a desktop file through the installed headers and library.
#include <LuService/LuApplicationTrader>
#include <LuService/LuDesktopFile>
#include <LuService/LuService>

#include <cstdio>

// Reads one desktop file as LuDesktopFile and as LuService and returns 0 if its values match, 1 if
// not and 2 for wrong arguments.
int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const LuDesktopFile file(QString::fromLocal8Bit(argv[1]));
    const QString name = file.desktopGroup().readEntryUntranslated("Name");
    const LuService service(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", qPrintable(name));
    // "IS" matches because its letters occur in that order in "Installed Sample".
    return name == QLatin1String("Installed Sample") && service.exec() == QLatin1String("true")
            && LuApplicationTrader::isSubsequence(QStringLiteral("IS"), name)
        ? 0
        : 1;
}
