// SPDX-License-Identifier: LGPL-2.1-or-later
// A program that returns from main() while its rebuild runs: the test that starts it sees
// whether the rebuild was finished before the process ended, and that it ended normally. The
// environment (data directories, database path) is the test's.
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovarebuilder.h"
#include "luservice.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the paths of the test that started it
    LuMirovaPrivate::setMsBetweenChecks(0);
    // Still building well after main() has returned.
    LuMirovaRebuilder::setBarrier([] { QThread::msleep(300); });
    if (!LuService::serviceByStorageId(QStringLiteral("editor.desktop")))
        return 2;
    return LuMirovaRebuilder::isRunning() ? 0 : 3;
}
