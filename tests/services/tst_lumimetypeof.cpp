// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumimetypeof.h"
#include "lutestfixture.h"

#include <QDir>
#include <QTest>

// Feeds LuMimeTypeOf the texts a user might type and checks whether each is read as a file, a
// missing file, a URL, a type, an extension or nothing, and which URL and MIME type come out.
// init() fills the fixture's root with small files, some with names that contradict their content,
// and makes it the working directory, so relative rows find them. reading() then runs once for
// each row of reading_data(), and cleanup() restores the directory. The declaration here lets Kind
// travel through the test table as a column.
Q_DECLARE_METATYPE(LuMimeTypeOf::Kind)

// Types of files, names and URLs, against the machine's shared MIME database.
class TestLuMimeTypeOf : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;
    // The working directory belongs to the whole process, so init() saves it here and cleanup()
    // puts it back.
    QString m_previousDir;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        // The length is given because the data contains zero bytes: without it the array would end
        // after the 8 bytes of the signature. With it the 4 length bytes and "IHDR" are kept, 16
        // in all.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        const QString root = m_env->root();
        LuTestEnvironment::writeFile(root + QLatin1String("/picture.txt"), png);
        LuTestEnvironment::writeFile(root + QLatin1String("/picture"), png);
        // The opposite contradiction to picture.txt: an image's name on plain text.
        LuTestEnvironment::writeFile(root + QLatin1String("/notes.png"), "plain words\n");
        LuTestEnvironment::writeFile(root + QLatin1String("/my notes.txt"), "plain words\n");
        LuTestEnvironment::writeFile(root + QLatin1String("/.profile-like"), "plain words\n");
        // Up to the colon this looks like a scheme, and the next file's relative path is also a
        // valid type name. Both exist to show that a file on disk is tried before any other
        // reading.
        LuTestEnvironment::writeFile(root + QLatin1String("/notes:1"), "plain words\n");
        LuTestEnvironment::writeFile(root + QLatin1String("/text/plain"), png);
        LuTestEnvironment::writeFile(root + QLatin1String("/-leading.txt"), "plain words\n");
        LuTestEnvironment::writeFile(root + QLatin1String("/empty.html"), QByteArray());
        LuTestEnvironment::writeFile(root + QLatin1String("/empty"), QByteArray());
        // Relative names are read against the working directory, as a shell's user means them.
        m_previousDir = QDir::currentPath();
        // Comes last, once the root exists and the old directory has been saved.
        QVERIFY(QDir::setCurrent(root));
    }
    void cleanup()
    {
        // The directory is left before tearDown(), so the process does not stand in the fixture's
        // directory while it is taken down.
        QDir::setCurrent(m_previousDir);
        m_env.tearDown();
    }

    void reading_data()
    {
        // "@" stands for the test's directory, which is also the working directory.
        QTest::addColumn<QString>("argument");
        // The columns after the argument mirror the fields of LuMimeTypeOf::Argument. An empty url
        // means that no valid URL is expected.
        QTest::addColumn<LuMimeTypeOf::Kind>("kind");
        QTest::addColumn<QString>("url"); // fully encoded
        QTest::addColumn<QString>("type");
        using K = LuMimeTypeOf::Kind;
        // Files first, whatever their names look like.
        QTest::newRow("name and content disagree: the name") << "@/picture.txt" << K::File << "file://@/picture.txt" << "text/plain";
        // With no extension to go by, the content decides, and the PNG signature is enough.
        QTest::newRow("content without a name's help") << "@/picture" << K::File << "file://@/picture" << "image/png";
        // The name wins in this direction too: plain words under .png still count as image/png.
        QTest::newRow("another disagreement") << "@/notes.png" << K::File << "file://@/notes.png" << "image/png";
        // The leading dot would make this an extension if no such file existed; compare ".bashrc"
        // below.
        QTest::newRow("a relative dot-name that exists") << ".profile-like" << K::File << "file://@/.profile-like" << "text/plain";
        QTest::newRow("a file named like a URL") << "notes:1" << K::File << "file://@/notes:1" << "text/plain";
        // The file holds PNG data, so image/png proves that the file was examined; reading the
        // text as a type would have given text/plain.
        QTest::newRow("a file named like a type") << "text/plain" << K::File << "file://@/text/plain" << "image/png";
        QTest::newRow("a leading dash") << "-leading.txt" << K::File << "file://@/-leading.txt" << "text/plain";
        QTest::newRow("an empty file: its glob") << "empty.html" << K::File << "file://@/empty.html" << "text/html";
        QTest::newRow("an empty file without a glob: text") << "empty" << K::File << "file://@/empty" << "text/plain";
        QTest::newRow("a directory") << "@" << K::File << "file://@" << "inode/directory";
        // There is no content to look at, so the extension alone gives the type.
        QTest::newRow("a missing file, by its name") << "@/missing.pdf" << K::MissingFile << "file://@/missing.pdf" << "application/pdf";
        QTest::newRow("a relative missing file") << "missing notes.pdf" << K::MissingFile << "file://@/missing%20notes.pdf" << "application/pdf";
        QTest::newRow("a list of types is no type") << "image/png,image/jpeg" << K::MissingFile << "file://@/image/png,image/jpeg"
                                                    << "application/octet-stream";
        // A scheme has to start with a letter. "a:b" below is a URL, while this one falls through
        // to a file name.
        QTest::newRow("a digit first is no scheme") << "1a:b" << K::MissingFile << "file://@/1a:b" << "application/octet-stream";
        // A scheme makes a URL, whatever follows; the scheme in lower case, the rest as written.
        QTest::newRow("https URL") << "https://example.org/page.pdf" << K::Url << "https://example.org/page.pdf" << "x-scheme-handler/https";
        // The host comes back in lower case as well, because QUrl normalises host names.
        QTest::newRow("an upper-case scheme") << "HTTP://EXAMPLE.ORG" << K::Url << "http://example.org" << "x-scheme-handler/http";
        QTest::newRow("a mixed-case mailto") << "MailTo:someone@example.org" << K::Url << "mailto:someone@example.org" << "x-scheme-handler/mailto";
        // Only what a URL cannot carry raw is escaped: the spaces and the quotes change, while "?"
        // and "=" keep their meaning.
        QTest::newRow("mailto with a subject and a quote") << "mailto:a@b.c?subject=Hello \"World\"" << K::Url
                                                           << "mailto:a@b.c?subject=Hello%20%22World%22" << "x-scheme-handler/mailto";
        QTest::newRow("a space in a path") << "https://example.org/a b" << K::Url << "https://example.org/a%20b" << "x-scheme-handler/https";
        QTest::newRow("braces and a bar") << "https://example.org/{x}|y" << K::Url << "https://example.org/%7Bx%7D%7Cy" << "x-scheme-handler/https";
        // "%20" is already a complete escape and must not become "%2520". In the next row the "%"
        // has no two hex digits after it, so it is taken literally and becomes "%25".
        QTest::newRow("an escape stays one") << "https://example.org/a%20b" << K::Url << "https://example.org/a%20b" << "x-scheme-handler/https";
        QTest::newRow("a lone percent is escaped") << "https://example.org/100%" << K::Url << "https://example.org/100%25" << "x-scheme-handler/https";
        // The escapes are the two UTF-8 bytes of the letter, C3 and A9.
        QTest::newRow("letters beyond ASCII") << "https://example.org/é" << K::Url << "https://example.org/%C3%A9" << "x-scheme-handler/https";
        // The first "#" starts the fragment; the second is ordinary text inside it and so needs
        // escaping.
        QTest::newRow("a second hash") << "https://example.org/#a#b" << K::Url << "https://example.org/#a%23b" << "x-scheme-handler/https";
        // Brackets are reserved for IP addresses in the host. In a path they are escaped, while
        // the next row must keep them, or the address would be lost.
        QTest::newRow("brackets in a path") << "https://example.org/a[1]" << K::Url << "https://example.org/a%5B1%5D" << "x-scheme-handler/https";
        QTest::newRow("an IPv6 host keeps its brackets") << "http://[::1]:8080/x y" << K::Url << "http://[::1]:8080/x%20y" << "x-scheme-handler/http";
        // No URL can be made of it, and yet it is no file name: a URL without a valid form.
        QTest::newRow("brackets that make no host") << "https://[not a host/" << K::Url << "" << "x-scheme-handler/https";
        // One letter is enough for a scheme, so this is not taken for a drive or a file name.
        QTest::newRow("a one-letter scheme") << "a:b" << K::Url << "a:b" << "x-scheme-handler/a";
        QTest::newRow("a scheme with + and -") << "svn+ssh://example.org/repo" << K::Url << "svn+ssh://example.org/repo" << "x-scheme-handler/svn+ssh";
        // "file:" URLs of this machine are its files.
        QTest::newRow("file URL with escapes") << "file://@/my%20notes.txt" << K::File << "file://@/my%20notes.txt" << "text/plain";
        QTest::newRow("file URL with a raw space") << "file://@/my notes.txt" << K::File << "file://@/my%20notes.txt" << "text/plain";
        // The root begins with a slash, so it can follow the host directly. The host is dropped
        // from the result, which makes this equal to the plain file URL.
        QTest::newRow("file://localhost") << "file://localhost@/my%20notes.txt" << K::File << "file://@/my%20notes.txt" << "text/plain";
        QTest::newRow("FILE://LOCALHOST") << "FILE://LOCALHOST@/picture" << K::File << "file://@/picture" << "image/png";
        QTest::newRow("file URL of a missing file") << "file://@/gone.pdf" << K::MissingFile << "file://@/gone.pdf" << "application/pdf";
        // The path must not be looked up on this machine, where a file of that name may well
        // exist, so both the URL and the type stay empty.
        QTest::newRow("file URL of another host") << "file://elsewhere.example.org/etc/hosts" << K::OtherHost << "" << "";
        // Then types, then extensions.
        QTest::newRow("a type") << "image/png" << K::Type << "" << "image/png";
        // text/xml is only an alias, and the type it stands for is returned.
        QTest::newRow("an alias, as its type") << "text/xml" << K::Type << "" << "application/xml";
        QTest::newRow("a scheme handler") << "x-scheme-handler/gopher" << K::Type << "" << "x-scheme-handler/gopher";
        QTest::newRow("a scheme handler in capitals") << "x-scheme-handler/HTTPS" << K::Type << "" << "x-scheme-handler/https";
        QTest::newRow("a scheme handler all in capitals") << "X-SCHEME-HANDLER/HTTP" << K::Type << "" << "x-scheme-handler/http";
        // Type names are case-insensitive; the database's spelling comes back.
        QTest::newRow("a type in capitals") << "TEXT/PLAIN" << K::Type << "" << "text/plain";
        QTest::newRow("an alias in capitals, as its type") << "Text/XML" << K::Type << "" << "application/xml";
        // Lowering the input is not enough here: the answer has to carry the capital E of the
        // database's "macroEnabled".
        QTest::newRow("a type spelt with capitals, typed in lower case")
            << "application/vnd.ms-excel.addin.macroenabled.12" << K::Type << "" << "application/vnd.ms-excel.addin.macroEnabled.12";
        // A well-formed name is accepted as a type even when the database does not know it, and
        // comes back unchanged.
        QTest::newRow("a type nobody knows") << "not-a/type" << K::Type << "" << "not-a/type";
        QTest::newRow("unknown, with the other name characters") << "x9/sub_type.v2+xml-ish" << K::Type << "" << "x9/sub_type.v2+xml-ish";
        QTest::newRow("unknown, letters beyond ASCII after the first") << "vendor-é/tÿpe" << K::Type << "" << "vendor-é/tÿpe";
        QTest::newRow("an extension alone") << ".png" << K::Extension << "" << "image/png";
        // The same form as ".png", but no known extension, so the generic type is the answer.
        QTest::newRow("a dot-name that is not there") << ".bashrc" << K::Extension << "" << "application/octet-stream";
        // Not type names: then the text is a file name, whose extension says nothing here.
        QTest::newRow("two slashes") << "not/a/type" << K::MissingFile << "file://@/not/a/type" << "application/octet-stream";
        // An absolute path is not joined to the working directory, so the root is missing from the
        // expected URL.
        QTest::newRow("nothing before the slash") << "/nothing-here" << K::MissingFile << "file:///nothing-here" << "application/octet-stream";
        QTest::newRow("a space") << "not a/type" << K::MissingFile << "file://@/not%20a/type" << "application/octet-stream";
        // An underscore is allowed inside a type name, as "sub_type" above shows, but not as its
        // first character.
        QTest::newRow("punctuation first") << "_x/type" << K::MissingFile << "file://@/_x/type" << "application/octet-stream";
        QTest::newRow("nothing") << "" << K::Nothing << "" << "";
    }
    void reading()
    {
        QFETCH(QString, argument);
        QFETCH(LuMimeTypeOf::Kind, kind);
        QFETCH(QString, url);
        QFETCH(QString, type);
        const QString root = m_env->root();
        // Every "@" is replaced, including those in the mailto rows. The expected URL gets the
        // same treatment, so the two still agree.
        argument.replace(QLatin1Char('@'), root);
        // The expected URLs are fully encoded, so the root has to be encoded as well; "/" is
        // exempt, or the path separators would turn into "%2F".
        url.replace(QLatin1Char('@'), QString::fromUtf8(QUrl::toPercentEncoding(root, "/")));
        const LuMimeTypeOf::Argument read = LuMimeTypeOf::read(argument);
        QCOMPARE(read.kind, kind);
        // An invalid QUrl turns into an empty string, so the rows with an empty url check that
        // none was produced.
        QCOMPARE(read.url.toString(QUrl::FullyEncoded), url);
        QCOMPARE(read.type, type);
        QCOMPARE(LuMimeTypeOf::argument(argument), type);
        // Exactly three outcomes leave nothing to work with and must carry an error: no text,
        // another host, and a scheme without a valid URL. A missing file is not among them, since
        // its name still gives a URL and a type.
        const bool unusable = kind == LuMimeTypeOf::Nothing || kind == LuMimeTypeOf::OtherHost || (kind == LuMimeTypeOf::Url && url.isEmpty());
        QCOMPARE(read.error.isEmpty(), !unusable);
        if (!url.isEmpty())
            QCOMPARE(LuMimeTypeOf::urlOf(argument), read.url);
    }

    void otherHostIsNamed()
    {
        const LuMimeTypeOf::Argument read = LuMimeTypeOf::read(QStringLiteral("file://elsewhere.example.org/etc/hosts"));
        QVERIFY2(read.error.contains(QLatin1String("the host elsewhere.example.org")), qPrintable(read.error));
        // Feeding the reported text back in must not turn the other host's path into a local file.
        QVERIFY(!LuMimeTypeOf::urlOf(read.text).isValid());
    }

    void urls()
    {
        // init() creates no such file, yet the name is made absolute against the working
        // directory, and its space survives the way through the URL.
        QCOMPARE(LuMimeTypeOf::urlOf(QStringLiteral("relative name")).toLocalFile(), QDir::currentPath() + QLatin1String("/relative name"));
        QCOMPARE(LuMimeTypeOf::url(QUrl(QStringLiteral("HTTPS://example.org"))), QStringLiteral("x-scheme-handler/https"));
        // A local file URL is answered with the type of the file itself, here found from the
        // content of "picture", and not with a scheme handler.
        QCOMPARE(LuMimeTypeOf::url(QUrl(QStringLiteral("file://localhost") + m_env->root() + QLatin1String("/picture"))),
                 QStringLiteral("image/png"));
        // No such file exists, so this goes by name alone. The longer pattern for .tar.gz has to
        // win over the one for .gz.
        QCOMPARE(LuMimeTypeOf::name(QStringLiteral("archive.tar.gz")), QStringLiteral("application/x-compressed-tar"));
    }
};

QTEST_GUILESS_MAIN(TestLuMimeTypeOf)
#include "tst_lumimetypeof.moc"
