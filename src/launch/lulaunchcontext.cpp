// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lulaunchcontext.h"

#include "lulaunchcontext_p.h"
#include "luservicelauncher.h"
#include "luservicelauncher_p.h"

#include <QRunnable>

#include <memory>

namespace {

// One launch on a thread of the context: the launcher's start(), then the failure if there
// is one and the end, posted to the context's thread in that order.
class LaunchRun final : public QRunnable
{
public:
    LaunchRun(LuLaunchContext *context, int number, std::unique_ptr<LuServiceLauncher> launcher, const QList<QUrl> &urls)
        : m_context(context)
        , m_number(number)
        , m_launcher(std::move(launcher))
        , m_urls(urls)
    {
    }

    void run() override
    {
        LuLaunchContext *const context = m_context;
        const int number = m_number;
        if (!m_launcher->start(m_urls)) {
            const QString error = m_launcher->errorString();
            QMetaObject::invokeMethod(context, [context, number, error] { Q_EMIT context->launchFailed(number, error); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(context, [context, number] { Q_EMIT context->launchFinished(number); }, Qt::QueuedConnection);
    }

private:
    LuLaunchContext *m_context;
    int m_number;
    std::unique_ptr<LuServiceLauncher> m_launcher;
    QList<QUrl> m_urls;
};

} // namespace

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
    auto launcher = std::make_unique<LuServiceLauncher>(service, action);
    launcher->setLaunchContext(*this);
    launcher->d->started = [this, number](qint64 pid) {
        QMetaObject::invokeMethod(this, [this, number, pid] { Q_EMIT processStarted(number, pid); }, Qt::QueuedConnection);
    };
    d->pool.start(new LaunchRun(this, number, std::move(launcher), urls));
    return number;
}
