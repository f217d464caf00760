// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luuserscope.h"

#include "luservicelog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFileInfo>
#include <QRandomGenerator>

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

// The order of the fields between beginStructure() and endStructure() fixes the D-Bus signature,
// here "(sv)"; the reading operator must take them in the same order. Registering the type with
// QtDBus needs both operators, although this code only sends such values.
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

// The macro specializes a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it. It must also come before the first
// QVariant::fromValue() of these types.
Q_DECLARE_METATYPE(UnitProperty)
Q_DECLARE_METATYPE(AuxiliaryUnit)

namespace {

const QLatin1String systemdService("org.freedesktop.systemd1");

// A unit name part as systemd-escape makes it: letters, digits, ":", "_" and "." stay (a
// leading "." does not), "/" becomes "-", every other byte of the UTF-8 text becomes "\xHH".
QString systemdEscaped(const QString &text)
{
    // Escaping goes byte by byte, so a character outside ASCII gives several escapes: "é" becomes
    // "\xc3\xa9". A "-" is escaped too, as "\x2d", because a plain "-" stands for "/" in the
    // result.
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

} // namespace

bool LuUserScope::hasUserManager()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The checks run from cheap to costly: without a connection there is no interface to ask, and
    // only the last one makes a bus call. A failed call yields false, so it counts as no manager.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(systemdService).value();
}

QString LuUserScope::moveInto(qint64 pid, const LuService::Ptr &service)
{
    // QtDBus can marshal these types only once they are registered, so this comes before the
    // message is built. Registering them again on a later call does no harm.
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<QList<UnitProperty>>();
    qDBusRegisterMetaType<AuxiliaryUnit>();
    qDBusRegisterMetaType<QList<AuxiliaryUnit>>();
    qDBusRegisterMetaType<QList<uint>>();
    const QString name = nameFor(service->storageId());
    // PIDs must go out as an array of unsigned 32-bit integers, hence the cast and the list of
    // uint. CollectMode lets systemd unload the scope even when it ended as failed, so that dead
    // scopes do not pile up.
    const QList<UnitProperty> properties{
        {QStringLiteral("Description"), QDBusVariant(QStringLiteral("Application launched: %1").arg(service->name()))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(pid)}))},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    QDBusMessage message = QDBusMessage::createMethodCall(systemdService, QStringLiteral("/org/freedesktop/systemd1"),
                                                          QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                          QStringLiteral("StartTransientUnit"));
    // The arguments follow the signature of StartTransientUnit: name, mode, properties, auxiliary
    // units. Mode "fail" makes the manager refuse rather than replace a conflicting job that is
    // already queued.
    message << name << QStringLiteral("fail") << QVariant::fromValue(properties) << QVariant::fromValue(QList<AuxiliaryUnit>());
    // Blocks the calling thread until the reply or the timeout of 5000 ms. A timeout arrives as an
    // error message too, and is handled like a refusal.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(LU_SERVICES) << "The user manager made no scope for process" << pid << "of" << service->entryPath() << ":"
                             << reply.errorMessage();
        return QString();
    }
    return name;
}

QString LuUserScope::nameFor(const QString &storageId)
{
    // A path is cut to its file name first, so that its directories do not end up in the unit
    // name.
    QString id = storageId.contains(QLatin1Char('/')) ? QFileInfo(storageId).fileName() : storageId;
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    // "my-app.desktop" gives "app-my\x2dapp-0012ab3c.scope" when the random number is 0x12ab3c.
    // The number, padded to eight hex digits, keeps two launches of one application apart. The
    // second arg() cannot hit a "%" from the id, since escaping has turned it into "\x25".
    return QStringLiteral("app-%1-%2.scope").arg(systemdEscaped(id)).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}
