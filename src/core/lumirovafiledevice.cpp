// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovafiledevice.h"

#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

LuMirovaFileDevice::LuMirovaFileDevice(const QString &path)
    : m_file(path)
{
}

LuMirovaFileDevice::~LuMirovaFileDevice() = default;

QIODevice *LuMirovaFileDevice::device()
{
    return &m_file;
}

bool LuMirovaFileDevice::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_shape = shapeOf(m_file.handle());
    return true;
}

bool LuMirovaFileDevice::isUnchanged() const
{
    return m_file.isOpen() && shapeOf(m_file.handle()) == m_shape;
}

bool LuMirovaFileDevice::Shape::operator==(const Shape &other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedSeconds == other.modifiedSeconds
        && modifiedNanoseconds == other.modifiedNanoseconds && buildStamp == other.buildStamp;
}

LuMirovaFileDevice::Shape LuMirovaFileDevice::shapeOf(int fd)
{
    Shape shape;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return shape;
    shape.device = quint64(st.st_dev);
    shape.inode = quint64(st.st_ino);
    shape.size = qint64(st.st_size);
    shape.modifiedSeconds = qint64(st.st_mtim.tv_sec);
    shape.modifiedNanoseconds = qint64(st.st_mtim.tv_nsec);
    shape.buildStamp = buildStampOf(fd);
    return shape;
}

// The header's build stamp, found as LuMirovaPrivate reads the header (see lumirova_p.h):
// after the version, the factory table and the data directories. 0 when the file is too short
// for it; a file rewritten within the same clock tick still has another stamp.
qint64 LuMirovaFileDevice::buildStampOf(int fd)
{
    const auto read = [fd](qint64 position, char *into, size_t count) {
        return pread(fd, into, count, off_t(position)) == ssize_t(count);
    };
    char word[8];
    qint64 position = 4; // past the version
    for (int pairs = 0;; ++pairs) {
        if (pairs > 1024 || !read(position, word, 4))
            return 0;
        position += 4;
        if (qFromBigEndian<qint32>(word) == 0)
            break;
        position += 4; // the section's position
    }
    if (!read(position, word, 4))
        return 0;
    const quint32 length = qFromBigEndian<quint32>(word);
    position += 4 + (length == 0xffffffff ? 0 : qint64(length));
    return read(position, word, 8) ? qFromBigEndian<qint64>(word) : 0;
}
