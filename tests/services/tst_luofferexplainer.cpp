// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "luofferexplainer.h"
#include "lutestfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>

// Checks that the explanation of a type's applications agrees with what the database answers, and
// pins the sentences shown to the user. Tests write desktop files and a mimeapps.list into the
// fixture's user directories and then ask LuOfferExplainer. Where the database is needed, it is
// rebuilt and the caches are cleared first; steps() explains straight from the files. The desktop
// is set to LUMO, which makes the LUMO group of the list count and hides applications meant only
// for another desktop.
class TestLuOfferExplainer : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase, {{"XDG_CURRENT_DESKTOP", "LUMO"}}};

    QString userApp(const char *id) const { return m_env->userApplicationsDir() + QLatin1Char('/') + QLatin1String(id); }
    // The keys are appended last and unchanged, so each needs its own newline. With empty keys the
    // application claims no type and can be offered only through a list.
    static QByteArray app(const QByteArray &name, const QByteArray &keys)
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + keys;
    }
    // Keeps the layout below the source: with from "/x/apps", the file "/x/apps/sub/a.desktop"
    // goes to the target plus "/sub/a.desktop". The slash comes from the file's path, so neither
    // argument should end in one.
    static void copyTree(const QString &from, const QString &to)
    {
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            LuTestEnvironment::writeFile(to + file.mid(from.size()), LuTestEnvironment::readFile(file));
        }
    }
    // Keeps the order of the services, so comparing two of these lists compares their ranking as
    // well.
    static QStringList ids(const LuService::List &services)
    {
        QStringList list;
        for (const LuService::Ptr &service : services)
            list << service->storageId();
        return list;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    // The explanation is the build's own collection: its order is the database's, for every
    // type of the sample data set.
    void everyTypeInTheQueryOrder()
    {
        // The macro is a string literal set at compile time and joined to the one after it, so the
        // sample data is found from the test's source directory, wherever the test is run.
        const QString examples = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../examples");
        copyTree(examples + QLatin1String("/applications"), m_env->userDataDir() + QLatin1String("/applications"));
        copyTree(examples + QLatin1String("/desktop-directories"), m_env->userDataDir() + QLatin1String("/desktop-directories"));
        copyTree(examples + QLatin1String("/config"), m_env->userConfigDir());
        // The order matters: the files must be in place before the rebuild, and the caches are
        // cleared after it, so that the queries below answer from the new database.
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
        int withSeveral = 0;
        QStringList types;
        for (const QString &type : LuApplicationTrader::mimeTypes()) {
            // Types without a preferred application are skipped, since there is no order to
            // compare for them.
            if (LuApplicationTrader::preferredService(type))
                types << type;
        }
        // All types are explained in one call. The answers are matched to them by index, so they
        // must come back in the order asked.
        const QList<LuOfferExplainer::Explanation> explanations = LuOfferExplainer::explain(types);
        for (qsizetype i = 0; i < types.size(); ++i) {
            const QStringList answered = ids(LuApplicationTrader::queryByMimeType(types.at(i)));
            LuService::List explained;
            for (const LuOfferExplainer::Offered &offer : explanations.at(i).offered)
                explained << offer.service;
            QCOMPARE(ids(explained), answered);
            // The comparison counts as 1 when it holds, so this adds up the types with at least
            // two applications.
            withSeveral += answered.size() > 1;
        }
        // Guards against an empty success: with at most one application for each type, any order
        // would match.
        QVERIFY2(withSeveral >= 3, "the sample set orders several applications for some types");
    }

    // text/x-csrc is a subtype of text/plain, so Editor and Notes reach it through the parent
    // while IDE names it directly. The other applications are each kept out for a different
    // reason.
    void reasons()
    {
        LuTestEnvironment::writeFile(userApp("editor.desktop"), app("Editor", "MimeType=text/plain;\n"));
        LuTestEnvironment::writeFile(userApp("notes.desktop"), app("Notes", "MimeType=text/plain;\n"));
        LuTestEnvironment::writeFile(userApp("ide.desktop"), app("IDE", "MimeType=text/x-csrc;\n"));
        LuTestEnvironment::writeFile(userApp("gone.desktop"), app("Gone", "MimeType=text/x-csrc;\n"));
        LuTestEnvironment::writeFile(userApp("tool.desktop"), app("Tool", "MimeType=text/x-csrc;\nTryExec=acme-no-such-program\n"));
        LuTestEnvironment::writeFile(userApp("xfce.desktop"), app("Xfce Only", "MimeType=text/x-csrc;\nOnlyShowIn=XFCE;\n"));
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list"),
                                     "[Default Applications]\ntext/x-csrc=acme-missing.desktop;\n\n"
                                     "[Added Associations]\ntext/plain=notes.desktop;\n\n"
                                     "[Removed Associations]\ntext/x-csrc=gone.desktop;\n");
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
        const LuOfferExplainer::Explanation explanation = LuOfferExplainer::explain(QStringLiteral("text/x-csrc"));
        QVERIFY(explanation.known);
        // IDE directly, then Notes and Editor through text/plain.
        QCOMPARE(explanation.offered.size(), 3);
        const LuOfferExplainer::Offered &ide = explanation.offered.at(0);
        QCOMPARE(ide.service->storageId(), QStringLiteral("ide.desktop"));
        QCOMPARE(ide.sources, QStringList{QStringLiteral("from its own MimeType key (preference 1)")});
        const LuOfferExplainer::Offered &notes = explanation.offered.at(1);
        QCOMPARE(notes.service->storageId(), QStringLiteral("notes.desktop"));
        // The level counts the steps up to the type the offer comes from; here it is one, to
        // text/plain.
        QCOMPARE(notes.level, 1);
        QCOMPARE(notes.parentType, QStringLiteral("text/plain"));
        // Level goes before preference: Notes has 1000 from the list and IDE only 1 from its own
        // key, yet IDE comes first.
        QCOMPARE(notes.placement, QStringLiteral("after ide.desktop: offers through a parent type come after those of the type itself"));
        // Within one level the preference decides: Notes was added by the list (1000), while
        // Editor has only its own key (1).
        QCOMPARE(explanation.offered.at(2).placement,
                 QStringLiteral("after notes.desktop, whose preference is higher (1000 against 1)"));
        const QString list = m_env->userConfigDir() + QLatin1String("/mimeapps.list");
        QStringList reasons;
        for (const LuOfferExplainer::NotOffered &out : explanation.notOffered)
            reasons << out.id + QLatin1String(": ") + out.reason;
        // Sorted so that the comparison does not depend on the order in which the explainer
        // reports them.
        reasons.sort();
        // One application for each way of being left out: named but not installed, removed by a
        // list, hidden by TryExec, and meant for another desktop. They stand in alphabetical order
        // to match the sorted list.
        const QStringList expected{
            QStringLiteral("acme-missing.desktop: named by %1:2 [Default Applications] text/x-csrc, but not installed").arg(list),
            QStringLiteral("gone.desktop: removed by %1:8 [Removed Associations] text/x-csrc").arg(list),
            QStringLiteral("tool.desktop: %1 is hidden: its TryExec program acme-no-such-program is not installed").arg(userApp("tool.desktop")),
            QStringLiteral("xfce.desktop: %1 is not shown in this desktop (OnlyShowIn, NotShowIn)").arg(userApp("xfce.desktop")),
        };
        QCOMPARE(reasons, expected);
        // An unknown type is reported through the known flag.
        QVERIFY(!LuOfferExplainer::explain(QStringLiteral("acme/no-such-type")).known);
    }

    // The journal's steps as they reach the user: a removal undone by a later group, the
    // ancestor rule that puts an application naming the type at level 1, and a list that names
    // a desktop file by a path no reader resolves.
    void steps()
    {
        // A and B claim no type themselves, so all that is said about them below comes from the
        // list.
        LuTestEnvironment::writeFile(userApp("a.desktop"), app("A", ""));
        LuTestEnvironment::writeFile(userApp("b.desktop"), app("B", ""));
        // Names both the type and its parent, which is the case the last checks of this test are
        // about.
        LuTestEnvironment::writeFile(userApp("ide.desktop"), app("IDE", "MimeType=text/plain;text/x-csrc;\n"));
        // The file does exist, so the reason expected below has to be its place and not that it is
        // missing.
        const QString outside = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/elsewhere/evil.desktop"), app("Evil", ""));
        const QString list = LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list"),
                                                          "[Added Associations]\ntext/plain=a.desktop;b.desktop;\n"
                                                          "[Removed Associations]\ntext/plain=a.desktop;\n"
                                                          "[Added LUMO Service Associations]\ntext/plain=a.desktop;\n"
                                                          "[Default Applications]\ntext/plain="
                                                              + outside.toUtf8() + ";\n");
        const LuOfferExplainer::Explanation plain = LuOfferExplainer::explain(QStringLiteral("text/plain"));
        QStringList ids;
        for (const LuOfferExplainer::Offered &offer : plain.offered)
            ids << offer.service->storageId();
        // A keeps its place ahead of B in spite of the removal, and both stand before IDE, which
        // is not in the list and has only its own key.
        QCOMPARE(ids, (QStringList{QStringLiteral("a.desktop"), QStringLiteral("b.desktop"), QStringLiteral("ide.desktop")}));
        // The sources are a history in order: the removal stays listed between the two additions
        // instead of being dropped once it is undone.
        QCOMPARE(plain.offered.at(0).sources,
                 (QStringList{QStringLiteral("from %1:2 [Added Associations] text/plain (preference 1000)").arg(list),
                              QStringLiteral("removed by %1:4 [Removed Associations] text/plain").arg(list),
                              QStringLiteral("from %1:6 [Added LUMO Service Associations] text/plain (preference 1000), "
                                             "which brings it back after its removal")
                                  .arg(list)}));
        // Only the outside file is left. A was removed at one point but is offered in the end, so
        // it must not appear here as well.
        QCOMPARE(plain.notOffered.size(), 1);
        // The id is the path exactly as the list gives it, since no application id can be derived
        // from it.
        QCOMPARE(plain.notOffered.at(0).id, outside);
        QVERIFY2(plain.notOffered.at(0).reason.contains(QLatin1String("outside every applications directory")),
                 qPrintable(plain.notOffered.at(0).reason));

        const LuOfferExplainer::Explanation source = LuOfferExplainer::explain(QStringLiteral("text/x-csrc"));
        // The same three applications, all of them now through the parent type text/plain.
        QCOMPARE(source.offered.size(), 3);
        const LuOfferExplainer::Offered &ide = source.offered.at(2);
        QCOMPARE(ide.service->storageId(), QStringLiteral("ide.desktop"));
        // One might expect 0, since the MimeType key names text/x-csrc itself. Naming the parent
        // as well moves the application to the parent's level, and the second source below tells
        // the user so.
        QCOMPARE(ide.level, 1);
        QCOMPARE(ide.sources, (QStringList{QStringLiteral("from its parent type text/plain"),
                                           QStringLiteral("its MimeType key lists text/x-csrc, but also lists the parent type "
                                                          "text/plain, so this type comes through it")}));
    }
};

QTEST_GUILESS_MAIN(TestLuOfferExplainer)
#include "tst_luofferexplainer.moc"
