// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservice.h"
#include "luservicelauncher.h"
#include "lutestfixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

// Real programs started detached: a recorder script that appends its working directory and
// its arguments, one line per process, to a file.
class TestLuServiceLauncher : public QObject
{
    Q_OBJECT

    // The programs of the test alone: a terminal of the machine must not answer for the fakes.
    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::OwnPrograms | LuTestFixture::NoSessionBus};
    // Set in init() once the fixture's root exists. recorder() copies this path into the script it
    // writes, so the path must be set before a recorder is made.
    QString m_record;
    QByteArray m_sessionBus; // the caller's bus, for the one test that wants it

    // Takes its list by value, so the caller's list keeps its order. Needed for output of env,
    // which prints variables in no fixed order.
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // The line is the working directory, a colon, then each argument in angle brackets: started in
    // /work with "a b" and "c" it records "/work:<a b><c>". The brackets keep "a b" apart from two
    // arguments "a" and "b". The script does its work within the shell, so it also runs in the
    // tests that reduce PATH to the fixture's bin directory.
    QString recorder(const QString &name) const
    {
        // The line is written in one piece: a reader never sees half of it.
        return LuTestEnvironment::writeProgram(m_env->binDir() + QLatin1Char('/') + name,
                                               "#!/bin/sh\nline=\"$(pwd):\"\nfor a in \"$@\"; do line=\"$line<$a>\"; done\n"
                                               "printf '%s\\n' \"$line\" >> '" + QFile::encodeName(m_record) + "'\n");
    }
    // The keys land at the end of the [Desktop Entry] group and must end with a newline. They may
    // open further groups, as the action row does. The path is the same on each call, so a test
    // has one such entry at a time.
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
        // Gives up after 500 rounds of 20 ms, about 10 seconds. On a timeout the lines found so
        // far are returned, so the caller's comparison shows what is missing instead of hanging.
        for (int waited = 0; waited < 10000; waited += 20) {
            QString text = QString::fromUtf8(LuTestEnvironment::readFile(m_record));
            // For "ab\ncd" the last newline is at 2, so 3 characters stay: "ab\n". Without any
            // newline lastIndexOf() gives -1 and the text is cut to nothing.
            text.truncate(text.lastIndexOf(QLatin1Char('\n')) + 1); // whole lines only
            lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= count)
                break;
            // qWait() keeps the event loop turning, which a plain sleep would not.
            QTest::qWait(20);
        }
        // Callers compare against this order, so their expected lines must be written sorted too.
        lines.sort();
        return lines;
    }

