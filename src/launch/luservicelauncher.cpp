#include "luservicelauncher.h"

#include "luservicecommand.h"
#include "luservicelog.h"
#include "lustartcheck.h"
#include "luterminalfinder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <unistd.h>

namespace {

// One property of a unit as systemd's manager takes it, "(sv)".
struct UnitProperty {
    QString name;
    QDBusVariant value;
};

// An auxiliary unit, "(sa(sv))": StartTransientUnit wants the (empty) list of them.
struct AuxiliaryUnit {
    QString name;
    QList<UnitProperty> properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const UnitProperty &property)
{
    argument.beginStructure();
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, UnitProperty &property)
{
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const AuxiliaryUnit &unit)
{
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AuxiliaryUnit &unit)
{
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(UnitProperty)
Q_DECLARE_METATYPE(AuxiliaryUnit)

namespace {

const QLatin1String systemdService("org.freedesktop.systemd1");

// The object path of a bus name, as org.freedesktop.Application has it: "org.example.App"
// becomes "/org/example/App", a "-" becomes "_".
QString objectPathOf(QString busName)
{
    return QLatin1Char('/') + busName.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

// A unit name part as systemd-escape makes it: letters, digits, ":", "_" and "." stay (a
// leading "." does not), "/" becomes "-", every other byte of the UTF-8 text becomes "\xHH".
QString systemdEscaped(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_'
            || (c == '.' && i > 0);
        if (kept)
            out += QLatin1Char(c);
        else if (c == '/')
            out += QLatin1Char('-');
        else
            out += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// The caller's environment with @p changes applied: "NAME=value" sets, "NAME" removes.
QProcessEnvironment environmentWith(const QStringList &changes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &change : changes) {
        const qsizetype equals = change.indexOf(QLatin1Char('='));
        if (equals < 0)
            environment.remove(change);
        else
            environment.insert(change.left(equals), change.mid(equals + 1));
    }
    return environment;
}

} // namespace

class LuServiceLauncherPrivate
{
public:
    LuServiceLauncherPrivate(const LuService::Ptr &launched, const QString &actionName)
        : service(launched)
        , action(actionName)
        , command(launched, actionName)
    {
    }

    QString activationToken() const;
    QStringList environmentOf(bool first) const;
    bool activateOverBus(const QList<QUrl> &urls) const;
    bool hasUserManager() const;
    QString moveToScope(qint64 pid) const;

    LuService::Ptr service;
    QString action;
    QString token;
    bool tokenSet = false;
    LuServiceCommand command;
    LuTerminalFinder terminals;
    QString error;
    QList<QUrl> skipped;
    QStringList scopes;
};

QString LuServiceLauncherPrivate::activationToken() const
{
    if (tokenSet)
        return token;
    const QString xdg = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return xdg.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : xdg;
}

// The variables a desktop launcher sets; the token goes to the first process alone, since an
// activation token is good for one window.
QStringList LuServiceLauncherPrivate::environmentOf(bool first) const
{
    QStringList out;
    const QString file = service ? service->entryPath() : QString();
    if (!file.isEmpty())
        out << QLatin1String("GIO_LAUNCHED_DESKTOP_FILE=") + file;
    out << QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID=%1").arg(::getpid());
    const QString caller = activationToken();
    const bool notifies = service && service->startupNotify().value_or(false);
    if (first && notifies && !caller.isEmpty())
        out << QLatin1String("XDG_ACTIVATION_TOKEN=") + caller << QLatin1String("DESKTOP_STARTUP_ID=") + caller;
    else
        out << QStringLiteral("XDG_ACTIVATION_TOKEN") << QStringLiteral("DESKTOP_STARTUP_ID");
    return out;
}

bool LuServiceLauncherPrivate::hasUserManager() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(systemdService).value();
}

// Puts @p pid into a transient scope of the user manager, as desktop shells do; the name of
// the scope, or empty when the manager refused (the program runs on, outside one).
QString LuServiceLauncherPrivate::moveToScope(qint64 pid) const
{
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<QList<UnitProperty>>();
    qDBusRegisterMetaType<AuxiliaryUnit>();
    qDBusRegisterMetaType<QList<AuxiliaryUnit>>();
    qDBusRegisterMetaType<QList<uint>>();
    const QString name = LuServiceLauncher::scopeName(service->storageId());
    const QList<UnitProperty> properties{
        {QStringLiteral("Description"), QDBusVariant(QStringLiteral("Application launched: %1").arg(service->name()))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(pid)}))},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    QDBusMessage message = QDBusMessage::createMethodCall(systemdService, QStringLiteral("/org/freedesktop/systemd1"),
                                                          QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                          QStringLiteral("StartTransientUnit"));
    message << name << QStringLiteral("fail") << QVariant::fromValue(properties) << QVariant::fromValue(QList<AuxiliaryUnit>());
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(LU_SERVICES) << "The user manager made no scope for process" << pid << "of" << service->entryPath() << ":"
                             << reply.errorMessage();
        return QString();
    }
    return name;
}

