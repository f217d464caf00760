// The menu processing that reads menu files with the stream reader against the one that read
// them into a DOM document: over the project's own menu files, the machine's, a table of
// tricky shapes and seeded random definitions, both must build the same tree, merge the same
// document and say the same things.
#include "domvfoldermenu.h"
#include "lubuildmirovainterface.h"
#include "lubuildservicefactory.h"
#include "lurandomcases.h"
#include "lutestbuilder.h"
#include "lutestenvironment.h"
#include "menuelement.h"
#include "vfoldermenu.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Gives both menu implementations their service records in the same way, so that a difference
// between them comes from the menu processing. A service marked deleted gets a record even when it
// is not valid; any other invalid file gives a null one.
class RecordMaker : public LuBuildMirovaInterface
{
public:
    LuMirovaEntry::Ptr createService(const QString &path) override
    {
        LuService::Ptr service(new LuService(path));
        return service->isValid() || service->isDeleted() ? LuMirovaEntry::Ptr(service) : LuMirovaEntry::Ptr();
    }
};

// Hash keys come in no fixed order, so they are sorted before they are compared as text.
QString ids(const QHash<QString, LuService::Ptr> &set)
{
    QStringList keys = set.keys();
    keys.sort();
    return keys.join(QLatin1Char(','));
}

// A template because the two implementations may have node types of their own; it needs only that
// the members have the same names. A Tools node that includes calc.desktop, with no directory file
// and no layout, reads Tools{+calc.desktop -}<> and a blank. Children follow in brackets in tree
// order, so their order is compared too.
template<typename Node>
QString treeOf(const Node *node)
{
    QString text = node->menuName + QLatin1String("{+") + ids(node->included) + QLatin1String(" -") + ids(node->excluded)
        + QLatin1Char('}') + (node->markedDeleted ? QLatin1String("(deleted)") : QLatin1String("")) + QLatin1Char('<')
        + node->directoryFilePath + QLatin1String("> ") + node->layoutCodes.join(QLatin1Char(','));
    QStringList children;
    for (const auto &child : node->childMenus)
        children << treeOf(child.get());
    if (!children.isEmpty())
        text += QLatin1Char('[') + children.join(QLatin1Char(' ')) + QLatin1Char(']');
    return text;
}

// Takes a copy because it sorts. Both overloads of documentOf() use it, so attribute order cannot
// make the two documents differ. The leading blank is added only when there are attributes.
QString attributesOf(QStringList attributes)
{
    attributes.sort();
    return attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
}

// Writes the stream reader's document. The overload for DOM nodes must produce exactly the same
// notation, since the two strings are compared directly; change them together.
QString documentOf(const MenuElement *element)
{
    if (!element)
        return QStringLiteral("(none)");
    if (element->isText())
        return QLatin1Char('"') + element->text() + QLatin1Char('"');
    QStringList attributes;
    for (const auto &[name, value] : element->attributes())
        attributes << name + QLatin1Char('=') + value;
    QString text = QLatin1Char('<') + element->tag() + attributesOf(attributes) + QLatin1Char('>');
    for (const auto &child : element->children())
        text += documentOf(child.get());
    return text + QLatin1String("</>");
}

QString documentOf(const QDomNode &node)
{
    // A document without a root gives a null element, which reads the same as the null pointer in
    // the other overload.
    if (node.isNull())
        return QStringLiteral("(none)");
    if (node.isText()) // CDATA sections too
        return QLatin1Char('"') + node.nodeValue() + QLatin1Char('"');
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    QString text = QLatin1Char('<') + element.tagName() + attributesOf(attributes) + QLatin1Char('>');
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // Comments and processing instructions remain as nodes in a DOM document, so they are
        // skipped here and only text and elements are compared.
        if (child.isText() || child.isElement())
            text += documentOf(child);
    }
    return text + QLatin1String("</>");
}

// A message handler is a plain function without data of its own, so the list it writes to is found
// here. It is set only while run() has the handler installed; the handler does not check it for
// null.
QStringList *s_messages = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The layout warning now names the root menu file where it named none.
    static const QRegularExpression layoutFile(QStringLiteral("^The menu spec file \\(.*\\) contains"));
    QString text = message;
    text.replace(layoutFile, QStringLiteral("The menu spec file () contains"));
    // Type and category go into the line, so the same words at another severity or in another
    // category count as a difference.
    s_messages->append(QString::number(type) + QLatin1Char(' ') + QLatin1String(context.category) + QLatin1Char(' ') + text);
}

