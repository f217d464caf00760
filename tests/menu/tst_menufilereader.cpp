// SPDX-License-Identifier: LGPL-2.1-or-later
// What a menu file reads as: the elements, attributes and text kept, and the refusals, for the
// shapes XML allows. The expected trees are those the DOM reader the library used before
// built (checked against it by a differential test while both existed).
#include "lutestfixture.h"
#include "menuelement.h"
#include "menufilereader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// <tag a=v>children</> for an element, attributes sorted; "text" for a run of text.
QString dump(const MenuElement *element)
{
    // Keeps a missing element apart from an element with no content.
    if (!element)
        return QStringLiteral("(none)");
    // Each run gets its own quotes, so text split in two shows as "T""ools" and not as "Tools".
    // Nothing is escaped: a literal <Tools> in the text appears as it is.
    if (element->isText())
        return QLatin1Char('"') + element->text() + QLatin1Char('"');
    QStringList attributes;
    for (const auto &[name, value] : element->attributes())
        attributes << QLatin1Char(' ') + name + QLatin1Char('=') + value;
    // Attribute order means nothing in XML, so sorting keeps it out of the comparison.
    attributes.sort();
    QString text = QLatin1Char('<') + element->tag() + attributes.join(QString()) + QLatin1Char('>');
    for (const auto &child : element->children())
        text += dump(child.get());
    return text + QLatin1String("</>");
}

// Names an external DTD, which decides how an undeclared entity is treated in the rows below. It
// ends in one line break, so what follows starts on the next line.
const QByteArray doctype = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n";

// The root counts as a level: nested(1) is a single empty Menu.
QByteArray nested(int levels)
{
    return QByteArray("<Menu>").repeated(levels) + QByteArray("</Menu>").repeated(levels);
}

// Puts the little-endian byte order mark before the string's own code units. These are in the
// machine's byte order, so mark and text agree on a little-endian machine. The size counts code
// units, hence the doubling for bytes.
QByteArray utf16(const char *text)
{
    const QString string = QString::fromUtf8(text);
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(string.utf16()), string.size() * 2);
}

} // namespace

class TestMenuFileReader : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;

