// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "luapplicationtrader.h"
#include "lumirova.h"
#include "luservice.h"
#include "lutestfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The real watcher on real files: what a panel sees when applications come and go.
class TestLuSourceWatch : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase};
    // Created anew for each test in init(), after the first database build, so that its queue
    // holds the changes the test itself causes.
    std::unique_ptr<QSignalSpy> m_spy;

    QString appPath(const QString &id) const { return m_env->userApplicationsDir() + QLatin1Char('/') + id; }
    void writeApp(const QString &id, const QByteArray &name, const QByteArray &keys = {})
    {
        // The keys are appended as they are after the Exec line, so each one passed in must end
        // with its own line break.
        LuTestEnvironment::writeFile(appPath(id), "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=run\n" + keys);
    }
    // What the next rebuild reported: "added:…", "removed:…", "changed:…" lines.
    QStringList nextChange()
    {
        // The queue is looked at first because wait() returns true just for a signal that arrives
        // while it waits. One that was already recorded would otherwise cost five seconds and be
        // reported as "no rebuild".
        if (m_spy->isEmpty() && !m_spy->wait(5000))
            return {QStringLiteral("no rebuild")};
        // Taking the entry out lets the next call report the next rebuild, and lets a test count
        // what is left over.
        const QList<QVariant> arguments = m_spy->takeFirst();
        QStringList lines;
        // Same order as the three list arguments of applicationsChanged, since the index picks
        // both.
        const char *kinds[] = {"added:", "removed:", "changed:"};
        for (int i = 0; i < 3; ++i) {
            for (const QString &id : arguments.at(i).toStringList())
                lines << QLatin1String(kinds[i]) + id;
        }
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        writeApp(QStringLiteral("editor.desktop"), "Editor", "MimeType=text/plain;\n");
        writeApp(QStringLiteral("viewer.desktop"), "Viewer", "MimeType=text/plain;\n");
        // The two applications are written before this build so that they belong to the starting
        // state and are not reported as added later.
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
        LuMirova *handle = LuMirova::self();
        m_spy = std::make_unique<QSignalSpy>(handle, &LuMirova::applicationsChanged);
        // Watching starts after the spy is connected, so no report can slip by between the two.
        handle->setWatchSources(true);
        QVERIFY(handle->watchesSources());
    }
    void cleanup()
    {
        // Watching stops before the files are taken down, so that the teardown is not seen as
        // applications going away.
        LuMirova::self()->setWatchSources(false);
        m_spy.reset();
        m_env.tearDown();
    }

    void applicationsComeChangeAndGo()
    {
        writeApp(QStringLiteral("violin.desktop"), "Violin");
        QCOMPARE(nextChange(), QStringList{QStringLiteral("added:violin.desktop")});
        QVERIFY(LuService::serviceByMenuId(QStringLiteral("violin.desktop")));

        writeApp(QStringLiteral("editor.desktop"), "Better Editor", "MimeType=text/plain;\n");
        QCOMPARE(nextChange(), QStringList{QStringLiteral("changed:editor.desktop")});
        QCOMPARE(LuService::serviceByMenuId(QStringLiteral("editor.desktop"))->name(), QStringLiteral("Better Editor"));

        QVERIFY(QFile::remove(appPath(QStringLiteral("viewer.desktop"))));
        QCOMPARE(nextChange(), QStringList{QStringLiteral("removed:viewer.desktop")});
        QVERIFY(!LuService::serviceByMenuId(QStringLiteral("viewer.desktop")));
    }

    // A package's hook rebuilt the database before the watch woke: that database is taken.
    void anotherBuildCameFirst()
    {
        writeApp(QStringLiteral("violin.desktop"), "Violin");
        // Runs before nextChange() waits, so the new file is already in the database, yet the
        // application must still be reported as added.
        QVERIFY(LuBuildMirova().recreate(true));
        QCOMPARE(nextChange(), QStringList{QStringLiteral("added:violin.desktop")});
        QVERIFY(LuService::serviceByMenuId(QStringLiteral("violin.desktop")));
    }

    // A new default changes no application, but the database is rebuilt with it.
    void associationsChange()
    {
        QCOMPARE(LuApplicationTrader::preferredService(QStringLiteral("text/plain"))->menuId(), QStringLiteral("editor.desktop"));
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list"),
                                     "[Default Applications]\ntext/plain=viewer.desktop;\n");
        // An empty list means that the signal came with three empty arguments. A missing rebuild
        // would give "no rebuild" instead.
        QCOMPARE(nextChange(), QStringList());
        QCOMPARE(LuApplicationTrader::preferredService(QStringLiteral("text/plain"))->menuId(), QStringLiteral("viewer.desktop"));
    }

    // A package upgrade: 200 files written at once give one rebuild.
    void aBurstGivesOneRebuild()
    {
        for (int i = 0; i < 200; ++i)
            writeApp(QStringLiteral("burst%1.desktop").arg(i, 3, 10, QLatin1Char('0')), "Burst " + QByteArray::number(i));
        // The numbers are padded to three digits, so burst000 comes first by name as well as by
        // number.
        const QStringList change = nextChange();
        QCOMPARE(change.size(), 200);
        QCOMPARE(change.first(), QStringLiteral("added:burst000.desktop"));
        // The wait keeps the event loop running, so a second rebuild would be recorded in the
        // emptied spy.
        QTest::qWait(1000); // nothing more comes
        QCOMPARE(m_spy->count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLuSourceWatch)
#include "tst_lusourcewatch.moc"
