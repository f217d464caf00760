// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopentryreader.h"
#include "lurandomcases.h"
#include "lurecorddiff.h"
#include "luservice.h"
#include "luservice_p.h"
#include "lutestenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

/*
 * The build's scan of a desktop file against the configuration reader, the plain reference:
 * both read the same file, and the records must agree field by field. The files are every
 * desktop file of the project's test data and samples, the fuzz inputs, the machine's
 * installed applications (copied), a table of the rules' corner cases, and random files from
 * a grammar of those corners. A difference prints the input shrunk to the lines that make it.
 */
namespace {

// ---- Random desktop files ----

class Grammar
{
public:
    // All choices are drawn from this one generator, so a seed fixes the whole sequence of files.
    // Adding or removing a draw anywhere changes the files an old seed gives.
    explicit Grammar(quint32 seed)
        : m_rng(seed)
    {
    }

    QByteArray file()
    {
        QByteArray out;
        if (chance(5))
            out += "\xef\xbb\xbf"; // a byte order mark, which the readers take as text
        // The line ending is chosen once per file, but someLines still gives about 3 lines in 100
        // a CRLF, so some files mix both kinds.
        const QByteArray end = chance(10) ? "\r\n" : "\n";
        // The bound is exclusive: someLines(30) writes 0 to 29 lines.
        const auto someLines = [&](int most) {
            for (int i = 0, lines = int(m_rng.bounded(quint32(most))); i < lines; ++i)
                out += line() + (chance(3) ? QByteArray("\r\n") : end);
        };
        // Often a sound entry with actions, which the random lines then bend.
        const bool sound = chance(40);
        if (sound)
            out += "[Desktop Entry]" + end + "Name=app" + end + "Actions=" + pick(actionLists) + end;
        someLines(30);
        if (sound) {
            out += "[Desktop Action one]" + end + "Name=1" + end + "Exec=x" + end;
            someLines(5);
            // This action has a translated name and no plain one, while action one has only the
            // plain name.
            out += "[Desktop Action two]" + end + "Name[de]=2" + end + "Exec=y %F" + end;
            someLines(5);
        }
        // One byte goes, so a file that ended in CRLF now ends in a lone carriage return. An empty
        // file stays empty.
        if (chance(20))
            out.chop(1); // no newline at the end
        return out;
    }

private:
    static constexpr const char *actionLists[] = {"one;two;", "one;_SEPARATOR_;two", "two", "one;one;three", "one\\;two;one"};

    // The draw is 0 to 99, so chance(5) is true for the five values 0 to 4.
    bool chance(int percent) { return int(m_rng.bounded(100)) < percent; }
    // Returns a reference into the table. With a braced list the table is a temporary that lives
    // to the end of the full expression, so the result must be copied there and not kept by
    // reference.
    template<typename T, size_t N>
    const T &pick(const T (&items)[N]) { return items[m_rng.bounded(quint32(N))]; }

    QByteArray line()
    {
        QByteArray l;
        // The limits are cumulative: 14 in 100 lines are headers, 4 comments or near comments, 3
        // blank, 3 malformed, and the other 76 entries.
        const int kind = int(m_rng.bounded(100));
        if (kind < 14)
            l = header();
        else if (kind < 18)
            l = pick({"# a comment", "  #Name=Hidden", "#[Desktop Entry]", ""});
        else if (kind < 21)
            l = pick({"", "   ", "\t", " \r"});
        else if (kind < 24)
            l = pick({"Name", "=value", " = ", "[", "no equals here", "Exec"});
        else
            l = entry();
        // Damage can hit any kind of line, headers and comments included.
        return damaged(l);
    }

    QByteArray header()
    {
        // Repeated names weigh the choice: the sound main group has 3 of the 17 places. The rest
        // are mostly near misses, such as a missing bracket, text after it, a doubled space or
        // another case.
        static const char *const names[] = {
            "[Desktop Entry]", "[Desktop Entry]", "[Desktop Entry]", "[Desktop Action one]", "[Desktop Action two]",
            "[Desktop Action one]", "[Desktop Action _SEPARATOR_]", "[Other Group]", "[Desktop Entry", "[]",
            "[Desktop Entry]junk", " [Desktop Entry] ", "[Desktop Action  one]", "[desktop entry]",
            "[Desktop Action]", "[Desktop Action ]", "[Desktop Action sch\xc3\xb6n]",
        };
        return pick(names);
    }

