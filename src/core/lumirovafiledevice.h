// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAFILEDEVICE_H
#define LUMIROVAFILEDEVICE_H

#include "lumirovaabstractdevice.h"

#include <QFile>

/*
 * Reads the database through plain file reads, where no lease guards a mapping. Another
 * program may rewrite the file in place meanwhile (cp keeps the inode): what was read is then
 * a mix of two files. The file's shape (inode, size, modification time and the header's build
 * stamp) is noted when it is opened, and isUnchanged() compares it again, which costs an fstat
 * and a few small preads.
 */
class LuMirovaFileDevice : public LuMirovaAbstractDevice
{
public:
    explicit LuMirovaFileDevice(const QString &path);
    ~LuMirovaFileDevice() override;
    QIODevice *device() override;
    bool isUnchanged() const override;

    /** Opens the file for reading and notes its shape; false when it cannot be opened. */
    bool open();
    /** The build stamp in the header of the database open as @p fd; 0 when it is too short for one. */
    static qint64 buildStampOf(int fd);

private:
    struct Shape {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 buildStamp = 0;
        bool operator==(const Shape &other) const;
    };
    static Shape shapeOf(int fd);

    QFile m_file;
    Shape m_shape;
};

#endif
