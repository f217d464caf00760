// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "lumirova.h"
#include "luservicesearch.h"
#include "lutestfixture.h"

#include <QTest>

// Searches over a real database built from a small set of applications.
class TestLuServiceSearch : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase, {{"XDG_CURRENT_DESKTOP", "LUMO"}}};

    // Only puts the file in place. A search finds it after the database has been recreated and the
    // caches cleared, as init() and followsTheDatabase() do.
    void app(const char *id, const QByteArray &keys)
    {
        LuTestEnvironment::writeFile(m_env->userApplicationsDir() + QLatin1Char('/') + QLatin1String(id) + QLatin1String(".desktop"),
                                     "[Desktop Entry]\nType=Application\n" + keys);
    }

    // "id:rank" for each match, in order.
    static QStringList matches(const QString &text, bool all = false)
    {
        // chopped(8) removes ".desktop", so a match on "paint.desktop" with rank 0 reads
        // "paint:0".
        QStringList found;
        const QList<LuServiceSearch::Match> list = LuServiceSearch::find(text, all ? LuServiceSearch::IncludeHidden : LuServiceSearch::ShownOnly);
        for (const LuServiceSearch::Match &match : list)
            found << match.service->menuId().chopped(8) + QLatin1Char(':') + QString::number(match.rank);
        return found;
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: files first, then the database built from them, then the caches
        // cleared so that no search answers from an earlier database. This runs again for each
        // row.
        QVERIFY(m_env.setUp());
        app("paint", "Name=Paint\nExec=acme-paint %F\n");
        app("painter", "Name=Painter Studio\nExec=studio\n");
        app("draw", "Name=Drawing\nGenericName=Image Editor\nKeywords=paint;sketch;\nExec=draw\n");
        app("notes", "Name=Notes\nComment=Jot down what to paint later\nExec=notes\n");
        // The search text appears only at the end of the program's name, which makes it a match
        // inside a word.
        app("kolour", "Name=Kolour\nExec=/usr/bin/kolourpaint\n");
        app("pate", "Name=Pâté Maker\nName[fr]=Pâté\nExec=pate\n");
        app("gimp", "Name=GNU Image Manipulation Program\nExec=gimp-2.10\n");
        app("hidden", "Name=Paint Helper\nExec=helper\nNoDisplay=true\n");
        // The fixture sets the current desktop to LUMO, so OnlyShowIn=XFCE keeps this one out of a
        // default search.
        app("elsewhere", "Name=Paint Elsewhere\nExec=elsewhere\nOnlyShowIn=XFCE;\n");
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
    }
    void cleanup() { m_env.tearDown(); }

    void ranking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("expected"); // id:rank (0 word, 1 prefix, 2 keyword, 3 substring, 4 letters in order)
        // Each application's fields are kept apart by a control character that a query may hold.
        QTest::newRow("no match across two fields") << QStringLiteral("drawing") + QChar(0x1f) + QStringLiteral("image") << true
                                                    << QStringList();
        // "Painter" only starts with the text and ranks 1, "draw" has it as a keyword, and "notes"
        // gets just 3 although its comment holds the whole word.
        QTest::newRow("words, then a prefix, then keywords, then text anywhere")
            << "paint" << false << QStringList{"paint:0", "painter:1", "draw:2", "kolour:3", "notes:3"};
        // Equal ranks stand in order of name here, not of id: Paint, Paint Elsewhere, Paint
        // Helper.
        QTest::newRow("hidden and other desktops' applications with all")
            << "paint" << true
            << QStringList{"paint:0", "elsewhere:0", "hidden:0", "painter:1", "draw:2", "kolour:3", "notes:3"};
        // "Painter" holds p, a, t and e in that order.
        QTest::newRow("case and accents do not matter") << "PATE" << false << QStringList{"pate:0", "painter:4"};
        QTest::newRow("accents in the text too") << "pâtÉ" << false << QStringList{"pate:0", "painter:4"};
        // A full match of the generic name still ranks with the keywords, below a match in the
        // name.
        QTest::newRow("generic name") << "image editor" << false << QStringList{"draw:2"};
        QTest::newRow("a prefix of a later word") << "manip" << false << QStringList{"gimp:1"};
        QTest::newRow("the program's name") << "kolourpaint" << false << QStringList{"kolour:3"};
        QTest::newRow("the desktop id") << "notes" << false << QStringList{"notes:0"};
        // The letters are picked from "GNU Image Manipulation Program": G, then i and m of
        // "Image", p of "Manipulation" and r of "Program".
        QTest::newRow("letters in order") << "gimpr" << false << QStringList{"gimp:4"};
        QTest::newRow("spaces collapse") << "  painter   studio " << false << QStringList{"painter:0"};
        QTest::newRow("nothing") << "xylophone" << false << QStringList{};
        // An empty text finds nothing rather than listing all applications.
        QTest::newRow("empty") << "" << false << QStringList{};
    }
    void ranking()
    {
        QFETCH(QString, text);
        QFETCH(bool, all);
        QFETCH(QStringList, expected);
        QCOMPARE(matches(text, all), expected);
    }

    // The texts are read again when the database changes.
    void followsTheDatabase()
    {
        // This search comes before the application exists, so the texts of the old database have
        // already been read once and the last search shows that they were replaced.
        QCOMPARE(matches(QStringLiteral("violin")), QStringList());
        app("violin", "Name=Violin Tuner\nExec=tuner\n");
        QVERIFY(LuBuildMirova().recreate(true));
        LuMirova::clearCaches();
        QCOMPARE(matches(QStringLiteral("violin")), QStringList{"violin:0"});
    }
};

QTEST_GUILESS_MAIN(TestLuServiceSearch)
#include "tst_luservicesearch.moc"