    QByteArray entry()
    {
        static const char *const keys[] = {
            "Name", "Name", "Type", "Exec", "Icon", "Hidden", "NoDisplay", "TryExec", "Terminal", "TerminalOptions",
            "Path", "Comment", "GenericName", "Keywords", "Categories", "MimeType", "AllowDefault", "Actions", "Actions",
            "OnlyShowIn", "NotShowIn", "X-LUMO-Keywords", "X-LUMO-FormFactors", "X-Flatpak-RenamedFrom", "X-Acme-Thing",
            "StartupNotify", "Version", "Encoding", "X-DocPath", "Name]", "Na me", "N\xc3\xa4me",
        };
        // Some of these break the bracket syntax once they are put in place: the empty one gives
        // "Name[]", "de]" gives "Name[de]]" and "de][fr" gives "Name[de][fr]".
        static const char *const locales[] = {
            "de", "de_DE", "de_AT", "de_DE@euro", "sr@latin", "sr", "sr_RS@latin", "fr", "de_DE.UTF-8", "",
            "DE", "de]", "de][fr", "C",
        };
        // Each pair is the text before the value, with the equals sign, and the text after it.
        static const char *const around[][2] = {{"=", ""}, {"=", ""}, {" = ", ""}, {"\t=  ", " "}, {"=", "\t"}, {"= ", "\r"}};
        QByteArray key = pick(keys);
        if (chance(30)) {
            key += '[';
            key += pick(locales);
            // One bracket in ten stays open, giving a key such as "Name[de".
            key += chance(90) ? "]" : "";
        }
        const auto &spacing = pick(around);
        // The prefix test also catches translated keys such as "Actions[de]". Four times in five
        // the value comes from the action lists, since freely joined pieces would seldom name the
        // groups that header() writes.
        const QByteArray v = key.startsWith("Actions") && chance(80) ? QByteArray(pick(actionLists)) : value();
        return (chance(10) ? QByteArray("  ") : QByteArray()) + key + spacing[0] + v + spacing[1];
    }

    QByteArray value()
    {
        // The doubled backslashes put a single one in the file. Pieces are joined without a
        // separator, so a lone backslash followed by "no-such-program-acme" makes a new "\n"
        // escape. The literal split before "e" is needed, as the hex escape would otherwise take
        // that letter as a digit.
        static const char *const pieces[] = {
            "app", "Application", "Service", "Link", "true", "false", "1", "0", "yes", "TRUE", " on ", "maybe", "sh", "/bin/sh",
            "no-such-program-acme", "one;two;", "one;_SEPARATOR_;two", "a;;b", ";", "\\s", "\\n", "\\t", "\\r", "\\\\",
            "\\;", "\\x", "\\", "text/plain;x-scheme-handler/acme;", "LUMO;XFCE;", "Gr\xc3\xbc\xc3\x9f" "e", "\xe6\x97\xa5\xe6\x9c\xac",
            "\xf0\x9f\x98\x80", "~/work", "%F %U", "a b  c", "", "old-app;vendor-app",
        };
        QByteArray v;
        // Zero to three pieces; zero leaves the value empty.
        const int parts = int(m_rng.bounded(4));
        for (int i = 0; i < parts; ++i)
            v += pick(pieces);
        if (chance(2))
            v += QByteArray(int(10000 + m_rng.bounded(5000)), 'x'); // a very long line
        return v;
    }

