// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirova.h"
#include "lumirovatype.h"
#include "lumirovachecksum.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// A damaged database, as the tools meet it: cut short, with a zeroed block, or with a
// position poisoned. The process that opens it must find the damage, rebuild, and answer as
// from the intact file in the same call; the builder's --check must find it from the checksum.
class TestLuMirovaDamage : public QObject
{
    Q_OBJECT

    struct Answer {
        int status = -1;
        QByteArray output;
    };

    LuTestFixture m_env{LuTestFixture::TestDatabase};
    QByteArray m_intact;
    QByteArray m_intactIndex;
    QHash<QString, Answer> m_intactAnswers;

    static QStringList readCommands()
    {
        return {QStringLiteral("default image/png"), QStringLiteral("mime text/plain"), QStringLiteral("show app7.desktop"),
                QStringLiteral("search App"), QStringLiteral("apps --all"), QStringLiteral("menu")};
    }
    static Answer run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput()};
    }
    static Answer lumirova(const QString &command)
    {
        return run(QStringLiteral(LUMIROVA), command.split(QLatin1Char(' ')));
    }
    static Answer check() { return run(QStringLiteral(BUILDER), {QStringLiteral("--check")}); }

    void writeDatabase(const QByteArray &bytes)
    {
        LuTestEnvironment::writeFile(m_env->databasePath(), bytes);
        LuTestEnvironment::writeFile(LuMirovaChecksum::indexPath(m_env->databasePath()), m_intactIndex);
    }
    // The position of the int32 @p index of the service section header (after the common three).
    qint32 serviceHeaderField(int index) const
    {
        for (qint32 at = 4; LuTestBytes::intAt(m_intact, at) != 0; at += 8) {
            if (LuTestBytes::intAt(m_intact, at) == FactoryService)
                return LuTestBytes::intAt(m_intact, LuTestBytes::intAt(m_intact, at + 4) + 4 * index);
        }
        return 0;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        QVERIFY(m_env.setUp());
        // In the system directory, which the tools see as this process does (the built-in menu too).
        for (int i = 0; i < 40; ++i)
            LuTestEnvironment::writeFile(m_env->systemDataDir() + QStringLiteral("/applications/app%1.desktop").arg(i),
                                         QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nExec=app%1 %f\n"
                                                        "Categories=%2;\nMimeType=text/plain;image/png;\n")
                                             .arg(i)
                                             .arg(i % 2 ? QStringLiteral("Office") : QStringLiteral("Graphics"))
                                             .toUtf8());
        QCOMPARE(run(QStringLiteral(BUILDER), {}).status, 0);
        m_intact = LuTestEnvironment::readFile(m_env->databasePath());
        m_intactIndex = LuTestEnvironment::readFile(LuMirovaChecksum::indexPath(m_env->databasePath()));
        QVERIFY(!m_intactIndex.isEmpty());
        for (const QString &command : readCommands()) {
            m_intactAnswers.insert(command, lumirova(command));
            QVERIFY2(m_intactAnswers.value(command).status == 0, qPrintable(command));
        }
        QCOMPARE(check().status, 0);
    }
    void cleanup() { m_env.tearDown(); }

    void checksumOfKnownText()
    {
        QCOMPARE(LuMirovaChecksum::crc32c("123456789"), 0xe3069283u); // the standard check value
        QCOMPARE(LuMirovaChecksum::crc32c(QByteArray(32, '\0')), 0x8a9136aau);
        QCOMPARE(LuMirovaChecksum::crc32c("6789", LuMirovaChecksum::crc32c("12345")), 0xe3069283u);
    }

    // --check finds a file cut at any length, and every read command on it answers as on the
    // whole file.
    void truncatedAnswersRightAtOnce_data()
    {
        QTest::addColumn<double>("kept");
        QTest::newRow("cut to 4 KiB") << -4096.0;
        QTest::newRow("cut at a quarter") << 0.25;
        QTest::newRow("cut at half") << 0.5;
        QTest::newRow("cut at three quarters") << 0.75;
        QTest::newRow("last byte missing") << -1.0;
    }
    void truncatedAnswersRightAtOnce()
    {
        QFETCH(double, kept);
        const qsizetype length = kept == -4096.0 ? 4096 : kept < 0 ? m_intact.size() - 1 : qsizetype(m_intact.size() * kept);
        writeDatabase(m_intact.left(length)); // also where no read command looks: the builder's stamps
        QCOMPARE(check().status, 1);
        for (const QString &command : readCommands()) {
            writeDatabase(m_intact.left(length));
            const Answer answer = lumirova(command);
            QVERIFY2(answer.status == m_intactAnswers.value(command).status && answer.output == m_intactAnswers.value(command).output,
                     qPrintable(command + QLatin1String(": ") + QString::fromUtf8(answer.output)));
        }
    }

    // Damage inside the body: --check finds it from the checksum, and the command that reads
    // the damaged part finds it too, rebuilds, and answers right; after that the file is sound.
    void damageFoundByCheckAndByTheReader_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("command");
        QTest::newRow("zeroed 4 KiB block in the service records") << QStringLiteral("zeroed") << QStringLiteral("apps --all");
        QTest::newRow("poisoned service position of an offer") << QStringLiteral("offer") << QStringLiteral("mime text/plain");
        QTest::newRow("poisoned position in the service entry list") << QStringLiteral("entry list") << QStringLiteral("apps --all");
        QTest::newRow("offer position into the MIME section") << QStringLiteral("offer into types") << QStringLiteral("default image/png");
    }
    void damageFoundByCheckAndByTheReader()
    {
        QFETCH(QString, damage);
        QFETCH(QString, command);
        QByteArray bytes = m_intact;
        const qint32 firstService = serviceHeaderField(1);
        const qint32 entryList = serviceHeaderField(2);
        const qint32 offers = serviceHeaderField(5);
        if (damage == QLatin1String("zeroed")) {
            const qint32 at = firstService + (entryList - firstService) / 2;
            QVERIFY(entryList - at > 4096);
            bytes.replace(at, 4096, QByteArray(4096, '\0'));
        } else if (damage == QLatin1String("entry list")) {
            LuTestBytes::putInt(bytes, entryList + 4 + 4 * 3, qint32(bytes.size() + 100));
        } else {
            // Every offer record of the run: the first one read may be the one poisoned.
            for (qint32 at = offers; LuTestBytes::intAt(bytes, at) != 0; at += 16)
                LuTestBytes::putInt(bytes, at + 4, damage == QLatin1String("offer") ? qint32(bytes.size() + 16) : 12);
        }
        writeDatabase(bytes);
        const Answer verdict = check();
        QCOMPARE(verdict.status, 1);
        QVERIFY2(verdict.output.contains("is damaged"), verdict.output.constData());
        const Answer answer = lumirova(command);
        QCOMPARE(answer.status, m_intactAnswers.value(command).status);
        QCOMPARE(answer.output, m_intactAnswers.value(command).output);
        QCOMPARE(check().status, 0);
    }

    // An index of another build, or none, is no proof of a sound file: --check says so.
    void checkWithoutItsIndex()
    {
        QVERIFY(QFile::remove(LuMirovaChecksum::indexPath(m_env->databasePath())));
        const Answer verdict = check();
        QCOMPARE(verdict.status, 1);
        QVERIFY2(verdict.output.contains("no checksum index"), verdict.output.constData());
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaDamage)
#include "tst_lumirovadamage.moc"
