// SPDX-License-Identifier: LGPL-2.1-or-later
// Starts a desktop file through the installed Launch component: the dry run shows the
// context's variable and directory, and the launch reports its process, then its end.
#include <LuService/LuLaunchContext>
#include <LuService/LuServiceLauncher>

#include <QCoreApplication>

#include <cstdio>

// Launches the desktop file named on the command line and turns the outcome into the exit code: 0
// for a launch that reported a process, 1 for a failed check or launch, 2 for wrong arguments. The
// context is filled first, then tried in a dry run, then used for the real launch.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const LuService::Ptr service(new LuService(QString::fromLocal8Bit(argv[1])));
    LuLaunchContext context;
    context.setEnvironment({QStringLiteral("LAUNCHER_CHECK=1")});
    context.setWorkingDirectory(QCoreApplication::applicationDirPath());
    LuServiceLauncher launcher(service);
    launcher.setLaunchContext(context);
    const QList<LuServiceLauncher::Process> planned = launcher.processes();
    if (planned.size() != 1 || !planned.first().environment.contains(QLatin1String("LAUNCHER_CHECK=1"))
        || planned.first().workingDirectory != QCoreApplication::applicationDirPath()) {
        std::fprintf(stderr, "launcher: the dry run does not carry the context: %s\n", qPrintable(launcher.errorString()));
        return 1;
    }
    qint64 started = 0;
    // Connected before launch(), since the results come as signals while app.exec() runs.
    QObject::connect(&context, &LuLaunchContext::processStarted, [&started](int, qint64 pid) { started = pid; });
    QObject::connect(&context, &LuLaunchContext::launchFailed,
                     [](int, const QString &error) { std::fprintf(stderr, "launcher: %s\n", qPrintable(error)); });
    // Ends the event loop. "started" is still 0 if no process was reported, which makes the exit
    // code 1.
    QObject::connect(&context, &LuLaunchContext::launchFinished, &app, [&app, &started](int) { app.exit(started > 0 ? 0 : 1); });
    context.launch(service);
    return app.exec();
}
