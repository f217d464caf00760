// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopfilescan.h"

#include <QDirIterator>
#include <QHash>
#include <QStandardPaths>

// Walks each applications directory in the order QStandardPaths gives them and keeps, per menu id,
// the first file that gave it, so that a later file with the same id is listed too but points at
// that earlier one.
QList<LuDesktopFileScan::Copy> LuDesktopFileScan::copies()
{
    QList<Copy> copies;
    QHash<QString, QString> firstCopy; // menu id → the file that gives it
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &dir : dirs) {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // QDirIterator promises no order, and sorting settles ties within a directory: a-b.desktop
        // and a/b.desktop share the id a-b.desktop, and the former wins as "-" sorts before "/".
        files.sort();
        for (const QString &file : std::as_const(files)) {
            Copy copy{file, file.mid(dir.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-')), QString(), dir == userDir};
            const auto first = firstCopy.constFind(copy.id);
            if (first != firstCopy.cend())
                copy.shadowedBy = first.value();
            else
                firstCopy.insert(copy.id, file);
            copies.append(copy);
        }
    }
    return copies;
}
