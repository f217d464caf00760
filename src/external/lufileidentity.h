// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUFILEIDENTITY_H
#define LUFILEIDENTITY_H


#include <QString>
#include <QtGlobal>

/**
 * What tells one version of a file from another with one stat: a program that replaces it by
 * rename gives it another inode, one that rewrites it in place another time or size. A value;
 * any thread may take and compare one.
 */
class LuFileIdentity
{
public:
    /** The identity of @p path now; that of a missing file when it cannot be stat'ed. */
    static LuFileIdentity of(const QString &path);

    bool exists() const { return m_exists; }
    bool operator==(const LuFileIdentity &other) const;
    bool operator!=(const LuFileIdentity &other) const { return !(*this == other); }
    /** Whether both are the same existing file (device and inode), whatever its contents. */
    bool isSameFile(const LuFileIdentity &other) const
    {
        return m_exists && other.m_exists && m_inode == other.m_inode && m_device == other.m_device;
    }

private:
    bool m_exists = false;
    qint64 m_mtimeNs = 0;
    qint64 m_size = 0;
    quint64 m_inode = 0;
    quint64 m_device = 0;
};

#endif