    QByteArray damaged(QByteArray l)
    {
        // None of these is well-formed UTF-8.
        static const char *const bad[] = {"\xff", "\xc0\x80", "\xed\xa0\x80", "\xe6\x97", "\xf4\x90\x80\x80", "\x80"};
        // A line gets at most one kind of damage. The NUL is inserted here because a QByteArray
        // made from a plain C string would stop at it. The position is below the size, so the byte
        // lands before the last character, and bounded() is not asked for a range of zero on an
        // empty line.
        if (!l.isEmpty() && chance(3))
            l.insert(qsizetype(m_rng.bounded(quint32(l.size()))), '\0');
        else if (!l.isEmpty() && chance(3))
            l.insert(qsizetype(m_rng.bounded(quint32(l.size()))), pick(bad));
        else if (chance(2))
            l += '\r'; // a lone carriage return inside the text
        return l;
    }

    QRandomGenerator m_rng;
};

// ---- Shrinking ----

using Differs = std::function<bool(const QByteArray &)>;

// Joining the result gives back the input exactly. A carriage return stays with its line, and a
// last line without a newline is kept: "a\nb" becomes "a\n" and "b". Empty input gives no lines.
QList<QByteArray> splitKeepingNewlines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            lines.append(bytes.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.append(bytes.mid(start));
    return lines;
}

// Drops lines, then bytes, while the difference stays.
QByteArray shrunk(QByteArray input, const Differs &differs)
{
    // The input must differ on entry, and it still does after each accepted step. Passes repeat
    // until one drops nothing, because losing a later line can make an earlier one needless.
    for (bool progress = true; progress;) {
        progress = false;
        QList<QByteArray> lines = splitKeepingNewlines(input);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QList<QByteArray> fewer = lines;
            fewer.removeAt(i);
            const QByteArray candidate = fewer.join();
            if (differs(candidate)) {
                input = candidate;
                lines = fewer;
                // The next line has moved into this index, so it is tried again.
                --i;
                progress = true;
            }
        }
    }
    // One pass over the bytes, and only below 2000 of them, since each trial writes the case file
    // and runs both readers. The index is signed, so stepping back from 0 to -1 before the
    // increment works.
    for (qsizetype i = 0; input.size() < 2000 && i < input.size(); ++i) {
        const QByteArray candidate = QByteArray(input).remove(i, 1);
        if (differs(candidate)) {
            input = candidate;
            --i;
        }
    }
    return input;
}

// Works on bytes, not characters, so invalid UTF-8 stays visible. "a\r\n" prints as a\x0d\n and
// then a real line break.
QString printable(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xc3 would be negative and give the wrong hex
        // digits.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += QLatin1String("\\n\n");
        else if (c == '\\')
            out += QLatin1String("\\\\");
        else if (u < 0x20 || u >= 0x7f)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    return out;
}

// A literal with the NUL bytes inside it.
template<size_t N>
QByteArray withNul(const char (&text)[N])
{
    // The size comes from the array, less its terminator, so a NUL inside doesn't end the text.
    return QByteArray(text, N - 1);
}

} // namespace

// initTestCase runs first and sets the locale and the case path that the other tests use. Nearly
// all inputs then go through compare(), which rewrites the same case file each time, so these
// tests can't run side by side on one path.
class TestDesktopEntryReader : public QObject
{
    Q_OBJECT

private:
    LuTestEnvironment m_env;
    QString m_casePath;

    // The readers' difference on @p bytes as the file m_casePath; empty when they agree.
    QString differenceOn(const QByteArray &bytes)
    {
        LuTestEnvironment::writeFile(m_casePath, bytes);
        return LuRecordDiff::ofReaders(m_casePath);
    }

    // Fails with the input shrunk, and the difference it still shows.
    void compare(const QByteArray &bytes, const QString &what)
    {
        // Only an input that differs pays for the shrinking.
        const QString difference = differenceOn(bytes);
        if (difference.isEmpty())
            return;
        // Any difference counts while shrinking, not just the first one found, so the message asks
        // for the difference again on the small input.
        const QByteArray small = shrunk(bytes, [&](const QByteArray &candidate) { return !differenceOn(candidate).isEmpty(); });
        // The three texts go into one arg() call, which fills the places in a single pass. Chained
        // calls would also replace a "%1" that came from the input.
        const QString message = QStringLiteral("%1: the readers differ on %2\nshrunk input:\n%3\n").arg(what, differenceOn(small), printable(small));
        // QFAIL only returns from this function. A caller that loops must check
        // currentTestFailed() itself, or it would go on to the next input.
        QFAIL(qPrintable(message));
    }

