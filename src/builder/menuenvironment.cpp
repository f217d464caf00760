// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menuenvironment.h"

#include "ludesktopfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>

// Describes the session as a few lines of text and keeps them beside the database under a stamp
// line. write() and holds() both take the text from contents(), so a check is a plain byte
// comparison without parsing. Any change to the wording or order here therefore makes files
// written earlier fail to match.
QByteArray MenuEnvironment::current()
{
    // The platform decides, with the desktops, which applications a group counts as shown.
    const QString platform = QCoreApplication::instance()
        ? QCoreApplication::instance()->property("platformName").toString()
        : QString();
    const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    return "desktops " + LuDesktopFile::currentDesktops().join(QLatin1Char(':')).toUtf8() + "\nmenu prefix "
        + qgetenv("XDG_MENU_PREFIX") + "\nconfiguration " + configDirs.join(QLatin1Char(':')).toUtf8() + "\nplatform "
        + platform.toUtf8() + '\n';
}

QString MenuEnvironment::filePath(const QString &databasePath)
{
    return databasePath + QLatin1String(".menu");
}

QByteArray MenuEnvironment::contents(qint64 buildStamp)
{
    return "stamp " + QByteArray::number(buildStamp) + '\n' + current();
}

bool MenuEnvironment::write(const QString &databasePath, qint64 buildStamp)
{
    QSaveFile file(filePath(databasePath));
    // QSaveFile puts the new file in place only at commit(), so a failed write leaves the previous
    // one as it was.
    return file.open(QIODevice::WriteOnly) && file.write(contents(buildStamp)) >= 0 && file.commit();
}

bool MenuEnvironment::holds(const QString &databasePath, qint64 buildStamp)
{
    QFile file(filePath(databasePath));
    constexpr qint64 most = 64 * 1024; // far more than any environment takes
    // A stamp of 0 is refused before the file is opened, whatever the file holds.
    return buildStamp != 0 && file.open(QIODevice::ReadOnly) && file.read(most) == contents(buildStamp);
}