// What one run of the menu step gives.
struct Outcome {
    QString tree;
    QString document;
    QStringList directories;
    QStringList files;
    // The refused file and the reason, joined by a bar. With nothing refused, both readers should
    // still leave the same text here.
    QString refusal;
    // Kept in the order they came, and that order is compared as well.
    QStringList messages;

    // A field added to the outcome has to be added here to be compared, and in describe() to be
    // shown.
    bool operator==(const Outcome &other) const
    {
        return tree == other.tree && document == other.document && directories == other.directories && files == other.files
            && refusal == other.refusal && messages == other.messages;
    }
};

// Runs one implementation on the files now in the environment. Builder, records and menu are new
// for each call, so the two runs share only those files and the process.
template<typename Menu>
Outcome run()
{
    Outcome outcome;
    LuTestBuilder builder;
    RecordMaker records;
    LuBuildServiceFactory *services = builder.addServiceSections({});
    // Set before the handler is installed, because a message may arrive as soon as it is.
    s_messages = &outcome.messages;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    {
        // Lives in an inner block so that it is destroyed while messages are still captured, and
        // before the records and the builder it was given.
        Menu menu(services, &records);
        // Must come first: the calls below ask for what building the tree has gathered.
        outcome.tree = treeOf(menu.buildMenuTree(QStringLiteral("applications.menu")));
        outcome.directories = menu.registeredDirectories();
        outcome.files = menu.readFiles();
        outcome.refusal = menu.refusedRootMenu().file + QLatin1Char('|') + menu.refusedRootMenu().reason;
        // The two document() functions return different types. The branch not taken is not
        // compiled for the given type, so each needs to fit only its own class.
        if constexpr (std::is_same_v<Menu, VFolderMenu>)
            outcome.document = documentOf(menu.document());
        else
            outcome.document = documentOf(menu.document().documentElement());
    }
    // Restored before the pointer is cleared; the other way round, a message in between would be
    // written through a null pointer.
    qInstallMessageHandler(previous);
    s_messages = nullptr;
    return outcome;
}

QString describe(const Outcome &outcome)
{
    // All texts go in with one arg() call, so a percent sign in a message or path is not taken for
    // a placeholder.
    return QStringLiteral("tree: %1\ndocument: %2\ndirectories: %3\nfiles: %4\nrefusal: %5\nmessages:\n  %6")
        .arg(outcome.tree, outcome.document, outcome.directories.join(QLatin1Char(' ')), outcome.files.join(QLatin1Char(' ')),
             outcome.refusal, outcome.messages.join(QLatin1String("\n  ")));
}

// Wraps the body in a root with the default directories. The DOCTYPE line takes 120 bytes with its
// line break, which the rows that cut this text at a fixed length depend on.
QByteArray menu(const QByteArray &body)
{
    return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
           "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>" + body + "</Menu>\n";
}

// Seeded random menu definitions from the elements of the format, with the shapes XML allows
// around them.
class MenuGenerator
{
public:
    // A seed stands for a whole sequence of definitions, as long as the number and order of draws
    // stay the same.
    explicit MenuGenerator(quint32 seed)
        : m_random(seed)
    {
    }