bool LuServiceLauncherPrivate::activateOverBus(const QList<QUrl> &urls) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QString busName = service->storageId();
    if (busName.endsWith(QLatin1String(".desktop")))
        busName.chop(8);
    const QString interface = QStringLiteral("org.freedesktop.Application");
    QVariantMap platformData;
    const QString activation = activationToken();
    if (!activation.isEmpty()) {
        platformData.insert(QStringLiteral("activation-token"), activation);
        platformData.insert(QStringLiteral("desktop-startup-id"), activation);
    }
    QDBusMessage message;
    if (!action.isEmpty()) {
        message = QDBusMessage::createMethodCall(busName, objectPathOf(busName), interface, QStringLiteral("ActivateAction"));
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
    const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(LU_SERVICES) << "Activating" << busName << "over the bus failed:" << reply.errorMessage() << "- running its Exec";
        return false;
    }
    return true;
}

LuServiceLauncher::LuServiceLauncher(const LuService::Ptr &service, const QString &action)
    : d(std::make_unique<LuServiceLauncherPrivate>(service, action))
{
}

LuServiceLauncher::~LuServiceLauncher() = default;

void LuServiceLauncher::setActivationToken(const QString &token)
{
    d->token = token;
    d->tokenSet = true;
}

QString LuServiceLauncher::activationToken() const
{
    return d->activationToken();
}

LuServiceLauncher::Problem LuServiceLauncher::problem()
{
    return LuStartCheck::problemOf(d->service, d->command, d->terminals);
}

QList<LuServiceLauncher::Process> LuServiceLauncher::processes(const QList<QUrl> &urls)
{
    d->error.clear();
    d->skipped.clear();
    if (!d->service || !d->service->isValid()) {
        d->error = QStringLiteral("no such application");
        return {};
    }
    const Problem found = problem();
    if (!found.isNull()) {
        d->error = QStringLiteral("cannot start %1: %2").arg(d->service->storageId(), found.reason);
        return {};
    }
    const QList<QStringList> vectors = d->command.argumentVectors(urls);
    d->skipped = d->command.skippedUrls();
    if (vectors.isEmpty()) {
        d->error = d->command.errorString();
        return {};
    }
    const QStringList prefix = d->command.runsInTerminal() ? d->terminals.prefix() : QStringList();
    QList<Process> out;
    for (const QStringList &vector : vectors)
        out.append({prefix + vector, d->command.workingDirectory(), d->environmentOf(out.isEmpty())});
    return out;
}

bool LuServiceLauncher::start(const QList<QUrl> &urls)
{
    d->scopes.clear();
    if (d->service && d->service->property(QStringLiteral("DBusActivatable"), QMetaType::Bool).toBool() && d->activateOverBus(urls)) {
        d->error.clear();
        d->skipped.clear();
        return true;
    }
    const QList<Process> planned = processes(urls);
    if (planned.isEmpty())
        return false;
    const bool scoped = d->hasUserManager();
    for (const Process &process : planned) {
        QProcess starter;
        starter.setProgram(process.arguments.first());
        starter.setArguments(process.arguments.mid(1));
        starter.setWorkingDirectory(process.workingDirectory);
        starter.setProcessEnvironment(environmentWith(process.environment));
        qint64 pid = 0;
        if (!starter.startDetached(&pid)) {
            d->error = QStringLiteral("cannot start %1: %2").arg(process.arguments.first(), starter.errorString());
            return false;
        }
        if (scoped) {
            const QString scope = d->moveToScope(pid);
            if (!scope.isEmpty())
                d->scopes << scope;
        }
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

QList<LuServiceLauncher::Process> LuServiceLauncher::processes(const LuService::Ptr &service, const QList<QUrl> &urls,
                                                               const QString &action, QString *error)
{
    LuServiceLauncher launcher(service, action);
    const QList<Process> out = launcher.processes(urls);
    if (error)
        *error = launcher.errorString();
    return out;
}

bool LuServiceLauncher::launch(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, QString *error)
{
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
    QString id = storageId.contains(QLatin1Char('/')) ? QFileInfo(storageId).fileName() : storageId;
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return QStringLiteral("app-%1-%2.scope").arg(systemdEscaped(id)).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}
