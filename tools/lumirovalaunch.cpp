// SPDX-License-Identifier: LGPL-2.1-or-later
// The commands of lumirova that start programs, a module of their own: the tool loads it, and
// with it the Launch library and the session bus library, only for "open" and "launch".
#include "lumirovalaunch.h"
#include "lumirovacommon.h"

#include <LuService/LuApplicationTrader>
#include <LuService/LuMimeTypeOf>
#include <LuService/LuServiceCommand>
#include <LuService/LuServiceLauncher>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

using namespace LumirovaCommon;

namespace {

// A command line as bash reads it back: `bash -c "$(lumirova launch ... --dry-run)"` runs the
// very vector a launch runs. Plain words stay bare (the program's too, unless a "=" would make
// it an assignment); others go in single quotes, or in $'...' when they hold a control
// character, so that a line break never splits the line.
QString shellQuoted(const QStringList &arguments)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (plain.match(argument).hasMatch() && (i > 0 || !argument.contains(QLatin1Char('=')))) {
            out << argument;
        } else if (std::none_of(argument.cbegin(), argument.cend(), isControl)) {
            out << QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
        } else {
            QString quoted = QStringLiteral("$'");
            for (const QChar c : argument) {
                if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
                    quoted += QLatin1Char('\\') + QString(c);
                else if (c == QLatin1Char('\n'))
                    quoted += QLatin1String("\\n");
                else if (c == QLatin1Char('\t'))
                    quoted += QLatin1String("\\t");
                else if (isControl(c))
                    quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')); // two digits: the next character stays itself
                else
                    quoted += c;
            }
            out << quoted + QLatin1Char('\'');
        }
    }
    return out.join(QLatin1Char(' '));
}

// Starts, or with @p dryRun shows, what opens @p urls with @p service; both run the same
// checks and give the same status. A remote URL the program cannot take is one line and
// status 1; the local files start all the same.
int startOrShow(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, bool dryRun, QJsonArray &shown,
                const QString &token)
{
    LuServiceLauncher launcher(service, action);
    if (!token.isEmpty())
        launcher.setActivationToken(token);
    QList<LuServiceLauncher::Process> processes;
    const bool started = dryRun ? !(processes = launcher.processes(urls)).isEmpty() : launcher.start(urls);
    int status = Answered;
    for (const QUrl &url : launcher.skippedUrls())
        status = fail(Empty, QStringLiteral("%1 opens local files only: skipped %2").arg(service->storageId(), url.toDisplayString()));
    if (!started && launcher.skippedUrls().isEmpty())
        return fail(StartFailed, launcher.errorString());
    for (const LuServiceLauncher::Process &process : std::as_const(processes))
        shown.append(QJsonObject{{QStringLiteral("id"), service->storageId()},
                                 {QStringLiteral("arguments"), QJsonArray::fromStringList(process.arguments)},
                                 {QStringLiteral("workingDirectory"), process.workingDirectory},
                                 {QStringLiteral("environment"), QJsonArray::fromStringList(process.environment)}});
    return status;
}

int printShown(const QJsonArray &shown, bool json)
{
    if (json) {
        printJson(shown);
        return Answered;
    }
    for (const QJsonValue &value : shown) {
        const QJsonObject process = value.toObject();
        const QString dir = process.value(QStringLiteral("workingDirectory")).toString();
        QStringList arguments;
        for (const QJsonValue &argument : process.value(QStringLiteral("arguments")).toArray())
            arguments << argument.toString();
        // A working directory as a subshell that enters it, so that the line runs as the launch would.
        if (dir.isEmpty())
            print(shellQuoted(arguments));
        else
            print(QStringLiteral("(cd -- %1 && exec %2)").arg(shellQuoted({QStringLiteral("x"), dir}).mid(2), shellQuoted(arguments)));
    }
    return Answered;
}

