// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lufileidentity.h"

#include <QFile>

#include <sys/stat.h>

// Takes one stat of a path and keeps its time, size, inode and device as a comparable value. A
// link is followed to its target, and a failed stat leaves the default, missing identity.
LuFileIdentity LuFileIdentity::of(const QString &path)
{
    LuFileIdentity identity;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return identity;
    identity.m_exists = true;
    // Widened before multiplying and kept to the nanosecond: 2 s and 5 ns become 2000000005.
    identity.m_mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.m_size = st.st_size;
    identity.m_inode = st.st_ino;
    identity.m_device = st.st_dev;
    return identity;
}

bool LuFileIdentity::operator==(const LuFileIdentity &other) const
{
    return m_exists == other.m_exists && m_mtimeNs == other.m_mtimeNs && m_size == other.m_size && m_inode == other.m_inode
        && m_device == other.m_device;
}
