// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicelauncher.h"

#include "lubusactivation.h"
#include "lulaunchcontext.h"
#include "luservicelauncher_p.h"
#include "lustartcheck.h"
#include "luuserscope.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {

// The caller's environment with @p changes applied: "NAME=value" sets, "NAME" removes.
QProcessEnvironment environmentWith(const QStringList &changes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &change : changes) {
        // Only the first "=" separates: "A=b=c" sets A to "b=c", and "A=" sets it to an empty
        // value. Changes apply in order, so a later one for the same name wins.
        const qsizetype equals = change.indexOf(QLatin1Char('='));
        if (equals < 0)
            environment.remove(change);
        else
            environment.insert(change.left(equals), change.mid(equals + 1));
    }
    return environment;
}

} // namespace

// The context's variables, then the ones a desktop launcher sets; the token goes to the first
// process alone, since an activation token is good for one window.
QStringList LuServiceLauncherPrivate::environmentOf(bool first) const
{
    // The context's list goes first because environmentWith() lets later entries win: the
    // launcher's own variables override the context's.
    QStringList out = settings.environment;
    const QString file = service ? service->entryPath() : QString();
    if (!file.isEmpty())
        out << QLatin1String("GIO_LAUNCHED_DESKTOP_FILE=") + file;
    out << QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID=%1").arg(::getpid());
    const QString caller = settings.activationToken();
    // An entry that does not say whether it notifies counts as one that does not, and gets no
    // token.
    const bool notifies = service && service->startupNotify().value_or(false);
    if (first && notifies && !caller.isEmpty())
        out << QLatin1String("XDG_ACTIVATION_TOKEN=") + caller << QLatin1String("DESKTOP_STARTUP_ID=") + caller;
    else
        out << QStringLiteral("XDG_ACTIVATION_TOKEN") << QStringLiteral("DESKTOP_STARTUP_ID");
    return out;
}

QString LuServiceLauncherPrivate::workingDirectory() const
{
    const QString path = command.workingDirectory();
    // The entry's Path comes first, then the context's directory; if both are empty, the process
    // starts in the caller's.
    return path.isEmpty() ? settings.workingDirectory : path;
}

LuServiceLauncher::LuServiceLauncher(const LuService::Ptr &service, const QString &action)
    : d(std::make_unique<LuServiceLauncherPrivate>(service, action))
{
}

LuServiceLauncher::~LuServiceLauncher() = default;

void LuServiceLauncher::setActivationToken(const QString &token)
{
    d->settings.token = token;
    // Recorded apart from the text, so that a token set to empty can be told from none set.
    d->settings.tokenSet = true;
}

QString LuServiceLauncher::activationToken() const
{
    return d->settings.activationToken();
}

void LuServiceLauncher::setLaunchContext(const LuLaunchContext &context)
{
    // Replaces all the settings, including a token given earlier to setActivationToken(); to use
    // both, set the context first.
    d->settings = context.d->settings;
}

LuServiceLauncher::Problem LuServiceLauncher::problem() const
{
    const LuStartCheck::Problem found = LuStartCheck::problemOf(d->service, d->command, d->terminals);
    return {found.reason, found.fix};
}

QList<LuServiceLauncher::Process> LuServiceLauncher::processes(const QList<QUrl> &urls)
{
    d->error.clear();
    d->skipped.clear();
    if (!d->service || !d->service->isValid()) {
        d->error = QStringLiteral("no such application");
        return {};
    }
    // Checked before any vector is built, so a command with a known problem yields no process at
    // all.
    const Problem found = problem();
    if (!found.isNull()) {
        d->error = QStringLiteral("cannot start %1: %2").arg(d->service->storageId(), found.reason);
        return {};
    }
    const QList<QStringList> vectors = d->command.argumentVectors(urls);
    // Taken before the test below, so that skippedUrls() also lists the URLs when every one was
    // left out.
    d->skipped = d->command.skippedUrls();
    if (vectors.isEmpty()) {
        d->error = d->command.errorString();
        return {};
    }
    const QStringList prefix = d->command.runsInTerminal() ? d->terminals.prefix() : QStringList();
    QList<Process> out;
    // out is empty only while the first process is built, so that one alone may get the activation
    // token.
    for (const QStringList &vector : vectors)
        out.append({prefix + vector, d->workingDirectory(), d->environmentOf(out.isEmpty())});
    return out;
}

bool LuServiceLauncher::start(const QList<QUrl> &urls)
{
    // Cleared first, since a start over D-Bus returns without any process or scope of its own and
    // must not show those of an earlier call.
    d->scopes.clear();
    d->processIds.clear();
    // When the activation does not succeed, the start goes on with the Exec value. When it does,
    // processes() is not run, so the error and the skipped URLs it would reset are cleared here.
    if (d->service && d->service->property(QStringLiteral("DBusActivatable"), QMetaType::Bool).toBool()
        && LuBusActivation::activate(d->service, d->action, urls, activationToken())) {
        d->error.clear();
        d->skipped.clear();
        return true;
    }
    const QList<Process> planned = processes(urls);
    if (planned.isEmpty())
        return false;
    // Asked once for the whole list, not for each process.
    const bool scoped = LuUserScope::hasUserManager();
    for (const Process &process : planned) {
        QProcess starter;
        starter.setProgram(process.arguments.first());
        starter.setArguments(process.arguments.mid(1));
        starter.setWorkingDirectory(process.workingDirectory);
        starter.setProcessEnvironment(environmentWith(process.environment));
        qint64 pid = 0;
        // A failure ends the loop but stops nothing already running: if the second of three fails,
        // processIds() holds the first and the third is not tried.
        if (!starter.startDetached(&pid)) {
            d->error = QStringLiteral("cannot start %1: %2").arg(process.arguments.first(), starter.errorString());
            return false;
        }
        d->processIds << pid;
        if (scoped) {
            const QString scope = LuUserScope::moveInto(pid, d->service);
            // An empty name means no scope to report; the process runs on and the start still
            // counts as successful.
            if (!scope.isEmpty())
                d->scopes << scope;
        }
        // Told once it sits in its scope, so that whoever looks at the process finds it there.
        if (d->started)
            d->started(pid);
    }
    return true;
}

QString LuServiceLauncher::errorString() const
{
    return d->error;
}

QList<QUrl> LuServiceLauncher::skippedUrls() const
{
    return d->skipped;
}

QStringList LuServiceLauncher::scopes() const
{
    return d->scopes;
}

QList<qint64> LuServiceLauncher::processIds() const
{
    return d->processIds;
}

QList<LuServiceLauncher::Process> LuServiceLauncher::processes(const LuService::Ptr &service, const QList<QUrl> &urls,
                                                               const QString &action, QString *error)
{
    LuServiceLauncher launcher(service, action);
    const QList<Process> out = launcher.processes(urls);
    // Written on success too, as an empty string, so the caller's variable holds no older message.
    if (error)
        *error = launcher.errorString();
    return out;
}

bool LuServiceLauncher::launch(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, QString *error)
{
    // The launcher lasts for this call only, so the process ids and scopes are gone afterwards; a
    // caller that needs them must use an object and start().
    LuServiceLauncher launcher(service, action);
    const bool started = launcher.start(urls);
    if (error)
        *error = launcher.errorString();
    return started;
}

QStringList LuServiceLauncher::terminal()
{
    return LuTerminalFinder().prefix();
}

QString LuServiceLauncher::scopeName(const QString &storageId)
{
    return LuUserScope::nameFor(storageId);
}