private Q_SLOTS:
    // Qt Test calls this before each data row and cleanup() after it, so the rows do not share a
    // set-up.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    // A row gives either a tree or a refusal. Refusals are compared as prefixes, so a row may stop
    // after the position and leave the parser's wording open.
    void shapes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("tree");    // empty when the file is refused
        QTest::addColumn<QString>("refusal"); // the start of the reason, when it is refused

        // A comment leaves no node but splits the text around it into two runs.
        QTest::newRow("comments") << "<!-- a -->" + doctype + "<!-- b --><Menu><!-- c --><Name>T<!-- d -->ools</Name></Menu><!-- e -->"
                                  << "<Menu><Name>\"T\"\"ools\"</></>" << QString();
        // Blank text is kept when it comes from a CDATA section, unlike the blank runs of the next
        // row.
        QTest::newRow("CDATA, spaces and all") << QByteArray("<Menu><Name><![CDATA[<Tools>]]></Name><Name><![CDATA[  ]]></Name></Menu>")
                                                << "<Menu><Name>\"<Tools>\"</><Name>\"  \"</></>" << QString();
        // A run of nothing but white space is dropped, both between elements and as the whole
        // content of a Name. A run with other characters keeps its line breaks and spaces.
        QTest::newRow("indentation") << QByteArray("<Menu>\n  <Name>\n Tools\n </Name>\n\t<Name>  </Name>\r\n</Menu>\n")
                                     << "<Menu><Name>\"\n Tools\n \"</><Name></></>" << QString();
        // Spaces written as references count as blank too, the no-break space included. The em
        // space stays because an x follows it in the same run.
        QTest::newRow("spaces written as characters") << QByteArray("<Menu><Name>&#32;</Name><Name>&#160;</Name><Name>&#x2003;x</Name></Menu>")
                                                      << QString::fromUtf8("<Menu><Name></><Name></><Name>\"\u2003x\"</></>") << QString();
        // References do not split a run, unlike comments: the result is one piece of text.
        QTest::newRow("predefined entities and character references") << QByteArray("<Menu><Name>a &amp; b&#33;&lt;</Name></Menu>")
                                                                      << "<Menu><Name>\"a & b!<\"</></>" << QString();
        // With an external DTD named, the entity could be declared there, so the reference is
        // dropped without a refusal. The next row has no DTD and is refused at column 21, the
        // semicolon that ends the reference.
        QTest::newRow("an undeclared entity beside an external DTD") << doctype + "<Menu><Name>&nowhere;x</Name></Menu>"
                                                                     << "<Menu><Name>\"x\"</></>" << QString();
        QTest::newRow("an undeclared entity without a DTD") << QByteArray("<Menu><Name>&nowhere;</Name></Menu>") << QString()
                                                            << "it does not parse: line 1, column 21: Entity 'nowhere' not declared";
        // An entity that holds markup becomes real elements, here a Category. The declared default
        // is added to the Menuname without the attribute and gives way to the written "false" in
        // the other.
        QTest::newRow("internal entities and default attributes")
            << QByteArray("<!DOCTYPE Menu [<!ENTITY rule \"<Category>Game</Category>\"><!ATTLIST Menuname inline CDATA \"true\">]>"
                          "<Menu><Include>&rule;</Include><Menuname>T</Menuname><Menuname inline=\"false\">U</Menuname></Menu>")
            << "<Menu><Include><Category>\"Game\"</></><Menuname inline=true>\"T\"</><Menuname inline=false>\"U\"</></>" << QString();
        // The prefixes x and y are not declared anywhere, yet the file is accepted, and xmlns:m is
        // kept as an ordinary attribute.
        QTest::newRow("prefixes are part of the name") << QByteArray("<m:Menu xmlns:m=\"urn:x\"><x:Name y:a=\"1\">T</x:Name></m:Menu>")
                                                       << "<m:Menu xmlns:m=urn:x><x:Name y:a=1>\"T\"</></>" << QString();
        QTest::newRow("processing instructions") << QByteArray("<?xml version=\"1.0\"?>\n<?app data?><Menu><?inside?><Name>T<?x?>ools</Name></Menu>")
                                                 << "<Menu><Name>\"T\"\"ools\"</></>" << QString();
        // Names the menu format does not know are the caller's concern: the reader keeps them with
        // their attributes and children.
        QTest::newRow("unknown elements and attributes") << QByteArray("<Menu><Frobnicate a=\"1\" b='2'><Menu/></Frobnicate></Menu>")
                                                         << "<Menu><Frobnicate a=1 b=2><Menu></></></>" << QString();
        QTest::newRow("nested at the limit") << nested(256) << QString::fromLatin1(nested(256).replace("</Menu>", "</>")) << QString();
        // One level more than the row above, which pins the limit to exactly 256 with the root
        // counted.
        QTest::newRow("nested beyond the limit") << nested(257) << QString() << "its elements nest deeper than 256 levels";
        QTest::newRow("DOCTYPE twice") << "<!DOCTYPE Menu>\n" + doctype + "<Menu/>" << QString()
                                       << "it does not parse: line 2, column 119: Multiple DTD sections are not allowed";
        QTest::newRow("DOCTYPE inside the root") << QByteArray("<Menu><!DOCTYPE Menu></Menu>") << QString()
                                                 << "it does not parse: line 1, column 21: Unexpected token";
        QTest::newRow("DOCTYPE after the root") << QByteArray("<Menu/><!DOCTYPE Menu>") << QString()
                                                << "it does not parse: line 1, column 22: Unexpected token";
        // The column is the length of the text, 20 characters: the end is reported where the input
        // stops.
        QTest::newRow("truncated in an element") << QByteArray("<Menu><Name>T</Name>") << QString()
                                                 << "it does not parse: line 1, column 20: Premature end of document";
        // Only the position is checked here and in the next row.
        QTest::newRow("truncated in a tag") << QByteArray("<Menu><Na") << QString() << "it does not parse: line 1, column 9: ";
        QTest::newRow("truncated in a comment") << QByteArray("<Menu><!-- open") << QString() << "it does not parse: line 1, column 15: ";
        QTest::newRow("mismatched tags") << QByteArray("<Menu><Name>T</Nam></Menu>") << QString()
                                         << "it does not parse: line 1, column 19: Opening and ending tag mismatch";
        QTest::newRow("a second root") << QByteArray("<Menu/><Menu/>") << QString()
                                       << "it does not parse: line 1, column 14: Extra content at end of document";
        QTest::newRow("text after the root") << QByteArray("<Menu/>trailing") << QString()
                                             << "it does not parse: line 1, column 8: Extra content at end of document";
        QTest::newRow("only a comment") << QByteArray("<!-- nothing -->") << QString()
                                        << "it does not parse: line 1, column 16: Premature end of document";
        QTest::newRow("attribute twice") << QByteArray("<Menu a=\"1\" a=\"2\"/>") << QString()
                                         << "it does not parse: line 1, column 19: Attribute 'a' redefined";
        // The byte e9 is a letter in Latin-1 but not valid UTF-8 on its own. The declaration makes
        // it readable; the next row has none and is refused.
        QTest::newRow("Latin-1 declared") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Menu><Name>Caf\xe9</Name></Menu>")
                                          << QString::fromUtf8("<Menu><Name>\"Caf\u00e9\"</></>") << QString();
        QTest::newRow("Latin-1 undeclared") << QByteArray("<Menu><Name>Caf\xe9</Name></Menu>") << QString()
                                            << "it does not parse: line 1, column 2: Encountered incorrectly encoded content";
        QTest::newRow("an unknown encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"x-unheard-of\"?><Menu/>") << QString()
                                             << "it does not parse: line 1, column 45: Encoding x-unheard-of is unsupported";
        QTest::newRow("UTF-16 with a byte order mark") << utf16("<Menu><Name>\u00c9t\u00e9</Name></Menu>")
                                                       << QString::fromUtf8("<Menu><Name>\"\u00c9t\u00e9\"</></>") << QString();
        QTest::newRow("UTF-8 byte order mark") << QByteArray("\xef\xbb\xbf<Menu/>") << "<Menu></>" << QString();
        QTest::newRow("empty") << QByteArray() << QString() << "it is empty";
        // The tags and comment marks add 20 bytes to the 4 MiB of blanks, so the file is just over
        // the limit. Smaller, it would read as a bare root.
        QTest::newRow("larger than 4 MiB") << "<Menu><!--" + QByteArray(4 * 1024 * 1024, ' ') + "--></Menu>" << QString()
                                           << "it is larger than 4194304 bytes (4 MiB)";
    }
    void shapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, tree);
        QFETCH(QString, refusal);
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/test.menu"), text);
        // ignoreMessage() fails the test if the warning does not come, so it is set only for rows
        // that expect one: parse errors and nesting. Of the refusals starting with "it is", only
        // the size limit has its own warning below.
        if (!refusal.isEmpty() && !refusal.startsWith(QLatin1String("it is ")))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Parse error in |nests its elements deeper")));
        if (refusal.startsWith(QLatin1String("it is larger")))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is larger than")));
        MenuFileReader reader;
        const std::unique_ptr<MenuElement> root = reader.read(path);
        // A refused file must give no root, which compares as the empty string. The dump of a real
        // root is not empty, so the two cannot be confused.
        QCOMPARE(root ? dump(root.get()) : QString(), tree);
        // Any text starts with an empty prefix, so the second half is needed to catch a refusal
        // reported for a file that should be accepted.
        QVERIFY2(reader.refusal().startsWith(refusal) && reader.refusal().isEmpty() == refusal.isEmpty(), qPrintable(reader.refusal()));
    }

    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("missing") << "missing.menu" << "it is not there";
        QTest::newRow("a directory") << "dir.menu" << "it is a directory";
        QTest::newRow("a FIFO") << "fifo.menu" << "it is not a regular file";
    }
    // The directory and the pipe are made for each row, whichever one the row reads.
    void files()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QVERIFY(QDir(m_env->root()).mkpath(QStringLiteral("dir.menu")));
        // mkfifo() fails on a name that exists, so each row must start without the pipe of the row
        // before. Opening a pipe for reading normally waits for a writer, and none comes here, so
        // a reader that did so would hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(m_env->root() + QLatin1String("/fifo.menu")).constData(), 0600), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not open ")));
        MenuFileReader reader;
        QVERIFY(!reader.read(m_env->root() + QLatin1Char('/') + name));
        // Compared whole, unlike the refusals in shapes(), because these reasons carry no parser
        // wording.
        QCOMPARE(reader.refusal(), refusal);
    }
};

QTEST_GUILESS_MAIN(TestMenuFileReader)
#include "tst_menufilereader.moc"
