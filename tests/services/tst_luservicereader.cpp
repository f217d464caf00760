// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopfile.h"
#include "luservice.h"
#include "luservice_p.h"
#include "lutestfixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// What a row checks: a field of the record by name, "property:<key>" for a property.
QVariant fieldOf(const LuService &service, const QString &field)
{
    const LuServicePrivate *d = LuServicePrivate::get(&service);
    // The prefix is nine characters long, so "property:TryExec" looks up "TryExec". A key the
    // record does not hold yields an invalid QVariant, which fails the comparison with an expected
    // string.
    if (field.startsWith(QLatin1String("property:")))
        return d->propertyMap().value(field.mid(9));
    // The rows list these keys in alphabetical order, not in the order of the desktop file.
    if (field == QLatin1String("propertyKeys"))
        return QStringList(d->propertyMap().keys());
    if (field == QLatin1String("actions")) {
        QStringList names;
        for (const LuServiceAction &action : d->actions(&service))
            names << action.name();
        return names;
    }
    // The bool() casts let the two flags compare with the plain true and false written in the
    // rows.
    const QHash<QString, QVariant> fields{
        {QStringLiteral("name"), d->name()},
        {QStringLiteral("type"), d->type()},
        {QStringLiteral("exec"), d->exec()},
        {QStringLiteral("icon"), d->icon()},
        {QStringLiteral("comment"), d->comment()},
        {QStringLiteral("genericName"), d->genericName()},
        {QStringLiteral("untranslatedName"), d->untranslatedName()},
        {QStringLiteral("untranslatedGenericName"), d->untranslatedGenericName()},
        {QStringLiteral("desktopEntryName"), d->desktopEntryName()},
        {QStringLiteral("workingDirectory"), d->workingDirectory()},
        {QStringLiteral("terminal"), bool(d->terminal())},
        {QStringLiteral("allowAsDefault"), bool(d->allowAsDefault())},
        {QStringLiteral("keywords"), d->keywords()},
        {QStringLiteral("formFactors"), d->formFactors()},
        {QStringLiteral("categories"), d->categories()},
        {QStringLiteral("rawMimeTypes"), d->rawMimeTypes()},
    };
    // A name missing from the table gives an invalid QVariant, so a misspelled field in a row
    // fails instead of passing unnoticed.
    return fields.value(field);
}

// The keys land in the Desktop Entry group until they open a group of their own, as the action
// rows do with "[Desktop Action new]". A row that needs another Type, or no Name, has to spell out
// its whole contents.
QByteArray entry(const QByteArray &keys)
{
    return "[Desktop Entry]\nType=Application\nName=App\nExec=app\n" + keys;
}

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace

