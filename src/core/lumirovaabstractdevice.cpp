// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovaabstractdevice.h"

// Hands out one lazily made QDataStream over whatever device() returns at the first call; later
// calls don't ask again.
LuMirovaAbstractDevice::~LuMirovaAbstractDevice() = default;

QDataStream *LuMirovaAbstractDevice::stream()
{
    if (!m_stream) {
        m_stream = std::make_unique<QDataStream>(device());
        m_stream->setVersion(QDataStream::Qt_5_3);
    }
    return m_stream.get();
}