private Q_SLOTS:
    // Qt Test runs this before each data row, so every row starts with an empty record and a fresh
    // "rec" program.
    void init()
    {
        // Read before setUp(), because the fixture is asked for an environment without a session
        // bus.
        m_sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(m_env.setUp());
        m_record = m_env->root() + QLatin1String("/record");
        recorder(QStringLiteral("rec"));
    }
    void cleanup() { m_env.tearDown(); }

    // Where a systemd user manager answers on the session bus, the program runs in its own scope.
    void transientScope()
    {
        // First of the tests: the session bus connection of the process is made once, here on the caller's bus.
        m_env->setVariable("DBUS_SESSION_BUS_ADDRESS", m_sessionBus);
        // A connection under its own name leaves the shared QDBusConnection::sessionBus() alone,
        // so the probe does not open it early.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
        // The connection is tested first because interface() has nothing to offer when there is
        // none.
        const bool manager = bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1"));
        // The answer is already in manager, so the named connection can go before the launcher
        // starts its own work.
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        if (!manager)
            QSKIP("no systemd user manager answers on the session bus (org.freedesktop.systemd1 is not there)");
        // The program waits until it sits in a scope (or long enough to know it never will) and writes its cgroup.
        const QString path = m_env->root() + QLatin1String("/bin/scoped");
        // Polls for up to 100 rounds of 0.1 s, about 10 seconds, for "/app-", the start of the
        // launcher's scope names. It sets its own PATH because it needs seq, grep, sleep, cat and
        // mv. The result goes to a .part file and is then renamed, so the test sees either no
        // record or a whole one.
        LuTestEnvironment::writeFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nfor i in $(seq 100); do grep -q '/app-' /proc/self/cgroup && break; sleep 0.1; done\n"
                                           "cat /proc/self/cgroup > '" + QFile::encodeName(m_record) + ".part'\nmv '"
                                               + QFile::encodeName(m_record) + ".part' '" + QFile::encodeName(m_record) + "'\n");
        // The script is written with writeFile(), so the owner's execute bit is set here.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        LuServiceLauncher launcher(app("Exec=scoped\n"));
        QVERIFY2(launcher.start(), qPrintable(launcher.errorString()));
        // One process was started, so one scope is expected. This also guards the first() call
        // below, which needs a list that is not empty.
        QCOMPARE(launcher.scopes().size(), 1);
        QByteArray cgroup;
        // Waits up to 20 seconds, twice as long as the script polls. A program that never reaches
        // a scope still writes its cgroup in time, and the failure message can show it.
        for (int waited = 0; waited < 20000 && cgroup.isEmpty(); waited += 50) {
            cgroup = LuTestEnvironment::readFile(m_record);
            if (cgroup.isEmpty())
                QTest::qWait(50);
        }
        QVERIFY2(cgroup.contains(launcher.scopes().first().toUtf8()), cgroup.constData());
    }

    // Rows use "@" because they are built before init() has run for them, when the directory is
    // not known yet. Where several processes are expected, their lines are listed in sorted order,
    // as recorded() returns them.
    void starts_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("lines"); // "@" stands for the test's directory
        const QStringList three{QStringLiteral("/tmp/1 one"), QStringLiteral("/tmp/2"), QStringLiteral("/tmp/3")};
        // A program whose entry has no Path is expected to run in the directory of the test
        // process.
        const QString here = QDir::currentPath();
        QTest::newRow("plain") << QByteArray("Exec=rec --plain\n") << QString() << QStringList()
                               << QStringList{here + QLatin1String(":<--plain>")};
        // %f takes a single file, so the launcher repeats the command once for each. The space in
        // "/tmp/1 one" shows that a file name stays one argument.
        QTest::newRow("%f, three files: three processes") << QByteArray("Exec=rec %f\n") << QString() << three
                                                          << QStringList{here + QLatin1String(":</tmp/1 one>"), here + QLatin1String(":</tmp/2>"),
                                                                         here + QLatin1String(":</tmp/3>")};
        // %F takes the whole list, so the same three files end up as three arguments on one line.
        QTest::newRow("%F, three files: one process") << QByteArray("Exec=rec %F\n") << QString() << three
                                                      << QStringList{here + QLatin1String(":</tmp/1 one></tmp/2></tmp/3>")};
        // The directory exists because app() writes its entry there. The expected line ends at the
        // colon, since Exec gives no arguments.
        QTest::newRow("Path") << QByteArray("Exec=rec\nPath=@/apps\n") << QString() << QStringList() << QStringList{QStringLiteral("@/apps:")};
        QTest::newRow("an action") << QByteArray("Exec=rec --main\nActions=new;\n[Desktop Action new]\nName=New\nExec=rec --new %u\n")
                                   << QStringLiteral("new") << QStringList{QStringLiteral("/tmp/x")}
                                   << QStringList{here + QLatin1String(":<--new><file:///tmp/x>")};
        // The fake terminal only records its call and does not run what it is given, so "rec"
        // writes no line of its own and exactly one line is expected.
        QTest::newRow("in a terminal") << QByteArray("Exec=rec --inside\nTerminal=true\n") << QString() << QStringList()
                                       << QStringList{here + QLatin1String(":<-e><rec><--inside>")};
        // The fixture offers no session bus, so activation cannot work and the launcher falls back
        // to the Exec line.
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
        // Set for every row, but only the row with Terminal=true makes use of it.
        m_env->setVariable("TERMINAL", "fake-terminal");
        QList<QUrl> urls;
        for (const QString &file : std::as_const(files))
            urls << QUrl::fromLocalFile(file);
        QString error;
        // The "@" is filled in here before the entry is written, and in the expected lines below,
        // so both name the same directory.
        QVERIFY2(LuServiceLauncher::launch(app(keys.replace('@', m_env->root().toUtf8())), urls, action, &error), qPrintable(error));
        for (QString &line : lines)
            line.replace(QLatin1Char('@'), m_env->root());
        // Waits for as many lines as the row expects, one for each process.
        QCOMPARE(recorded(int(lines.size())), lines);
    }

    // Each row holds only the reason. The opening words with the entry's id are the same for all
    // of them and are checked in the test.
    void failuresNameTheProgram_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing program") << QByteArray("Exec=no-such-program-anywhere %f\n")
                                         << QStringLiteral("its program no-such-program-anywhere is not installed (not found on PATH)");
        // A program with a slash in it is taken as a path and not looked up on PATH, so the reason
        // is worded differently from the row above.
        QTest::newRow("missing program given by path") << QByteArray("Exec=/no/such/program\n")
                                                       << QStringLiteral("its program /no/such/program is not an executable file");
        // The program "rec" does exist here, which leaves the directory as the only thing to
        // complain about.
        QTest::newRow("missing working directory") << QByteArray("Exec=rec\nPath=/no/such/dir\n")
                                                   << QStringLiteral("its working directory /no/such/dir (Path) does not exist");
        // A semicolon is a reserved character in Exec and has to stand inside quotes.
        QTest::newRow("malformed Exec") << QByteArray("Exec=rec a;b\n") << QStringLiteral("its Exec line is malformed: an unquoted \";\"");
        // Spells out every terminal tried, in the launcher's order: xdg-terminal-exec, the default
        // for the scheme, TERMINAL with its arguments, then the built-in list. A change to that
        // list or its order has to be repeated here.
        QTest::newRow("no terminal: what was tried") << QByteArray("Exec=rec\nTerminal=true\n")
                                                    << QStringLiteral("it runs in a terminal, and no terminal was found: tried xdg-terminal-exec, "
                                                                      "the default for x-scheme-handler/terminal (none), "
                                                                      "TERMINAL=no-such-terminal -x (no-such-terminal is not installed), "
                                                                      "x-terminal-emulator, gnome-terminal, kgx, ptyxis, konsole, xfce4-terminal, "
                                                                      "mate-terminal, lxterminal, qterminal, tilix, terminator, alacritty, kitty, "
                                                                      "foot, wezterm, urxvt, rxvt, xterm, st");
    }
    // Takes one faulty entry through three ways in: launch(), the dry run of processes() and
    // problem(). All three must give the same reason, so a caller can ask beforehand and trust the
    // answer.
    void failuresNameTheProgram()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, error);
        // Only the row with Terminal=true reads this; its expected text repeats the value along
        // with the "-x".
        m_env->setVariable("TERMINAL", "no-such-terminal -x");
        m_env->setVariable("PATH", (m_env->root() + QLatin1String("/bin")).toLocal8Bit()); // none of the known terminals
        const LuService::Ptr service = app(keys);
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/x"))};
        QString message;
        QVERIFY(!LuServiceLauncher::launch(service, urls, QString(), &message));
        QVERIFY2(message.startsWith(QLatin1String("cannot start ") + service->storageId() + QLatin1String(": ")), qPrintable(message));
        QVERIFY2(message.contains(error), qPrintable(message));
        // A dry run refuses by the same checks, with the same words.
        QString planned;
        // An empty list is how processes() reports a refusal, with the text in its last argument.
        QVERIFY(LuServiceLauncher::processes(service, urls, QString(), &planned).isEmpty());
        QCOMPARE(planned, message);
        // Cuts at the first ": ", the one after the entry's id, and skips its two characters.
        // "cannot start X: its Exec line is malformed: an unquoted" leaves "its Exec line is
        // malformed: an unquoted", with the reason's own colon kept.
        QCOMPARE(LuServiceLauncher(service).problem().reason, message.mid(message.indexOf(QLatin1String(": ")) + 2));
    }

    // Fake terminals on a PATH of their own: each records how it was called, so the line shows
    // the options it was given before the command.
    void terminals_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QByteArray>("terminalVariable");
        // Given without the working directory, which the test puts in front together with the
        // colon.
        QTest::addColumn<QString>("line"); // what the terminal that ran recorded
        // Converts the plain literals to the types of the columns, since Qt Test requires each
        // value streamed into a row to match its column's type.
        const auto row = [](const char *name, const QStringList &installed, const QByteArray &variable, const char *line) {
            QTest::newRow(name) << installed << variable << QString::fromLatin1(line);
        };
        // TERMINAL names an installed xterm, yet xdg-terminal-exec is taken. It gets no option
        // before the command.
        row("xdg-terminal-exec first, the command right after it", {QStringLiteral("xdg-terminal-exec"), QStringLiteral("xterm")},
            "xterm", "<rec><--inside>");
        // The user's own argument stays in front, and the terminal's option comes directly before
        // the command.
        row("TERMINAL with an argument", {QStringLiteral("urxvt"), QStringLiteral("xterm")}, "urxvt -hold", "<-hold><-e><rec><--inside>");
        // The program's file name holds a space. Without the quotes the value would split into
        // "my" and "term".
        row("TERMINAL quoted as Exec is", {QStringLiteral("my term")}, "\"my term\" --title x", "<--title><x><-e><rec><--inside>");
        // TERMINAL already ends in "-e", so adding the option again would give "<-e><-e>".
        row("TERMINAL that names its option keeps it once", {QStringLiteral("xterm")}, "xterm -e", "<-e><rec><--inside>");
        // A TERMINAL that cannot be found is no error as long as the list has an installed
        // terminal; here that is st.
        row("TERMINAL not installed: the list", {QStringLiteral("st")}, "acme-no-such-terminal", "<-e><rec><--inside>");
        // From here on TERMINAL is empty, so the built-in list picks the terminal and supplies its
        // option.
        row("tilix", {QStringLiteral("tilix")}, "", "<-e><rec><--inside>");
        // These terminals take "--" as the end of their own options; what follows is the command.
        row("kgx", {QStringLiteral("kgx")}, "", "<--><rec><--inside>");
        row("ptyxis", {QStringLiteral("ptyxis")}, "", "<--><rec><--inside>");
        row("gnome-terminal", {QStringLiteral("gnome-terminal")}, "", "<--><rec><--inside>");
        row("terminator", {QStringLiteral("terminator")}, "", "<-x><rec><--inside>");
        row("urxvt", {QStringLiteral("urxvt")}, "", "<-e><rec><--inside>");
        row("rxvt", {QStringLiteral("rxvt")}, "", "<-e><rec><--inside>");
        row("st", {QStringLiteral("st")}, "", "<-e><rec><--inside>");
        // No option at all: the command follows the terminal's name directly.
        row("kitty takes the command as it is", {QStringLiteral("kitty")}, "", "<rec><--inside>");
        row("foot takes the command as it is", {QStringLiteral("foot")}, "", "<rec><--inside>");
        // wezterm needs its subcommand "start" before the "--", so two words precede the command.
        row("wezterm", {QStringLiteral("wezterm")}, "", "<start><--><rec><--inside>");
        row("alacritty", {QStringLiteral("alacritty")}, "", "<-e><rec><--inside>");
        // tilix is installed first but kgx is chosen, so the launcher's list decides and not the
        // order in which the programs were made.
        row("the list's order: kgx before tilix", {QStringLiteral("tilix"), QStringLiteral("kgx")}, "", "<--><rec><--inside>");
    }
    void terminals()
    {
        QFETCH(QStringList, installed);
        QFETCH(QByteArray, terminalVariable);
        QFETCH(QString, line);
        // With only the fixture's bin directory on PATH, the row's recorders are the only
        // terminals that can be found.
        m_env->setVariable("PATH", (m_env->root() + QLatin1String("/bin")).toLocal8Bit());
        m_env->setVariable("TERMINAL", terminalVariable);
        for (const QString &name : std::as_const(installed))
            recorder(name);
        QString error;
        QVERIFY2(LuServiceLauncher::launch(app("Exec=rec --inside\nTerminal=true\n"), {}, QString(), &error), qPrintable(error));
        // The terminal alone writes a line, because the recorder standing in for it does not start
        // "rec".
        QCOMPARE(recorded(1), QStringList{QDir::currentPath() + QLatin1Char(':') + line});
    }

    // The default for x-scheme-handler/terminal, with the option its entry names for itself.
    void preferredTerminal_data()
    {
        // These keys go into the terminal's own entry, not into that of the program being started.
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("line");
        // The entry's Exec is "acme-term --profile x", so its arguments come first, then the
        // option, then the command.
        QTest::newRow("X-TerminalArgExec") << QByteArray("X-TerminalArgExec=--run\n") << QStringLiteral("<--profile><x><--run><rec><--inside>");
        QTest::newRow("X-ExecArg") << QByteArray("X-ExecArg=-x\n") << QStringLiteral("<--profile><x><-x><rec><--inside>");
        // An empty key differs from a missing one: it says that no option is wanted, while a
        // missing key leaves the choice to the launcher, which uses "-e" here.
        QTest::newRow("an empty key: no option") << QByteArray("X-TerminalArgExec=\n") << QStringLiteral("<--profile><x><rec><--inside>");
        QTest::newRow("no key: the option of its program") << QByteArray() << QStringLiteral("<--profile><x><-e><rec><--inside>");
    }
    void preferredTerminal()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, line);
        m_env->setVariable("PATH", (m_env->root() + QLatin1String("/bin")).toLocal8Bit());
        // xterm is installed below, so it could really be used. If TERMINAL were asked first, the
        // line would lack "<--profile><x>".
        m_env->setVariable("TERMINAL", "xterm"); // the default comes first
        recorder(QStringLiteral("xterm"));
        recorder(QStringLiteral("acme-term"));
        // Written before the launch, as the terminal is looked up then. The test writes no list of
        // defaults; the MimeType line is what ties this entry to the scheme.
        LuTestEnvironment::writeFile(m_env->userDataDir() + QLatin1String("/applications/acme-term.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=Acme Term\nExec=acme-term --profile x\n"
                                     "MimeType=x-scheme-handler/terminal;\n" + keys);
        QString error;
        QVERIFY2(LuServiceLauncher::launch(app("Exec=rec --inside\nTerminal=true\n"), {}, QString(), &error), qPrintable(error));
        QCOMPARE(recorded(1), QStringList{QDir::currentPath() + QLatin1Char(':') + line});
    }

    // A program of local files gets the local ones; the remote URL is left out and reported.
    void remoteUrlsLeftOut()
    {
        LuServiceLauncher launcher(app("Exec=rec %F\n"));
        const QUrl remote(QStringLiteral("https://example.org/a b"));
        // Leaving out a URL does not make the start fail as long as a usable file remains.
        QVERIFY2(launcher.start({QUrl::fromLocalFile(QStringLiteral("/tmp/one")), remote}), qPrintable(launcher.errorString()));
        // The caller learns of the omission only from this list, since start() returns true.
        QCOMPARE(launcher.skippedUrls(), QList<QUrl>{remote});
        QCOMPARE(recorded(1), QStringList{QDir::currentPath() + QLatin1String(":</tmp/one>")});
    }

    // The variables a desktop launcher sets, and the activation token where the entry takes one.
    void environment_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("given"); // set on the launcher; "-": none
        QTest::addColumn<QByteArray>("callerToken");   // the caller's XDG_ACTIVATION_TOKEN
        QTest::addColumn<QByteArray>("callerStartupId"); // the caller's DESKTOP_STARTUP_ID
        QTest::addColumn<QString>("token"); // what the program sees in both variables; empty: neither is set
        // A token set on the launcher goes before the one in the caller's environment.
        QTest::newRow("a token given to the launcher") << QByteArray("StartupNotify=true\n") << "token-given" << QByteArray("token-caller")
                                                        << QByteArray() << "token-given";
        // With both variables set, XDG_ACTIVATION_TOKEN is preferred, and the program gets its
        // value in both.
        QTest::newRow("the caller's XDG_ACTIVATION_TOKEN") << QByteArray("StartupNotify=true\n") << "-" << QByteArray("token-caller")
                                                           << QByteArray("startup-caller") << "token-caller";
        QTest::newRow("the caller's DESKTOP_STARTUP_ID") << QByteArray("StartupNotify=true\n") << "-" << QByteArray()
                                                         << QByteArray("startup-caller") << "startup-caller";
        // A child would normally inherit both variables, so the launcher has to remove them for an
        // entry that does not ask for a token.
        QTest::newRow("no StartupNotify: the caller's token is not passed on") << QByteArray() << "-" << QByteArray("token-caller")
                                                                              << QByteArray("startup-caller") << QString();
        // Even a token given explicitly is withheld when the entry declines it.
        QTest::newRow("StartupNotify=false") << QByteArray("StartupNotify=false\n") << "token-given" << QByteArray() << QByteArray() << QString();
    }
    void environment()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, given);
        QFETCH(QByteArray, callerToken);
        QFETCH(QByteArray, callerStartupId);
        QFETCH(QString, token);
        const QString path = m_env->root() + QLatin1String("/bin/envrec");
        // Needs a PATH of its own for env and mv. The rename makes the whole output appear at
        // once, so the first read that is not empty is complete.
        LuTestEnvironment::writeFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nenv > '" + QFile::encodeName(m_record) + ".part'\nmv '" + QFile::encodeName(m_record)
                                               + ".part' '" + QFile::encodeName(m_record) + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Both variables must be in place before the launcher starts the program, as it takes the
        // caller's token from them.
        m_env->setVariable("XDG_ACTIVATION_TOKEN", callerToken);
        m_env->setVariable("DESKTOP_STARTUP_ID", callerStartupId);
        const LuService::Ptr service = app("Exec=envrec\n" + keys);
        LuServiceLauncher launcher(service);
        // "-" skips the setter altogether, so the fallback to the caller's variables is what gets
        // tested.
        if (given != QLatin1String("-"))
            launcher.setActivationToken(given);
        QVERIFY2(launcher.start(), qPrintable(launcher.errorString()));
        QStringList lines;
        for (int waited = 0; waited < 10000 && lines.isEmpty(); waited += 20) {
            lines = QString::fromUtf8(LuTestEnvironment::readFile(m_record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.isEmpty())
                QTest::qWait(20);
        }
        QVERIFY(lines.contains(QLatin1String("GIO_LAUNCHED_DESKTOP_FILE=") + service->entryPath()));
        // The PID is that of the launching process, this test, and not that of the program
        // started.
        QVERIFY(lines.contains(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID=%1").arg(::getpid())));
        // The trailing "=" and the anchor match just these two names. A variable set to an empty
        // value would match as well, so the rows without a token prove that neither is present.
        const QStringList tokens = lines.filter(QRegularExpression(QStringLiteral("^(XDG_ACTIVATION_TOKEN|DESKTOP_STARTUP_ID)=")));
        // DESKTOP_STARTUP_ID comes first because the found lines are sorted before the comparison.
        const QStringList expected = token.isEmpty() ? QStringList()
                                                     : QStringList{QLatin1String("DESKTOP_STARTUP_ID=") + token,
                                                                   QLatin1String("XDG_ACTIVATION_TOKEN=") + token};
        QCOMPARE(sorted(tokens), expected);
    }

    // Unit names as systemd-escape makes them, checked against the real one where it is installed.
    void scopeNames_data()
    {
        // The escaped column holds only the middle part of the unit name, without "app-" and the
        // random ending.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("dots stay") << QStringLiteral("org.example.Viewer.desktop") << QStringLiteral("org.example.Viewer");
        // A dash separates the parts of the scope's name, so one inside the id is written as \x2d.
        QTest::newRow("a dash is escaped") << QStringLiteral("acme-viewer.desktop") << QStringLiteral("acme\\x2dviewer");
        // A dot is escaped only at the start of the name; the dots inside the first row's id stay.
        QTest::newRow("a leading dot") << QStringLiteral(".hidden.desktop") << QStringLiteral("\\x2ehidden");
        // The u with umlaut is two bytes in UTF-8, c3 and bc, and each is escaped by itself; the
        // space becomes \x20.
        QTest::newRow("non-ASCII and a space, byte by byte") << QStringLiteral("\u00fcber all.desktop") << QStringLiteral("\\xc3\\xbcber\\x20all");
        QTest::newRow("a desktop file path: its name") << QStringLiteral("/opt/acme/viewer.desktop") << QStringLiteral("viewer");
    }
    void scopeNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, escaped);
        const QString name = LuServiceLauncher::scopeName(id);
        // The expected part holds backslashes and dots, so it is escaped for the pattern.
        // "acme-viewer.desktop" must give app-acme\x2dviewer-, eight lowercase hex digits and
        // .scope.
        const QRegularExpression form(QLatin1String("^app-") + QRegularExpression::escape(escaped) + QLatin1String("-[0-9a-f]{8}\\.scope$"));
        QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
        QVERIFY(LuServiceLauncher::scopeName(id) != name); // a random part of its own
        // Without the tool the test ends here as passed; the checks above do not depend on it.
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-escape")).isEmpty())
            return;
        QString plain = QFileInfo(id).fileName();
        // ".desktop" has 8 characters and every row's id ends in it, so "viewer.desktop" becomes
        // "viewer".
        plain.chop(8);
        QProcess escape;
        // The "--" keeps a name that begins with a dash from being read as an option.
        escape.start(QStringLiteral("systemd-escape"), {QStringLiteral("--"), plain});
        QVERIFY(escape.waitForFinished());
        // The tool ends its output with a newline, which trimmed() removes.
        QCOMPARE(QString::fromUtf8(escape.readAllStandardOutput()).trimmed(), escaped);
    }

};

// No display is needed. The QCoreApplication this creates still provides the event loop for
// qWait().
QTEST_GUILESS_MAIN(TestLuServiceLauncher)
#include "tst_luservicelauncher.moc"
