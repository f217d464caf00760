// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusubdirectories.h"

#include <QFile>

#include <dirent.h>
#include <sys/vfs.h>

namespace {

// On file systems whose directory link count is 2 plus the number of subdirectories, a count
// of 2 says there are none. Others (btrfs, overlays, most FUSE systems) keep other counts, so
// the answer is only trusted on these.
bool isLeaf(const QByteArray &dir, const struct stat &st)
{
    constexpr long ext234 = 0xef53, xfs = 0x58465342, tmpfs = 0x01021994;
    if (st.st_nlink != 2)
        return false;
    struct statfs fs;
    return statfs(dir.constData(), &fs) == 0 && (fs.f_type == ext234 || fs.f_type == xfs || fs.f_type == tmpfs);
}

} // namespace

QStringList LuSubdirectories::of(const QString &dir, const struct stat &st)
{
    QStringList subdirs;
    const QByteArray encoded = QFile::encodeName(dir);
    if (isLeaf(encoded, st))
        return subdirs;
    DIR *listing = opendir(encoded.constData());
    if (!listing)
        return subdirs;
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '.') // hidden, or the directory itself or its parent
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) { // some file systems do not say
            struct stat entryStatus;
            const QByteArray path = encoded + '/' + entry->d_name;
            isDir = lstat(path.constData(), &entryStatus) == 0 && S_ISDIR(entryStatus.st_mode);
        }
        if (isDir)
            subdirs.append(dir + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    }
    closedir(listing);
    return subdirs;
}

QStringList LuSubdirectories::of(const QString &dir)
{
    struct stat st;
    if (stat(QFile::encodeName(dir).constData(), &st) != 0)
        return {};
    return of(dir, st);
}