    // Most results are well formed, but some are cut short or damaged on purpose, since the two
    // readers must also agree on what they refuse and how they report it.
    QByteArray definition()
    {
        QByteArray text;
        if (chance(3))
            text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // Half the texts name the external DTD. Of the rest one in six, a twelfth of the total,
        // declares the entity cat and a default attribute; the remaining five twelfths have no
        // DOCTYPE, and there &cat; is undeclared.
        if (chance(2))
            text += "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n";
        else if (chance(6))
            text += "<!DOCTYPE Menu [<!ENTITY cat \"Utility\"><!ATTLIST Menuname inline CDATA \"true\">]>\n";
        // The empty choices make roots without a name or without an application directory.
        text += "<Menu>" + pick({"<Name>Applications</Name>", "<Name>Other</Name>", ""}) + pick({"<DefaultAppDirs/>", "<AppDir>apps</AppDir>", ""});
        text += menuBody(0) + "</Menu>\n";
        // The new length is below the old one and may be 0. That is why the next step checks for
        // an empty text before it picks a position.
        if (chance(12))
            text.truncate(m_random.bounded(text.size()));
        // Puts an arbitrary byte at one place, which can break a tag or the encoding, or change
        // nothing of note.
        if (chance(15) && !text.isEmpty())
            text[m_random.bounded(text.size())] = char(m_random.bounded(256));
        return text;
    }

private:
    // True once in oneIn draws on average, so chance(3) holds for a third of them. The number must
    // be positive.
    bool chance(int oneIn) { return m_random.bounded(oneIn) == 0; }
    // The choices have equal weight, so one listed several times comes up more often. The list
    // must not be empty.
    QByteArray pick(std::initializer_list<const char *> choices)
    {
        return QByteArray(*(choices.begin() + m_random.bounded(int(choices.size()))));
    }
    // Three of the eight choices are empty, so markup stands directly next to markup often enough.
    QByteArray space() { return pick({"", "", "", " ", "\n  ", "\t", "<!-- note -->", "<?pi data?>"}); }
    // Besides plain categories, these are forms that should read as one (a character reference, a
    // CDATA section, a comment inside the word) and blank or empty ones that test what is dropped.
    QByteArray word()
    {
        return pick({"Utility", "Game", "Network", "TextEditor", "&cat;", "Util&#105;ty", " Game ", "<![CDATA[Game]]>", "<![CDATA[ ]]>",
                     "&#160;", "Net<!-- x -->work", "&amp;", ""});
    }
    // These match what writeData() creates: games-chess.desktop is games/chess.desktop, and
    // old-tool.desktop is the legacy file under the prefix old-. No file is written for
    // none.desktop.
    QByteArray file() { return pick({"editor.desktop", "calc.desktop", "games-chess.desktop", "web.desktop", "plain.desktop", "old-tool.desktop", "none.desktop"}); }

    QByteArray rule(int depth)
    {
        // Stops the recursion: operators can stand at depths 0 to 4, so at most five are nested
        // before a plain category ends the branch.
        if (depth > 4)
            return "<Category>" + word() + "</Category>";
        // Out of seven draws two give a category, one a file name, one All and three an operator.
        switch (m_random.bounded(7)) {
        case 0:
        case 1:
            return "<Category>" + word() + "</Category>";
        case 2:
            return "<Filename>" + file() + "</Filename>";
        case 3:
            return "<All/>";
        default: {
            const QByteArray tag = pick({"And", "Or", "Not"});
            QByteArray text = "<" + tag + ">";
            // Counts down to 0 inclusive, so an operator has one to four operands. Not can get
            // several as well.
            for (int i = m_random.bounded(4); i >= 0; --i)
                text += space() + rule(depth + 1);
            return text + "</" + tag + ">";
        }
        }
    }

    QByteArray layout()
    {
        const QByteArray tag = pick({"Layout", "DefaultLayout"});
        // Includes a value that is neither true nor false, so both sides must treat a bad
        // attribute alike.
        QByteArray text = "<" + tag + pick({"", " show_empty=\"true\"", " inline=\"false\" inline_limit=\"3\"", " inline=\"maybe\""}) + ">";
        for (int i = m_random.bounded(5); i >= 0; --i) {
            text += space()
                + pick({"<Merge type=\"menus\"/>", "<Merge type=\"files\"/>", "<Merge type=\"all\"/>", "<Merge/>", "<Separator/>",
                        "<Filename>editor.desktop</Filename>", "<Menuname>Tools</Menuname>",
                        "<Menuname inline=\"true\" inline_limit=\"2\" inline_header=\"false\" inline_alias=\"true\">Games</Menuname>",
                        "<Unknown/>"});
        }
        return text + "</" + tag + ">";
    }

