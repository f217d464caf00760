#ifndef LUSERVICELAUNCHER_H
#define LUSERVICELAUNCHER_H

#include "luservice.h"
#include "luservice_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

/**
 * Starts applications: the command lines of LuServiceCommand, run detached, in the entry's
 * Path when it has one, inside a terminal for Terminal=true entries, or over the session bus
 * (org.freedesktop.Application) for DBusActivatable=true entries when a bus is there.
 *
 * The terminal is the user's preferred one: the default application for
 * "x-scheme-handler/terminal", else the program named by TERMINAL, else the first installed of
 * x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, mate-terminal, lxterminal,
 * qterminal, alacritty, kitty, foot, wezterm and xterm, each with the option it takes a command
 * after.
 *
 * A launch costs what its commands cost: a lookup of the terminal's default when one is
 * needed, and a fork and exec per process. Without a database an application cannot be found,
 * and a terminal is looked for by TERMINAL and the list only. Call from one thread at a time
 * per database handle, as every lookup.
 */
class LUSERVICE_EXPORT LuServiceLauncher
{
public:
    /** One process to start: its argument vector (program first) and working directory. */
    struct Process {
        QStringList arguments; ///< The program, then its arguments.
        QString workingDirectory; ///< Where it starts; empty: the caller's directory.
    };

    /**
     * What launching @p service (or its action @p action) on @p urls would start, terminal
     * included; empty, with @p error set, when its command is malformed, a URL cannot be given
     * to it, or it needs a terminal and none is installed.
     */
    static QList<Process> processes(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action,
                                    QString *error);
    /**
     * Starts them. True when every process started (or the bus took the activation); false,
     * with @p error naming the program and the cause, at the first that did not.
     */
    static bool launch(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, QString *error);

    /**
     * The terminal that runs a command: the program and the option that comes before the
     * command; empty when there is none.
     */
    static QStringList terminal();

private:
    static bool activateOverBus(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action);
};

#endif
