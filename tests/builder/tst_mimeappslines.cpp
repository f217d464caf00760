// SPDX-License-Identifier: LGPL-2.1-or-later
#include "mimeappslines.h"
#include "lutestenvironment.h"

#include <QStandardPaths>
#include <QTest>

// The lines that explanations and checks name: the line of the value that is read.
class TestMimeAppsLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode points the user locations of QStandardPaths at test directories, so the real
    // user's configuration stays out of these tests.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void lineOf_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("line");
        const QByteArray list = "# the user's choices\n"
                                "[Default Applications]\n"
                                "text/plain=a.desktop;\n"
                                "image/png = b.desktop;\n"
                                "\n"
                                "[Added Associations]\n"
                                "text/plain=c.desktop;\n"
                                "#text/html=d.desktop;\n"
                                "[Default Applications]\n"
                                "text/plain=e.desktop;\n"
                                "text/plain=f.desktop;\n";
        QTest::newRow("a key of a repeated group: the last one") << list << "Default Applications" << "text/plain" << 11;
        QTest::newRow("spaces around the equals sign") << list << "Default Applications" << "image/png" << 4;
        QTest::newRow("the same key in another group") << list << "Added Associations" << "text/plain" << 7;
        QTest::newRow("a commented-out key") << list << "Added Associations" << "text/html" << 0;
        QTest::newRow("a group that is not there") << list << "Removed Associations" << "text/plain" << 0;
        QTest::newRow("a key before any group") << QByteArray("text/plain=a.desktop;\n[Default Applications]\n") << "Default Applications"
                                                << "text/plain" << 0;
    }
    void lineOf()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(int, line);
        LuTestEnvironment env;
        const QString path = LuTestEnvironment::writeFile(env.userConfigDir() + QLatin1String("/mimeapps.list"), file);
        QCOMPARE(MimeAppsLines(path).lineOf(group, key), line);
    }

    // The path is never written to, and the answer is the same 0 as for a key that is absent from
    // an existing file.
    void missingFile()
    {
        LuTestEnvironment env;
        const MimeAppsLines lines(env.userConfigDir() + QLatin1String("/mimeapps.list"));
        QCOMPARE(lines.lineOf(QStringLiteral("Default Applications"), QStringLiteral("text/plain")), 0);
    }
};

QTEST_GUILESS_MAIN(TestMimeAppsLines)
#include "tst_mimeappslines.moc"
