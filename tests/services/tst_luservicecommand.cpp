// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservice.h"
#include "luservicecommand.h"
#include "lutestfixture.h"

#include <QTest>

namespace {

// Each argument in brackets, vectors apart: "[app][a b] | [app][c]".
QString describe(const QList<QStringList> &vectors)
{
    // The brackets keep argument boundaries visible: "[a b]" is one argument, "[a][b]" two, and an
    // empty argument shows as "[]". No vectors at all give an empty string.
    QStringList out;
    for (const QStringList &vector : vectors) {
        QString line;
        for (const QString &argument : vector)
            line += QLatin1Char('[') + argument + QLatin1Char(']');
        out << line;
    }
    return out.join(QLatin1String(" | "));
}

} // namespace

// Exec values as a desktop file holds them (before the general escape rule), and the argument
// vectors they give.
class TestLuServiceCommand : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{{}, {{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", QByteArray()}}};

    // Writes a desktop file around the two values and reads it back as a record. Both go in as raw
    // bytes, so backslashes reach the parser as they stand in a row. A non-empty keys must end in
    // a newline, or "Actions=" would become part of its last value.
    LuService::Ptr service(const QByteArray &exec, const QByteArray &keys)
    {
        // keys stands before the action's group header; after it, the keys would belong to the
        // action instead of the application.
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/apps/test.desktop"),
                                                          "[Desktop Entry]\nType=Application\nName=Test App\nName[de]=Testprogramm\n"
                                                          "Exec=" + exec + "\n" + keys
                                                          + "Actions=second;\n[Desktop Action second]\nName=Second\nExec=app --second %F\n");
        return LuService::Ptr(new LuService(path));
    }

private Q_SLOTS:
    // Qt Test calls this before each data row too, so a row gets a fresh environment; if the check
    // fails, the row's test function is not run.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void vectors_data()
    {
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QStringList>("files"); // local paths, or URLs with a scheme
        QTest::addColumn<QString>("expected"); // describe(), or "error: " and a part of the reason
        const QByteArray icon = "Icon=acme-viewer\n";
        const QStringList none;
        const QStringList one{QStringLiteral("/tmp/a b.txt")};
        const QStringList three{QStringLiteral("/tmp/1"), QStringLiteral("/tmp/2"), QStringLiteral("/tmp/3")};
        // Quotes, a dollar, a semicolon, blanks and a newline in one path: what a shell would act
        // on and what the Exec syntax reserves.
        const QString hostile = QStringLiteral("/tmp/it's \"q\" $HOME ;rm -rf\nx.txt");

        QTest::newRow("words") << QByteArray("app --flag value") << icon << none << "[app][--flag][value]";
        QTest::newRow("blanks between words") << QByteArray("app\t --flag") << icon << none << "[app][--flag]";
        QTest::newRow("quoted spaces") << QByteArray("app \"two words\"") << icon << none << "[app][two words]";
        // Two rules apply in turn. The file holds two backslashes before each quote, backtick and
        // dollar; the general rule makes them one, and the quoting rule then removes that one.
        QTest::newRow("escaped quote, backtick and dollar") << QByteArray(R"(app "say \\"hi\\" \\`x\\` \\$5")") << icon << none
                                                            << "[app][say \"hi\" `x` $5]";
        // Four backslashes in the file become two by the general rule and one by the quoting rule.
        QTest::newRow("escaped backslash") << QByteArray(R"(app "a\\\\b")") << icon << none << "[app][a\\b]";
        // "\s" is a space before the line is split, so "a\sb" gives two arguments, not one with a
        // blank in it.
        QTest::newRow("general rule first") << QByteArray(R"(app a\sb)") << icon << none << "[app][a][b]";
        QTest::newRow("empty quoted argument") << QByteArray("app \"\" x") << icon << none << "[app][][x]";
        QTest::newRow("%f, one file") << QByteArray("app %f") << icon << one << "[app][/tmp/a b.txt]";
        // "%f" takes one file, so the command is repeated for each of them: three files, three
        // vectors.
        QTest::newRow("%f, three files: three processes") << QByteArray("app %f") << icon << three
                                                          << "[app][/tmp/1] | [app][/tmp/2] | [app][/tmp/3]";
        QTest::newRow("%F, three files: one process") << QByteArray("app -- %F") << icon << three << "[app][--][/tmp/1][/tmp/2][/tmp/3]";
        QTest::newRow("%f inside an argument") << QByteArray("app --file=%f") << icon << one << "[app][--file=/tmp/a b.txt]";
        // An argument that is just a file code disappears when there are no files; an empty string
        // in its place would be one argument too many for the program.
        QTest::newRow("%f without files") << QByteArray("app %f --new") << icon << none << "[app][--new]";
        QTest::newRow("%u gives a local file as a URL") << QByteArray("app %u") << icon << one << "[app][file:///tmp/a%20b.txt]";
        QTest::newRow("%U, a file and a URL") << QByteArray("app %U") << icon
                                              << QStringList{QStringLiteral("/tmp/x"), QStringLiteral("https://example.org/a?b=c")}
                                              << "[app][file:///tmp/x][https://example.org/a?b=c]";
        // When each file given is skipped the result is an error, not a start without files,
        // unlike the row above that was given none.
        QTest::newRow("%f, only a remote URL: nothing to start") << QByteArray("app %f") << icon
                                                                 << QStringList{QStringLiteral("https://example.org/")}
                                                                 << "error: opens local files only, not https://example.org/";
        QTest::newRow("%F skips a remote URL, the local file stays") << QByteArray("app %F") << icon
                                                                     << QStringList{QStringLiteral("/tmp/x"), QStringLiteral("sftp://host/x"),
                                                                                    QStringLiteral("/tmp/y")}
                                                                     << "[app][/tmp/x][/tmp/y]";
        QTest::newRow("%f skips a remote URL, the local files stay") << QByteArray("app %f") << icon
                                                                     << QStringList{QStringLiteral("https://example.org/"), QStringLiteral("/tmp/x")}
                                                                     << "[app][/tmp/x]";
        QTest::newRow("no file code: files left out") << QByteArray("app --new") << icon << three << "[app][--new]";
        // The path comes out unchanged as a single argument, so a file name must be put in after
        // splitting and never be parsed as Exec text.
        QTest::newRow("a file name of reserved characters") << QByteArray("app %F") << icon << QStringList{hostile}
                                                            << "[app][" + hostile + "]";
        // "%i" turns into two arguments, or into none when the entry has no icon.
        QTest::newRow("%i with an icon") << QByteArray("app %i") << icon << none << "[app][--icon][acme-viewer]";
        QTest::newRow("%i without an icon") << QByteArray("app %i x") << QByteArray() << none << "[app][x]";
        QTest::newRow("%c, the translated name") << QByteArray("app --title %c") << icon << none << "[app][--title][Testprogramm]";
        // "@" stands for the root of the test environment, known only at run time; vectors() puts
        // the real path in.
        QTest::newRow("%k, the desktop file") << QByteArray("app %k") << icon << none << "[app][@/apps/test.desktop]";
        QTest::newRow("%%") << QByteArray("app 100%%") << icon << none << "[app][100%]";
        QTest::newRow("%% inside quotes") << QByteArray("app \"100%%\"") << icon << none << "[app][100%]";
        // A dropped code takes its whole argument with it if nothing else is there, but "-x%D"
        // still leaves "-x".
        QTest::newRow("deprecated codes dropped") << QByteArray("app %d -x%D %n %N %v %m") << icon << none << "[app][-x]";

        QTest::newRow("unquoted ;") << QByteArray("app a;b") << icon << none << "error: an unquoted \";\"";
        QTest::newRow("unquoted $") << QByteArray("app $HOME") << icon << none << "error: an unquoted \"$\"";
        QTest::newRow("single quotes") << QByteArray("app 'x'") << icon << none << "error: an unquoted \"'\"";
        QTest::newRow("unquoted >") << QByteArray("app > out") << icon << none << "error: an unquoted \">\"";
        QTest::newRow("open quote") << QByteArray("app \"abc") << icon << none << "error: a quote that is not closed";
        // After the general rule the quoted text holds one backslash before "n", which the quoting
        // rule does not accept.
        QTest::newRow("stray escape inside quotes") << QByteArray(R"(app "a\\nb")") << icon << none
                                                    << "error: a backslash before \"n\" inside quotes";
        QTest::newRow("unescaped $ inside quotes") << QByteArray("app \"$x\"") << icon << none << "error: an unescaped \"$\" inside quotes";
        QTest::newRow("field code inside quotes") << QByteArray("app \"%f\"") << icon << none << "error: a field code inside a quoted argument";
        QTest::newRow("unknown field code") << QByteArray("app %z") << icon << none << "error: the unknown field code %z";
        // Refused although no files are given: the fault lies in the line itself, not in what is
        // opened.
        QTest::newRow("two file codes") << QByteArray("app %f %U") << icon << none << "error: more than one of %f, %u, %F and %U";
        QTest::newRow("%F inside an argument") << QByteArray("app --files=%F") << icon << none << "error: %F inside an argument";
        QTest::newRow("%i inside an argument") << QByteArray("app x%i") << icon << none << "error: %i inside an argument";
        QTest::newRow("quote inside an argument") << QByteArray("app a\"b\"") << icon << none << "error: a quote inside an argument";
        QTest::newRow("text after a closing quote") << QByteArray("app \"a\"b") << icon << none << "error: \"b\" right after a closing quote";
        QTest::newRow("lone % at the end") << QByteArray("app %") << icon << none << "error: a lone \"%\" at the end";
        // "%d" is dropped, which leaves no first argument to run.
        QTest::newRow("no program") << QByteArray("%d") << icon << none << "error: no program";
    }
    void vectors()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        LuServiceCommand command(service(exec, keys));
        QList<QUrl> urls;
        // A leading slash marks a local path. Parsing "/tmp/a b.txt" as a plain QUrl would give a
        // URL without the file scheme, which isLocalFile() denies.
        for (const QString &file : files)
            urls << (file.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(file) : QUrl(file));
        // Must come before the checks on errorString() and skippedUrls(): with "%f" and just a
        // remote URL, the Exec line is fine and the error arises from these files.
        const QList<QStringList> vectors = command.argumentVectors(urls);
        if (expected.startsWith(QLatin1String("error: "))) {
            QVERIFY(vectors.isEmpty());
            // mid(7) cuts off "error: ", which is seven characters long; the rest needs to be only
            // a part of the message.
            QVERIFY2(command.errorString().contains(expected.mid(7)), qPrintable(command.errorString()));
            return;
        }
        QVERIFY2(command.isValid(), qPrintable(command.errorString()));
        // Changes the fetched copy in place. "@" occurs in no other row's expected text, so the
        // replacement touches just the "%k" row.
        QCOMPARE(describe(vectors), expected.replace(QLatin1Char('@'), m_env->root()));
        // What was left out is exactly the remote URLs a program of local files cannot take.
        QList<QUrl> remote;
        for (const QUrl &url : std::as_const(urls)) {
            if (!url.isLocalFile() && !command.takesUrls() && command.takesFiles())
                remote << url;
        }
        QCOMPARE(command.skippedUrls(), remote);
    }

