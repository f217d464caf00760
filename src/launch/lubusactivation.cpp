// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubusactivation.h"

#include "luservicelog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

// Turns a service and its launch arguments into one blocking method call on the session bus and
// reports whether it was answered without an error. activate() derives the bus name from the
// storage id, callOf() picks the method and its arguments, and the object path comes from that
// same bus name. No state is kept between calls.
const QLatin1String applicationInterface("org.freedesktop.Application");

// The object path of a bus name, as org.freedesktop.Application has it: "org.example.App"
// becomes "/org/example/App", a "-" becomes "_".
QString objectPathOf(QString busName)
{
    // The by-value parameter is edited in place, so the caller's name stays intact:
    // "org.example.my-app" gives "/org/example/my_app".
    return QLatin1Char('/') + busName.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QVariantMap platformDataOf(const QString &token)
{
    // Without a token the map stays empty but is still sent, since the interface's methods take it
    // as their last argument.
    QVariantMap platformData;
    if (!token.isEmpty()) {
        platformData.insert(QStringLiteral("activation-token"), token);
        platformData.insert(QStringLiteral("desktop-startup-id"), token);
    }
    return platformData;
}

// The call that starts the application: its action, the URLs, or itself.
QDBusMessage callOf(const QString &busName, const QString &action, const QList<QUrl> &urls, const QVariantMap &platformData)
{
    const auto call = [&busName](const QString &method) {
        return QDBusMessage::createMethodCall(busName, objectPathOf(busName), applicationInterface, method);
    };
    QDBusMessage message;
    // An action wins over URLs: when both are given, the URLs are not sent.
    if (!action.isEmpty()) {
        message = call(QStringLiteral("ActivateAction"));
        message << action << QVariantList() << platformData;
    } else if (!urls.isEmpty()) {
        QStringList uris;
        for (const QUrl &url : urls)
            uris << url.toString(QUrl::FullyEncoded);
        message = call(QStringLiteral("Open"));
        message << uris << platformData;
    } else {
        message = call(QStringLiteral("Activate"));
        message << platformData;
    }
    return message;
}

} // namespace

bool LuBusActivation::activate(const LuService::Ptr &service, const QString &action, const QList<QUrl> &urls, const QString &token)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QString busName = service->storageId();
    // 8 is the length of ".desktop"; an id without that suffix is used whole.
    if (busName.endsWith(QLatin1String(".desktop")))
        busName.chop(8);
    // A timeout after 10000 ms also comes back as an error message, so it returns false too.
    const QDBusMessage reply = bus.call(callOf(busName, action, urls, platformDataOf(token)), QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(LU_SERVICES) << "Activating" << busName << "over the bus failed:" << reply.errorMessage() << "- running its Exec";
        return false;
    }
    return true;
}
