// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfig.h"
#include "luconfiggroup.h"
#include "lusharedconfig.h"
#include "lutestfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Checks how LuConfig and LuConfigGroup read, convert, merge and write back configuration files,
// on real files below the root of a test environment. QtTest runs init() and cleanup() around each
// test function and each data row, so a test starts from its own setup. Most tests write raw bytes
// with configFile(), open them and compare the entries. The write tests sync in an inner scope and
// then look at the bytes on disk or open the path again, so that the result cannot come from the
// first object's memory. Expected warnings must be announced with ignoreMessage() before the call
// that prints them.
class TestLuConfig : public QObject
{
    Q_OBJECT

private:
    // Returns the path of the written file. The name is the same for every caller, so a second
    // call in one test replaces the first file, and the warning patterns can rely on "file.conf".
    QString configFile(const QByteArray &contents)
    {
        return LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/file.conf"), contents);
    }
    LuConfigGroup groupOf(LuConfig &config, const char *name)
    {
        return config.group(QString::fromUtf8(name));
    }

    // The C locale is the starting point, so that translated entries do not depend on the language
    // of the machine. Tests that need another locale change the variables themselves.
    LuTestFixture m_env{LuTestFixture::FailOnWarning, {{"LC_ALL", "C"}}};

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void readsGroupsAndKeys()
    {
        // The spaces around "=", at the line's end and before a key are there to be stripped.
        LuConfig config(configFile("# leading comment\n\n"
                                   "[First]\n"
                                   "Key = spaced value \n"
                                   "  Indented=yes\n"
                                   "#Commented=no\n"
                                   "[Second Group]\n"
                                   "Key=two\n"
                                   "Key=later wins\n"
                                   "Empty=\n"),
                        LuConfig::SimpleConfig);
        QCOMPARE(config.groupList(), (QStringList{QStringLiteral("First"), QStringLiteral("Second Group")}));
        const LuConfigGroup first = groupOf(config, "First");
        QCOMPARE(first.readEntry("Key"), QStringLiteral("spaced value"));
        // Keys come back sorted, not in file order: Key stands before Indented in the file.
        QCOMPARE(first.keyList(), (QStringList{QStringLiteral("Indented"), QStringLiteral("Key")}));
        QVERIFY(!first.hasKey("Commented"));
        const LuConfigGroup second = groupOf(config, "Second Group");
        QCOMPARE(second.readEntry("Key"), QStringLiteral("later wins"));
        QVERIFY(second.hasKey("Empty"));
        // An entry that is present but empty counts as set, so the default is not used. Just a
        // missing key, as in the next check, gives the default.
        QCOMPARE(second.readEntry("Empty", "default"), QString());
        QCOMPARE(second.readEntry("Missing", "default"), QStringLiteral("default"));
        // Asking for a group that is not in the file is allowed and gives an empty one.
        QVERIFY(!groupOf(config, "Absent").exists());
        QVERIFY(groupOf(config, "Absent").entryMap().isEmpty());
    }

