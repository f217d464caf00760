#include "luservice.h"
#include "luservicelauncher.h"
#include "lutestenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <memory>

// Real programs started detached: a recorder script that appends its working directory and
// its arguments, one line per process, to a file.
class TestLuServiceLauncher : public QObject
{
    Q_OBJECT

    std::unique_ptr<LuTestEnvironment> m_env;
    QString m_record;

    QString recorder(const QString &name) const
    {
        const QString path = m_env->root() + QLatin1String("/bin/") + name;
        // The line is written in one piece: a reader never sees half of it.
        LuTestEnvironment::writeFile(path, "#!/bin/sh\nline=\"$(pwd):\"\nfor a in \"$@\"; do line=\"$line<$a>\"; done\n"
                                           "printf '%s\\n' \"$line\" >> '" + QFile::encodeName(m_record) + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    LuService::Ptr app(const QByteArray &keys)
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/apps/rec.desktop"),
                                                          "[Desktop Entry]\nType=Application\nName=Recorder\n" + keys);
        return LuService::Ptr(new LuService(path));
    }
    // The lines of the record once @p count processes wrote theirs, sorted: detached processes
    // finish in any order.
    QStringList recorded(int count)
    {
        QStringList lines;
        for (int waited = 0; waited < 10000; waited += 20) {
            QString text = QString::fromUtf8(LuTestEnvironment::readFile(m_record));
            text.truncate(text.lastIndexOf(QLatin1Char('\n')) + 1); // whole lines only
            lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= count)
                break;
            QTest::qWait(20);
        }
        lines.sort();
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<LuTestEnvironment>();
        QVERIFY(m_env->isValid());
        m_env->useTestDatabase();
        m_record = m_env->root() + QLatin1String("/record");
        m_env->setVariable("PATH", (m_env->root() + QLatin1String("/bin:") + qEnvironmentVariable("PATH")).toLocal8Bit());
        m_env->setVariable("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_env->root() + QLatin1String("/no-bus")).toLocal8Bit());
        recorder(QStringLiteral("rec"));
    }
    void cleanup() { m_env.reset(); }

    void starts_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("lines"); // "@" stands for the test's directory
        const QStringList three{QStringLiteral("/tmp/1 one"), QStringLiteral("/tmp/2"), QStringLiteral("/tmp/3")};
        const QString here = QDir::currentPath();
        QTest::newRow("plain") << QByteArray("Exec=rec --plain\n") << QString() << QStringList()
                               << QStringList{here + QLatin1String(":<--plain>")};
        QTest::newRow("%f, three files: three processes") << QByteArray("Exec=rec %f\n") << QString() << three
                                                          << QStringList{here + QLatin1String(":</tmp/1 one>"), here + QLatin1String(":</tmp/2>"),
                                                                         here + QLatin1String(":</tmp/3>")};
        QTest::newRow("%F, three files: one process") << QByteArray("Exec=rec %F\n") << QString() << three
                                                      << QStringList{here + QLatin1String(":</tmp/1 one></tmp/2></tmp/3>")};
        QTest::newRow("Path") << QByteArray("Exec=rec\nPath=@/apps\n") << QString() << QStringList() << QStringList{QStringLiteral("@/apps:")};
        QTest::newRow("an action") << QByteArray("Exec=rec --main\nActions=new;\n[Desktop Action new]\nName=New\nExec=rec --new %u\n")
                                   << QStringLiteral("new") << QStringList{QStringLiteral("/tmp/x")}
                                   << QStringList{here + QLatin1String(":<--new><file:///tmp/x>")};
        QTest::newRow("in a terminal") << QByteArray("Exec=rec --inside\nTerminal=true\n") << QString() << QStringList()
                                       << QStringList{here + QLatin1String(":<-e><rec><--inside>")};
        QTest::newRow("bus activation without a bus runs Exec") << QByteArray("Exec=rec --exec\nDBusActivatable=true\n") << QString()
                                                                << QStringList() << QStringList{here + QLatin1String(":<--exec>")};
    }
    void starts()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, action);
        QFETCH(QStringList, files);
        QFETCH(QStringList, lines);
        // The terminal is the one TERMINAL names: a recorder that shows how it was called.
        recorder(QStringLiteral("fake-terminal"));
        m_env->setVariable("TERMINAL", "fake-terminal");
        QList<QUrl> urls;
        for (const QString &file : std::as_const(files))
            urls << QUrl::fromLocalFile(file);
        QString error;
        QVERIFY2(LuServiceLauncher::launch(app(keys.replace('@', m_env->root().toUtf8())), urls, action, &error), qPrintable(error));
        for (QString &line : lines)
            line.replace(QLatin1Char('@'), m_env->root());
        QCOMPARE(recorded(int(lines.size())), lines);
    }

    void failuresNameTheProgram_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing program") << QByteArray("Exec=no-such-program-anywhere %f\n")
                                         << QStringLiteral("cannot start no-such-program-anywhere: ");
        QTest::newRow("missing working directory") << QByteArray("Exec=rec\nPath=/no/such/dir\n") << QStringLiteral("(no directory /no/such/dir)");
        QTest::newRow("malformed Exec") << QByteArray("Exec=rec a;b\n") << QStringLiteral("an unquoted \";\"");
        QTest::newRow("no terminal") << QByteArray("Exec=rec\nTerminal=true\n") << QStringLiteral("runs in a terminal, and none is installed");
    }
    void failuresNameTheProgram()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, error);
        m_env->setVariable("TERMINAL", "no-such-terminal");
        m_env->setVariable("PATH", (m_env->root() + QLatin1String("/bin")).toLocal8Bit()); // none of the known terminals
        QString message;
        QVERIFY(!LuServiceLauncher::launch(app(keys), {QUrl::fromLocalFile(QStringLiteral("/tmp/x"))}, QString(), &message));
        QVERIFY2(message.contains(error), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestLuServiceLauncher)
#include "tst_luservicelauncher.moc"
