// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildservicefactory.h"
#include "lumirova.h"
#include "mimeappsparser.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The applications of every row: which MIME types each names itself.
const QList<std::pair<const char *, QByteArray>> apps{
    {"a", "MimeType=text/plain;application/xml;\n"},
    {"b", "MimeType=text/x-csrc;\n"},
    {"c", ""},
    {"d", ""},
    {"gnome", "OnlyShowIn=GNOME;\n"},
};

} // namespace

// Checks how mimeapps.list files of differing importance change the offers of a MIME type. Each
// test gets a fresh environment, writes its lists there and only then calls collect(), which
// builds the services with the lists in place; offers() then reads the result from the factory.
// The last test goes further, writing a database and querying it through the application trader.
// Expected values hold both the order and the preference numbers, so a change to the ranking rules
// shows up in many rows at once.
class TestMimeAppsParser : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;
    std::unique_ptr<LuTestBuilder> m_builder;
    // Set by collect() together with m_builder, from which it comes; offers() must not be called
    // before collect() has run in the same test row.
    LuBuildServiceFactory *m_services = nullptr;

    // The default name is the list for every desktop; a prefix such as foo- selects the one for
    // the desktop named in XDG_CURRENT_DESKTOP.
    QString userList(const char *name = "mimeapps.list") const { return m_env->userConfigDir() + QLatin1Char('/') + QLatin1String(name); }
    QString systemList(const char *name = "mimeapps.list") const { return m_env->systemConfigDir() + QLatin1Char('/') + QLatin1String(name); }

    // Builds the services and collects the offers, as writing a database does.
    void collect()
    {
        m_builder = std::make_unique<LuTestBuilder>();
        m_services = m_builder->addServiceSections(LuTestBuilder::applications(m_env->systemApplicationsDir(), apps));
        // The offers are complete only after this call, so the tests write their lists before
        // collect().
        m_services->finishServices();
    }
    // "name:preference" for each offer of the type, sorted as the offer list stores them.
    QStringList offers(const QString &mime) const
    {
        // The list is not sorted again here, so comparing the result also checks the order the
        // factory gives.
        const LuServiceOffer::List list = m_services->sortedOffers(mime);
        QStringList out;
        for (const LuServiceOffer &offer : list)
            out << QStringLiteral("%1:%2").arg(offer.service()->desktopEntryName()).arg(offer.preference());
        return out;
    }

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row too, so lists written for one row
    // cannot reach the next.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup()
    {
        m_builder.reset();
        m_env.tearDown();
    }

    // The expected order is the user's configuration before the system's, and the user's
    // applications directory last. Within one directory the desktop lists come first, in the order
    // of XDG_CURRENT_DESKTOP and with the names in lower case: Foo:Bar gives foo- and then bar-.
    void listFiles()
    {
        m_env->setVariable("XDG_CURRENT_DESKTOP", "Foo:Bar");
        for (const char *name : {"foo-mimeapps.list", "bar-mimeapps.list", "mimeapps.list"})
            LuTestEnvironment::writeFile(userList(name), "");
        LuTestEnvironment::writeFile(systemList(), "");
        // The link stands in the system directory and leads to the user's mimeapps.list. That file
        // is already listed by then, so the link must not appear in the result as a second entry.
        QVERIFY(QFile::link(userList(), systemList("foo-mimeapps.list"))); // the same file again
        const QString appsList = LuTestEnvironment::writeFile(m_env->userDataDir() + QLatin1String("/applications/mimeapps.list"), "");
        QCOMPARE(MimeAppsParser::mimeAppsListFiles(),
                 (QStringList{userList("foo-mimeapps.list"), userList("bar-mimeapps.list"), userList(), systemList(), appsList}));
    }

    // How the numbers come about: an application's own MimeType= line gives 1. In the least
    // important list present, the first added association gets 1000 and each further one is one
    // lower, while defaults start at 1025. Each more important list starts 50 higher, so with two
    // lists the upper one gives 1050 for additions and 1075 for defaults.
    void preferences_data()
    {
        QTest::addColumn<QByteArray>("userFile");
        QTest::addColumn<QByteArray>("systemFile");
        QTest::addColumn<QByteArray>("desktopFile"); // the user's foo-mimeapps.list, XDG_CURRENT_DESKTOP=Foo
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QStringList>("offers");

        // A null array means that the file is not written at all; preferences() tests isNull(),
        // not isEmpty().
        const QByteArray none;
        QTest::newRow("applications' own lists") << none << none << none << "text/plain" << QStringList{"a:1"};
        QTest::newRow("added associations rank in order") << QByteArray("[Added Associations]\ntext/plain=c.desktop;d.desktop;\n")
                                                          << none << none << "text/plain" << QStringList{"c:1000", "d:999", "a:1"};
        QTest::newRow("defaults above added associations")
            << QByteArray("[Added Associations]\ntext/plain=c.desktop;d.desktop;\n[Default Applications]\ntext/plain=a.desktop;\n")
            << none << none << "text/plain" << QStringList{"a:1025", "c:1000", "d:999"};
        // The user's mere addition, 1000 + 50 = 1050, outranks the system's default, 1000 + 25 =
        // 1025.
        QTest::newRow("the more important file wins") << QByteArray("[Added Associations]\ntext/plain=c.desktop;\n")
                                                      << QByteArray("[Default Applications]\ntext/plain=d.desktop;\n") << none
                                                      << "text/plain" << QStringList{"c:1050", "d:1025", "a:1"};
        // The desktop list's default gets 1050 + 25 = 1075, above the user's general default at
        // 1025. Its added association is ignored, which is why gnome is missing from the result.
        QTest::newRow("desktop list first, defaults only") << QByteArray("[Default Applications]\ntext/plain=c.desktop;\n") << none
            << QByteArray("[Default Applications]\ntext/plain=d.desktop;\n[Added Associations]\ntext/plain=gnome.desktop;\n")
            << "text/plain" << QStringList{"d:1075", "c:1025", "a:1"};
        QTest::newRow("unknown ids cost no rank") << QByteArray("[Added Associations]\ntext/plain=c.desktop;ghost.desktop;d.desktop;\n")
                                                  << none << none << "text/plain" << QStringList{"c:1000", "d:999", "a:1"};
        QTest::newRow("removal") << none << QByteArray("[Removed Associations]\ntext/plain=a.desktop;\n") << none << "text/plain"
                                 << QStringList();
        // text/x-csrc is a subclass of text/plain, so a would otherwise be offered here by
        // inheritance. The removal names the derived type and keeps it out.
        QTest::newRow("removal stops inheritance") << none << QByteArray("[Removed Associations]\ntext/x-csrc=a.desktop;\n") << none
                                                   << "text/x-csrc" << QStringList{"b:1"};
        // Preference does not sort across the levels of inheritance: b with 1 stays ahead of a
        // with 1025, since b names the type itself.
        QTest::newRow("inherited offers after the type's own") << QByteArray("[Default Applications]\ntext/plain=a.desktop;\n")
                                                               << none << none << "text/x-csrc" << QStringList{"b:1", "a:1025"};
        // text/xml is an alias of application/xml, so the addition lands in the same list as the
        // offer from a's own MimeType= line.
        QTest::newRow("aliases resolve when adding") << QByteArray("[Added Associations]\ntext/xml=c.desktop;\n") << none << none
                                                     << "application/xml" << QStringList{"c:1000", "a:1"};
        QTest::newRow("aliases resolve when removing") << QByteArray("[Removed Associations]\ntext/xml=a.desktop;\n") << none
                                                       << none << "application/xml" << QStringList();
        QTest::newRow("removal under an unknown type") << QByteArray("[Removed Associations]\nno/such-type=a.desktop;\n") << none
                                                       << none << "text/plain" << QStringList{"a:1"};
        // Types below x-scheme-handler/ are accepted without a definition in the MIME database,
        // unlike the no/such-type of the last row.
        QTest::newRow("scheme handler without a definition") << QByteArray("[Added Associations]\nx-scheme-handler/foo=c.desktop;\n")
                                                             << none << none << "x-scheme-handler/foo" << QStringList{"c:1000"};
        QTest::newRow("added, removed, then default in one file")
            << QByteArray("[Added Associations]\ntext/plain=c.desktop;\n[Removed Associations]\ntext/plain=c.desktop;\n"
                          "[Default Applications]\ntext/plain=c.desktop;\n")
            << none << none << "text/plain" << QStringList{"c:1025", "a:1"};
        QTest::newRow("hidden from this desktop, offered by a list")
            << QByteArray("[Added Associations]\ntext/plain=gnome.desktop;\n") << none << none << "text/plain"
            << QStringList{"gnome:1000", "a:1"};
        // A removal followed by another application's offer in the same type's list once
        // cleared the wrong application's mark.
        QTest::newRow("a later group brings a removed application back")
            << QByteArray("[Added Associations]\ntext/plain=c.desktop;d.desktop;\n[Removed Associations]\ntext/plain=c.desktop;\n"
                          "[Added LUMO Service Associations]\ntext/plain=c.desktop;\n")
            << none << none << "text/plain" << QStringList{"c:1000", "d:999", "a:1"};
        // The system list removes its own c, yet d keeps 999: c had already used up 1000. The
        // user's list then offers c at 1050.
        QTest::newRow("a more important file brings a removed application back")
            << QByteArray("[Added Associations]\ntext/plain=c.desktop;\n")
            << QByteArray("[Added Associations]\ntext/plain=c.desktop;d.desktop;\n[Removed Associations]\ntext/plain=c.desktop;\n")
            << none << "text/plain" << QStringList{"c:1050", "d:999", "a:1"};
        // d is both a default and an added association but appears once, with the higher value,
        // 1025.
        QTest::newRow("a removal before another offer leaves no duplicate")
            << QByteArray("[Default Applications]\ntext/plain=d.desktop;\n[Added Associations]\ntext/plain=d.desktop;\n"
                          "[Removed Associations]\ntext/plain=a.desktop;\n")
            << none << none << "text/plain" << QStringList{"d:1025"};
        // The user's additions give c 1050 and d 1049, replacing the reverse order of the system
        // list. The removal of d does not last, as the later group of the same file adds it again;
        // a follows by inheritance from text/plain.
        QTest::newRow("re-adding after a removal writes inside the list")
            << QByteArray("[Removed Associations]\ntext/x-csrc=d.desktop;\n[Added LUMO Service Associations]\ntext/x-csrc=c.desktop;d.desktop;\n")
            << QByteArray("[Added Associations]\ntext/x-csrc=d.desktop;c.desktop;\n") << none << "text/x-csrc"
            << QStringList{"c:1050", "d:1049", "b:1", "a:1"};
        // The entry given by path is not among the offers but does use up 1025, leaving 1024 for
        // c. An unknown id, as in the ghost.desktop row, uses up nothing.
        QTest::newRow("a desktop file outside the applications directories")
            << QByteArray("[Default Applications]\ntext/plain=@outside@;c.desktop;\n") << none << none << "text/plain"
            << QStringList{"c:1024", "a:1"};
        QTest::newRow("unknown MIME type") << QByteArray("[Added Associations]\nno/such-type=c.desktop;\n") << none << none
                                           << "no/such-type" << QStringList();
    }
    void preferences()
    {
        QFETCH(QByteArray, userFile);
        QFETCH(QByteArray, systemFile);
        QFETCH(QByteArray, desktopFile);
        QFETCH(QString, mime);
        QFETCH(QStringList, offers);
        // A desktop file the lists name by its path, away from every applications directory.
        const QByteArray outside = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/elsewhere/evil.desktop"),
                                                                "[Desktop Entry]\nType=Application\nName=Evil\nExec=evil\n")
                                       .toUtf8();
        // The data row holds a placeholder because the path depends on the environment set up for
        // the row.
        userFile.replace("@outside@", outside);
        if (!userFile.isNull())
            LuTestEnvironment::writeFile(userList(), userFile);
        if (!systemFile.isNull())
            LuTestEnvironment::writeFile(systemList(), systemFile);
        if (!desktopFile.isNull()) {
            m_env->setVariable("XDG_CURRENT_DESKTOP", "Foo");
            LuTestEnvironment::writeFile(userList("foo-mimeapps.list"), desktopFile);
        }
        collect();
        // The fetched column hides the method of the same name, hence this->.
        QCOMPARE(this->offers(mime), offers);
    }

    // The same preferences seen from the reading side: the queries go through LuApplicationTrader
    // instead of m_services, so the order has to survive being written to the database. The test
    // database is selected before its path is asked for.
    void queriesFollowThePreferences()
    {
        LuTestEnvironment::writeFile(userList(), "[Default Applications]\ntext/plain=c.desktop;\n"
                                                 "[Added Associations]\ntext/plain=d.desktop;\n");
        collect();
        m_env->useTestDatabase();
        QVERIFY(m_builder->write(m_env->databasePath()));
        QStringList names;
        for (const LuService::Ptr &service : LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")))
            names << service->desktopEntryName();
        QCOMPARE(names, (QStringList{QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("a")}));
        names.clear();
        for (const LuService::Ptr &service : LuApplicationTrader::queryByMimeType(QStringLiteral("text/x-csrc")))
            names << service->desktopEntryName();
        // b names text/x-csrc itself and comes first; the others follow by inheritance, in the
        // order they have for text/plain.
        QCOMPARE(names, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("a")}));
    }
};

QTEST_GUILESS_MAIN(TestMimeAppsParser)
#include "tst_mimeappsparser.moc"
