// SPDX-License-Identifier: LGPL-2.1-or-later
// Lists the applications that open a file, most preferred first, and starts the first of them
// on it (with --dry-run, shows its command line instead).
#include <LuService/LuApplicationTrader>
#include <LuService/LuMimeTypeOf>
#include <LuService/LuServiceLauncher>

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

// Exits with 2 for wrong arguments, 1 when no application is found for the type, 3 when the chosen
// one reports an error, otherwise 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The flag is accepted only after the file: "openwith --dry-run a.txt" has argc 3 but a.txt as
    // argv[2], so it gets the usage text.
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--dry-run") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: openwith FILE [--dry-run]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString type = LuMimeTypeOf::file(file);
    const LuService::List applications = LuApplicationTrader::queryByMimeType(type);
    std::printf("%s (%s)\n", qPrintable(file), qPrintable(type));
    for (const LuService::Ptr &application : applications)
        std::printf("  %s\n", qPrintable(application->name()));
    if (applications.isEmpty())
        return 1;

    // The argument may be relative to the current directory, while a file URL needs an absolute
    // path.
    const QList<QUrl> urls{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())};
    QString error;
    // After the check at the top, three arguments can only mean --dry-run.
    if (argc == 3) {
        const QList<LuServiceLauncher::Process> processes = LuServiceLauncher::processes(applications.first(), urls, QString(), &error);
        for (const LuServiceLauncher::Process &process : processes)
            std::printf("would run: %s\n", qPrintable(process.arguments.join(QLatin1Char(' '))));
    } else {
        LuServiceLauncher::launch(applications.first(), urls, QString(), &error);
    }
    // Both branches hand their failure over in error, which stays empty on success.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "openwith: %s\n", qPrintable(error));
        return 3;
    }
    return 0;
}
