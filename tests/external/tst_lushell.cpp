// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lushell.h"
#include "lutestenvironment.h"

#include <QTest>

#include <pwd.h>

// Checks how LuShell::tildeExpand() replaces a leading "~" or "~user" with a home directory and
// leaves other paths as they are.
class TestLuShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tildeExpand_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // @home is the test's HOME

        // The account database names the home of root, which every system has.
        const QString rootHome = QFile::decodeName(getpwnam("root")->pw_dir);
        QTest::newRow("tilde alone") << "~" << "@home";
        QTest::newRow("tilde slash") << "~/bin/tool" << "@home/bin/tool";
        QTest::newRow("named user") << "~root/work" << rootHome + QLatin1String("/work");
        QTest::newRow("named user alone") << "~root" << rootHome;
        // A user the account database does not know leaves the path unchanged, tilde included.
        QTest::newRow("unknown user") << "~nosuchuser4711/x" << "~nosuchuser4711/x";
        QTest::newRow("tilde inside") << "/opt/~/x" << "/opt/~/x";
        QTest::newRow("relative") << "bin/~x" << "bin/~x";
        QTest::newRow("empty") << "" << "";
    }
    void tildeExpand()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Made before the call, so that a plain "~" expands to this environment's HOME; the
        // expected text gets the same directory in place of @home.
        LuTestEnvironment env;
        QCOMPARE(LuShell::tildeExpand(path), expected.replace(QLatin1String("@home"), env.home()));
    }
};

QTEST_GUILESS_MAIN(TestLuShell)
#include "tst_lushell.moc"
