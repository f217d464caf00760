// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAMMAPDEVICE_H
#define LUMIROVAMMAPDEVICE_H

#include "lumirovaabstractdevice.h"

#include <QBuffer>

/* Reads a read-only memory mapping in place, without copying it. The handle owns the mapping. */
class LuMirovaMmapDevice : public LuMirovaAbstractDevice
{
public:
    LuMirovaMmapDevice(const char *address, qint64 size);
    ~LuMirovaMmapDevice() override;
    QIODevice *device() override;

private:
    QBuffer m_buffer;
};

#endif