    // Calls itself for submenus, and the same body serves the root. Many of the combinations make
    // little sense as a menu, which does not matter: the two implementations only have to agree.
    QByteArray menuBody(int depth)
    {
        QByteArray text;
        for (int i = m_random.bounded(8); i >= 0; --i) {
            text += space();
            // Draws 17 and 18 make a submenu, so the smaller bound beyond depth 3 ends the
            // nesting. Above that, two draws in nineteen go one level deeper.
            switch (m_random.bounded(depth > 3 ? 17 : 19)) {
            case 0: text += "<Include>" + rule(0) + "</Include>"; break;
            case 1: text += "<Exclude>" + rule(0) + "</Exclude>"; break;
            case 2: text += "<Include>" + rule(0) + space() + rule(0) + "</Include>"; break;
            case 3: text += pick({"<Directory>util.directory</Directory>", "<Directory>tools.directory</Directory>", "<Directory>none.directory</Directory>"}); break;
            case 4: text += pick({"<DirectoryDir>dirs</DirectoryDir>", "<DefaultDirectoryDirs/>", "<DirectoryDir>/nowhere</DirectoryDir>"}); break;
            case 5: text += pick({"<OnlyUnallocated/>", "<NotOnlyUnallocated/>", "<Deleted/>", "<NotDeleted/>"}); break;
            case 6: text += layout(); break;
            case 7: text += pick({"<Move><Old>Tools</Old><New>Games/Tools</New></Move>", "<Move><Old>Games</Old><New>Tools</New></Move>",
                                  "<Move><Old>Tools</Old></Move>", "<Move>Tools</Move>"}); break;
            case 8: text += pick({"<LegacyDir>legacy</LegacyDir>", "<LegacyDir prefix=\"old-\">legacy</LegacyDir>", "<KDELegacyDirs/>"}); break;
            // The targets are the files randomDefinitions() writes. Merging applications.menu from
            // itself makes a cycle, and the parent type leads to the file of the same name in the
            // system directory.
            case 9: text += pick({"<MergeFile>merged.menu</MergeFile>", "<MergeFile type=\"parent\"/>", "<MergeFile>sub/nested.menu</MergeFile>",
                                  "<MergeFile>applications.menu</MergeFile>"}); break;
            case 10: text += pick({"<MergeDir>applications-merged</MergeDir>", "<DefaultMergeDirs/>", "<MergeDir>sub</MergeDir>"}); break;
            case 11: text += pick({"<AppDir>apps</AppDir>", "<DefaultAppDirs/>", "<AppDir>/nowhere</AppDir>"}); break;
            case 12: text += pick({"<Name>Tools</Name>", "<Unknown a=\"1\"><Name>x</Name></Unknown>", "<Name> </Name>"}); break;
            // Four of the draws add stray text or nothing, which keeps the bodies from growing too
            // fast.
            case 13: case 14: case 15: case 16: text += pick({"", " ", "text", "&amp;"}); break;
            default:
                text += "<Menu>" + space() + pick({"<Name>Tools</Name>", "<Name>Games</Name>", "<Name>Other</Name>", ""}) + menuBody(depth + 1) + "</Menu>";
            }
        }
        return text;
    }

    QRandomGenerator m_random;
};

} // namespace

// Each test writes a root menu, has both implementations build it from the same directory tree,
// and compares the outcomes. compareWith() also cuts a differing root down before it reports it.
class TestMenuReaderDifferential : public QObject
{
    Q_OBJECT

    std::unique_ptr<LuTestEnvironment> m_env;

    // Relative paths in the root menu, such as apps, dirs and legacy, start from this directory,
    // because the root file lies in it.
    QString userMenus() const { return m_env->userConfigDir() + QLatin1String("/menus/"); }
    QString apps() const { return m_env->systemDataDir() + QLatin1String("/applications/"); }

    // The keys are appended as they are, so each must bring its own line end; empty keys give an
    // application without categories.
    void writeApp(const QString &path, const QByteArray &keys)
    {
        LuTestEnvironment::writeFile(path, "[Desktop Entry]\nType=Application\nName=" + QFileInfo(path).baseName().toUtf8()
                                               + "\nExec=run\n" + keys);
    }

