// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICELAUNCHER_H
#define LUSERVICELAUNCHER_H

#include "luservice.h"
#include "luservicelaunch_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class LuLaunchContext;
class LuServiceLauncherPrivate;

/**
 * Starts applications: the command lines of LuServiceCommand, run detached, in the entry's
 * Path when it has one (else in a launch context's directory), inside a terminal for
 * Terminal=true entries, or over the session bus (org.freedesktop.Application) for
 * DBusActivatable=true entries when a bus is there.
 *
 * Before anything starts, the entry is checked (problem()): a malformed Exec value, a program
 * that is not installed, a missing Path directory or a Terminal=true entry without a terminal
 * refuse the launch, for processes() as for start(), so a dry run fails where a real run would.
 *
 * The terminal is the first that is there of: xdg-terminal-exec; the default application for
 * "x-scheme-handler/terminal" (with the option its X-TerminalArgExec or X-ExecArg key names);
 * TERMINAL, split as an Exec value is (so "urxvt -hold" works); x-terminal-emulator,
 * gnome-terminal, kgx, ptyxis, konsole, xfce4-terminal, mate-terminal, lxterminal, qterminal,
 * tilix, terminator, alacritty, kitty, foot, wezterm, urxvt, rxvt, xterm and st, each with the
 * option it takes a command after. When none is, the error names what was tried.
 *
 * Each program gets the environment of the caller, a launch context's variables on top of it
 * (setLaunchContext()) and, as a desktop launcher gives it: GIO_LAUNCHED_DESKTOP_FILE (the
 * desktop file) and GIO_LAUNCHED_DESKTOP_FILE_PID (the process id of the launcher); for a StartupNotify=true entry, the caller's activation token as
 * XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID (to the first process only: a token is good for
 * one window), and neither variable otherwise, so that an old token of the caller is not
 * passed on. A bus activation carries the token as "activation-token" and
 * "desktop-startup-id" in its platform data. Where a systemd user manager answers on the
 * session bus, each process is moved into a transient scope
 * "app-<escaped desktop id>-<random>.scope" (the id without ".desktop", escaped as
 * systemd-escape does), so that the session can account for it and stop it; without one it
 * simply runs.
 *
 * A launch costs what its commands cost: a PATH lookup and a stat per check, a lookup of the
 * terminal's default when one is needed, a fork and exec per process and, with a user
 * manager, one bus call per process. Without a database an application cannot be found, and
 * a terminal is looked for without the default. Call from one thread at a time per database
 * handle, as every lookup; one launcher belongs to one thread. start() waits for all of it;
 * LuLaunchContext::launch() runs the same start on a thread of its own and reports back.
 *
 * The class is part of the Launch component (the LuServiceLaunch library, target
 * LuService::Launch, pkg-config luservice-launch), which alone of the libraries loads QtDBus.
 */
class LUSERVICELAUNCH_EXPORT LuServiceLauncher
{
public:
    /** One process to start: its argument vector (program first) and working directory. */
    struct Process {
        QStringList arguments; ///< The program, then its arguments.
        QString workingDirectory; ///< Where it starts; empty: the caller's directory.
        QStringList environment; ///< "NAME=value" set for it on top of the caller's; "NAME" alone: removed.
    };

    /** Why an entry cannot start, and how to fix it; null when nothing keeps it from starting. */
    struct Problem {
        QString reason; ///< What is wrong, one line.
        QString fix;    ///< How to fix it, one line.
        /** Whether there is no problem. */
        bool isNull() const { return reason.isEmpty(); }
    };

    /** A launcher of @p service, or of its desktop action named @p action when one is given. */
    explicit LuServiceLauncher(const LuService::Ptr &service, const QString &action = QString());
    ~LuServiceLauncher();

    /**
     * The activation token to hand to the application: the caller's own (an XDG activation
     * token or a startup notification id). Unset, the caller's XDG_ACTIVATION_TOKEN, else its
     * DESKTOP_STARTUP_ID is used.
     */
    void setActivationToken(const QString &token);
    /** The token a launch hands on: the one set, else the caller's; empty when there is none. */
    QString activationToken() const;

    /**
     * Takes the environment, working directory and activation token of @p context, as they are
     * now (a later change of the context does not reach this launcher); a token set here
     * afterwards replaces the context's.
     */
    void setLaunchContext(const LuLaunchContext &context);

    /** What keeps the entry from starting (see the class text); null when nothing does. */
    Problem problem() const;
    /**
     * What starting on @p urls would run, terminal and environment included; empty, with
     * errorString() set, when problem() is not null or no URL can be given to the program.
     * Remote URLs a program of local files cannot take are left out (skippedUrls()).
     */
    QList<Process> processes(const QList<QUrl> &urls = {});
    /**
     * Starts the application on @p urls: over the bus for a DBusActivatable=true entry when
     * the bus takes the activation, else the processes(). True when everything started; false,
     * with errorString() naming the program and the cause, at the first that did not.
     */
    bool start(const QList<QUrl> &urls = {});
    /** Why the last processes() or start() failed; one line. */
    QString errorString() const;
    /** The remote URLs the last processes() or start() left out: the program opens local files only. */
    QList<QUrl> skippedUrls() const;
    /** The transient scopes the last start() put its processes in; empty without a user manager. */
    QStringList scopes() const;
    /** The ids of the processes the last start() started, in order; empty after a bus activation. */
    QList<qint64> processIds() const;

    /** Shorthand: processes() of a launcher of @p service and @p action, its error in @p error. */
    static QList<Process> processes(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action,
                                    QString *error);
    /** Shorthand: start() of a launcher of @p service and @p action, its error in @p error. */
    static bool launch(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, QString *error);

    /**
     * The terminal that runs a command: the program and the options that come before the
     * command; empty when there is none.
     */
    static QStringList terminal();

    /** The name of a transient scope for @p storageId: "app-<escaped id>-<random>.scope". */
    static QString scopeName(const QString &storageId);

private:
    friend class LuLaunchContext;
    Q_DISABLE_COPY(LuServiceLauncher)
    std::unique_ptr<LuServiceLauncherPrivate> d;
};

#endif
