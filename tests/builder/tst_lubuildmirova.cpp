// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservice.h"
#include "luservicegroup.h"
#include "lutestfixture.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

// A build driven through the public front doors: the first lookup builds the database, later
// ones notice changed files after the check interval and rebuild in-process.
class TestLuBuildMirova : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::TestMenu | LuTestFixture::EveryLookupChecks};

    // Changes that leave the stamped directories' own times alone, or take a directory away.
    enum Change { EditedInPlace, AddedInSubdirectory, DirectoryFileEdited, MenuEditedInPlace, MenusDirectoryCreated,
                  ApplicationsDirectoryRemoved };

    QString apps() const { return m_env->userApplicationsDir(); }
    void writeApp(const char *name, const QByteArray &keys)
    {
        LuTestEnvironment::writeApplication(apps() + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".desktop"), name, keys);
    }
    static QStringList names(const LuService::List &services)
    {
        QStringList out;
        for (const LuService::Ptr &service : services)
            out << service->desktopEntryName();
        out.sort();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        writeApp("editor", "Categories=Utility;\nMimeType=text/plain;\n");
        writeApp("viewer", "Categories=Graphics;\nMimeType=image/png;text/plain;\n");
    }
    void cleanup() { m_env.tearDown(); }

    void firstLookupBuilds()
    {
        QVERIFY(!QFile::exists(m_env->databasePath()));
        QCOMPARE(names(LuService::allServices()), (QStringList{QStringLiteral("editor"), QStringLiteral("viewer")}));
        QVERIFY(QFile::exists(m_env->databasePath()));
        QCOMPARE(LuService::serviceByStorageId(QStringLiteral("editor.desktop"))->exec(), QStringLiteral("run"));
        QCOMPARE(names(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain"))),
                 (QStringList{QStringLiteral("editor"), QStringLiteral("viewer")}));
        // The test menu has no rules: the applications are in the database but in no menu.
        const LuServiceGroup::Ptr root = LuServiceGroup::root();
        QVERIFY(root);
        QCOMPARE(root->childCount(), 0);
        QCOMPARE(root->layoutInfo(), (QStringList{QStringLiteral(":M"), QStringLiteral(":F"), QStringLiteral(":S"), QStringLiteral("/More")}));
    }

    // The section keeps names in lower case; a client hands what it gets to QMimeDatabase, which
    // knows application/vnd.ms-excel.sheet.macroEnabled.12 only as it is spelled.
    void typeNamesAsTheMimeDatabaseSpellsThem()
    {
        const QStringList types = LuApplicationTrader::mimeTypes();
        QVERIFY(types.size() > 100);
        const QMimeDatabase mimeDatabase;
        int mixedCase = 0;
        for (const QString &type : types) {
            if (type.startsWith(QLatin1String("x-scheme-handler/")))
                continue;
            QVERIFY2(mimeDatabase.mimeTypeForName(type).isValid(), qPrintable(type));
            mixedCase += type != type.toLower();
        }
        const QList<QMimeType> known = mimeDatabase.allMimeTypes();
        const bool knownMixedCase = std::any_of(known.begin(), known.end(), [](const QMimeType &t) { return t.name() != t.name().toLower(); });
        QCOMPARE(mixedCase > 0, knownMixedCase);
    }

    void changesAreSeen()
    {
        LuService::allServices();
        QTest::qWait(1100); // directory times have a resolution of the file system's clock
        writeApp("player", "MimeType=audio/flac;\n");
        QVERIFY(LuMirova::waitForRebuild());
        QVERIFY(LuService::serviceByMenuId(QStringLiteral("player.desktop")));
        QVERIFY(QFile::remove(apps() + QLatin1String("/viewer.desktop")));
        QTest::qWait(1100);
        QVERIFY(LuMirova::waitForRebuild());
        QVERIFY(!LuService::serviceByMenuId(QStringLiteral("viewer.desktop")));

        // A file rewritten within the same second as the build: the stamp still differs.
        writeApp("editor", "Categories=Utility;\nMimeType=text/plain;\nComment=first\n");
        QTest::qWait(1100);
        LuService::allServices();
        writeApp("editor", "Categories=Utility;\nMimeType=text/plain;\nComment=second\n");
        QVERIFY(LuBuildMirova().recreate(true));
        LuMirova::clearCaches();
        QCOMPARE(LuService::serviceByMenuId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("second"));
    }

    // Below a MIME database directory, every subdirectory is checked, down to those known to
    // have none.
    void deepChangesAreSeen_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<bool>("isDirectory");
        QTest::newRow("file two levels down") << QStringLiteral("mime/a/b/new.xml") << false;
        QTest::newRow("directory in a directory without any") << QStringLiteral("mime/a/b/c") << true;
        QTest::newRow("file beside a directory") << QStringLiteral("mime/a/new.xml") << false;
    }
    void deepChangesAreSeen()
    {
        QFETCH(QString, created);
        QFETCH(bool, isDirectory);
        QVERIFY(QDir().mkpath(m_env->userDataDir() + QLatin1String("/mime/a/b")));
        LuService::allServices();
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        QVERIFY(!d->needsRebuild());
        QTest::qWait(1100);
        const QString path = m_env->userDataDir() + QLatin1Char('/') + created;
        if (isDirectory)
            QVERIFY(QDir().mkpath(path));
        else
            LuTestEnvironment::writeFile(path, "<mime-info/>\n");
        QVERIFY(d->needsRebuild());
    }

    void everyChangeIsSeen_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("user's desktop file edited in place") << int(EditedInPlace);
        QTest::newRow("desktop file added in a subdirectory") << int(AddedInSubdirectory);
        QTest::newRow("directory file edited in place") << int(DirectoryFileEdited);
        QTest::newRow("menu file edited in place") << int(MenuEditedInPlace);
        QTest::newRow("user's menus directory created") << int(MenusDirectoryCreated);
        QTest::newRow("user's applications directory removed") << int(ApplicationsDirectoryRemoved);
    }
    void everyChangeIsSeen()
    {
        QFETCH(int, change);
        const QString userMenu = m_env->userConfigDir() + QLatin1String("/menus/applications.menu");
        const QString directoryFile = m_env->userDataDir() + QLatin1String("/desktop-directories/Applications.directory");
        QVERIFY(QDir().mkpath(apps() + QLatin1String("/sub")));
        LuTestEnvironment::writeFile(directoryFile, "[Desktop Entry]\nName=All\n");
        if (change == MenusDirectoryCreated) {
            LuTestEnvironment::writeFile(m_env->systemConfigDir() + QLatin1String("/menus/applications.menu"),
                                         LuTestEnvironment::readFile(userMenu));
            QVERIFY(QDir(m_env->userConfigDir() + QLatin1String("/menus")).removeRecursively());
        }
        QCOMPARE(LuServiceGroup::root()->caption(), QStringLiteral("All"));
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        QVERIFY(!d->needsRebuild());
        QTest::qWait(20); // past the file system clock's tick
        switch (change) {
        case EditedInPlace:
            writeApp("editor", "Comment=edited\n");
            break;
        case AddedInSubdirectory:
            LuTestEnvironment::writeFile(apps() + QLatin1String("/sub/new.desktop"), "[Desktop Entry]\nType=Application\nName=N\nExec=n\n");
            break;
        case DirectoryFileEdited:
            LuTestEnvironment::writeFile(directoryFile, "[Desktop Entry]\nName=Everything\n");
            break;
        case MenuEditedInPlace:
        case MenusDirectoryCreated:
            LuTestEnvironment::writeFile(userMenu, "<Menu><Name>Applications</Name><Directory>Applications.directory</Directory>"
                                                   "<DefaultDirectoryDirs/><DefaultAppDirs/><Menu><Name>Edit</Name>"
                                                   "<Include><Category>Utility</Category></Include></Menu></Menu>\n");
            break;
        case ApplicationsDirectoryRemoved:
            QVERIFY(QDir(apps()).removeRecursively());
            break;
        }
        QVERIFY(d->needsRebuild());
        // Once the rebuild the change needs is committed, lookups answer from the new database.
        QVERIFY(LuMirova::waitForRebuild());
        switch (change) {
        case EditedInPlace:
            QCOMPARE(LuService::serviceByMenuId(QStringLiteral("editor.desktop"))->comment(), QStringLiteral("edited"));
            break;
        case AddedInSubdirectory:
            QVERIFY(LuService::serviceByMenuId(QStringLiteral("sub-new.desktop")));
            break;
        case DirectoryFileEdited:
            QCOMPARE(LuServiceGroup::root()->caption(), QStringLiteral("Everything"));
            break;
        case MenuEditedInPlace:
        case MenusDirectoryCreated:
            QCOMPARE(LuServiceGroup::root()->childCount(), 1);
            break;
        case ApplicationsDirectoryRemoved:
            QVERIFY(LuService::allServices().isEmpty());
            break;
        }
    }

    // Any other time than the stamped one is a change: older ones come from copies that keep
    // their time (cp -p, rsync -a, a restored backup).
    void stampsThatDifferAreChanges_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<qint64>("shift"); // ms, against the stamped time
        QTest::addColumn<bool>("changed");
        QTest::newRow("list, same time") << false << qint64(0) << false;
        QTest::newRow("list, 1 ms newer") << false << qint64(1) << true;
        QTest::newRow("list, a day older") << false << qint64(-86400000) << true;
        QTest::newRow("directory, same time") << true << qint64(0) << false;
        QTest::newRow("directory, 1 ms newer") << true << qint64(1) << true;
        QTest::newRow("directory, 1 ms older") << true << qint64(-1) << true;
    }
    void stampsThatDifferAreChanges()
    {
        QFETCH(bool, directory);
        QFETCH(qint64, shift);
        QFETCH(bool, changed);
        const QString list = LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list"),
                                                          "[Added Associations]\ntext/plain=viewer.desktop;\n");
        const QString path = directory ? apps() : list;
        const QDateTime stamped = QDateTime::currentDateTime().addSecs(-3600);
        LuTestEnvironment::setModificationTime(path, stamped);
        LuService::allServices();
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        QVERIFY(!d->needsRebuild());
        LuTestEnvironment::setModificationTime(path, stamped.addMSecs(shift));
        QCOMPARE(d->needsRebuild(), changed);
    }

    // The database holds the translations of the locales it is named after: LANGUAGE's list
    // first, then the locale, the way the rest of the desktop reads them.
    void translationsFollowTheLocale_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("LANGUAGE before LANG") << QByteArray("de_DE.UTF-8") << QByteArray("fr") << QString::fromUtf8("Éditeur");
        QTest::newRow("LANGUAGE's later entries") << QByteArray("de_DE.UTF-8") << QByteArray("sv:de") << QStringLiteral("Editor-de");
        QTest::newRow("German") << QByteArray("de_DE.UTF-8") << QByteArray() << QStringLiteral("Editor-de");
        QTest::newRow("American English") << QByteArray("en_US.UTF-8") << QByteArray() << QStringLiteral("Color editor");
        QTest::newRow("C locale") << QByteArray("C") << QByteArray() << QStringLiteral("editor");
    }
    void translationsFollowTheLocale()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, language);
        QFETCH(QString, name);
        m_env->setVariable("LC_ALL", QByteArray());
        m_env->setVariable("LC_MESSAGES", QByteArray());
        m_env->setVariable("LANG", lang);
        m_env->setVariable("LANGUAGE", language);
        writeApp("editor", "Name[fr]=\xc3\x89" "diteur\nName[de]=Editor-de\nName[en_US]=Color editor\n");
        QCOMPARE(LuService::serviceByMenuId(QStringLiteral("editor.desktop"))->name(), name);
    }

    // What tools show and check through the public API: a summary of the header and counts,
    // and freshness, neither of which builds or rebuilds anything.
    void summaryAndFreshness()
    {
        QVERIFY(!LuMirova::summary().isValid());
        QVERIFY(!LuMirova::isFresh());
        QVERIFY(!QFile::exists(m_env->databasePath()));
        LuService::allServices();
        const LuMirova::Summary summary = LuMirova::summary();
        QVERIFY(summary.isValid());
        QCOMPARE(summary.path, m_env->databasePath());
        QCOMPARE(summary.version, LuMirova::version());
        QCOMPARE(summary.services, 2);
        QVERIFY(summary.mimeTypes > 100);
        QCOMPARE(summary.menuGroups, 1);
        QVERIFY(summary.resourceDirs.contains(apps()));
        QVERIFY(qAbs(summary.built.msecsTo(QDateTime::currentDateTime())) < 60000);
        QVERIFY(LuMirova::isFresh());
        QTest::qWait(20);
        writeApp("player", "MimeType=audio/flac;\n");
        QVERIFY(!LuMirova::isFresh());
        // A damaged file is not fresh, and asking does not rebuild it.
        QVERIFY(LuBuildMirova().recreate(true));
        LuMirova::clearCaches();
        const QByteArray whole = LuTestEnvironment::readFile(m_env->databasePath());
        LuTestEnvironment::writeFile(m_env->databasePath(), whole.left(whole.size() / 2));
        LuMirova::clearCaches();
        QVERIFY(!LuMirova::isFresh());
        QCOMPARE(LuTestEnvironment::readFile(m_env->databasePath()).size(), whole.size() / 2);
    }

    void editedListChangesThePreference()
    {
        // Both name text/plain with the same preference; the user picks the one not first.
        const QString first = LuApplicationTrader::preferredService(QStringLiteral("text/plain"))->desktopEntryName();
        const QString other = first == QLatin1String("editor") ? QStringLiteral("viewer") : QStringLiteral("editor");
        LuApplicationTrader::setPreferredService(QStringLiteral("text/plain"), LuService::serviceByDesktopName(other));
        QVERIFY(LuMirova::waitForRebuild());
        QCOMPARE(LuApplicationTrader::preferredService(QStringLiteral("text/plain"))->desktopEntryName(), other);
    }

    // A handle rebuilds after corruption once in its life, so each case runs on a thread of its
    // own, with a handle of its own.
    void damagedDatabaseIsRebuilt_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("cut in half") << true;
        QTest::newRow("garbage") << false;
    }
    void damagedDatabaseIsRebuilt()
    {
        QFETCH(bool, truncated);
        LuService::allServices();
        LuMirova::clearCaches();
        const QByteArray whole = LuTestEnvironment::readFile(m_env->databasePath());
        LuTestEnvironment::writeFile(m_env->databasePath(), truncated ? whole.left(whole.size() / 2) : QByteArray(300, '\x7f'));
        // The first lookup finds the damage, rebuilds, and answers from the new file.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!Error, LuMirovaFactory|ERROR: LuMirova database corruption|"
                                                                 "No lumirova database|LuServiceFactory|Could not open|.* is damaged: ).*")));
        QStringList answer;
        std::unique_ptr<QThread> thread(QThread::create([&] { answer = names(LuService::allServices()); }));
        thread->start();
        thread->wait();
        QCOMPARE(answer, (QStringList{QStringLiteral("editor"), QStringLiteral("viewer")}));
    }

    void reuseGivesTheSameAnswers()
    {
        const QStringList fresh = names(LuService::allServices());
        const QString plainFresh = names(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain"))).join(QLatin1Char(','));
        QVERIFY(LuBuildMirova().recreate(true)); // reuses every entry: nothing changed
        LuMirova::clearCaches();
        QCOMPARE(names(LuService::allServices()), fresh);
        QCOMPARE(names(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain"))).join(QLatin1Char(',')), plainFresh);
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        QVERIFY(d->fileStamps.isEmpty() || !d->needsRebuild());
    }

    // A record outlives the database it came from: its answers stay those of its own version.
    void recordOfAReplacedDatabase()
    {
        const LuService::Ptr viewer = LuService::serviceByMenuId(QStringLiteral("viewer.desktop"));
        QVERIFY(viewer->hasMimeType(QStringLiteral("image/png")));
        writeApp("viewer", "Categories=Graphics;\nMimeType=text/plain;\n");
        writeApp("aaa", "MimeType=image/png;\n"); // moves every record of the new file
        QVERIFY(LuBuildMirova().recreate(false));
        LuMirova::clearCaches();
        QVERIFY(viewer->hasMimeType(QStringLiteral("image/png")));
        QVERIFY(!LuService::serviceByMenuId(QStringLiteral("viewer.desktop"))->hasMimeType(QStringLiteral("image/png")));
    }

    // A damaged record makes the file's checksum differ: the reusing build takes nothing of it
    // over, reads every file again, and writes a fresh database.
    void reuseTakesNothingOfADamagedFile()
    {
        const QStringList fresh = names(LuService::allServices());
        const int offset = LuService::serviceByMenuId(QStringLiteral("viewer.desktop"))->offset();
        LuMirova::clearCaches();
        QFile file(m_env->databasePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(offset));
        QDataStream(&file) << qint32(77); // no entry type
        file.close();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("unexpected object entry")));
        QVERIFY(LuBuildMirova().recreate(LuBuildMirova::Reuse::UnchangedEntries));
        LuMirova::clearCaches();
        QVERIFY(LuMirova::verifyIntegrity());
        QVERIFY(LuBuildMirova::isUpToDate());
        QCOMPARE(names(LuService::allServices()), fresh);
        QCOMPARE(LuService::serviceByMenuId(QStringLiteral("viewer.desktop"))->exec(), QStringLiteral("run"));
    }
};

QTEST_GUILESS_MAIN(TestLuBuildMirova)
#include "tst_lubuildmirova.moc"
