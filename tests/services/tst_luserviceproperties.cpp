// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "luservice.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace {

using Query = std::function<QVariant(const LuService &)>;

// Keeps "not set" apart from false: an empty optional becomes the text "unset", which a row can
// expect like any other value.
QVariant optionalBool(std::optional<bool> value)
{
    return value ? QVariant(*value) : QVariant(QStringLiteral("unset"));
}

// A data row can name a call by its text but not hold the call itself, so this table links the
// two. The text in a row must match a key exactly. To cover a further member, add an entry here
// and rows that use its name.
const QHash<QString, Query> &queries()
{
    // Built on the first call and shared by all later rows. The lambdas capture nothing and ask
    // the service they are given, so no state passes from one row to the next. property() with a
    // type id already returns a QVariant and is passed through unchanged, which lets a row expect
    // an invalid one.
    static const QHash<QString, Query> all{
        {QStringLiteral("showInCurrentDesktop"), [](const LuService &s) { return QVariant(s.showInCurrentDesktop()); }},
        {QStringLiteral("showOnCurrentPlatform"), [](const LuService &s) { return QVariant(s.showOnCurrentPlatform()); }},
        {QStringLiteral("noDisplay"), [](const LuService &s) { return QVariant(s.noDisplay()); }},
        {QStringLiteral("substituteUid"), [](const LuService &s) { return QVariant(s.substituteUid()); }},
        {QStringLiteral("username"), [](const LuService &s) { return QVariant(s.username()); }},
        {QStringLiteral("docPath"), [](const LuService &s) { return QVariant(s.docPath()); }},
        {QStringLiteral("allowMultipleFiles"), [](const LuService &s) { return QVariant(s.allowMultipleFiles()); }},
        {QStringLiteral("runOnDiscreteGpu"), [](const LuService &s) { return QVariant(s.runOnDiscreteGpu()); }},
        {QStringLiteral("startupNotify"), [](const LuService &s) { return optionalBool(s.startupNotify()); }},
        {QStringLiteral("mimeTypes"), [](const LuService &s) { return QVariant(s.mimeTypes()); }},
        {QStringLiteral("schemeHandlers"), [](const LuService &s) { return QVariant(s.schemeHandlers()); }},
        {QStringLiteral("supportedProtocols"), [](const LuService &s) { return QVariant(s.supportedProtocols()); }},
        {QStringLiteral("aliasFor"), [](const LuService &s) { return QVariant(s.aliasFor()); }},
        {QStringLiteral("hasMimeType application/xml"), [](const LuService &s) { return QVariant(s.hasMimeType(QStringLiteral("application/xml"))); }},
        {QStringLiteral("hasMimeType text/xml"), [](const LuService &s) { return QVariant(s.hasMimeType(QStringLiteral("text/xml"))); }},
        {QStringLiteral("property Name QString"), [](const LuService &s) { return s.property(QStringLiteral("Name"), QMetaType::QString); }},
        {QStringLiteral("property<QString> Name"), [](const LuService &s) { return QVariant(s.property<QString>(QStringLiteral("Name"))); }},
        {QStringLiteral("property<QString> DesktopEntryPath"), [](const LuService &s) { return QVariant(s.property<QString>(QStringLiteral("DesktopEntryPath"))); }},
        {QStringLiteral("property X-Count Int"), [](const LuService &s) { return s.property(QStringLiteral("X-Count"), QMetaType::Int); }},
        {QStringLiteral("property X-Flatpak-RenamedFrom QStringList"), [](const LuService &s) { return s.property(QStringLiteral("X-Flatpak-RenamedFrom"), QMetaType::QStringList); }},
        {QStringLiteral("property Terminal Bool"), [](const LuService &s) { return s.property(QStringLiteral("Terminal"), QMetaType::Bool); }},
        {QStringLiteral("property Keywords QStringList"), [](const LuService &s) { return s.property(QStringLiteral("Keywords"), QMetaType::QStringList); }},
        {QStringLiteral("property<int> X-Count"), [](const LuService &s) { return QVariant(s.property<int>(QStringLiteral("X-Count"))); }},
    };
    return all;
}

// Keeps the order and any duplicates, which the rows on MIME types depend on.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace

