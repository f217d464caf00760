/*
 * Turns a service, its URLs and an optional action into either a D-Bus activation or detached
 * processes. launch() tries activateOverBus() for a DBusActivatable entry and, when that gives
 * false, starts what processes() plans. processes() takes the argument vectors from
 * LuServiceCommand and puts the result of terminal() before each when the command runs in a
 * terminal. The functions are static and hold no state between calls. The text of a failure goes
 * through the error pointer without a null check, so the caller must pass a valid string.
 */
#include "luservicelauncher.h"

#include "luapplicationtrader.h"
#include "luservicecommand.h"
#include "luservicelog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The option after which each terminal takes the command to run, and the rest of its line.
QStringList commandOptionOf(const QString &terminalProgram)
{
    // Only the file name counts, so "/usr/bin/kitty" is treated as "kitty". A link is not
    // resolved: "x-terminal-emulator" gets the final "-e" whatever it points to.
    const QString name = QFileInfo(terminalProgram).fileName();
    if (name == QLatin1String("gnome-terminal"))
        return {QStringLiteral("--")};
    if (name == QLatin1String("xfce4-terminal") || name == QLatin1String("mate-terminal") || name == QLatin1String("terminator"))
        return {QStringLiteral("-x")};
    // An empty list: for these the command follows the terminal's own name directly.
    if (name == QLatin1String("kitty") || name == QLatin1String("foot"))
        return {};
    if (name == QLatin1String("wezterm"))
        return {QStringLiteral("start"), QStringLiteral("--")};
    return {QStringLiteral("-e")};
}

// The object path of a bus name, as org.freedesktop.Application has it: "org.example.App"
// becomes "/org/example/App", a "-" becomes "_".
QString objectPathOf(QString busName)
{
    // The argument is a copy, so replacing in place leaves the caller's name alone:
    // "org.example.my-app" gives "/org/example/my_app".
    return QLatin1Char('/') + busName.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

} // namespace

QStringList LuServiceLauncher::terminal()
{
    if (const LuService::Ptr preferred = LuApplicationTrader::preferredService(QStringLiteral("x-scheme-handler/terminal"))) {
        // Only the first vector is used, and its own arguments stay in front of the option, which
        // is chosen by the program at its head.
        const QList<QStringList> vectors = LuServiceCommand(preferred).argumentVectors();
        if (!vectors.isEmpty() && !vectors.first().isEmpty())
            return vectors.first() + commandOptionOf(vectors.first().first());
    }
    const QString named = qEnvironmentVariable("TERMINAL");
    // The whole value is taken as one program name. "xterm -bg black" is looked up as such, is not
    // found, and the search goes on with the list below.
    if (!named.isEmpty() && !QStandardPaths::findExecutable(named).isEmpty())
        return QStringList{named} + commandOptionOf(named);
    for (const char *candidate : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal",
                                  "qterminal", "alacritty", "kitty", "foot", "wezterm", "xterm"}) {
        const QString program = QString::fromLatin1(candidate);
        if (!QStandardPaths::findExecutable(program).isEmpty())
            return QStringList{program} + commandOptionOf(program);
    }
    return {};
}

QList<LuServiceLauncher::Process> LuServiceLauncher::processes(const LuService::Ptr &service, const QList<QUrl> &urls,
                                                               const QString &action, QString *error)
{
    LuServiceCommand command(service, action);
    const QList<QStringList> vectors = command.argumentVectors(urls);
    if (vectors.isEmpty()) {
        *error = command.errorString();
        return {};
    }
    QStringList prefix;
    // The terminal is looked up only when the command needs one, and once for all the vectors.
    if (command.runsInTerminal()) {
        prefix = terminal();
        if (prefix.isEmpty()) {
            *error = QStringLiteral("%1 runs in a terminal, and none is installed").arg(service->storageId());
            return {};
        }
    }
    QList<Process> out;
    // With the prefix {"xterm", "-e"}, the vector {"vim", "a.txt"} becomes xterm -e vim a.txt.
    // Without a terminal the prefix is empty and the vector stays as it is.
    for (const QStringList &vector : vectors)
        out.append({prefix + vector, command.workingDirectory()});
    return out;
}

bool LuServiceLauncher::launch(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, QString *error)
{
    // A failed activation is no error for the caller: the error string stays untouched and the
    // entry's command is tried next.
    if (service && service->property(QStringLiteral("DBusActivatable"), QMetaType::Bool).toBool()
        && activateOverBus(service, urls, action))
        return true;
    const QList<Process> planned = processes(service, urls, action, error);
    if (planned.isEmpty())
        return false;
    // Nothing is rolled back: if the second of three fails, the first keeps running and the third
    // is not tried.
    for (const Process &process : planned) {
        QProcess starter;
        starter.setProgram(process.arguments.first());
        starter.setArguments(process.arguments.mid(1));
        starter.setWorkingDirectory(process.workingDirectory);
        if (!starter.startDetached()) {
            *error = QStringLiteral("cannot start %1: %2").arg(process.arguments.first(), starter.errorString());
            // A missing working directory can itself make the start fail, so the message names it
            // beside the program.
            if (!process.workingDirectory.isEmpty() && !QFileInfo(process.workingDirectory).isDir())
                *error += QStringLiteral(" (no directory %1)").arg(process.workingDirectory);
            return false;
        }
    }
    return true;
}

bool LuServiceLauncher::activateOverBus(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QString busName = service->storageId();
    // 8 is the length of ".desktop": "org.example.App.desktop" asks for the bus name
    // "org.example.App".
    if (busName.endsWith(QLatin1String(".desktop")))
        busName.chop(8);
    const QString interface = QStringLiteral("org.freedesktop.Application");
    const QVariantMap platformData;
    QDBusMessage message;
    if (!action.isEmpty()) {
        message = QDBusMessage::createMethodCall(busName, objectPathOf(busName), interface, QStringLiteral("ActivateAction"));
        // The C++ types fix the D-Bus signature: a string, an array of variants and a
        // string-to-variant map. The empty list and map must still be sent for the call to match
        // the method.
        message << action << QVariantList() << platformData;
    } else if (!urls.isEmpty()) {
        QStringList uris;
        for (const QUrl &url : urls)
            uris << url.toString(QUrl::FullyEncoded);
        message = QDBusMessage::createMethodCall(busName, objectPathOf(busName), interface, QStringLiteral("Open"));
        message << uris << platformData;
    } else {
        message = QDBusMessage::createMethodCall(busName, objectPathOf(busName), interface, QStringLiteral("Activate"));
        message << platformData;
    }
    // Blocks the caller for up to 10 seconds. A timeout also comes back as an error message, so it
    // takes the same path as a refusal.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(LU_SERVICES) << "Activating" << busName << "over the bus failed:" << reply.errorMessage() << "- running its Exec";
        return false;
    }
    return true;
}
