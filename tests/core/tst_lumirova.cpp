// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "lumirova_p.h"
#include "lunamedentry.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Checks the database handle against real files: the bytes a build writes, the header read back,
// the file's path, opening, rebuilding and the reasons for failure. A typical test writes a file
// with LuTestBuilder at databasePath(), opens it through LuMirova::self(), a factory or
// isAvailable(), then looks at the handle's state through LuMirovaPrivate::get(). Tests about how
// a handle starts or ends do their work on a new thread. The position of a name in this list is
// the payload its entry is expected to have, so image/png gives 1.
const QStringList sampleNames{QStringLiteral("text/plain"), QStringLiteral("image/png"), QStringLiteral("org.example.Editor.desktop")};

// Runs @p work on a new thread, which has a handle of its own, and waits for it.
template<typename Work>
void onNewThread(Work work)
{
    // The pointer owns the thread object, and waiting below ends the thread before the object is
    // deleted. It also lets callers capture locals by reference and read them afterwards without a
    // lock.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

} // namespace

// Qt Test runs each private slot as a test, except init(), cleanup() and those ending in _data,
// which supply the rows for the test of the same name.
class TestLuMirova : public QObject
{
    Q_OBJECT

    QString databasePath() const { return m_env->databasePath(); }

    // The four sections a builder writes, in its order, with named entries in the first.
    void writeDatabase(const QString &path)
    {
        LuTestBuilder builder;
        // The order of these calls is the order of the table at the start of the file, which
        // fileStartsWithVersionAndFactoryTable() compares id by id.
        builder.addSection(FactoryMimeType, sampleNames);
        builder.addSection(FactoryServiceGroup, {});
        builder.addSection(FactoryService, {QStringLiteral("service")});
        builder.addSection(FactoryCTime, {});
        QVERIFY(builder.write(path));
    }