    void compareFiles(const QStringList &files)
    {
        for (const QString &file : files) {
            QFile in(file);
            QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(file));
            // The readers see the bytes at the case path, not the original file, whose name serves
            // only as the label.
            compare(in.readAll(), file);
            if (QTest::currentTestFailed())
                return;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        // Translations of several kinds suit: with a modifier, with a country, the language alone.
        m_env.setVariable("LANGUAGE", "sr@latin:de_AT");
        m_env.setVariable("LC_ALL", "de_DE.UTF-8@euro");
        m_casePath = m_env.userDataDir() + QLatin1String("/applications/acme-case.desktop");
        QLoggingCategory::setFilterRules(QStringLiteral("lx.*=false"));
    }

    void projectFilesAgree()
    {
        QStringList files;
        const QDir source(QStringLiteral(SOURCE_DIR));
        for (const char *dir : {"tests", "examples"}) {
            QDirIterator it(source.filePath(QLatin1String(dir)), {QStringLiteral("*.desktop"), QStringLiteral("*.directory")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        }
        // No name filter here: fuzz inputs need no suffix, as their bytes are compared under the
        // case file's name.
        for (const char *dir : {"fuzz/corpus", "fuzz/regressions"}) {
            QDirIterator it(source.filePath(QLatin1String(dir)), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        }
        // A wrong source directory would yield no files, and the test would pass without comparing
        // anything.
        QVERIFY(files.size() > 20);
        compareFiles(files);
    }

    void installedApplicationsAgree()
    {
        QStringList files;
        QDirIterator it(QStringLiteral("/usr/share/applications"), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        if (files.isEmpty())
            QSKIP("no installed applications on this machine");
        compareFiles(files); // each is read, and copied to the case file
    }

    void cornerCasesAgree_data()
    {
        // The column must be declared before the first row, and its name and type must match the
        // QFETCH in cornerCasesAgree().
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("byte order mark before the group") << QByteArray("\xef\xbb\xbf[Desktop Entry]\nName=a\nType=Application\n");
        QTest::newRow("byte order mark after a blank line") << QByteArray("\n\xef\xbb\xbf[Desktop Entry]\n[Desktop Entry]\nName=a\n");
        QTest::newRow("CRLF") << QByteArray("[Desktop Entry]\r\nName = a \r\nExec=x %F\r\nActions=one;\r\n[Desktop Action one]\r\nName=o\r\nExec=y\r\n");
        QTest::newRow("NUL in the name") << withNul("[Desktop Entry]\nName=a\nName=b\0c\nType=Application\n");
        QTest::newRow("invalid UTF-8 translation") << QByteArray("[Desktop Entry]\nName=a\nName[de]=\xff\nName[de_AT]=\xc3\xa4\n");
        // The icon stands only in the first group and the name changes in the second, so the
        // record shows whether the later group adds to the earlier or replaces it.
        QTest::newRow("group met twice") << QByteArray("[Desktop Entry]\nName=a\nIcon=i\n[Other]\nName=o\n[Desktop Entry]\nName=b\n");
        QTest::newRow("broken header swallows keys") << QByteArray("[Desktop Entry]\nName=a\n[Desktop Action one\nName=b\n");
        QTest::newRow("translation without the key") << QByteArray("[Desktop Entry]\nType[de]=Link\nName[sr@latin]=x\nHidden[de]=true\n");
        QTest::newRow("encoding is not a locale") << QByteArray("[Desktop Entry]\nName=a\nName[de_DE.UTF-8]=b\nName[de_DE@euro]=c\n");
        // The keyword list has an escaped separator, an empty item and a backslash as the last
        // character of its line.
        QTest::newRow("escapes in lists") << QByteArray("[Desktop Entry]\nName=\\sa\\;b\\\\\nKeywords=a\\;b;c\\sd;;e\\\nCategories=;\n");
        // Action one is listed twice and has a key of its own, two has only a translated name, and
        // three has no Exec.
        QTest::newRow("actions") << QByteArray("[Desktop Entry]\nName=a\nActions=one;two;_SEPARATOR_;three;one\n"
                                               "[Desktop Action one]\nName=1\nName[fr]=un\nExec=x\nX-Acme=q\nNoDisplay=yes\n"
                                               "[Desktop Action two]\nName[de]=zwei\nExec=y\n[Desktop Action three]\nName=3\n");
        QTest::newRow("TryExec missing") << QByteArray("[Desktop Entry]\nName=a\nTryExec=no-such-program-acme\n");
        QTest::newRow("TryExec found") << QByteArray("[Desktop Entry]\nName=a\nTryExec= sh \nTerminal=TRUE\nAllowDefault=maybe\n");
        QTest::newRow("other type") << QByteArray("[Desktop Entry]\nType=Link\nName=a\n");
        QTest::newRow("very long line") << QByteArray("[Desktop Entry]\nName=") + QByteArray(300000, 'n') + QByteArray("\nType=Service\n");
        QTest::newRow("keys before any group") << QByteArray("Name=a\n=b\n[Desktop Entry]\n = c\nName=d\nX-Acme-Thing = e \n");
        // The text before the filler is 24 bytes: 16 for the group line, 7 for the name line and 1
        // for the hash. The file is thus exactly 4194304 bytes, and the 24 must follow any change
        // to that text.
        QTest::newRow("at the size limit") << QByteArray("[Desktop Entry]\nName=a\n#") + QByteArray(4 * 1024 * 1024 - 24, 'x');
        // The same text with the full filler, 24 bytes past 4 MiB.
        QTest::newRow("over the size limit") << QByteArray("[Desktop Entry]\nName=a\n#") + QByteArray(4 * 1024 * 1024, 'x');
    }

    void cornerCasesAgree()
    {
        QFETCH(QByteArray, bytes);
        compare(bytes, QString::fromLatin1(QTest::currentDataTag()));
    }

    void filesThatAreNoneAgree_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("directory") << QStringLiteral("directory");
        QTest::newRow("fifo") << QStringLiteral("fifo");
    }

    void filesThatAreNoneAgree()
    {
        QFETCH(QString, kind);
        // Each kind has a path of its own, so the case file is not touched. For "missing" nothing
        // is created there.
        const QString path = m_env.userDataDir() + QLatin1String("/applications/acme-") + kind + QLatin1String(".desktop");
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString difference = LuRecordDiff::ofReaders(path);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        struct stat status;
        const std::unique_ptr<LuService> scanned(LuDesktopEntryReader().read(path, &status));
        QCOMPARE(S_ISREG(status.st_mode), false); // the build stamps none of them
    }

    void randomFilesAgree()
    {
        const quint32 seed = LuRandomCases::seed();
        // One grammar serves the whole loop, so a case depends on the draws of all those before
        // it. To repeat a failure, run from the start with the seed in its label.
        Grammar grammar(seed);
        const int cases = LuRandomCases::count(3000);
        int valid = 0;
        int withActions = 0;
        int withProperties = 0;
        for (int i = 0; i < cases; ++i) {
            compare(grammar.file(), QStringLiteral("random case %1 of seed %2").arg(i).arg(seed));
            if (QTest::currentTestFailed())
                return;
            // compare() found no difference, so nothing was shrunk and the case file still holds
            // this random input.
            const std::unique_ptr<LuService> record(LuDesktopEntryReader().read(m_casePath));
            valid += record->isValid();
            withActions += !record->actions().isEmpty();
            withProperties += !LuServicePrivate::get(record.get())->propertyMap().isEmpty();
        }
        // The grammar reaches the rules past the group: records, their actions and properties.
        qInfo("%d valid records, %d with actions, %d with properties", valid, withActions, withProperties);
        // These limits guard the grammar: if it drifted to mostly invalid files, the readers could
        // agree while few rules were tried. With 3000 cases there must be more than 600 valid
        // records, 60 with actions and 300 with properties.
        QVERIFY(valid > cases / 5);
        QVERIFY(withActions > cases / 50);
        QVERIFY(withProperties > cases / 10);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDesktopEntryReader)
#include "tst_ludesktopentryreader.moc"
