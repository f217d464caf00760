// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menudirectories.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Turns directory names into paths ending in a slash and collects absolute ones in a list, which
// pruned() reduces to the outermost directories. That slash matters because pruned() tests
// containment by string prefix: "/a/" covers "/a/b/" but not "/ab/".
QString withTrailingSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

QString MenuDirectories::resolve(const QString &dir, const QString &baseDir, bool keepRelative)
{
    QString resolved = QDir::isRelativePath(dir) ? baseDir + dir : dir;
    if (QDir::isRelativePath(resolved)) {
        if (keepRelative)
            return withTrailingSlash(resolved);
        resolved = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + resolved,
                                          QStandardPaths::LocateDirectory);
        if (resolved.isEmpty())
            return QString(); // nowhere: an empty path would stand for the working directory
    }
    // canonicalPath() is empty for a directory that does not exist; its path is then kept as
    // resolved.
    const QString canonical = QDir(resolved).canonicalPath();
    return withTrailingSlash(canonical.isEmpty() ? resolved : canonical);
}

void MenuDirectories::addFile(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        add(file.left(slash + 1));
}

void MenuDirectories::add(const QString &dir)
{
    if (QDir::isAbsolutePath(dir))
        m_directories.append(dir);
}

QStringList MenuDirectories::pruned()
{
    // Sorting puts a directory ahead of everything below it, so comparing with the last kept one
    // is enough; duplicates drop out the same way.
    m_directories.sort();
    QStringList kept;
    for (const QString &dir : std::as_const(m_directories)) {
        if (kept.isEmpty() || !dir.startsWith(kept.last()))
            kept.append(dir);
    }
    m_directories = kept;
    return kept;
}