    // Tests that provoke a warning announce it with QTest::ignoreMessage() before the call that
    // prints it.
    LuTestFixture m_env{LuTestFixture::TestDatabase | LuTestFixture::FailOnWarning};

private Q_SLOTS:
    // Runs before each test and again before each data row, so no row sees the file or variables
    // of the row before. When it fails, Qt Test skips the test function.
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void fileStartsWithVersionAndFactoryTable()
    {
        writeDatabase(databasePath());
        const QByteArray bytes = LuTestEnvironment::readFile(databasePath());
        // 0x132 is 306, stored big-endian in the first four bytes.
        QCOMPARE(bytes.left(4), QByteArray::fromHex("00000132"));
        const qint32 ids[] = {FactoryMimeType, FactoryServiceGroup, FactoryService, FactoryCTime};
        // Four pairs of id and offset follow the version, at bytes 4, 12, 20 and 28, and a zero id
        // at byte 36 ends the table. The header therefore starts at byte 40, and each section must
        // lie beyond it and beyond the section before.
        qint32 previous = 40;
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(LuTestBytes::intAt(bytes, 4 + 8 * i), ids[i]);
            const qint32 section = LuTestBytes::intAt(bytes, 8 + 8 * i);
            QVERIFY(section > previous);
            previous = section;
        }
        QCOMPARE(LuTestBytes::intAt(bytes, 36), 0);
        QDataStream s(bytes);
        // The version of the stream fixes how Qt types are encoded, so it is set before anything
        // is read.
        s.setVersion(QDataStream::Qt_5_3);
        s.skipRawData(40);
        QString dataDirs;
        s >> dataDirs;
        QCOMPARE(dataDirs, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':')));
    }

    void headerRoundTrip()
    {
        // Every directory, subdirectories included, is stamped with its own time.
        const QString apps = m_env->systemDataDir() + QLatin1String("/applications");
        const QString mime = m_env->systemDataDir() + QLatin1String("/mime-test");
        // The directories are all made before any time is set, because creating an entry inside a
        // directory changes that directory's own modification time.
        QVERIFY(QDir().mkpath(apps + QLatin1String("/sub")));
        QVERIFY(QDir().mkpath(mime + QLatin1String("/packages")));
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
        m_env->setVariable("LANGUAGE", QByteArray());
        // LC_ALL outranks LANG and LC_MESSAGES, so it alone decides the locale here. The encoding
        // is dropped and the bare language added, which gives de_DE+de in the header.
        m_env->setVariable("LC_ALL", "de_DE.UTF-8");
        const auto setTime = &LuTestEnvironment::setModificationTime;
        setTime(apps + QLatin1String("/sub"), base.addSecs(100));
        setTime(apps, base);
        setTime(mime + QLatin1String("/packages"), base.addSecs(200));
        setTime(mime, base);
        const QString extra = LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/mimeapps.list"), "[x]\n");
        setTime(extra, base.addSecs(5));
        // The resource signature is compared below with the hash for this directory and file name,
        // and must not be zero.
        LuTestEnvironment::writeFile(m_env->systemDataDir() + QLatin1String("/luservices6/update_lumirova"), "");
        {
            LuTestBuilder builder;
            builder.addSection(FactoryMimeType, sampleNames);
            // Only the two top directories are named, and mime comes first. The lists compared
            // below still contain the subdirectories and are sorted by path, not by the order of
            // these calls.
            builder.stampResourceDir(mime);
            builder.stampResourceDir(apps);
            builder.stampExtraFile(extra);
            QVERIFY(builder.write(databasePath()));
        }
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        // Taken after the build, so the stamp cannot be later than this. The minute allowed on the
        // other side leaves room for a slow machine.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Reading the header also fills headerStamp, dirStamps and fileStamps on the private
        // object, which are checked after the returned value. Times are kept in milliseconds: the
        // extra file's is 1700000005000.
        const GlobalHeader header = d->readMirovaHeader();
        QVERIFY(header.buildStamp > before - 60000 && header.buildStamp <= before);
        QCOMPARE(header.localeName, QStringLiteral("de_DE+de"));
        QCOMPARE(header.dataDirs, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':')));
        QVERIFY(header.resourceSignature != 0);
        QCOMPARE(header.resourceSignature, LuBuildMirova::calcResourceHash(QStringLiteral("luservices6"), QStringLiteral("update_lumirova")));
        QCOMPARE(d->headerStamp, header.buildStamp);
        const QString appsSub = apps + QLatin1String("/sub");
        const QString mimePackages = mime + QLatin1String("/packages");
        QCOMPARE(d->dirStamps, (QMap<QString, qint64>{{apps, base.toMSecsSinceEpoch()},
                                                      {appsSub, base.addSecs(100).toMSecsSinceEpoch()},
                                                      {mime, base.toMSecsSinceEpoch()},
                                                      {mimePackages, base.addSecs(200).toMSecsSinceEpoch()}}));
        QCOMPARE(d->fileStamps, (QMap<QString, qint64>{{extra, base.addSecs(5).toMSecsSinceEpoch()}}));
        QCOMPARE(LuMirova::self()->allResourceDirs(), (QStringList{apps, appsSub, mime, mimePackages}));

        // Clearing sets the stamp back to 0, and asking for the directories is then enough to read
        // the header again.
        LuMirova::clearCaches();
        QCOMPARE(d->headerStamp, 0);
        QCOMPARE(LuMirova::self()->allResourceDirs(), (QStringList{apps, appsSub, mime, mimePackages}));
        QCOMPARE(d->headerStamp, header.buildStamp);
    }

    // The translation locales and the session's desktop and menu prefix name the database,
    // next to the data directories.
    void databaseFileName_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("name");
        // SHA-1 in Base64 of the data directories (and of the desktop and prefix, when set),
        // slashes made underscores.
        const QString plain = QStringLiteral("RxMBig_A8boG7MwTJ4Gt1pI1K0U=");
        QTest::newRow("C locale") << QByteArray("C") << QByteArray() << QByteArray() << QByteArray() << "C_" + plain;
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << "C_" + plain;
        // The locale part lists the full name without its encoding, then the bare language. The
        // hash stays the same, as the data directories do.
        QTest::newRow("American English") << QByteArray("en_US.UTF-8") << QByteArray() << QByteArray() << QByteArray()
                                          << "en_US+en_" + plain;
        // The entries of LANGUAGE come before LANG. fr has no country and adds one name, pt_BR
        // adds pt_BR and pt, and de_DE.UTF-8 adds de_DE and de.
        QTest::newRow("LANGUAGE first") << QByteArray("de_DE.UTF-8") << QByteArray("fr:pt_BR") << QByteArray() << QByteArray()
                                        << "fr+pt_BR+pt+de_DE+de_" + plain;
        // A desktop changes only the hash, not the locale part, and a menu prefix in the next row
        // changes it once more.
        QTest::newRow("a desktop") << QByteArray("C") << QByteArray() << QByteArray("GNOME") << QByteArray()
                                   << QStringLiteral("C_KO9w4D1YRRTrfO5KJS4Ex0dgEFc=");
        QTest::newRow("a desktop and a menu prefix") << QByteArray("C") << QByteArray() << QByteArray("GNOME") << QByteArray("acme-")
                                                     << QStringLiteral("C_CbZwtLiCkWw8USQux5usthuHZbU=");
    }
    void databaseFileName()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, desktop);
        QFETCH(QByteArray, prefix);
        QFETCH(QString, name);
        // Test mode would make QStandardPaths ignore the XDG home variables set below, and the
        // expected hashes hold only for exactly these directories.
        QStandardPaths::setTestModeEnabled(false);
        // An override would be returned as it is and hide the computed name.
        m_env->setVariable("LUMOMIROVA", QByteArray());
        m_env->setVariable("HOME", "/home/u");
        m_env->setVariable("XDG_DATA_HOME", "/home/u/.local/share");
        m_env->setVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        m_env->setVariable("XDG_CACHE_HOME", (m_env->root() + QLatin1String("/cache")).toLocal8Bit());
        // Both of these outrank LANG, so they are cleared to let the row's value count.
        m_env->setVariable("LC_ALL", QByteArray());
        m_env->setVariable("LC_MESSAGES", QByteArray());
        m_env->setVariable("LANG", lang);
        m_env->setVariable("LANGUAGE", language);
        m_env->setVariable("XDG_CURRENT_DESKTOP", desktop);
        m_env->setVariable("XDG_MENU_PREFIX", prefix);
        const QString path = LuMirova::absoluteFilePath();
        // Switched back before the comparison, because a failing QCOMPARE returns at once and
        // would leave test mode off for the tests that follow.
        QStandardPaths::setTestModeEnabled(true);
        QCOMPARE(path, m_env->root() + QLatin1String("/cache/lumirova6_") + name);
    }

    void pathOverride()
    {
        m_env->setVariable("LUMOMIROVA", "/tmp/x.db");
        QCOMPARE(LuMirova::absoluteFilePath(), QStringLiteral("/tmp/x.db"));
        // An empty override counts as none, and the path falls back to the computed name in the
        // cache directory.
        m_env->setVariable("LUMOMIROVA", "");
        QVERIFY(LuMirova::absoluteFilePath().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                                        + QLatin1String("/lumirova6_")));
    }

    void strategies_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("unset") << QByteArray() << int(LuMirovaPrivate::UseMmap) << true;
        QTest::newRow("mmap") << QByteArray("mmap") << int(LuMirovaPrivate::UseMmap) << true;
        QTest::newRow("file") << QByteArray("file") << int(LuMirovaPrivate::UseFile) << false;
        // The strategy is remembered as asked for, although no mapping is made.
        QTest::newRow("sharedmem reads the file") << QByteArray("sharedmem") << int(LuMirovaPrivate::UseSharedMemory) << false;
        // The match is case-sensitive. An unknown word gives a warning and the same result as no
        // setting.
        QTest::newRow("capitals are unknown") << QByteArray("MMAP") << int(LuMirovaPrivate::UseMmap) << true;
    }
    void strategies()
    {
        QFETCH(QByteArray, setting);
        QFETCH(int, strategy);
        QFETCH(bool, mapped);
        writeDatabase(databasePath());
        if (!setting.isEmpty())
            m_env->setDatabaseStrategy(setting);
        if (setting == "MMAP")
            QTest::ignoreMessage(QtWarningMsg, "Unknown mirova strategy: \"MMAP\"");
        // The setting is read when a handle is made: a new thread has a new handle.
        int seenStrategy = -1;
        bool seenMapping = false;
        // A name that is not found adds -1, so the expected 0, 1, 2 also shows that each lookup
        // succeeded. The results are compared after the thread has ended, since a failing QCOMPARE
        // inside the lambda would leave only the lambda.
        QList<qint32> payloads;
        int entryCount = 0;
        onNewThread([&] {
            LuMirova *handle = LuMirova::self();
            auto *factory = new LuNamedFactory(FactoryMimeType, handle);
            for (const QString &name : sampleNames)
                payloads << (factory->find(name) ? factory->find(name)->payload() : -1);
            entryCount = factory->allEntries().size();
            seenStrategy = LuMirovaPrivate::get(handle)->strategy;
            seenMapping = LuMirovaPrivate::get(handle)->mapped != nullptr;
        });
        QCOMPARE(seenStrategy, strategy);
        QCOMPARE(seenMapping, mapped);
        QCOMPARE(payloads, (QList<qint32>{0, 1, 2}));
        QCOMPARE(entryCount, 3);
    }

    void versions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("usable");
        QTest::newRow("305 is too old") << 305 << false;
        QTest::newRow("306") << 306 << true;
        QTest::newRow("307 reads as 306") << 307 << true;
    }
    void versions()
    {
        QFETCH(int, version);
        QFETCH(bool, usable);
        writeDatabase(databasePath());
        QByteArray bytes = LuTestEnvironment::readFile(databasePath());
        // Only the version field changes. The rest keeps the layout of 306, which is why the row
        // with 307 can still find image/png with payload 1.
        LuTestBytes::putInt(bytes, 0, version);
        LuTestEnvironment::writeFile(databasePath(), bytes);
        // This call opens the file, and so sets the openState checked next.
        QCOMPARE(LuMirova::isAvailable(), usable);
        LuMirovaPrivate *d = LuMirovaPrivate::get(LuMirova::self());
        QCOMPARE(d->openState, usable ? LuMirovaPrivate::Usable : LuMirovaPrivate::VersionMismatch);
        if (!usable) {
            // A lookup rebuilds it: the new file has the current version.
            QVERIFY(LuMirovaPrivate::get(LuMirova::self())->findFactory(FactoryMimeType));
            QCOMPARE(LuTestBytes::intAt(LuTestEnvironment::readFile(databasePath()), 0), 306);
            return;
        }
        auto *factory = new LuNamedFactory(FactoryMimeType, LuMirova::self());
        QCOMPARE(factory->find(QStringLiteral("image/png"))->payload(), 1);
    }

    void missingDatabase()
    {
        QVERIFY(!LuMirova::isAvailable()); // asking builds nothing
        // Without a file the header has a build stamp of 0, and reading it builds nothing either.
        QCOMPARE(LuMirovaPrivate::get(LuMirova::self())->readMirovaHeader().buildStamp, 0);
        QVERIFY(!QFile::exists(databasePath()));
        QVERIFY(LuMirovaPrivate::get(LuMirova::self())->findFactory(FactoryService)); // a lookup builds it
        QVERIFY(QFile::exists(databasePath()));
        QVERIFY(LuMirova::isAvailable());
    }

    // Why there is no usable database, after the opening that found none; empty again once a
    // database opens.
    void errorStringSaysWhyThereIsNoDatabase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason"); // @db: the database's path
        QTest::newRow("none") << "none" << "^no database at @db$";
        QTest::newRow("a directory") << "directory" << "^@db is not a readable file$";
        QTest::newRow("an older format") << "version 305" << "^@db is no database of format version 306 or later$";
        QTest::newRow("cut short") << "cut short" << "^@db is damaged: .+";
    }
    void errorStringSaysWhyThereIsNoDatabase()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const QString path = databasePath();
        if (file == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (file != QLatin1String("none")) {
            writeDatabase(path);
            QByteArray bytes = LuTestEnvironment::readFile(path);
            if (file == QLatin1String("version 305"))
                LuTestBytes::putInt(bytes, 0, 305);
            else
                bytes.truncate(bytes.size() / 2);
            LuTestEnvironment::writeFile(path, bytes);
            // Of these cases, only the damaged file is expected to print a warning as well as set
            // the error string.
            if (file == QLatin1String("cut short"))
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(" is damaged: ")));
        }
        QVERIFY(LuMirova::self()->errorString().isEmpty()); // nothing tried yet
        QVERIFY(!LuMirova::isAvailable());
        const QString error = LuMirova::self()->errorString();
        // The path is escaped because its dots and other special characters would otherwise act as
        // part of the pattern.
        QVERIFY2(QRegularExpression(reason.replace(QLatin1String("@db"), QRegularExpression::escape(path))).match(error).hasMatch(),
                 qPrintable(error));

        // A directory must go before a file can be written under the same path. Where there is
        // none, removeRecursively() returns true.
        QVERIFY(QDir(path).removeRecursively() || QFile::remove(path));
        writeDatabase(path);
        // The same handle that failed above opens the new file, so a failed opening is not final.
        QVERIFY(LuMirova::isAvailable());
        QVERIFY(LuMirova::self()->errorString().isEmpty());
    }

    // A lookup that finds no database and cannot build one leaves both reasons on the handle.
    void errorStringOfAFailedBuild()
    {
        const QString blocker = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/blocker"), ""); // a file, not a directory
        // A path below a regular file can be neither opened nor created, so both the opening and
        // the build fail.
        const QString path = blocker + QLatin1String("/test.db");
        m_env->setVariable("LUMOMIROVA", path.toLocal8Bit());
        // Closing makes the handle forget the path it had, so the next lookup takes the new one
        // from the environment.
        LuMirova::clearCaches();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't create ")));
        QVERIFY(!LuMirovaPrivate::get(LuMirova::self())->findFactory(FactoryService));
        QCOMPARE(LuMirova::self()->errorString(),
                 QStringLiteral("no database at %1, and the build failed: cannot create the directory %2").arg(path, blocker));
    }

    void closingDeletesFactories()
    {
        writeDatabase(databasePath());
        LuMirova *handle = LuMirova::self();
        // The constructor registers the factory with the handle, which owns it. After
        // clearCaches() the old pointer must not be used, so a new factory is made below, and
        // making it and looking up a name opens the database again.
        new LuNamedFactory(FactoryMimeType, handle);
        QCOMPARE(LuMirovaPrivate::get(handle)->factories()->size(), 1);
        LuMirova::clearCaches();
        QVERIFY(LuMirovaPrivate::get(handle)->factories()->isEmpty());
        QCOMPARE(LuMirovaPrivate::get(handle)->openState, LuMirovaPrivate::NotOpen);
        QVERIFY(LuMirovaPrivate::get(handle)->dbFilePath.isEmpty());
        auto *again = new LuNamedFactory(FactoryMimeType, handle);
        QCOMPARE(again->find(QStringLiteral("text/plain"))->payload(), 0);
    }

    void handlesArePerThread()
    {
        LuMirova *mine = LuMirova::self();
        QCOMPARE(LuMirova::self(), mine);
        // A QPointer turns null when its object is destroyed, so the end of the other handle can
        // be seen without touching freed memory.
        QPointer<LuMirova> theirs;
        onNewThread([&] {
            theirs = LuMirova::self();
            QCOMPARE(LuMirova::self(), theirs.data());
        });
        QVERIFY(theirs.isNull()); // deleted with its thread
        QVERIFY(mine != nullptr);
    }

    void entriesOutliveTheHandle()
    {
        writeDatabase(databasePath());
        LuNamedEntry::Ptr entry;
        onNewThread([&] {
            // The handle is destroyed at the end of the lambda, and its factory with it. The entry
            // is kept outside and must still give its payload, so it may not depend on the open
            // database.
            LuMirova handle;
            entry = (new LuNamedFactory(FactoryMimeType, &handle))->find(QStringLiteral("image/png"));
        });
        QVERIFY(entry);
        QCOMPARE(entry->payload(), 1);
    }

    void replacedFileIsAnnounced()
    {
        writeDatabase(databasePath());
        LuMirova *handle = LuMirova::self();
        // Connected before the database is opened, so that no signal can be missed.
        QSignalSpy changed(handle, &LuMirova::databaseChanged);
        new LuNamedFactory(FactoryMimeType, handle);
        QCOMPARE(LuMirovaPrivate::get(handle)->openState, LuMirovaPrivate::Usable);

        // Nothing happened to the file: no signal.
        LuMirovaPrivate::get(handle)->slotDatabaseChanged();
        QCOMPARE(changed.count(), 0);

        QTest::qWait(20); // a different modification time for the new file
        writeDatabase(databasePath());
        // Polls while running the event loop, which the file watcher needs to deliver its notice.
        QTRY_COMPARE(changed.count(), 1);
        // By the time the change is announced the handle is closed and its factories are gone. The
        // next factory opens the new file.
        QCOMPARE(LuMirovaPrivate::get(handle)->openState, LuMirovaPrivate::NotOpen);
        QVERIFY(LuMirovaPrivate::get(handle)->factories()->isEmpty());

        // The new file is still watched after its replacement.
        new LuNamedFactory(FactoryMimeType, handle);
        QTest::qWait(20);
        writeDatabase(databasePath());
        QTRY_COMPARE(changed.count(), 2);

        LuMirovaPrivate::disableAutoRebuild();
        new LuNamedFactory(FactoryMimeType, handle);
        // The time differs here too, so the missing signal cannot be put down to equal
        // modification times.
        QTest::qWait(20);
        writeDatabase(databasePath());
        // An absent signal cannot be polled for, so the test waits a fixed time before it checks
        // that the count is still 2.
        QTest::qWait(300);
        QCOMPARE(changed.count(), 2);
    }
};

// The tests need an event loop for file watching but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLuMirova)
#include "tst_lumirova.moc"