    // The fixed files that the shapes and random definitions refer to by name. A file renamed here
    // silently turns rules that name it into rules that match nothing.
    void writeData()
    {
        writeApp(apps() + QLatin1String("editor.desktop"), "Categories=Utility;TextEditor;\n");
        writeApp(apps() + QLatin1String("calc.desktop"), "Categories=Utility;\n");
        // Lies in a subdirectory, so its id is games-chess.desktop, with a dash for the slash.
        writeApp(apps() + QLatin1String("games/chess.desktop"), "Categories=Game;\n");
        writeApp(apps() + QLatin1String("web.desktop"), "Categories=Network;\n");
        // Has no category, so only a rule by file name, All or a negation can take it.
        writeApp(apps() + QLatin1String("plain.desktop"), QByteArray());
        writeApp(userMenus() + QLatin1String("apps/local.desktop"), "Categories=Game;Utility;\n");
        writeApp(userMenus() + QLatin1String("legacy/tool.desktop"), QByteArray());
        writeApp(userMenus() + QLatin1String("legacy/Tools/hammer.desktop"), "Categories=Utility;\n");
        for (const char *name : {"util", "tools"})
            LuTestEnvironment::writeFile(m_env->systemDataDir() + QStringLiteral("/desktop-directories/%1.directory").arg(QLatin1String(name)),
                                         "[Desktop Entry]\nName=" + QByteArray(name) + "\n");
        // A second tools.directory with another path. The tree text contains that path, so it
        // shows which of the two a menu chose.
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("dirs/tools.directory"), "[Desktop Entry]\nName=Own tools\n");
    }

    // The same outcome from both, or the difference shown.
    bool sameOutcome(QString *difference = nullptr)
    {
        // Both runs read the same files, one after the other, so nothing may write to the
        // environment in between.
        const Outcome before = run<DomVFolderMenu>();
        const Outcome after = run<VFolderMenu>();
        if (before == after)
            return true;
        // The caller that only wants the answer, as shrunk() does for each step, leaves the
        // pointer out and saves the text.
        if (difference)
            *difference = QStringLiteral("DOM reader:\n%1\nstream reader:\n%2").arg(describe(before), describe(after));
        return false;
    }

    void writeRoot(const QByteArray &text) { LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications.menu"), text); }

    // The root definition cut down, chunk by chunk, while the two still differ.
    QByteArray shrunk(QByteArray text)
    {
        // Works on bytes and not on elements, so the result need not be well formed; it only has
        // to keep the two apart. A text of 100 bytes is tried in chunks of 50, 25, 12, 6, 3 and 1.
        for (qsizetype chunk = text.size() / 2; chunk > 0; chunk /= 2) {
            for (qsizetype at = 0; at + chunk <= text.size();) {
                const QByteArray smaller = text.left(at) + text.mid(at + chunk);
                writeRoot(smaller);
                // When the difference is gone the chunk was needed, and the search moves past it.
                // Otherwise the shorter text is kept and the position stays, since new bytes have
                // moved there.
                if (sameOutcome())
                    at += chunk;
                else
                    text = smaller;
            }
        }
        // The last text written may be one that was rejected, so the kept one is written again for
        // the comparison that follows.
        writeRoot(text);
        return text;
    }

    // On a difference it fails the test, but QFAIL returns only from this function. A caller with
    // more to do must ask whether the test has failed.
    void compareWith(const QByteArray &root)
    {
        writeRoot(root);
        QString difference;
        if (sameOutcome(&difference))
            return;
        const QByteArray smallest = shrunk(root);
        // Run again because the first difference describes the full text and not the shortened
        // one.
        sameOutcome(&difference);
        QFAIL(qPrintable(QStringLiteral("The readers differ on\n%1\n%2").arg(QString::fromUtf8(smallest), difference)));
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<LuTestEnvironment>();
        QVERIFY(m_env->isValid());
        // Both variables are emptied so that the desktop session the test runs in does not
        // influence which files are found.
        m_env->setVariable("XDG_MENU_PREFIX", QByteArray());
        m_env->setVariable("XDG_CURRENT_DESKTOP", QByteArray());
        writeData();
    }
    void cleanup() { m_env.reset(); }

    // The project's menu files and the machine's, each as the user's root menu with the files
    // of its directory beside it.
    void menuFiles_data()
    {
        QTest::addColumn<QString>("file");
        QStringList roots{QStringLiteral(LUSERVICE_SOURCE_DIR), QStringLiteral("/etc/xdg/menus")};
        int rows = 0;
        for (const QString &root : roots) {
            QDirIterator it(root, {QStringLiteral("*.menu")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // Leaves out copies of menu files that a build inside the source tree has made.
                if (path.contains(QLatin1String("/build/")))
                    continue;
                QTest::newRow(qPrintable(path)) << path;
                ++rows;
            }
        }
        // Guards against a wrong source directory, which would give no rows and let the test pass
        // without comparing a file. A machine without /etc/xdg/menus is fine, as the iterator then
        // finds nothing.
        QVERIFY(rows > 0);
    }
    void menuFiles()
    {
        QFETCH(QString, file);
        const QDir source = QFileInfo(file).dir();
        // The neighbours keep their relative paths, so that references between the files lead to
        // the copies.
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Large files are not copied; the stream reader refuses anything above 4 MiB.
            if (path.endsWith(QLatin1String(".menu")) && QFileInfo(path).size() < 4 * 1024 * 1024)
                LuTestEnvironment::writeFile(userMenus() + source.relativeFilePath(path), LuTestEnvironment::readFile(path));
        }
        // Comes after the copying because it writes applications.menu, which a neighbour of that
        // name would otherwise replace.
        compareWith(LuTestEnvironment::readFile(file));
    }

    // The examples' menu and the built-in one over the examples' applications.
    void examples_data()
    {
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("the examples' menu") << false;
        QTest::newRow("the built-in menu") << true;
    }
    void examples()
    {
        QFETCH(bool, builtIn);
        m_env.reset(); // its destructor restores the variables
        // Built only after the old one is gone. Assigning directly would construct the new one
        // first, and the old destructor would then restore the variables over the new settings.
        // The files of writeData() are not written again, so only the examples are present.
        m_env = std::make_unique<LuTestEnvironment>();
        m_env->setVariable("XDG_MENU_PREFIX", QByteArray());
        m_env->setVariable("XDG_CURRENT_DESKTOP", QByteArray());
        const QString examples = QStringLiteral(LUSERVICE_SOURCE_DIR "/examples/");
        for (const char *dir : {"applications", "desktop-directories"}) {
            QDirIterator it(examples + QLatin1String(dir), QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1Char('/') + QLatin1String(dir) + QLatin1Char('/') + it.fileName(),
                                             LuTestEnvironment::readFile(path));
            }
        }
        if (builtIn) {
            // No root menu is written here, and so there is no text to cut down; the outcomes are
            // only compared.
            QVERIFY(sameOutcome());
            return;
        }
        compareWith(LuTestEnvironment::readFile(examples + QLatin1String("config/menus/applications.menu")));
    }

    void shapes_data()
    {
        QTest::addColumn<QByteArray>("root");
        const QByteArray category = "<Menu><Name>Tools</Name><Include><Category>Utility</Category></Include></Menu>";
        QTest::newRow("comments everywhere") << "<!-- a -->" + menu("<!-- b --><Menu><!-- c --><Name>T<!-- d -->ools</Name><Include><Category>Util<!-- e -->ity</Category></Include></Menu>") + "<!-- f -->";
        QTest::newRow("CDATA") << menu("<Menu><Name><![CDATA[Tools]]></Name><Include><Category><![CDATA[Utility]]></Category></Include></Menu><Menu><Name><![CDATA[  ]]></Name></Menu>");
        // menu() names an external DTD, so the undeclared entity in the file name is met in a
        // document that may have its declaration elsewhere. The row without a DTD below is the
        // counterpart.
        QTest::newRow("entities") << menu("<Menu><Name>T&#111;ols &amp; more</Name><Include><Category>&#85;tility</Category><Filename>&undeclared;web.desktop</Filename></Include></Menu>");
        QTest::newRow("internal entities and default attributes")
            << QByteArray("<!DOCTYPE Menu [<!ENTITY util \"Utility\"><!ENTITY rule \"<Category>Game</Category>\"><!ATTLIST Menuname inline CDATA \"true\">]>\n"
               "<Menu><Name>A</Name><DefaultAppDirs/><Menu><Name>T</Name><Include><Category>&util;</Category>&rule;</Include></Menu>"
               "<Layout><Menuname>T</Menuname><Merge type=\"all\"/></Layout></Menu>");
        QTest::newRow("an undeclared entity without a DTD") << QByteArray("<Menu><Name>A</Name><DefaultAppDirs/><Menu><Name>&x;</Name></Menu></Menu>");
        QTest::newRow("whitespace") << menu("\n\t<Menu>\n  <Name>\n Tools\n </Name>\n  <Include>\n   <Category> Utility </Category>\n   <Category>Utility</Category>\n  </Include>\n</Menu>\n<Menu><Name>&#160;</Name></Menu><Menu><Name>&#32;</Name></Menu>");
        QTest::newRow("spaces as characters") << menu("<Menu><Name>&#x2003;Tools</Name><Directory>&#32;util.directory</Directory></Menu>");
        QTest::newRow("nested rules") << menu("<Menu><Name>N</Name><Include><And><Or><Category>Utility</Category><Category>Game</Category></Or><Not><Category>TextEditor</Category><And><Category>Game</Category></And></Not><Not><Filename>calc.desktop</Filename></Not></And></Include><Exclude><Or><Not><All/></Not><Filename>games-chess.desktop</Filename></Or></Exclude></Menu>");
        QTest::newRow("empty operators") << menu("<Menu><Name>E</Name><Include><And/><Or/><Not/><Category/><Filename/></Include></Menu>");
        // Mixes valid layouts with a merge type, a limit and an inline value that are not proper
        // ones, and a negative limit.
        QTest::newRow("Merge in layouts") << menu(category + "<Layout><Merge type=\"files\"/><Separator/><Merge type=\"menus\"/><Merge type=\"bogus\"/><Menuname show_empty=\"false\" inline=\"true\" inline_limit=\"x\">Tools</Menuname></Layout>"
                                                             "<DefaultLayout show_empty=\"true\" inline=\"no\" inline_header=\"true\" inline_alias=\"true\" inline_limit=\"-4\"><Filename>editor.desktop</Filename></DefaultLayout>");
        QTest::newRow("DOCTYPE twice") << "<!DOCTYPE Menu>\n<!DOCTYPE Menu>\n" + menu(category);
        QTest::newRow("DOCTYPE inside the root") << QByteArray("<Menu><Name>A</Name><DefaultAppDirs/><!DOCTYPE Menu></Menu>");
        QTest::newRow("DOCTYPE after the root") << menu(category) + "<!DOCTYPE Menu>";
        QTest::newRow("unknown elements") << menu("<Frobnicate a=\"1\"><Menu><Name>Hidden</Name></Menu></Frobnicate><Menu><Name>Tools</Name><Whatever/><Include><Bogus><Category>Utility</Category></Bogus><Category>Utility</Category></Include></Menu>");
        QTest::newRow("namespaced names") << QByteArray("<m:Menu xmlns:m=\"urn:x\"><m:Name>A</m:Name><DefaultAppDirs/><Menu m:a=\"1\"><Name>T</Name></Menu></m:Menu>");
        QTest::newRow("undeclared prefix") << QByteArray("<Menu><Name>A</Name><DefaultAppDirs/><x:Menu><Name>T</Name></x:Menu></Menu>");
        QTest::newRow("processing instructions") << "<?xml version=\"1.0\"?>\n<?app data?>" + menu("<?inside?><Menu><Name>T<?x?>ools</Name></Menu>");
        // The root, the menu, Include, 250 And elements and the Category make 254 levels, within
        // the 256 the stream reader takes. With 260 in the next row it is 264.
        QTest::newRow("elements nested at the limit") << menu("<Menu><Name>Deep</Name><Include>" + QByteArray("<And>").repeated(250) + "<Category>Utility</Category>" + QByteArray("</And>").repeated(250) + "</Include></Menu>");
        QTest::newRow("elements nested beyond the limit") << menu("<Menu><Name>Deep</Name><Include>" + QByteArray("<And>").repeated(260) + "<Category>Utility</Category>" + QByteArray("</And>").repeated(260) + "</Include></Menu>");
        // With the root there are 128 menus within each other and 129 levels of elements, so this
        // row and the next stay far from the limit on elements and test the depth of menus alone.
        QTest::newRow("menus nested at the limit") << menu(QByteArray("<Menu><Name>m</Name>").repeated(127) + QByteArray("</Menu>").repeated(127));
        QTest::newRow("menus nested beyond the limit") << menu(QByteArray("<Menu><Name>m</Name>").repeated(140) + QByteArray("</Menu>").repeated(140));
        // The cut falls in the root's own name: 120 bytes of DOCTYPE line, 6 for the root tag and
        // 24 of the 25 that the Name element takes, which leaves its end tag without the closing
        // bracket.
        QTest::newRow("truncated in an element") << menu(category).left(150);
        QTest::newRow("truncated in a tag") << menu(category).left(140) + "<Cat";
        QTest::newRow("truncated in a comment") << menu(category).left(130) + "<!-- open";
        QTest::newRow("mismatched tags") << menu("<Menu><Name>T</Name></Menuu>");
        QTest::newRow("a second root") << menu(category) + "<Menu/>";
        QTest::newRow("text after the root") << menu(category) + "trailing";
        QTest::newRow("Latin-1 declared") << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + menu("<Menu><Name>Caf\xe9</Name></Menu>");
        QTest::newRow("Latin-1 undeclared") << menu("<Menu><Name>Caf\xe9</Name></Menu>");
        QTest::newRow("unknown encoding") << "<?xml version=\"1.0\" encoding=\"x-unheard-of\"?>" + menu(category);
        QTest::newRow("UTF-16 declared, UTF-8 written") << "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + menu(category);
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + menu(category);
        // A lambda called on the spot, because the converted string has to live until its bytes
        // are copied. They are in the machine's order, which fits the mark on a little-endian
        // machine.
        QTest::newRow("UTF-16 with a byte order mark") << [&] {
            const QString text = QString::fromUtf8(menu(category));
            return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        }();
        QTest::newRow("attribute twice") << menu("<Menu><Name a=\"1\" a=\"2\">T</Name></Menu>");
        QTest::newRow("only a comment") << QByteArray("<!-- nothing -->");
        QTest::newRow("root not Menu") << QByteArray("<Menus><Name>A</Name><DefaultAppDirs/></Menus>");
        QTest::newRow("no application directory") << QByteArray("<Menu><Name>A</Name></Menu>");
        // The moves depend on each other: Tools goes into Games, Games is then renamed, and a last
        // move names Tools again. Both the order of moves and the joining of the two Tools menus
        // show in the tree.
        QTest::newRow("moves and folding") << menu("<Menu><Name>Tools</Name><Include><Category>Utility</Category></Include></Menu><Menu><Name>Games</Name><Directory>tools.directory</Directory></Menu>"
                                                   "<Move><Old>Tools</Old><New>Games/Tools</New></Move><Move><Old>Games</Old><New>Play</New></Move><Move><Old>Tools</Old><New>X</New></Move>"
                                                   "<AppDir>apps</AppDir><AppDir>apps</AppDir><DirectoryDir>dirs</DirectoryDir><Menu><Name>Tools</Name><Directory>tools.directory</Directory><Deleted/><NotDeleted/></Menu>");
        // The same directory is read with a prefix and without, so its files can appear under two
        // ids.
        QTest::newRow("legacy directories") << menu("<LegacyDir prefix=\"old-\">legacy</LegacyDir><Menu><Name>Tools</Name><Directory>tools.directory</Directory></Menu><LegacyDir>legacy</LegacyDir><KDELegacyDirs/>");
        // The menu for unallocated applications stands before the one that allocates, so the
        // result is right only if allocation waits for the whole file.
        QTest::newRow("only unallocated") << menu("<Menu><Name>Other</Name><OnlyUnallocated/><Include><All/></Include></Menu>" + category);
    }
    void shapes()
    {
        QFETCH(QByteArray, root);
        LuTestEnvironment::writeFile(userMenus() + QLatin1String("merged.menu"), menu("<Menu><Name>Merged</Name><Include><All/></Include></Menu>"));
        compareWith(root);
    }

    void randomDefinitions()
    {
        // One generator feeds all rounds, so a definition depends on those before it, and a replay
        // has to start from the first round.
        MenuGenerator generator(LuRandomCases::seed());
        const int count = LuRandomCases::count(300);
        for (int i = 0; i < count; ++i) {
            // These four files are what the root can pull in by MergeFile, by MergeDir or as its
            // parent. They stay as they are while a differing root is cut down, so the message
            // shows only the root.
            LuTestEnvironment::writeFile(userMenus() + QLatin1String("merged.menu"), generator.definition());
            LuTestEnvironment::writeFile(userMenus() + QLatin1String("sub/nested.menu"), generator.definition());
            LuTestEnvironment::writeFile(userMenus() + QLatin1String("applications-merged/extra.menu"), generator.definition());
            LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/menus/applications.menu"), generator.definition());
            compareWith(generator.definition());
            // compareWith() returns normally after a failure, so without this check the loop would
            // go on and overwrite the files that showed the difference.
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_GUILESS_MAIN(TestMenuReaderDifferential)
#include "tst_menureaderdifferential.moc"