    void translatedKeys_data()
    {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("expected");

        // The file holds Name in sr_RS@latin, sr_RS, sr@latin, sr, de_DE, de and untranslated.
        QTest::newRow("lang_COUNTRY@MODIFIER") << QByteArray("sr_RS@latin") << QByteArray() << QByteArray() << "sr_RS@latin";
        // The file has nothing for sr_ME, with or without the modifier, so the search drops the
        // country but keeps the modifier. It finds sr@latin before it gets to plain sr.
        QTest::newRow("lang_COUNTRY before lang@MODIFIER") << QByteArray("sr_ME@latin") << QByteArray() << QByteArray() << "sr@latin";
        // The encoding takes no part in the match: de_DE.UTF-8 looks for de_DE.
        QTest::newRow("lang_COUNTRY with encoding") << QByteArray("de_DE.UTF-8") << QByteArray() << QByteArray() << "de_DE";
        QTest::newRow("lang when the country has none") << QByteArray("de_AT.UTF-8") << QByteArray() << QByteArray() << "de";
        // With no entry for the cyrillic modifier the modifier is dropped first and the country
        // kept, which gives sr_RS and neither sr@latin nor sr.
        QTest::newRow("lang_COUNTRY without modifier entry") << QByteArray("sr_RS@cyrillic") << QByteArray() << QByteArray() << "sr_RS";
        QTest::newRow("untranslated when no match") << QByteArray("fr_FR") << QByteArray() << QByteArray() << "plain";
        QTest::newRow("C locale") << QByteArray("C") << QByteArray() << QByteArray() << "plain";
        // Both variables name a language the file has, so the result shows that LC_MESSAGES wins
        // over LANG.
        QTest::newRow("LC_MESSAGES without LC_ALL") << QByteArray() << QByteArray("de_DE") << QByteArray("sr") << "de_DE";
        // The encoding stands between country and modifier here, so it has to be cut out of the
        // middle: sr_RS.UTF-8@latin becomes sr_RS@latin.
        QTest::newRow("LANG last") << QByteArray() << QByteArray() << QByteArray("sr_RS.UTF-8@latin") << "sr_RS@latin";
    }
    void translatedKeys()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(QString, expected);
        // The fixture starts with LC_ALL=C, which outranks the other two variables. It has to be
        // replaced even in rows that leave this column empty, or LC_MESSAGES and LANG would have
        // no effect. All three are set before the file is opened.
        m_env->setVariable("LC_ALL", lcAll.isEmpty() ? QByteArray() : lcAll);
        m_env->setVariable("LC_MESSAGES", lcMessages.isEmpty() ? QByteArray() : lcMessages);
        m_env->setVariable("LANG", lang.isEmpty() ? QByteArray() : lang);
        LuConfig config(configFile("[G]\nName=plain\nName[sr_RS@latin]=sr_RS@latin\nName[sr_RS]=sr_RS\n"
                                   "Name[sr@latin]=sr@latin\nName[sr]=sr\nName[de_DE]=de_DE\nName[de]=de\n"
                                   "Keywords=a;b;\nKeywords[de]=x;y;\n"),
                        LuConfig::SimpleConfig);
        const LuConfigGroup group = groupOf(config, "G");
        QCOMPARE(group.readEntry("Name"), expected);
        // The untranslated read ignores the locale, so it gives the plain value in every row.
        QCOMPARE(group.readEntryUntranslated("Name"), QStringLiteral("plain"));
        const QMap<QString, QString> entries = group.entryMap();
        // The map holds the value for the current locale under the bare key, and keeps other
        // translations under their bracketed names.
        QCOMPARE(entries.value(QStringLiteral("Name")), expected);
        QCOMPARE(entries.value(QStringLiteral("Name[de]")), QStringLiteral("de"));
        // Each key is matched for itself. Keywords has just a [de] translation, so de_DE gets x
        // and y through the fallback to de, while the Serbian rows get the untranslated a and b
        // although their Name is translated.
        const QStringList keywords = expected.startsWith(QLatin1String("de"))
            ? QStringList{QStringLiteral("x"), QStringLiteral("y")}
            : QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QCOMPARE(group.readXdgListEntry("Keywords"), keywords);
    }

    void escapes_data()
    {
        // The raw column is what stands in the file, after C++ has removed its own level of
        // backslashes: "\\s" here is a backslash and an s on disk.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("value");
        QTest::newRow("space") << QByteArray("\\sleading") << " leading";
        QTest::newRow("newline tab return") << QByteArray("a\\nb\\tc\\rd") << "a\nb\tc\rd";
        QTest::newRow("backslash") << QByteArray("C:\\\\dir") << "C:\\dir";
        // Escapes are taken from left to right. The file has two backslashes and an s; the pair
        // becomes one backslash and is used up, so the s stays a letter and no space appears.
        QTest::newRow("escaped backslash before s") << QByteArray("\\\\s") << "\\s";
        // A plain string read leaves the escaped semicolon alone, because it has a meaning just
        // for lists.
        QTest::newRow("list escape kept in a string") << QByteArray("a\\;b") << "a\\;b";
        QTest::newRow("unknown escape kept") << QByteArray("\\x41") << "\\x41";
        // A backslash with nothing after it is kept as it is, and must not make the parser read
        // past the end of the value.
        QTest::newRow("trailing backslash") << QByteArray("end\\") << "end\\";
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac");
    }
    void escapes()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, value);
        LuConfig config(configFile("[G]\nKey=" + raw + "\n"), LuConfig::SimpleConfig);
        QCOMPARE(groupOf(config, "G").readEntry("Key"), value);
        // The map has to unescape in the same way as a single read.
        QCOMPARE(groupOf(config, "G").entryMap().value(QStringLiteral("Key")), value);
    }

    void lists_data()
    {
        // Each raw value is read twice, once as a semicolon list and once as a comma list, since
        // the caller and not the file decides on the separator.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("xdgList");
        QTest::addColumn<QStringList>("commaList");
        const QString semi = QStringLiteral(";");
        // An empty value gives no items, not one empty item.
        QTest::newRow("empty") << QByteArray("") << QStringList() << QStringList();
        // The last semicolon ends item b and does not begin an empty third one. With no comma in
        // it, the whole text is a single item for the comma reader.
        QTest::newRow("trailing separator") << QByteArray("a;b;") << QStringList{"a", "b"} << QStringList{"a;b;"};
        QTest::newRow("no trailing separator") << QByteArray("a;b") << QStringList{"a", "b"} << QStringList{"a;b"};
        // An empty item between two separators is kept, unlike the one after the final separator.
        QTest::newRow("empty item kept") << QByteArray("a;;b;") << QStringList{"a", "", "b"} << QStringList{"a;;b;"};
        QTest::newRow("escaped separator") << QByteArray("a\\;b;c") << QStringList{"a;b", "c"} << QStringList{"a\\;b;c"};
        // The file holds a, two backslashes, a semicolon and b. The two backslashes form one
        // escaped backslash, so the semicolon after them is a real separator and the first item
        // ends in a backslash.
        QTest::newRow("escaped backslash ends item") << QByteArray("a\\\\;b") << QStringList{"a\\", "b"} << QStringList{"a\\;b"};
        QTest::newRow("escapes inside items") << QByteArray("\\sx;y\\tz;") << QStringList{" x", "y\tz"} << QStringList{" x;y\tz;"};
        // Each reader knows just its own separator. The comma reader turns the escaped comma into
        // text and gives "a" and "b,c", while the semicolon reader keeps the backslash in its one
        // item.
        QTest::newRow("commas") << QByteArray("a,b\\,c") << QStringList{"a,b\\,c"} << QStringList{"a", "b,c"};
    }
    void lists()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, xdgList);
        QFETCH(QStringList, commaList);
        LuConfig config(configFile("[G]\nKey=" + raw + "\n"), LuConfig::SimpleConfig);
        const LuConfigGroup group = groupOf(config, "G");
        QCOMPARE(group.readXdgListEntry("Key"), xdgList);
        QCOMPARE(group.readEntry("Key", QStringList()), commaList);
        // The default list is returned for a missing key. The "empty" row shows that a present,
        // empty value gives an empty list.
        QCOMPARE(group.readXdgListEntry("Missing", {QStringLiteral("d")}), QStringList{QStringLiteral("d")});
    }

    void listsRoundTrip()
    {
        // Each item needs care in at least one format: a separator, a leading space, the escape
        // character itself or a line break that would end the entry.
        const QStringList items{QStringLiteral("semi;colon"), QStringLiteral(" lead"), QStringLiteral("back\\slash"),
                                QStringLiteral("comma,too"), QStringLiteral("line\nbreak")};
        const QString path = m_env->root() + QLatin1String("/lists.conf");
        {
            // This object is gone before the file is opened again, so the items compared below
            // have been through the file.
            LuConfig config(path, LuConfig::SimpleConfig);
            groupOf(config, "G").writeXdgListEntry("Xdg", items);
            groupOf(config, "G").writeEntry("Comma", items);
            QVERIFY(config.sync());
        }
        LuConfig config(path, LuConfig::SimpleConfig);
        QCOMPARE(groupOf(config, "G").readXdgListEntry("Xdg"), items);
        QCOMPARE(groupOf(config, "G").readEntry("Comma", QStringList()), items);
    }

    void booleans_data()
    {
        // In the rows with a valid word the default is the opposite of the expected value, so
        // falling back to the default cannot pass for a successful parse.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        for (const char *word : {"true", "TRUE", "1", "yes", "On"})
            QTest::addRow("%s", word) << QByteArray(word) << false << true;
        for (const char *word : {"false", "False", "0", "no", "off"})
            QTest::addRow("%s", word) << QByteArray(word) << true << false;
        QTest::newRow("garbage gives the default") << QByteArray("maybe") << true << true;
        QTest::newRow("empty gives the default") << QByteArray("") << true << true;
    }
    void booleans()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        LuConfig config(configFile("[G]\nKey=" + raw + "\n"), LuConfig::SimpleConfig);
        QCOMPARE(groupOf(config, "G").readEntry("Key", defaultValue), expected);
        // The QVariant overload must follow the same rules, with the default's type choosing the
        // conversion.
        QCOMPARE(groupOf(config, "G").readEntry("Key", QVariant(defaultValue)), QVariant(expected));
    }

    void convertToQVariant_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("defaultValue");
        QTest::addColumn<QVariant>("expected");
        // Spaces around a number are ignored, but trailing letters, as in the next row, make the
        // whole text invalid and give the default.
        QTest::newRow("int") << QByteArray(" 42 ") << QVariant(7) << QVariant(42);
        QTest::newRow("int not a number") << QByteArray("4x") << QVariant(7) << QVariant(7);
        // Too large for a signed 32-bit int, so it fails if the text is parsed as int on the way.
        QTest::newRow("unsigned") << QByteArray("4000000000") << QVariant(1u) << QVariant(4000000000u);
        // A negative number gives the default and does not wrap round to a large unsigned value.
        QTest::newRow("unsigned negative") << QByteArray("-1") << QVariant(1u) << QVariant(1u);
        QTest::newRow("long long") << QByteArray("-9000000000") << QVariant(0ll) << QVariant(-9000000000ll);
        QTest::newRow("double") << QByteArray("2.5") << QVariant(0.0) << QVariant(2.5);
        QTest::newRow("double garbage") << QByteArray("two") << QVariant(1.5) << QVariant(1.5);
        QTest::newRow("bool") << QByteArray("yes") << QVariant(false) << QVariant(true);
        QTest::newRow("string") << QByteArray("text") << QVariant(QString()) << QVariant(QStringLiteral("text"));
        QTest::newRow("string list") << QByteArray("a,b") << QVariant(QStringList())
                                     << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
        QTest::newRow("size") << QByteArray("10,20") << QVariant(QSize()) << QVariant(QSize(10, 20));
        // A size needs two numbers. With one, the whole default is returned and not a size that is
        // half filled.
        QTest::newRow("size with one number") << QByteArray("10") << QVariant(QSize(1, 1)) << QVariant(QSize(1, 1));
        // A space after the comma is accepted.
        QTest::newRow("point") << QByteArray("-3, 4") << QVariant(QPoint()) << QVariant(QPoint(-3, 4));
        QTest::newRow("rect") << QByteArray("1,2,3,4") << QVariant(QRect()) << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("rectf") << QByteArray("0.5,1,2,3") << QVariant(QRectF()) << QVariant(QRectF(0.5, 1, 2, 3));
        // One bad part spoils the whole value: the result is the default rectangle, with none of
        // the three good numbers kept.
        QTest::newRow("rect with a word") << QByteArray("1,2,x,4") << QVariant(QRect()) << QVariant(QRect());
    }
    void convertToQVariant()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, defaultValue);
        QFETCH(QVariant, expected);
        // Called on the class with the text passed in, so no file or group is needed. The default
        // serves as fallback and also names the wanted type.
        const QVariant result = LuConfigGroup::convertToQVariant("Key", text, defaultValue);
        // The types are compared on their own because QVariant can call two values of different
        // number types equal.
        QCOMPARE(result.metaType(), expected.metaType());
        QCOMPARE(result, expected);
    }

    void typedRoundTrip()
    {
        const QString path = m_env->root() + QLatin1String("/typed.conf");
        {
            LuConfig config(path, LuConfig::SimpleConfig);
            LuConfigGroup group = groupOf(config, "Typed");
            group.writeEntry("Flag", true);
            group.writeEntry("Count", 12);
            group.writeEntry("Ratio", 0.25);
            group.writeEntry("Size", QSize(640, 480));
            group.writeEntry("Rect", QRect(1, 2, 3, 4));
            QVERIFY(config.sync());
        }
        LuConfig config(path, LuConfig::SimpleConfig);
        const LuConfigGroup group = groupOf(config, "Typed");
        QCOMPARE(group.readEntry("Flag", false), true);
        QCOMPARE(group.readEntry("Count", 0), 12);
        QCOMPARE(group.readEntry("Ratio", 0.0), 0.25);
        QCOMPARE(group.readEntry("Size", QSize()), QSize(640, 480));
        QCOMPARE(group.readEntry("Rect", QRect()), QRect(1, 2, 3, 4));
        // Read without a typed default, the same entry gives its text, which shows the form a bool
        // takes in the file.
        QCOMPARE(group.readEntry("Flag"), QStringLiteral("true"));
    }

    void cascadeUserWins()
    {
        const QByteArray system = "[Default Applications]\ntext/plain=system.desktop;\nimage/png=viewer.desktop;\n";
        const QString systemFile = LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/mimeapps.list"), system);
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list"),
                                     "[Default Applications]\ntext/plain=user.desktop;\n");

        // Both files are written before this call, so the merged view is built from the two of
        // them.
        LuSharedConfig::Ptr config = LuSharedConfig::openConfig(QStringLiteral("mimeapps.list"), LuConfig::CascadeConfig);
        LuConfigGroup group(config, QStringLiteral("Default Applications"));
        QCOMPARE(group.readXdgListEntry("text/plain"), QStringList{QStringLiteral("user.desktop")});
        // The merge goes key by key: the user's file has this group but not this key, so the
        // system's value shows through.
        QCOMPARE(group.readXdgListEntry("image/png"), QStringList{QStringLiteral("viewer.desktop")});

        group.writeXdgListEntry("image/png", {QStringLiteral("mine.desktop")});
        QVERIFY(config->sync());
        // Changes go to the user's file alone. The system file must stay the same to the byte.
        QCOMPARE(LuTestEnvironment::readFile(systemFile), system);
        // The new entry is added to the user's own, and the system's text/plain value is not
        // copied over.
        QCOMPARE(LuTestEnvironment::readFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list")),
                 QByteArray("[Default Applications]\ntext/plain=user.desktop;\nimage/png=mine.desktop;\n"));
        // The group made before the sync can still be used, and the value just written now hides
        // the system's viewer.desktop.
        QCOMPARE(group.readXdgListEntry("image/png"), QStringList{QStringLiteral("mine.desktop")});
    }

    void applicationSettings()
    {
        // No file name is passed to openConfig() below, so it is derived from the application's
        // name: lutestapp gives lutestapprc.
        QCoreApplication::setApplicationName(QStringLiteral("lutestapp"));
        LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/lumoglobals"),
                                     "[LuMirova]\nstrategy=sharedmem\nfromGlobals=1\n");
        LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/lutestapprc"),
                                     "[LuMirova]\nstrategy=mmap\nfromSystem=1\n");
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/lutestapprc"),
                                     "[LuMirova]\nstrategy=file\n");

        LuSharedConfig::Ptr config = LuSharedConfig::openConfig(QString(), LuConfig::FullConfig);
        const LuConfigGroup group(config, QStringLiteral("LuMirova"));
        // All three files set strategy. The user's file wins over the system's mmap, and that
        // would win over sharedmem from lumoglobals. The other two keys, set in one file each,
        // show that the lower layers were read too.
        QCOMPARE(group.readEntry("strategy"), QStringLiteral("file"));
        QVERIFY(group.hasKey("fromSystem"));
        QVERIFY(group.hasKey("fromGlobals"));
        // Writes go to the user's file of the application, not to the globals.
        QCOMPARE(config->writableFilePath(), m_env->userConfigDir() + QLatin1String("/lutestapprc"));

        LuSharedConfig::Ptr cascadeOnly = LuSharedConfig::openConfig(QString(), LuConfig::CascadeConfig);
        // CascadeConfig still merges the system and user files but leaves lumoglobals out.
        QVERIFY(!LuConfigGroup(cascadeOnly, QStringLiteral("LuMirova")).hasKey("fromGlobals"));
    }

    void singleFileIsReadAsItIs()
    {
        // Has the same name as the file opened below and lies in a directory that a cascade would
        // search. Its System key must not turn up.
        LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/file.conf"), "[G]\nSystem=1\n");
        const QByteArray contents = "[G]\n# unusual   layout\nKey =  value\n";
        const QString path = configFile(contents);
        {
            // The path is absolute, so the location type does not change which file is read. It is
            // just handed back by locationType().
            LuConfig config(path, LuConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
            QCOMPARE(groupOf(config, "G").keyList(), QStringList{QStringLiteral("Key")});
            QCOMPARE(config.locationType(), QStandardPaths::GenericConfigLocation);
        }
        // Nothing was written, so destroying the object must leave the file alone, odd spacing
        // included.
        QCOMPARE(LuTestEnvironment::readFile(path), contents);
    }

    void writeBackKeepsTheRest()
    {
        // Mixes what a rewrite could easily lose: comments, blank lines, trailing spaces, a line
        // that is no entry, Windows line ends and a translated key.
        const QString path = configFile("# Created by hand\n"
                                        "\n"
                                        "[Default Applications]\n"
                                        "text/plain = editor.desktop;   \n"
                                        "# keep me\n"
                                        "image/png=viewer.desktop;\n"
                                        "\n"
                                        "a line without equals\n"
                                        "[Added Associations]\r\n"
                                        "text/html=browser.desktop;\r\n"
                                        "\n"
                                        "[Other]\n"
                                        "Key[de]=Wert\n");
        // The stray line is reported when the file is read, and again when it is re-read after writing.
        const QRegularExpression stray(QStringLiteral("line 8 of .*file.conf"));
        // One call covers one message, so two expected warnings need two calls.
        QTest::ignoreMessage(QtWarningMsg, stray);
        QTest::ignoreMessage(QtWarningMsg, stray);
        {
            LuConfig config(path, LuConfig::SimpleConfig);
            groupOf(config, "Default Applications").writeXdgListEntry("image/png", {QStringLiteral("paint.desktop")});
            // A new key in an existing group goes after the group's last entry and before the
            // blank line that follows. It gets a plain line end although its neighbour ends in a
            // carriage return.
            groupOf(config, "Added Associations").writeXdgListEntry("text/csv", {QStringLiteral("sheet.desktop")});
            // A group the file does not have is added at the end, with a blank line before it.
            groupOf(config, "New Group").writeEntry("Made", "here");
            // Without the persistent flag the entry stays in memory, so Volatile must be absent
            // from the bytes compared below.
            groupOf(config, "Other").writeEntry("Volatile", "memory only", LuConfigBase::WriteConfigFlags());
            QVERIFY(config.sync());
        }
        // Just the changed or added entries are formatted anew. The text/plain line keeps its
        // spaces around "=" and at its end.
        QCOMPARE(LuTestEnvironment::readFile(path),
                 QByteArray("# Created by hand\n"
                            "\n"
                            "[Default Applications]\n"
                            "text/plain = editor.desktop;   \n"
                            "# keep me\n"
                            "image/png=paint.desktop;\n"
                            "\n"
                            "a line without equals\n"
                            "[Added Associations]\r\n"
                            "text/html=browser.desktop;\r\n"
                            "text/csv=sheet.desktop;\n"
                            "\n"
                            "[Other]\n"
                            "Key[de]=Wert\n"
                            "\n"
                            "[New Group]\n"
                            "Made=here\n"));
    }

    void writeEscapesValues()
    {
        const QString path = m_env->root() + QLatin1String("/escaped.conf");
        const QString value = QStringLiteral(" two\nlines\tand \\ back");
        {
            LuConfig config(path, LuConfig::SimpleConfig);
            groupOf(config, "G").writeEntry("Key", value);
            QVERIFY(config.sync());
        }
        // Just the leading space has to be written as an escape, since it would be stripped on
        // reading. The spaces inside the value stay as they are.
        QCOMPARE(LuTestEnvironment::readFile(path), QByteArray("[G]\nKey=\\stwo\\nlines\\tand \\\\ back\n"));
        LuConfig config(path, LuConfig::SimpleConfig);
        QCOMPARE(groupOf(config, "G").readEntry("Key"), value);
    }

    void writeRefusesStructuralNames_data()
    {
        // Each of these names would be read back as something else. For example, the key
        // "text/plain=evil" with the value "value" would give the line "text/plain=evil=value",
        // which reads as the key text/plain with the value "evil=value".
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::newRow("key with =") << "G" << "text/plain=evil";
        QTest::newRow("key with line break") << "G" << "a\n[Injected]\nb";
        // Would be read as the German translation of Name and not as a key of its own.
        QTest::newRow("key with brackets") << "G" << "Name[de]";
        QTest::newRow("key as comment") << "G" << "#key";
        // Spaces around a key are stripped on reading, so the entry could not be found again under
        // this name.
        QTest::newRow("key with surrounding space") << "G" << " key";
        QTest::newRow("empty key") << "G" << "";
        QTest::newRow("group with bracket") << "G]\n[Injected" << "key";
        QTest::newRow("group with line break") << "G\nKey=x" << "key";
        QTest::newRow("empty group") << "" << "key";
    }
    void writeRefusesStructuralNames()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        const QString path = m_env->root() + QLatin1String("/refused.conf");
        LuConfig config(path, LuConfig::SimpleConfig);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to write")));
        config.group(group).writeEntry(key, QStringLiteral("value"));
        // A refused entry is dropped at once and leaves nothing to write, so sync() succeeds and
        // does not even create the file.
        QVERIFY(config.sync());
        QVERIFY(!QFile::exists(path));
        QVERIFY(config.groupList().isEmpty());
    }

    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("lock taken by a directory") << "lock";
        QTest::newRow("read-only directory") << "readonly";
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(QString, obstacle);
        const QString dir = m_env->root() + QLatin1String("/guarded");
        const QString path = LuTestEnvironment::writeFile(dir + QLatin1String("/file.conf"), "[G]\nKey=old\n");
        if (obstacle == QLatin1String("lock")) {
            // Puts a directory where the lock file should go. The directory inside it keeps it
            // from being empty, so a plain removal cannot clear it away.
            QVERIFY(QDir().mkpath(path + QLatin1String(".lock/inside")));
        } else {
            // Permissions do not stop root, so the write would succeed and the row would prove
            // nothing.
            if (geteuid() == 0)
                QSKIP("root writes into read-only directories");
            // The old file can still be opened and read, but nothing new can be created beside it.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        }
        {
            LuConfig config(path, LuConfig::SimpleConfig);
            groupOf(config, "G").writeEntry("Key", "new");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write \".*/guarded/file.conf\"")));
            QVERIFY(!config.sync());
            // The failed write does not undo the change in memory, so the object goes on giving
            // the new value.
            QCOMPARE(groupOf(config, "G").readEntry("Key"), QStringLiteral("new"));
            // The entry is still unsaved, so the object tries once more when it is destroyed at
            // the end of this scope, and warns again.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write")));
        }
        // Comes after the scope, because with write permission back the last attempt could succeed
        // and replace the old value. It is needed so that the directory can be cleared away in
        // cleanup().
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(LuTestEnvironment::readFile(path), QByteArray("[G]\nKey=old\n"));
    }

    void concurrentWritersKeepBoth()
    {
        const QString path = configFile("# shared by two writers\n[Race]\n");
        const int count = 40;
        QProcess first;
        QProcess second;
        // Both processes are started before either is waited for, so that their writes overlap.
        // Each opens the file anew and syncs for every key, which makes 40 write-backs per
        // process.
        first.start(QStringLiteral(CONFIG_WRITER), {path, QStringLiteral("first"), QString::number(count)});
        second.start(QStringLiteral(CONFIG_WRITER), {path, QStringLiteral("second"), QString::number(count)});
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(second.waitForFinished(60000));
        // The writer exits with 1 at the first failed sync, so a zero also shows that no write was
        // given up because the other process was busy.
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        LuConfig config(path, LuConfig::SimpleConfig);
        const LuConfigGroup race = groupOf(config, "Race");
        // 80 keys are left just if each write-back takes in what the other process has added since
        // the file was opened. Writing out the older copy would drop some of the other's keys.
        QCOMPARE(race.keyList().size(), 2 * count);
        for (int n = 0; n < count; ++n) {
            QCOMPARE(race.readEntry(QStringLiteral("first") + QString::number(n)), QString::number(n));
            QCOMPARE(race.readEntry(QStringLiteral("second") + QString::number(n)), QString::number(n));
        }
        // The comment and the group header must survive all 80 write-backs, in place and not
        // repeated.
        QVERIFY(LuTestEnvironment::readFile(path).startsWith("# shared by two writers\n[Race]\n"));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("keys"); // of group G, read in spite of the bad line

        const QString good = QStringLiteral("Good");
        QTest::newRow("line without =") << QByteArray("[G]\nno equals here\nGood=1\n")
                                        << "line 2 of .* no \"=\"" << QStringList{good};
        // The keys after a broken header belong to no group: Lost must not slip into G, the group
        // before it. The second [G] then continues the first, so both Also and Good are found, in
        // sorted order.
        QTest::newRow("header without ]") << QByteArray("[G]\nGood=1\n[Broken\nLost=1\n[G]\nAlso=1\n")
                                          << "line 3 of .* no closing" << QStringList{"Also", good};
        QTest::newRow("key before any group") << QByteArray("Orphan=1\n[G]\nGood=1\n")
                                              << "line 1 of .* before any group" << QStringList{good};
        QTest::newRow("empty key") << QByteArray("[G]\n=value\nGood=1\n") << "line 2 of .* key is empty" << QStringList{good};
        // The first byte announces a sequence of two, but the second is not a continuation byte.
        // Just this line is skipped, not the rest of the file.
        QTest::newRow("invalid UTF-8") << QByteArray("[G]\nBad=\xc3\x28\nGood=1\n")
                                       << "line 2 of .* not valid UTF-8" << QStringList{good};
        QTest::newRow("overlong UTF-8") << QByteArray("[G]\nBad=\xc0\xaf\nGood=1\n")
                                        << "line 2 of .* not valid UTF-8" << QStringList{good};
        // The length is given because the text contains a NUL, at which the constructor would
        // otherwise stop. It counts all 19 bytes, the Good line included.
        QTest::newRow("NUL byte") << QByteArray("[G]\nBad=a\0b\nGood=1\n", 19)
                                  << "line 2 of .* NUL byte" << QStringList{good};
        // 2 << 20 is 2 MiB, long for a line but below the size at which a file is refused, so it
        // must be read without a warning.
        QTest::newRow("very long line") << QByteArray("[G]\nGood=" + QByteArray(2 << 20, 'x') + "\n")
                                        << QString() << QStringList{good};
        QTest::newRow("empty file") << QByteArray() << QString() << QStringList();
        QTest::newRow("binary garbage") << QByteArray("\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe", 10)
                                        << "line 1 of .*" << QStringList();
    }
    void badInput()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, warning);
        QFETCH(QStringList, keys);
        const QString path = configFile(contents);
        // An empty pattern stands for input that is read without complaint, so no message is
        // announced.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Skipping ") + warning));
        LuConfig config(path, LuConfig::SimpleConfig);
        QCOMPARE(groupOf(config, "G").keyList(), keys);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("no read permission") << "unreadable";
        QTest::newRow("larger than 4 MiB") << "huge";
    }
    void unreadableFiles()
    {
        QFETCH(QString, kind);
        const QString path = m_env->root() + QLatin1String("/x.desktop");
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("fifo")) {
            // Opening a pipe for reading normally blocks until someone opens it for writing, and
            // nobody does here. The test would hang if the file's kind were not taken into
            // account.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("huge")) {
            // The value alone fills 4 MiB. The header, the key and the line breaks add 9 bytes,
            // which puts the file just over the limit.
            LuTestEnvironment::writeFile(path, "[G]\nKey=" + QByteArray(4 * 1024 * 1024, 'x') + "\n");
        } else {
            if (geteuid() == 0)
                QSKIP("root reads files without read permission");
            LuTestEnvironment::writeFile(path, "[G]\nKey=1\n");
            // Leaves the owner with write permission alone, so the file exists but cannot be
            // opened for reading.
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        }
        // A file lost whole for its size or its permissions is said as critical.
        const bool lost = kind == QLatin1String("huge") || kind == QLatin1String("unreadable");
        // The level has to match as well as the text: a critical message is not covered by an
        // announced warning.
        QTest::ignoreMessage(lost ? QtCriticalMsg : QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot read \".*/x.desktop\"")));
        LuConfig config(path, LuConfig::SimpleConfig);
        // Opening does not fail in a way the caller must handle. The object is simply empty, and
        // the huge file is not read in part.
        QVERIFY(config.groupList().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLuConfig)
#include "tst_luconfig.moc"