// Checks what a LuService makes of a desktop file read directly from disk. Each row of
// rules_data() gives file contents, a place to put them and the expected outcome; rules() writes
// the file, constructs the service from a path or from a LuDesktopFile, and compares the record
// through fieldOf(). The German locale of the shared fixture is why [de] values are expected
// wherever a translation exists. actionsReferToACopy() separately covers how actions point back to
// their service.
class TestLuServiceReader : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::FailOnWarning, {{"LC_ALL", "de_DE.UTF-8"}}};

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row, not just once per test function,
    // and a failed setup keeps that row from running.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("contents"); // "@directory": a directory of that name
        QTest::addColumn<QString>("file");        // below the test root; "@relative:" + a name read as it is given
        QTest::addColumn<bool>("valid");
        // Not the opposite of valid: a wrong Type gives a record that is neither valid nor
        // deleted, while Hidden=true gives one that is deleted and not valid.
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QStringList>("warnings"); // each must be logged once
        // Only the fields named here are compared, so an empty map leaves a row with just the
        // path, validity, deletion and warning checks.
        QTest::addColumn<QVariantMap>("fields");

        const QString app = QStringLiteral("apps/app.desktop");
        const QVariantMap none;
        QTest::newRow("a complete application") << entry("Icon=app-icon\nComment=Does it\n") << app << true << false << QStringList()
            << QVariantMap{{"name", "App"}, {"type", "Application"}, {"exec", "app"}, {"icon", "app-icon"}, {"comment", "Does it"},
                           {"desktopEntryName", "app"}, {"allowAsDefault", true}, {"terminal", false}};
        // Only the ".desktop" suffix is cut, not everything after the first dot, so
        // "foo.bar.desktop" becomes "foo.bar".
        QTest::newRow("name from the file name") << QByteArray("[Desktop Entry]\nType=Application\nExec=foo\n")
            << QStringLiteral("opt/apps/foo.bar.desktop") << true << false << QStringList()
            << QVariantMap{{"name", "foo.bar"}, {"desktopEntryName", "foo.bar"}};
        QTest::newRow("translated name, comment and generic name")
            << entry("Name[de]=Anwendung\nComment=Runs\nComment[de]=Läuft\nGenericName=Tool\nGenericName[de]=Werkzeug\n") << app
            << true << false << QStringList()
            << QVariantMap{{"name", "Anwendung"}, {"untranslatedName", "App"}, {"comment", QString::fromUtf8("Läuft")},
                           {"genericName", "Werkzeug"}, {"untranslatedGenericName", "Tool"}};
        QTest::newRow("Hidden makes a deleted record, Type unexamined")
            << QByteArray("[Desktop Entry]\nType=bogus\nName=Gone\nHidden=true\n") << app << false << true << QStringList() << none;
        // A missing Type is tolerated and read as Application with a warning; a Type that is
        // present but wrong, as in the next row, makes the record invalid.
        QTest::newRow("no Type") << QByteArray("[Desktop Entry]\nName=App\nExec=app\n") << app << true << false
            << QStringList{"does not have a \"Type=Application\" set"} << QVariantMap{{"type", "Application"}};
        QTest::newRow("Type in lower case") << QByteArray("[Desktop Entry]\nType=application\nName=App\n") << app << false << false
            << QStringList{"has Type= \"application\" instead of \"Application\" or \"Service\""} << none;
        QTest::newRow("Type=Service") << QByteArray("[Desktop Entry]\nType=Service\nName=Svc\n") << app << true << false
            << QStringList() << QVariantMap{{"type", "Service"}};
        // The program must not exist on the machine running the test, and the following row in
        // turn needs "sh" to be found there.
        QTest::newRow("TryExec names a missing program") << entry("TryExec=no-such-program-4711\n") << app << false << true
            << QStringList() << none;
        QTest::newRow("TryExec of an existing program stays a property") << entry("TryExec=sh\n") << app << true << false
            << QStringList() << QVariantMap{{"property:TryExec", "sh"}};
        QTest::newRow("relative path outside the applications location") << entry(QByteArray()) << "@data:app.desktop"
            << false << false << QStringList{"\"app.desktop\" has Type= \"Application\" but is located under"} << none;
        // The entry name drops the subdirectory: "old/app.desktop" yields "app".
        QTest::newRow("relative path in the applications location") << entry(QByteArray()) << "@applications:old/app.desktop"
            << true << false << QStringList() << QVariantMap{{"desktopEntryName", "app"}};
        // rules() replaces "@home" with the fixture's home directory, which is not known when the
        // row is written.
        QTest::newRow("terminal, its options and a working directory with a tilde")
            << entry("Terminal=true\nTerminalOptions=--hold\nPath=~/work\n") << app << true << false << QStringList()
            << QVariantMap{{"terminal", true}, {"workingDirectory", "@home/work"}};
        // Keywords[de] replaces the untranslated list, so "one" and "two" are gone, and the
        // extension key is then appended. That key is split at spaces, and the double space in
        // "three  four" adds no empty keyword.
        QTest::newRow("keywords from both keys") << entry("Keywords=one;two;\nKeywords[de]=eins;zwei;\nX-LUMO-Keywords=three  four\n")
            << app << true << false << QStringList() << QVariantMap{{"keywords", list({"eins", "zwei", "three", "four"})}};
        QTest::newRow("keywords from the extension key alone") << entry("X-LUMO-Keywords=solo\n") << app << true << false
            << QStringList() << QVariantMap{{"keywords", list({"solo"})}};
        // Separated by a space, unlike the semicolon lists of Categories and MimeType.
        QTest::newRow("form factors") << entry("X-LUMO-FormFactors=desktop handset\n") << app << true << false << QStringList()
            << QVariantMap{{"formFactors", list({"desktop", "handset"})}};
        QTest::newRow("categories") << entry("Categories=Utility;TextEditor;\n") << app << true << false << QStringList()
            << QVariantMap{{"categories", list({"Utility", "TextEditor"})}};
        QTest::newRow("MIME types kept as listed") << entry("MimeType=text/plain;no/such-type;text/plain;\n") << app << true << false
            << QStringList() << QVariantMap{{"rawMimeTypes", list({"text/plain", "no/such-type", "text/plain"})}};
        QTest::newRow("AllowDefault=false") << entry("AllowDefault=false\n") << app << true << false << QStringList()
            << QVariantMap{{"allowAsDefault", false}};
        // Encoding and Version are dropped along with the keys that have fields of their own.
        // X-Custom[de] gets no entry, but its value "Wert" becomes that of X-Custom. OnlyShowIn
        // keeps its raw text, semicolon included, whereas the renamed-from key in the next row is
        // split.
        QTest::newRow("remaining keys become properties, translations never")
            << entry("NoDisplay=true\nX-Custom=value\nX-Custom[de]=Wert\nEncoding=UTF-8\nVersion=1.5\nOnlyShowIn=GNOME;\n") << app
            << true << false << QStringList()
            << QVariantMap{{"propertyKeys", list({"NoDisplay", "OnlyShowIn", "X-Custom"})}, {"property:NoDisplay", "true"},
                           {"property:X-Custom", "Wert"}, {"property:OnlyShowIn", "GNOME;"}};
        QTest::newRow("X-Flatpak-RenamedFrom is a list") << entry("X-Flatpak-RenamedFrom=old.desktop;older.desktop;\n") << app
            << true << false << QStringList()
            << QVariantMap{{"property:X-Flatpak-RenamedFrom", list({"old.desktop", "older.desktop"})}};
        // "_SEPARATOR_" needs no group and causes no warning, while "ghost" is left out of the
        // list. The empty propertyKeys shows that Actions itself does not end up among the
        // properties.
        QTest::newRow("actions: complete, separator, undefined")
            << entry("Actions=new;_SEPARATOR_;ghost;\n[Desktop Action new]\nName=New\nExec=app --new\n") << app << true << false
            << QStringList{"references the action \"ghost\" but doesn't define it"}
            << QVariantMap{{"actions", list({"new", "_SEPARATOR_"})}, {"propertyKeys", QStringList()}};
        QTest::newRow("action without Exec") << entry("Actions=broken;\n[Desktop Action broken]\nName=Broken\n") << app << true
            << false << QStringList{"The action \"broken\" in the desktop file .* has no Name or no Exec key"}
            << QVariantMap{{"actions", QStringList()}};
        QTest::newRow("no Desktop Entry group") << QByteArray("[Something Else]\nName=Other\n") << app << false << false
            << QStringList() << none;
        QTest::newRow("empty file") << QByteArray() << app << false << false << QStringList() << none;
        // The explicit length of 12 keeps the zero bytes, at the first of which a plain literal
        // would end. The literal is split after \x7f because the E that follows is a hex digit and
        // would be taken into the escape.
        QTest::newRow("binary garbage") << QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00\xff\xfe\x00", 12) << app << false << false
            << QStringList{"^Skipping line 1 of .*"} << none;
        QTest::newRow("a directory named like a desktop file") << QByteArray("@directory") << app << false << false
            << QStringList{"^Cannot read .* because it is a directory"} << none;
    }
    void rules()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, file);
        QFETCH(bool, valid);
        QFETCH(bool, deleted);
        QFETCH(QStringList, warnings);
        QFETCH(QVariantMap, fields);

        // Stays null for absolute paths, which selects the constructor below. Declared before the
        // service so that it outlives the record built from it.
        std::unique_ptr<LuDesktopFile> config;
        QString entryPath;
        // The part after the colon is handed over as a relative path while the file is written
        // below the matching data directory. "@applications:old/app.desktop" gives the entry path
        // "old/app.desktop" and a file at applications/old/app.desktop.
        if (file.startsWith(QLatin1String("@data:")) || file.startsWith(QLatin1String("@applications:"))) {
            const bool applications = file.startsWith(QLatin1String("@applications:"));
            entryPath = file.mid(file.indexOf(QLatin1Char(':')) + 1);
            const QString dir = m_env->systemDataDir() + (applications ? QLatin1String("/applications/") : QLatin1String("/"));
            LuTestEnvironment::writeFile(dir + entryPath, contents);
            config = std::make_unique<LuDesktopFile>(applications ? QStandardPaths::ApplicationsLocation
                                                                  : QStandardPaths::GenericDataLocation,
                                                     entryPath);
        } else {
            entryPath = m_env->root() + QLatin1Char('/') + file;
            if (contents == "@directory")
                QVERIFY(QDir().mkpath(entryPath));
            else
                LuTestEnvironment::writeFile(entryPath, contents);
        }
        // Has to come before the service is constructed, since that is when the warnings are
        // logged. Qt Test also fails the row if an announced message never arrives. The patterns
        // are unanchored, so part of the text is enough unless a row starts with "^".
        for (const QString &warning : std::as_const(warnings))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

        const LuService service = config ? LuService(config.get()) : LuService(entryPath);
        // A relative path must come back as it was given, not resolved to the file that was found.
        QCOMPARE(service.entryPath(), entryPath);
        QCOMPARE(service.isValid(), valid);
        QCOMPARE(service.isDeleted(), deleted);
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            QVariant expected = it.value();
            // Limited to strings because toString() would turn a bool into text and empty a list
            // of several items.
            if (expected.metaType().id() == QMetaType::QString)
                expected = expected.toString().replace(QLatin1String("@home"), m_env->home());
            QCOMPARE(fieldOf(service, it.key()), expected);
        }
    }

    void actionsReferToACopy()
    {
        const QString path = LuTestEnvironment::writeFile(
            m_env->root() + QLatin1String("/a.desktop"),
            entry("Actions=new;\n[Desktop Action new]\nName=New\nName[de]=Neu\nExec=app --new\nIcon=new\nNoDisplay=true\nX-Data=1\n"));
        const LuService service(path);
        // Checked before first() is called, which must not be used on an empty list.
        QCOMPARE(service.actions().size(), 1);
        const LuServiceAction action = service.actions().first();
        QCOMPARE(action.text(), QStringLiteral("Neu"));
        QCOMPARE(action.exec(), QStringLiteral("app --new"));
        QCOMPARE(action.icon(), QStringLiteral("new"));
        QVERIFY(action.noDisplay());
        // Name, Exec, Icon and NoDisplay are taken up by the action, and what remains is its data.
        // Unlike the properties of the record, this keeps the translated key under its raw name,
        // "Name[de]".
        QCOMPARE(action.data().toMap().keys(), (QStringList{QStringLiteral("Name[de]"), QStringLiteral("X-Data")}));
        const LuService::Ptr owner = action.service();
        QVERIFY(owner);
        // The action's owner is a separate object, not the local variable, yet the checks below
        // expect the same name and the same action in it.
        QVERIFY(owner.data() != &service);
        QCOMPARE(owner->name(), service.name());
        QCOMPARE(owner->actions().size(), 1);
        QCOMPARE(owner->actions().first().name(), QStringLiteral("new"));
        QVERIFY(!owner->actions().first().service()); // no cycle back to the copy
    }
};

QTEST_GUILESS_MAIN(TestLuServiceReader)
#include "tst_luservicereader.moc"