// Each file or URL with the first application for its type that can start (saying so when that
// is not the preferred one), those of one application together. Each argument stands on its
// own: a failure is one line, the rest open, and the status is the worst one met, 3 (a start
// failed) over 2 (usage) over 1 (nothing to open it with) over 0.
int openAll(const QStringList &arguments, bool dryRun, bool json, const QString &token)
{
    int status = Answered;
    QList<std::pair<LuService::Ptr, QList<QUrl>>> groups;
    for (const QString &argument : arguments) {
        const QUrl url = LuMimeTypeOf::urlOf(argument);
        if (!url.isValid()) {
            status = std::max(status, fail(Empty, LuMimeTypeOf::read(argument).error));
            continue;
        }
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
            status = std::max(status, fail(Empty, QStringLiteral("no file %1").arg(argument)));
            continue;
        }
        const QString type = LuMimeTypeOf::url(url);
        const LuService::List offers = LuApplicationTrader::queryByMimeType(type);
        if (offers.isEmpty()) {
            status = std::max(status, fail(Empty, QStringLiteral("no application opens %1 (%2)").arg(argument, type)));
            continue;
        }
        LuService::Ptr service;
        QStringList refused; // "id: why", for the fallback line and for the failure
        for (const LuService::Ptr &offer : offers) {
            QString why = LuServiceLauncher(offer).problem().reason;
            const LuServiceCommand command(offer);
            if (why.isEmpty() && !url.isLocalFile() && command.takesFiles() && !command.takesUrls())
                why = QStringLiteral("it opens local files only");
            if (why.isEmpty()) {
                service = offer;
                break;
            }
            refused << offer->storageId() + QLatin1String(": ") + why;
        }
        if (!service) {
            status = std::max(status, fail(StartFailed, QStringLiteral("cannot open %1: no application for %2 can start (%3)")
                                                            .arg(argument, type, refused.join(QLatin1String("; ")))));
            continue;
        }
        if (!refused.isEmpty())
            fail(Answered, QStringLiteral("%1: fell back to %2, since %3").arg(argument, service->storageId(), refused.join(QLatin1String("; "))));
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto &g) { return g.first->storageId() == service->storageId(); });
        if (group == groups.end())
            groups.append({service, {url}});
        else
            group->second.append(url);
    }
    QJsonArray shown;
    for (const auto &[service, urls] : std::as_const(groups))
        status = std::max(status, startOrShow(service, urls, QString(), dryRun, shown, token));
    if (dryRun && (!shown.isEmpty() || json))
        printShown(shown, json);
    return status;
}

// APP on the arguments that name something: one that does not is one line, status 1, and the
// rest are given to APP (a file that does not exist yet too: the program may create it).
int launchOne(const QString &app, const QStringList &arguments, const QString &action, bool dryRun, bool json, const QString &token)
{
    const ResolvedApp resolved = resolveApp(app); // an id, or a display name one application bears
    if (!resolved.service)
        return fail(Usage, resolved.error);
    const LuService::Ptr service = resolved.service;
    const QList<LuServiceAction> actions = service->actions();
    if (!action.isEmpty() && std::none_of(actions.cbegin(), actions.cend(), [&](const LuServiceAction &a) { return a.name() == action; }))
        return fail(Usage, QStringLiteral("%1 has no action %2").arg(app, action));
    int status = Answered;
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        const QUrl url = LuMimeTypeOf::urlOf(argument);
        if (url.isValid())
            urls << url;
        else
            status = fail(Empty, LuMimeTypeOf::read(argument).error);
    }
    if (!arguments.isEmpty() && urls.isEmpty())
        return status; // nothing left of what it was to open
    QJsonArray shown;
    status = std::max(status, startOrShow(service, urls, action, dryRun, shown, token));
    if (dryRun && (!shown.isEmpty() || json))
        printShown(shown, json);
    return status;
}

} // namespace

int lumirovaLaunch(const LumirovaLaunchRequest &request)
{
    if (request.verb == LumirovaLaunchRequest::Open)
        return openAll(request.arguments, request.dryRun, request.json, request.activationToken);
    return launchOne(request.arguments.value(0), request.arguments.mid(1), request.action, request.dryRun, request.json,
                     request.activationToken);
}
