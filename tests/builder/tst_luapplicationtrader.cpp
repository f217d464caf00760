// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QRegularExpression>
#include <QTest>

// Checks LuApplicationTrader, and the LuService lookups by menu id and storage id, against a
// database built from a few small applications. The fixture is set up before each test function or
// data row and torn down after it, so no list or database carries over. A test that needs a user
// list writes it first, then calls build(), then asks. Expected warnings are announced with
// QTest::ignoreMessage() just before the call that causes them, and the test also fails if an
// announced warning does not come.
class TestLuApplicationTrader : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

    QString userList() const { return m_env->userMimeAppsList(); }

    // Writes the applications, and @p more, and builds the database, as a rebuild would after a change.
    void build(const QList<std::pair<const char *, QByteArray>> &more = {})
    {
        // Three applications name text/plain, so ranking can be tested on it. One of them is
        // limited to another desktop and shows up only when a list brings it in.
        QList<std::pair<const char *, QByteArray>> apps = {
            {"editor", "MimeType=text/plain;application/xml;\n"},
            {"viewer", "MimeType=text/plain;image/png;\n"},
            {"gnome-only", "OnlyShowIn=GNOME;\nMimeType=text/plain;\n"},
            {"mailer", "MimeType=x-scheme-handler/mailto;\n"},
        };
        // Appended, so the four basic applications are there in every test, whatever it adds.
        apps += more;
        // A failing QVERIFY returns from build() only: the failure is recorded, but the calling
        // test goes on.
        QVERIFY(LuTestBuilder::writeServices(m_env->databasePath(), LuTestBuilder::applications(m_env->systemApplicationsDir(), apps)));
    }
    // Keeps the order of the services, which the ranking checks rely on.
    static QStringList names(const LuService::List &services)
    {
        QStringList out;
        for (const LuService::Ptr &service : services)
            out << service->desktopEntryName();
        return out;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void query()
    {
        build();
        // The empty filter lets everything through, and gnome-only is still missing because of its
        // OnlyShowIn. The names are sorted since this check is about which services come back, not
        // their order.
        QStringList all = names(LuApplicationTrader::query({}));
        all.sort();
        QCOMPARE(all, (QStringList{QStringLiteral("editor"), QStringLiteral("mailer"), QStringLiteral("viewer")}));
        const QStringList filtered = names(LuApplicationTrader::query([](const LuService::Ptr &s) { return s->name().startsWith(QLatin1Char('v')); }));
        QCOMPARE(filtered, QStringList{QStringLiteral("viewer")});
    }

    void queryByMimeType()
    {
        // Must be in place before build(), so that the build finds the association.
        LuTestEnvironment::writeFile(userList(), "[Added Associations]\ntext/plain=gnome-only.desktop;\n");
        build();
        const QStringList plain = names(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")));
        QCOMPARE(plain.size(), 3); // the list brings in the application of another desktop
        QCOMPARE(plain.first(), QStringLiteral("gnome-only"));
        // The alias text/xml answers for application/xml, which every text/plain application
        // inherits (the editor too: it names the parent beside it); the list's choice ranks first.
        const QStringList xml = names(LuApplicationTrader::queryByMimeType(QStringLiteral("text/xml")));
        // The editor qualifies twice, through application/xml itself and through text/plain, yet
        // is listed once: gnome-only, editor and viewer make three.
        QCOMPARE(xml.size(), 3);
        QCOMPARE(xml.first(), QStringLiteral("gnome-only"));
        QVERIFY(xml.contains(QStringLiteral("editor")));
        QCOMPARE(names(LuApplicationTrader::queryByMimeType(QStringLiteral("x-scheme-handler/mailto"))),
                 QStringList{QStringLiteral("mailer")});
        // A scheme without a handler gives an empty list and no warning is announced for it,
        // unlike the unknown type foo/bar below.
        QVERIFY(LuApplicationTrader::queryByMimeType(QStringLiteral("x-scheme-handler/foo")).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "LuApplicationTrader: mimeType \"foo/bar\" not found");
        QVERIFY(LuApplicationTrader::queryByMimeType(QStringLiteral("foo/bar")).isEmpty());
        // The viewer is the only application for image/png, so a filter that rejects it must leave
        // nothing.
        QCOMPARE(names(LuApplicationTrader::queryByMimeType(QStringLiteral("image/png"),
                                                            [](const LuService::Ptr &s) { return s->name() != QLatin1String("viewer"); })),
                 QStringList());
        QCOMPARE(LuApplicationTrader::preferredService(QStringLiteral("image/png"))->desktopEntryName(), QStringLiteral("viewer"));
        // With no application for the type the result is a null pointer, again with no warning
        // announced.
        QVERIFY(!LuApplicationTrader::preferredService(QStringLiteral("audio/flac")));
        // The preferred service is the first of the query, read on its own.
        for (const char *type : {"text/plain", "text/xml", "x-scheme-handler/mailto"}) {
            // For text/plain and text/xml both calls should give gnome-only, for the mail scheme
            // mailer. A difference would mean that the short way and the full query rank
            // differently.
            const QString name = QLatin1String(type);
            QCOMPARE(LuApplicationTrader::preferredService(name)->desktopEntryName(),
                     LuApplicationTrader::queryByMimeType(name).first()->desktopEntryName());
        }
        QVERIFY(!LuApplicationTrader::preferredService(QStringLiteral("x-scheme-handler/foo")));
        // Announced a second time because each ignoreMessage() covers a single message.
        QTest::ignoreMessage(QtWarningMsg, "LuApplicationTrader: mimeType \"foo/bar\" not found");
        QVERIFY(!LuApplicationTrader::preferredService(QStringLiteral("foo/bar")));
    }

    void setPreferredService()
    {
        // The comment line and the unrelated group are there to show that rewriting the file keeps
        // what it does not concern. The viewer is already an added association, so choosing it
        // must not list it twice.
        LuTestEnvironment::writeFile(userList(), "# chosen by hand\n[Added Associations]\ntext/plain=viewer.desktop;\n\n"
                                                 "[Other Group]\nkept=yes\n");
        build();
        const LuService::Ptr editor = LuService::serviceByMenuId(QStringLiteral("editor.desktop"));
        const LuService::Ptr viewer = LuService::serviceByMenuId(QStringLiteral("viewer.desktop"));
        QVERIFY(LuApplicationTrader::setPreferredService(QStringLiteral("text/plain"), viewer));
        // The second choice must replace the first as the default, while the associations only
        // gain an entry in front: "viewer" stays "viewer" after the first call and becomes
        // "editor;viewer" after this one.
        QVERIFY(LuApplicationTrader::setPreferredService(QStringLiteral("text/plain"), editor));
        // Compared byte for byte: the associations are edited in place, and the missing defaults
        // group is added at the end after a blank line, holding the last choice only.
        QCOMPARE(LuTestEnvironment::readFile(userList()),
                 QByteArray("# chosen by hand\n[Added Associations]\ntext/plain=editor.desktop;viewer.desktop;\n\n"
                            "[Other Group]\nkept=yes\n\n[Default Applications]\ntext/plain=editor.desktop;\n"));
        // Choosing a default also writes this second file, with one entry for the type even after
        // two calls.
        QCOMPARE(LuTestEnvironment::readFile(m_env->userConfigDir() + QLatin1String("/filetypesrc")),
                 QByteArray("[EmbedSettings]\nembed-text/plain=false\n"));
        // Builds again from the list just written, so that the answer below comes from the
        // recorded choice.
        build();
        QCOMPARE(LuApplicationTrader::preferredService(QStringLiteral("text/plain"))->desktopEntryName(), QStringLiteral("editor"));
    }

    void setPreferredServiceIgnoresBadInput()
    {
        build();
        // An empty type and a null service are each refused, and neither may leave a list file
        // behind. No warning is announced for these two.
        QVERIFY(!LuApplicationTrader::setPreferredService(QString(), LuService::serviceByMenuId(QStringLiteral("editor.desktop"))));
        QVERIFY(!LuApplicationTrader::setPreferredService(QStringLiteral("text/plain"), LuService::Ptr()));
        QVERIFY(!QFile::exists(userList()));
        // A MIME type name cannot smuggle groups or keys into the user's file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to record a default for")));
        QVERIFY(!LuApplicationTrader::setPreferredService(QStringLiteral("text/plain\n[Evil]\nx=y"),
                                                          LuService::serviceByMenuId(QStringLiteral("editor.desktop"))));
        QVERIFY(!QFile::exists(userList()));
    }

    void setPreferredServiceRefusesWhatNoReaderUses_data()
    {
        QTest::addColumn<QString>("type");
        // Well formed, but unknown to the MIME database; the rows below fail by their form
        // instead.
        QTest::newRow("a type nobody knows") << "not-a/type";
        QTest::newRow("a wildcard") << "image/*";
        QTest::newRow("two types in one") << "image/png,image/jpeg";
        QTest::newRow("a scheme handler without a scheme") << "x-scheme-handler/";
        // A URI scheme starts with a letter and holds no space, so neither this row nor the next
        // names one.
        QTest::newRow("a scheme that starts with a digit") << "x-scheme-handler/1http";
        QTest::newRow("a scheme with a space") << "x-scheme-handler/ht tp";
    }
    void setPreferredServiceRefusesWhatNoReaderUses()
    {
        QFETCH(QString, type);
        // An existing list shows more than a missing one would: a refused call must leave its
        // content exactly as it was, default included.
        const QByteArray before("# chosen by hand\n[Default Applications]\ntext/plain=viewer.desktop;\n");
        LuTestEnvironment::writeFile(userList(), before);
        build();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to record a default for")));
        // The service is a valid one, so only the type can be the cause of the refusal.
        QVERIFY(!LuApplicationTrader::setPreferredService(type, LuService::serviceByMenuId(QStringLiteral("editor.desktop"))));
        QCOMPARE(LuTestEnvironment::readFile(userList()), before);
        QVERIFY(!QFile::exists(m_env->userConfigDir() + QLatin1String("/filetypesrc")));
    }

    // An application renamed in a package update lists its old ids; lists written before the
    // rename still name them, and mean it.
    void renamedFrom_data()
    {
        // Each row gives the user's list, the type to ask for and the application that must then
        // come first.
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("preferred");
        QTest::newRow("a default by the old id") << QByteArray("[Default Applications]\ntext/plain=old-reader.desktop;\n")
                                                 << "text/plain" << "vendor-reader";
        QTest::newRow("the older of two old ids, without .desktop")
            << QByteArray("[Default Applications]\ntext/plain=older-reader.desktop;\n") << "text/plain" << "vendor-reader";
        // The viewer names image/png itself and the reader does not, so the reader can come first
        // only if the old id in the list is understood.
        QTest::newRow("an added association by the old id") << QByteArray("[Added Associations]\nimage/png=old-reader.desktop;\n")
                                                            << "image/png" << "vendor-reader";
        // The reader names text/plain itself, so the removal has to reach it through its old id;
        // the editor then leads those that remain.
        QTest::newRow("a removal by the old id")
            << QByteArray("[Removed Associations]\ntext/plain=old-reader.desktop;\n") << "text/plain" << "editor";
        // Another application claims this id as its former one, but an installed application holds
        // it, and that one must win.
        QTest::newRow("an installed id is itself, not a former one")
            << QByteArray("[Default Applications]\ntext/plain=editor.desktop;\n") << "text/plain" << "editor";
    }
    void renamedFrom()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, type);
        QFETCH(QString, preferred);
        LuTestEnvironment::writeFile(userList(), list);
        // One former id is written with ".desktop" and one without, as both forms must be
        // recognized. The second application claims the id of the installed editor.
        build({{"vendor-reader", "MimeType=text/plain;\nX-Flatpak-RenamedFrom=old-reader.desktop;older-reader;\n"},
               {"acme-claims-editor", "X-Flatpak-RenamedFrom=editor.desktop;\n"}});
        QCOMPARE(LuApplicationTrader::preferredService(type)->desktopEntryName(), preferred);
        // The reader names text/plain itself, so it is expected for every row but the removal, the
        // only list that contains "Removed".
        QCOMPARE(names(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain"))).contains(QLatin1String("vendor-reader")),
                 !list.contains("Removed"));
        // The suffix is also varied in the question: old-reader is declared with it and asked for
        // both ways, older-reader is declared without it and asked for with it.
        const QList<QString> renamedIds{QStringLiteral("old-reader.desktop"), QStringLiteral("old-reader"), QStringLiteral("older-reader.desktop")};
        for (const QString &id : renamedIds)
            QCOMPARE(LuService::serviceByStorageId(id)->desktopEntryName(), QStringLiteral("vendor-reader"));
        // The claim by the other application must not redirect a lookup of an id that is
        // installed.
        QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->desktopEntryName(), QStringLiteral("editor"));
        // An id that is neither installed nor claimed gives null.
        QVERIFY(!LuService::serviceByStorageId(QStringLiteral("never-was.desktop")));
    }

    void isSubsequence_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sensitive");
        QTest::addColumn<bool>("insensitive");
        // The letters sit at positions 1, 3 and 5: gaps are allowed as long as the order holds.
        QTest::newRow("spread out") << "abc" << "xaybzc" << true << true;
        // The same letters, but "c" comes last in the text, so nothing is left for "b" and "a".
        QTest::newRow("wrong order") << "cba" << "xaybzc" << false << false;
        // An empty pattern matches nothing here, although in the mathematical sense it is a
        // subsequence of any text.
        QTest::newRow("empty pattern") << "" << "abc" << false << false;
        QTest::newRow("empty text") << "a" << "" << false << false;
        // Matches "a" at position 1 and "b" at 3 only when case is ignored.
        QTest::newRow("case differs") << "AB" << "xaxb" << false << true;
        QTest::newRow("whole text") << "kate" << "kate" << true << true;
    }
    void isSubsequence()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, sensitive);
        QFETCH(bool, insensitive);
        QCOMPARE(LuApplicationTrader::isSubsequence(pattern, text, Qt::CaseSensitive), sensitive);
        QCOMPARE(LuApplicationTrader::isSubsequence(pattern, text, Qt::CaseInsensitive), insensitive);
    }
};

// Runs with a QCoreApplication, so the tests need no display. The moc file is included after the
// class because Q_OBJECT is used in a source file, not a header.
QTEST_GUILESS_MAIN(TestLuApplicationTrader)
#include "tst_luapplicationtrader.moc"