    void splitsCommandLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected"); // empty: refused
        QTest::newRow("a program alone") << QStringLiteral("urxvt") << QStringList{QStringLiteral("urxvt")};
        QTest::newRow("a program with an option") << QStringLiteral("urxvt -hold") << QStringList{QStringLiteral("urxvt"), QStringLiteral("-hold")};
        QTest::newRow("a quoted program name") << QStringLiteral("\"/opt/my term/bin/term\" --x")
                                               << QStringList{QStringLiteral("/opt/my term/bin/term"), QStringLiteral("--x")};
        // There are no files to fill in here, so "%f" vanishes and "-e" directly follows the
        // program.
        QTest::newRow("field codes expand to nothing") << QStringLiteral("term %f -e") << QStringList{QStringLiteral("term"), QStringLiteral("-e")};
        QTest::newRow("malformed: unquoted ;") << QStringLiteral("term;rm") << QStringList();
    }
    void splitsCommandLines()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QString error;
        QCOMPARE(LuServiceCommand::splitCommandLine(line, &error), expected);
        // A message is set exactly when the line is refused, so callers can test either the list
        // or the error.
        QCOMPARE(error.isEmpty(), !expected.isEmpty());
    }

    void actionsAndKeys()
    {
        LuService::Ptr app = service("app %u", "Path=/srv\nTerminal=true\n");
        // The action brings its own Exec with "%F": many local files and no URLs, although the
        // application's own line has "%u".
        LuServiceCommand second(app, QStringLiteral("second"));
        QVERIFY(second.isValid());
        QVERIFY(second.takesFiles() && second.takesMany() && !second.takesUrls());
        QCOMPARE(describe(second.argumentVectors({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))})), QStringLiteral("[app][--second][/tmp/x]"));
        // The action's group sets neither Path nor Terminal; both answers come from the main
        // entry.
        QCOMPARE(second.workingDirectory(), QStringLiteral("/srv"));
        QVERIFY(second.runsInTerminal());
        // An unknown action leaves the command invalid with a reason. It must not fall back to the
        // application's Exec, which would start something the caller did not ask for.
        LuServiceCommand missing(app, QStringLiteral("third"));
        QVERIFY(!missing.isValid());
        QVERIFY(missing.errorString().contains(QLatin1String("has no action third")));
        QVERIFY(missing.argumentVectors().isEmpty());
        // Without an action name the application's "app %u" counts: URLs, but one for each
        // process.
        LuServiceCommand own(app);
        QVERIFY(own.takesUrls() && !own.takesMany());
    }
};

QTEST_GUILESS_MAIN(TestLuServiceCommand)
#include "tst_luservicecommand.moc"
