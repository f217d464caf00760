// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LULAUNCHCONTEXT_H
#define LULAUNCHCONTEXT_H

#include "luservice.h"
#include "luservicelaunch_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class LuLaunchContextPrivate;

/**
 * How applications are started, and the place they are reported back to: variables set for
 * every program on top of the caller's environment, the directory a program starts in when its
 * entry names none (an entry's Path wins: the entry knows where it must run), and the
 * activation token handed to the application (see LuServiceLauncher for who gets it).
 *
 * launch() starts an application without blocking the caller: the checks, the terminal lookup,
 * the bus activation, the forks and the moves into scopes run on a thread of the context's
 * own, and each started process, a failure and the end of every launch come back as signals,
 * emitted in the thread the context belongs to (it needs an event loop). A launch runs what
 * LuServiceLauncher::start() runs, with the same checks and the same messages; a synchronous
 * caller gives a LuServiceLauncher the context's settings with setLaunchContext().
 *
 * The setters are cheap. launch() costs the parse of the entry's Exec value on the calling
 * thread; the rest is the launcher's cost, on the context's thread. Without a database an
 * application cannot be found, and a terminal is looked for without the default. Use a context
 * from the thread it belongs to; destroying it waits for the launches still running (each is
 * bounded by the bus timeouts, ten seconds for an activation and five per scope).
 */
class LUSERVICELAUNCH_EXPORT LuLaunchContext : public QObject
{
    Q_OBJECT

public:
    /** A context with no settings of its own: the caller's environment, directory and token. */
    explicit LuLaunchContext(QObject *parent = nullptr);
    /** Waits for the launches still running; their signals are not emitted any more. */
    ~LuLaunchContext() override;

    /**
     * The variables set for every program on top of the caller's environment: "NAME=value"
     * sets one, "NAME" alone removes it. The launcher's own (GIO_LAUNCHED_DESKTOP_FILE and the
     * token) come after them.
     */
    void setEnvironment(const QStringList &changes);
    /** The variables set with setEnvironment(); empty by default. */
    QStringList environment() const;

    /** Where a program starts when its entry has no Path; empty (the default): the caller's directory. */
    void setWorkingDirectory(const QString &directory);
    /** The directory set with setWorkingDirectory(). */
    QString workingDirectory() const;

    /**
     * The activation token to hand to the application (an XDG activation token or a startup
     * notification id). Unset, the caller's XDG_ACTIVATION_TOKEN, else its DESKTOP_STARTUP_ID
     * is used.
     */
    void setActivationToken(const QString &token);
    /** The token a launch hands on: the one set, else the caller's; empty when there is none. */
    QString activationToken() const;

    /**
     * Starts @p service (its desktop action @p action when one is given) on @p urls as
     * LuServiceLauncher::start() does, and returns at once with the number of this launch,
     * which the signals carry. A bus activation starts no process of ours and reports none.
     * Changing the settings afterwards does not change a launch under way.
     */
    int launch(const LuService::Ptr &service, const QList<QUrl> &urls = {}, const QString &action = QString());

Q_SIGNALS:
    /** Launch @p launch started the process @p pid (once per process, in the order they start). */
    void processStarted(int launch, qint64 pid);
    /**
     * Launch @p launch failed: @p error names the program and the cause, as
     * LuServiceLauncher::errorString() does. Processes started before the failure run on.
     */
    void launchFailed(int launch, const QString &error);
    /** Launch @p launch is over, after its last processStarted() or its launchFailed(). */
    void launchFinished(int launch);

private:
    friend class LuServiceLauncher;
    Q_DISABLE_COPY(LuLaunchContext)
    std::unique_ptr<LuLaunchContextPrivate> d;
};

#endif
