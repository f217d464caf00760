#include "lumimetypeof.h"
#include "lutestenvironment.h"

#include <QDir>
#include <QTest>

#include <memory>

// Types of files, names and URLs, against the machine's shared MIME database.
class TestLuMimeTypeOf : public QObject
{
    Q_OBJECT

    std::unique_ptr<LuTestEnvironment> m_env;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<LuTestEnvironment>();
        QVERIFY(m_env->isValid());
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/picture.txt"), png);
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/picture"), png);
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/notes.png"), "plain words\n");
        LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/my notes.txt"), "plain words\n");
    }
    void cleanup() { m_env.reset(); }

    void arguments_data()
    {
        QTest::addColumn<QString>("argument"); // "@" stands for the test's directory
        QTest::addColumn<QString>("type");
        // As GIO and the shared MIME database's rules have it: an unambiguous name wins over
        // the content, which decides where the name says nothing.
        QTest::newRow("name and content disagree: the name") << "@/picture.txt" << "text/plain";
        QTest::newRow("content without a name's help") << "@/picture" << "image/png";
        QTest::newRow("another disagreement") << "@/notes.png" << "image/png";
        QTest::newRow("an extension alone") << ".png" << "image/png";
        QTest::newRow("a name that does not exist") << "@/missing.pdf" << "application/pdf";
        QTest::newRow("https URL") << "https://example.org/page.pdf" << "x-scheme-handler/https";
        QTest::newRow("mailto URL") << "mailto:someone@example.org" << "x-scheme-handler/mailto";
        QTest::newRow("file URL with escapes") << "file://@/my%20notes.txt" << "text/plain";
        QTest::newRow("a type") << "image/png" << "image/png";
        QTest::newRow("an alias, as its type") << "text/xml" << "application/xml";
        QTest::newRow("a scheme handler") << "x-scheme-handler/gopher" << "x-scheme-handler/gopher";
        QTest::newRow("a type nobody knows") << "not-a/type" << "not-a/type";
        QTest::newRow("unknown, with the other name characters") << "x9/sub_type.v2+xml-ish" << "x9/sub_type.v2+xml-ish";
        QTest::newRow("unknown, letters beyond ASCII after the first") << "vendor-é/tÿpe" << "vendor-é/tÿpe";
        // Not type names: then the text is a file name, whose extension says nothing here.
        QTest::newRow("two slashes") << "not/a/type" << "application/octet-stream";
        QTest::newRow("nothing before the slash") << "/nothing-here" << "application/octet-stream";
        QTest::newRow("nothing after the slash") << "nothing/" << "application/octet-stream";
        QTest::newRow("a space") << "not a/type" << "application/octet-stream";
        QTest::newRow("punctuation first") << "_x/type" << "application/octet-stream";
        QTest::newRow("a directory") << "@" << "inode/directory";
        QTest::newRow("nothing") << "" << "";
    }
    void arguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, type);
        QCOMPARE(LuMimeTypeOf::argument(argument.replace(QLatin1Char('@'), m_env->root())), type);
    }

    void urls()
    {
        QCOMPARE(LuMimeTypeOf::urlOf(QStringLiteral("https://example.org/x")), QUrl(QStringLiteral("https://example.org/x")));
        QCOMPARE(LuMimeTypeOf::urlOf(QStringLiteral("relative name")).toLocalFile(), QDir::currentPath() + QLatin1String("/relative name"));
        QCOMPARE(LuMimeTypeOf::url(QUrl(QStringLiteral("HTTPS://example.org"))), QStringLiteral("x-scheme-handler/https"));
        QCOMPARE(LuMimeTypeOf::name(QStringLiteral("archive.tar.gz")), QStringLiteral("application/x-compressed-tar"));
    }
};

QTEST_GUILESS_MAIN(TestLuMimeTypeOf)
#include "tst_lumimetypeof.moc"
