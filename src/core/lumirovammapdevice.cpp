// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovammapdevice.h"

// Serves the caller's bytes as a QIODevice; fromRawData() does not copy them, so they must outlive
// this object.
LuMirovaMmapDevice::LuMirovaMmapDevice(const char *address, qint64 size)
{
    m_buffer.setData(QByteArray::fromRawData(address, size));
}

LuMirovaMmapDevice::~LuMirovaMmapDevice() = default;

QIODevice *LuMirovaMmapDevice::device()
{
    return &m_buffer;
}