// Most members are checked through one table: a row writes an entry, sets the desktop and
// platform, and names the query to ask. Members that need a database, an environment variable or
// other files have tests of their own below.
class TestLuServiceProperties : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning, {{"ADMIN_ACCOUNT", QByteArray()}}};

    // The fixed lines are part of what the rows expect: Name=App is read back by the Name rows,
    // and the %u in Exec decides the row on several files. The file name app.desktop gives the
    // desktop name "app" and the path in the DesktopEntryPath row. The keys follow in the same
    // group and end with a newline.
    LuService::Ptr serviceWith(const QByteArray &keys)
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/apps/app.desktop"),
                                                          "[Desktop Entry]\nType=Application\nName=App\nExec=app %u\n" + keys);
        return LuService::Ptr(new LuService(path));
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup()
    {
        // The application object outlives every row, so a platform left on it would filter the
        // next test's entries. Setting an invalid QVariant removes a dynamic property.
        qApp->setProperty("platformName", QVariant());
        m_env.tearDown();
    }

    // Rows are grouped by the member they ask. Where two keys compete, a row sets both to
    // different effect, so the result shows which one wins.
    void queries_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("desktop");  // XDG_CURRENT_DESKTOP; empty: unset
        QTest::addColumn<QString>("platform");    // the application's platformName
        QTest::addColumn<QString>("query");
        QTest::addColumn<QVariant>("expected");

        // Serves two columns: as keys it adds nothing to the entry, as desktop it leaves
        // XDG_CURRENT_DESKTOP unset.
        const QByteArray none;
        // Empty, which the test turns into a missing platformName property.
        const QString anyPlatform;
        QTest::newRow("shown without rules") << none << none << anyPlatform << "showInCurrentDesktop" << QVariant(true);
        // With XDG_CURRENT_DESKTOP unset the service behaves as if the desktop were LUMO, so a
        // list naming LUMO shows the entry. The next two rows rest on the same default.
        QTest::newRow("OnlyShowIn LUMO, desktop unset") << QByteArray("OnlyShowIn=GNOME;LUMO;\n") << none << anyPlatform
                                                        << "showInCurrentDesktop" << QVariant(true);
        QTest::newRow("OnlyShowIn another desktop") << QByteArray("OnlyShowIn=GNOME;\n") << none << anyPlatform
                                                    << "showInCurrentDesktop" << QVariant(false);
        QTest::newRow("NotShowIn LUMO") << QByteArray("NotShowIn=LUMO;\n") << none << anyPlatform << "showInCurrentDesktop"
                                        << QVariant(false);
        // The variable is a list separated by colons. LXQt does not match but GNOME does, and one
        // match is enough.
        QTest::newRow("second of two desktops") << QByteArray("OnlyShowIn=GNOME;\n") << QByteArray("LXQt:GNOME") << anyPlatform
                                                << "showInCurrentDesktop" << QVariant(true);
        // The same desktop is in both lists; being in OnlyShowIn settles it and the entry is
        // shown.
        QTest::newRow("OnlyShowIn wins over NotShowIn") << QByteArray("OnlyShowIn=XFCE;\nNotShowIn=XFCE;\n") << QByteArray("XFCE")
                                                        << anyPlatform << "showInCurrentDesktop" << QVariant(true);
        // Without a known platform the list cannot be applied, so the entry is shown although it
        // names only xcb.
        QTest::newRow("no platform, no filter") << QByteArray("X-LUMO-OnlyShowOnQtPlatforms=xcb;\n") << none << anyPlatform
                                                << "showOnCurrentPlatform" << QVariant(true);
        // The opposite of the desktop keys: a platform in both lists is excluded.
        QTest::newRow("platform listed and excluded") << QByteArray("X-LUMO-OnlyShowOnQtPlatforms=wayland;\nX-LUMO-NotShowOnQtPlatforms=wayland;\n")
                                                      << none << "wayland" << "showOnCurrentPlatform" << QVariant(false);
        QTest::newRow("platform not listed") << QByteArray("X-LUMO-OnlyShowOnQtPlatforms=xcb;\n") << none << "wayland"
                                             << "showOnCurrentPlatform" << QVariant(false);
        QTest::newRow("platform listed") << QByteArray("X-LUMO-OnlyShowOnQtPlatforms=xcb;wayland;\n") << none << "wayland"
                                         << "showOnCurrentPlatform" << QVariant(true);
        QTest::newRow("NoDisplay true") << QByteArray("NoDisplay=true\n") << none << anyPlatform << "noDisplay" << QVariant(true);
        QTest::newRow("NoDisplay false, shown") << QByteArray("NoDisplay=false\nOnlyShowIn=LUMO;\n") << none << anyPlatform
                                                << "noDisplay" << QVariant(false);
        // noDisplay() answers for more than its own key. The entry has no NoDisplay line, yet the
        // rule on desktops hides it; the next row does the same through the platform.
        QTest::newRow("hidden from the desktop") << QByteArray("OnlyShowIn=GNOME;\n") << none << anyPlatform << "noDisplay" << QVariant(true);
        QTest::newRow("hidden from the platform") << QByteArray("X-LUMO-NotShowOnQtPlatforms=offscreen;\n") << none << "offscreen"
                                                  << "noDisplay" << QVariant(true);
        QTest::newRow("substitute uid") << QByteArray("X-LUMO-SubstituteUID=true\n") << none << anyPlatform << "substituteUid" << QVariant(true);
        // The fixture gives ADMIN_ACCOUNT an empty value, so a setting on the machine cannot
        // replace the "root" expected here.
        QTest::newRow("username default") << none << none << anyPlatform << "username" << QVariant(QStringLiteral("root"));
        QTest::newRow("username given") << QByteArray("X-LUMO-Username=alice\n") << none << anyPlatform << "username"
                                        << QVariant(QStringLiteral("alice"));
        // X-DocPath goes before DocPath when both have a value.
        QTest::newRow("doc path") << QByteArray("DocPath=old/index.html\nX-DocPath=new/index.html\n") << none << anyPlatform
                                  << "docPath" << QVariant(QStringLiteral("new/index.html"));
        // An X-DocPath that is present but empty counts as not given, so DocPath is used.
        QTest::newRow("doc path fallback") << QByteArray("DocPath=old/index.html\nX-DocPath=\n") << none << anyPlatform
                                           << "docPath" << QVariant(QStringLiteral("old/index.html"));
        // Rests on the %u in the Exec line of serviceWith(); the row adds no keys.
        QTest::newRow("%u takes one file") << none << none << anyPlatform << "allowMultipleFiles" << QVariant(false);
        // The standard key is true and the extension key false, and the result is true. The next
        // row shows that the extension key is enough by itself.
        QTest::newRow("discrete GPU") << QByteArray("PrefersNonDefaultGPU=true\nX-LUMO-RunOnDiscreteGpu=false\n") << none
                                      << anyPlatform << "runOnDiscreteGpu" << QVariant(true);
        QTest::newRow("discrete GPU by the extension key") << QByteArray("X-LUMO-RunOnDiscreteGpu=true\n") << none << anyPlatform
                                                           << "runOnDiscreteGpu" << QVariant(true);
        // A missing key is neither true nor false, which the text from optionalBool() makes
        // visible.
        QTest::newRow("startup notify unset") << none << none << anyPlatform << "startupNotify" << QVariant(QStringLiteral("unset"));
        // "no" is not read as a false value, so the answer is true, while the "0" of the extension
        // key further down is read as false.
        QTest::newRow("startup notify no is true") << QByteArray("StartupNotify=no\n") << none << anyPlatform << "startupNotify"
                                                   << QVariant(true);
        QTest::newRow("startup notify false") << QByteArray("StartupNotify=false\n") << none << anyPlatform << "startupNotify"
                                              << QVariant(false);
        QTest::newRow("startup notify by the extension key") << QByteArray("X-LUMO-StartupNotify=0\n") << none << anyPlatform
                                                             << "startupNotify" << QVariant(false);
        // Of five items three remain: no/such-type is unknown and the scheme handler is not a file
        // type. The second text/xml stays, and the alias is not replaced by its canonical name.
        QTest::newRow("known MIME types as written")
            << QByteArray("MimeType=text/xml;no/such-type;x-scheme-handler/irc;text/plain;text/xml;\n") << none << anyPlatform
            << "mimeTypes" << QVariant(list({"text/xml", "text/plain", "text/xml"}));
        // Only items with the x-scheme-handler/ prefix count, and the prefix is cut off:
        // x-scheme-handler/irc gives "irc".
        QTest::newRow("scheme handlers") << QByteArray("MimeType=x-scheme-handler/irc;text/plain;x-scheme-handler/ircs;\n") << none
                                         << anyPlatform << "schemeHandlers" << QVariant(list({"irc", "ircs"}));
        // "irc" comes from both keys and is listed once, with the MimeType schemes first.
        // X-LUMO-Protocols is separated by commas here, unlike MimeType.
        QTest::newRow("protocols without duplicates") << QByteArray("MimeType=x-scheme-handler/irc;\nX-LUMO-Protocols=irc,ftp\n")
                                                      << none << anyPlatform << "supportedProtocols" << QVariant(list({"irc", "ftp"}));
        // Both the directory and the .desktop ending are dropped from the value.
        QTest::newRow("alias of the file's base name") << QByteArray("X-LUMO-AliasFor=/usr/share/applications/org.other.App.desktop\n")
                                                       << none << anyPlatform << "aliasFor" << QVariant(QStringLiteral("org.other.App"));
        // text/xml is an alias of application/xml in the MIME database. The type asked for is
        // resolved to its canonical name, which the entry lists.
        QTest::newRow("canonical type listed, alias asked") << QByteArray("MimeType=application/xml;\n") << none << anyPlatform
                                                            << "hasMimeType text/xml" << QVariant(true);
        // The other direction: a listed alias is not resolved, so asking for the canonical type
        // finds nothing.
        QTest::newRow("only the alias listed") << QByteArray("MimeType=text/xml;\n") << none << anyPlatform
                                               << "hasMimeType application/xml" << QVariant(false);
        // The form with a type id returns an invalid QVariant for Name, while the template in the
        // next row does return it.
        QTest::newRow("Name is a field, not a property") << none << none << anyPlatform << "property Name QString" << QVariant();
        QTest::newRow("Name as a string") << none << none << anyPlatform << "property<QString> Name" << QVariant(QStringLiteral("App"));
        // Rows are built before init() has run for them, so the directory is written as "@root"
        // and filled in by the test.
        QTest::newRow("entry path as a string") << none << none << anyPlatform << "property<QString> DesktopEntryPath"
                                                << QVariant(QStringLiteral("@root/apps/app.desktop"));
        // The entry stores the text "42"; the type asked for decides that a number comes back.
        QTest::newRow("text converted to int") << QByteArray("X-Count=42\n") << none << anyPlatform << "property X-Count Int"
                                               << QVariant(42);
        QTest::newRow("typed template") << QByteArray("X-Count=42\n") << none << anyPlatform << "property<int> X-Count" << QVariant(42);
        // The semicolon at the end closes the last item and does not add an empty third one.
        QTest::newRow("stored list unchanged") << QByteArray("X-Flatpak-RenamedFrom=a.desktop;b.desktop;\n") << none << anyPlatform
                                               << "property X-Flatpak-RenamedFrom QStringList" << QVariant(list({"a.desktop", "b.desktop"}));
        // Unlike Name, Terminal and Keywords are answered by the form with a type id even though
        // they are fields.
        QTest::newRow("Terminal from its field") << QByteArray("Terminal=true\n") << none << anyPlatform << "property Terminal Bool"
                                                 << QVariant(true);
        QTest::newRow("Keywords from their field") << QByteArray("Keywords=a;b;\n") << none << anyPlatform
                                                   << "property Keywords QStringList" << QVariant(list({"a", "b"}));
    }
    // Environment and platform are set before the service is made and asked, so the answer cannot
    // come from the state before them.
    void queries()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QByteArray, desktop);
        QFETCH(QString, platform);
        QFETCH(QString, query);
        QFETCH(QVariant, expected);
        // A default-made QByteArray stands for an unset variable, as in the fixture's own list of
        // variables.
        m_env->setVariable("XDG_CURRENT_DESKTOP", desktop.isEmpty() ? QByteArray() : desktop);
        // This program has a plain QCoreApplication, which has no platformName of its own, so the
        // property can be set to any platform without a display.
        qApp->setProperty("platformName", platform.isEmpty() ? QVariant() : QVariant(platform));
        const LuService::Ptr service = serviceWith(keys);
        // Only text can hold "@root". Passing a bool or a list through toString() would change its
        // type and break the comparison.
        if (expected.metaType().id() == QMetaType::QString)
            expected = expected.toString().replace(QLatin1String("@root"), m_env->root());
        // value() gives an empty function for an unknown name, and calling that throws, so a
        // mistyped query is caught here. The leading :: is needed because the test method of the
        // same name hides the table.
        QVERIFY(::queries().contains(query));
        QCOMPARE(::queries().value(query)(*service), expected);
    }

    // The same entry gives "root" in the table above; only the variable differs, so it must come
    // before that default when the entry names no user.
    void usernameFromTheEnvironment()
    {
        m_env->setVariable("ADMIN_ACCOUNT", "admin");
        QCOMPARE(serviceWith(QByteArray())->username(), QStringLiteral("admin"));
    }

    // Inherited types are answered from the MIME database, and the service asked is the one read
    // back from the test database, not the one made from the file.
    void hasMimeTypeFromTheDatabase()
    {
        const LuService::Ptr editor = serviceWith("MimeType=text/plain;\n");
        LuTestBuilder builder;
        builder.addServiceSections({editor});
        QVERIFY(builder.write(m_env->root() + QLatin1String("/test.db")));
        // Drops what was loaded earlier, so the lookup below reads the database just written.
        LuMirova::clearCaches();
        const LuService::Ptr stored = LuService::serviceByDesktopName(QStringLiteral("app"));
        // The lookup gives null when nothing is found, so this must pass before the service is
        // used.
        QVERIFY(stored);
        QVERIFY(stored->hasMimeType(QStringLiteral("text/plain")));
        QVERIFY(stored->hasMimeType(QStringLiteral("text/x-csrc"))); // inherited from text/plain
        QVERIFY(!stored->hasMimeType(QStringLiteral("image/png")));
        QVERIFY(!stored->hasMimeType(QStringLiteral("no/such-type")));
    }

    // With a menu id the local copy is named after it, under applications/. Without one, an entry
    // from outside the data directories keeps its file name and goes directly into the user's data
    // directory.
    void locateLocal()
    {
        const QString userApps = m_env->userDataDir() + QLatin1String("/applications/");
        LuService::Ptr service = serviceWith("Categories=Utility;\n");
        // Differs from the file name app.desktop, so the result shows which of the two was used.
        service->setMenuId(QStringLiteral("vendor-app.desktop"));
        QCOMPARE(service->locateLocal(), userApps + QLatin1String("vendor-app.desktop"));
        const LuService::Ptr noMenuId = serviceWith(QByteArray());
        QCOMPARE(noMenuId->locateLocal(), m_env->userDataDir() + QLatin1String("/app.desktop")); // outside the data dirs
    }

    // A proposed name is taken if it is reserved by the caller, exists as a file or belongs to a
    // known service. Each of the three blocks one candidate here, so leaving out one check would
    // end the search too early.
    void newServicePath()
    {
        // editor.desktop is reserved, editor-2.desktop a file, editor-3.desktop a known service.
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/applications/editor-2.desktop"), "[Desktop Entry]\n");
        // Its file is app.desktop, so only the menu id set below makes editor-3.desktop taken, and
        // only through the database.
        LuService::Ptr known = serviceWith(QByteArray());
        known->setMenuId(QStringLiteral("editor-3.desktop"));
        LuTestBuilder builder;
        builder.addServiceSections({known});
        QVERIFY(builder.write(m_env->root() + QLatin1String("/test.db")));
        // Without this the search could use a database loaded earlier, which does not hold
        // editor-3.
        LuMirova::clearCaches();
        const QStringList reserved{QStringLiteral("editor.desktop")};
        QString menuId;
        const QString path = LuService::newServicePath(true, QStringLiteral("editor"), &menuId, &reserved);
        // The search goes from the plain name to editor-2, as the first number is 2, then editor-3
        // and editor-4, the first one free.
        QCOMPARE(menuId, QStringLiteral("editor-4.desktop"));
        QCOMPARE(path, m_env->userDataDir() + QLatin1String("/applications/editor-4.desktop"));
        // Both pointers may be null: the id is then not reported and nothing counts as reserved.
        // "fresh" collides with nothing, so it gets no number.
        QCOMPARE(LuService::newServicePath(false, QStringLiteral("fresh"), nullptr, nullptr),
                 m_env->userDataDir() + QLatin1String("/applications/fresh.desktop"));
    }
};

// Creates a QCoreApplication, the object qApp refers to when the tests set and clear platformName.
QTEST_GUILESS_MAIN(TestLuServiceProperties)
#include "tst_luserviceproperties.moc"
