// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lulaunchcontext.h"
#include "luservice.h"
#include "luservicelauncher.h"
#include "lutestfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

// Real programs started by a context: a recorder script that writes its process id, working
// directory and environment into a file named after its process id, once a file it may be
// told to wait for is there.
class TestLuLaunchContext : public QObject
{
    Q_OBJECT

    // No bus: nothing is activated over it or moved into a scope of the caller's session.
    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::OwnPrograms | LuTestFixture::NoSessionBus,
                        {{"XDG_ACTIVATION_TOKEN", "token-of-the-caller"}, {"ACME_DROPPED", "from the caller"}}};

    QString records() const { return m_env->root() + QLatin1String("/records"); }

    LuService::Ptr app(const QByteArray &keys)
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/apps/rec.desktop"),
                                                          "[Desktop Entry]\nType=Application\nName=Recorder\n" + keys);
        return LuService::Ptr(new LuService(path));
    }

    // What each recorder wrote, by the process id it wrote, once @p count of them are there.
    QHash<qint64, QStringList> recorded(int count) const
    {
        QHash<qint64, QStringList> out;
        // A short count is for the comparison to show.
        (void)QTest::qWaitFor([&] {
            out.clear();
            // Whole records only: "<pid>", never the "<pid>.part" being written.
            const QStringList names = QDir(records()).entryList(QDir::Files).filter(QRegularExpression(QStringLiteral("^[0-9]+$")));
            for (const QString &name : names) {
                const QStringList lines = QString::fromLocal8Bit(LuTestEnvironment::readFile(records() + QLatin1Char('/') + name))
                                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                out.insert(lines.value(0).section(QLatin1Char('='), 1).toLongLong(), lines);
            }
            return out.size() >= count;
        }, 10000);
        return out;
    }

    static QList<qint64> sorted(QList<qint64> list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }

    static QStringList tokensIn(const QStringList &lines)
    {
        QStringList out = lines.filter(QRegularExpression(QStringLiteral("^(XDG_ACTIVATION_TOKEN|DESKTOP_STARTUP_ID)=")));
        out.sort();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        QVERIFY(QDir().mkpath(records()));
        QVERIFY(QDir().mkpath(m_env->root() + QLatin1String("/work")));
        LuTestEnvironment::writeProgram(m_env->binDir() + QLatin1String("/rec"),
                                        "#!/bin/sh\nPATH=/usr/bin:/bin\nwaited=none\n"
                                        "if [ -n \"$ACME_WAIT_FOR\" ]; then\n"
                                        "  waited=timeout\n"
                                        "  for i in $(seq 500); do [ -e \"$ACME_WAIT_FOR\" ] && waited=go && break; sleep 0.02; done\n"
                                        "fi\n"
                                        "out='" + QFile::encodeName(records()) + "'/$$\n"
                                        "{ echo \"pid=$$\"; echo \"cwd=$(pwd)\"; echo \"waited=$waited\"; env; } > \"$out.part\"\n"
                                        "mv \"$out.part\" \"$out\"\n");
    }
    void cleanup() { m_env.tearDown(); }

    // The context's variables, directory and token reach every program, through the
    // asynchronous launch and through a synchronous launcher given the context; the ids
    // reported are the ids of the programs that ran.
    void settingsReachThePrograms_data()
    {
        QTest::addColumn<bool>("asynchronous");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("directory"); // where the programs run; "@" stands for the test's directory
        QTest::newRow("launch(): the context's directory") << true << QByteArray() << QStringLiteral("@/work");
        QTest::newRow("launch(): the entry's Path wins") << true << QByteArray("Path=@/apps\n") << QStringLiteral("@/apps");
        QTest::newRow("a launcher given the context") << false << QByteArray() << QStringLiteral("@/work");
    }
    void settingsReachThePrograms()
    {
        QFETCH(bool, asynchronous);
        QFETCH(QByteArray, keys);
        QFETCH(QString, directory);
        directory.replace(QLatin1Char('@'), m_env->root());
        const LuService::Ptr service = app("Exec=rec %f\nStartupNotify=true\n" + keys.replace('@', m_env->root().toUtf8()));
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/one")), QUrl::fromLocalFile(QStringLiteral("/tmp/two"))};
        LuLaunchContext context;
        context.setEnvironment({QStringLiteral("ACME_SET=a value with spaces"), QStringLiteral("ACME_DROPPED")});
        context.setWorkingDirectory(m_env->root() + QLatin1String("/work"));
        context.setActivationToken(QStringLiteral("token-of-the-context"));
        QList<qint64> reported;
        if (asynchronous) {
            QSignalSpy started(&context, &LuLaunchContext::processStarted);
            QSignalSpy failed(&context, &LuLaunchContext::launchFailed);
            QSignalSpy finished(&context, &LuLaunchContext::launchFinished);
            const int number = context.launch(service, urls);
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().toInt(), number);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(1).toString()));
            for (const QList<QVariant> &signal : std::as_const(started)) {
                QCOMPARE(signal.first().toInt(), number);
                reported << signal.at(1).toLongLong();
            }
        } else {
            LuServiceLauncher launcher(service);
            launcher.setLaunchContext(context);
            QVERIFY2(launcher.start(urls), qPrintable(launcher.errorString()));
            reported = launcher.processIds();
        }
        QCOMPARE(reported.size(), 2);
        const QHash<qint64, QStringList> records = recorded(2);
        QCOMPARE(sorted(records.keys()), sorted(reported));
        for (const qint64 pid : std::as_const(reported)) {
            const QStringList &lines = records.value(pid);
            QVERIFY2(lines.contains(QLatin1String("cwd=") + directory), qPrintable(lines.join(QLatin1Char('\n'))));
            QVERIFY(lines.contains(QLatin1String("ACME_SET=a value with spaces")));
            QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^ACME_DROPPED="))).isEmpty());
            QVERIFY(lines.contains(QLatin1String("GIO_LAUNCHED_DESKTOP_FILE=") + service->entryPath()));
        }
        // A token is good for one window: the first process alone gets it.
        QCOMPARE(tokensIn(records.value(reported.first())),
                 (QStringList{QStringLiteral("DESKTOP_STARTUP_ID=token-of-the-context"), QStringLiteral("XDG_ACTIVATION_TOKEN=token-of-the-context")}));
        QCOMPARE(tokensIn(records.value(reported.last())), QStringList());
    }

    // Unset, the token is the caller's; a token set on the launcher after the context replaces it.
    void tokenOrder()
    {
        LuLaunchContext context;
        QCOMPARE(context.activationToken(), QStringLiteral("token-of-the-caller"));
        context.setActivationToken(QStringLiteral("token-of-the-context"));
        LuServiceLauncher launcher(app("Exec=rec\n"));
        launcher.setLaunchContext(context);
        QCOMPARE(launcher.activationToken(), QStringLiteral("token-of-the-context"));
        launcher.setActivationToken(QStringLiteral("token-of-the-launcher"));
        QCOMPARE(launcher.activationToken(), QStringLiteral("token-of-the-launcher"));
        QCOMPARE(context.activationToken(), QStringLiteral("token-of-the-context"));
    }

    // launch() returns while the program still runs: it waits for a file that the test writes
    // only once launch() has returned, and reports "timeout" if it waited in vain.
    void returnsBeforeTheProgramEnds()
    {
        const QString go = m_env->root() + QLatin1String("/go");
        LuLaunchContext context;
        context.setEnvironment({QLatin1String("ACME_WAIT_FOR=") + go});
        QSignalSpy started(&context, &LuLaunchContext::processStarted);
        QSignalSpy finished(&context, &LuLaunchContext::launchFinished);
        context.launch(app("Exec=rec\n"));
        QVERIFY(started.isEmpty()); // reported through the event loop, never from inside launch()
        QVERIFY(QDir(records()).isEmpty());
        LuTestEnvironment::writeFile(go, QByteArray());
        QVERIFY(finished.wait(10000));
        QCOMPARE(started.size(), 1);
        const QHash<qint64, QStringList> records = recorded(1);
        const qint64 pid = started.first().at(1).toLongLong();
        QVERIFY2(records.value(pid).contains(QLatin1String("waited=go")), qPrintable(records.value(pid).join(QLatin1Char('\n'))));
    }

    // A launch that cannot start says why through launchFailed(), with the words of the
    // synchronous launcher, and then ends; nothing was started.
    void failuresComeThroughTheSignal_data()
    {
        QTest::addColumn<QByteArray>("keys"); // empty: no application at all
        QTest::addColumn<QString>("error"); // "@" stands for the desktop file
        QTest::newRow("missing program") << QByteArray("Exec=no-such-program-anywhere\n")
                                         << QStringLiteral("cannot start @: its program no-such-program-anywhere is not installed (not found on PATH)");
        QTest::newRow("missing working directory") << QByteArray("Exec=rec\nPath=/no/such/dir\n")
                                                   << QStringLiteral("cannot start @: its working directory /no/such/dir (Path) does not exist");
        QTest::newRow("no application") << QByteArray() << QStringLiteral("no such application");
    }
    void failuresComeThroughTheSignal()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, error);
        const LuService::Ptr service = keys.isEmpty() ? LuService::Ptr() : app(keys);
        if (service)
            error.replace(QLatin1Char('@'), service->storageId());
        LuLaunchContext context;
        QSignalSpy started(&context, &LuLaunchContext::processStarted);
        QSignalSpy failed(&context, &LuLaunchContext::launchFailed);
        QSignalSpy finished(&context, &LuLaunchContext::launchFinished);
        const int first = context.launch(service);
        const int second = context.launch(service);
        QVERIFY(first != second);
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));
        QCOMPARE(started.size(), 0);
        QCOMPARE(failed.size(), 2);
        QList<int> numbers;
        for (const QList<QVariant> &signal : std::as_const(failed)) {
            QCOMPARE(signal.at(1).toString(), error);
            numbers << signal.first().toInt();
        }
        std::sort(numbers.begin(), numbers.end());
        QCOMPARE(numbers, (QList<int>{first, second}));
        QString synchronous;
        QVERIFY(!LuServiceLauncher::launch(service, {}, QString(), &synchronous));
        QCOMPARE(synchronous, error);
    }
};

QTEST_GUILESS_MAIN(TestLuLaunchContext)
#include "tst_lulaunchcontext.moc"
