#include "lulaunchcontext.h"

#include "lulaunchcontext_p.h"
#include "luservicelauncher.h"
#include "luservicelauncher_p.h"

#include <memory>

QString LuLaunchSettings::activationToken() const
{
    if (tokenSet)
        return token;
    const QString xdg = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return xdg.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : xdg;
}

LuLaunchContext::LuLaunchContext(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<LuLaunchContextPrivate>())
{
}

// The launches post their reports to this object; once they are done, the reports not yet
// delivered go away with it.
LuLaunchContext::~LuLaunchContext()
{
    d->pool.waitForDone();
}

void LuLaunchContext::setEnvironment(const QStringList &changes)
{
    d->settings.environment = changes;
}

QStringList LuLaunchContext::environment() const
{
    return d->settings.environment;
}

void LuLaunchContext::setWorkingDirectory(const QString &directory)
{
    d->settings.workingDirectory = directory;
}

QString LuLaunchContext::workingDirectory() const
{
    return d->settings.workingDirectory;
}

void LuLaunchContext::setActivationToken(const QString &token)
{
    d->settings.token = token;
    d->settings.tokenSet = true;
}

QString LuLaunchContext::activationToken() const
{
    return d->settings.activationToken();
}

int LuLaunchContext::launch(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action)
{
    const int number = ++d->lastLaunch;
    // Built here, with the settings of now; from then on the launcher belongs to the worker.
    const auto launcher = std::make_shared<LuServiceLauncher>(service, action);
    launcher->setLaunchContext(*this);
    launcher->d->started = [this, number](qint64 pid) {
        QMetaObject::invokeMethod(this, [this, number, pid] { Q_EMIT processStarted(number, pid); }, Qt::QueuedConnection);
    };
    d->pool.start([this, launcher, urls, number] {
        if (!launcher->start(urls)) {
            const QString error = launcher->errorString();
            QMetaObject::invokeMethod(this, [this, number, error] { Q_EMIT launchFailed(number, error); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, [this, number] { Q_EMIT launchFinished(number); }, Qt::QueuedConnection);
    });
    return number;
}
