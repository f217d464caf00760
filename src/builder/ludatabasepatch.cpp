// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludatabasepatch.h"

#include "ludatabasedevice.h"
#include "lumirovachecksum.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

// Copies the old bytes to a new file chunk by chunk, laying the replacements over them. replace()
// keeps the ranges sorted and disjoint, which lets write() go through them in one forward pass
// beside the chunks. A chunk size below 1 is raised to 1, since the copy loop would otherwise not
// advance.
LuDatabasePatch::LuDatabasePatch(QByteArrayView old, qint64 chunkSize)
    : m_old(old)
    , m_chunkSize(std::max<qint64>(chunkSize, 1))
{
}

bool LuDatabasePatch::replace(qint64 at, QByteArrayView bytes)
{
    if (bytes.isEmpty() || at < 0 || bytes.size() > m_old.size() - at)
        return false;
    // Only the two neighbours can overlap, as the ranges kept are disjoint. Ranges that touch are
    // accepted: 4 bytes at 10 go in beside one starting at 14.
    const auto next = m_replacements.lower_bound(at);
    if (next != m_replacements.end() && next->first < at + bytes.size())
        return false;
    if (next != m_replacements.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second.size() > at)
            return false;
    }
    m_replacements.emplace(at, bytes.toByteArray());
    return true;
}

LuDatabasePatch::Outcome LuDatabasePatch::write(int fd, quint32 expectedCrc)
{
    quint32 oldCrc = 0;
    std::thread check([&] { oldCrc = LuMirovaChecksum::crc32c(m_old); });
    LuDatabaseDevice device(fd, std::numeric_limits<qint32>::max());
    QByteArray patched;
    m_newCrc = 0;
    auto replacement = m_replacements.cbegin();
    for (qint64 at = 0; at < m_old.size() && device.error() == 0; at += m_chunkSize) {
        QByteArrayView chunk = m_old.sliced(at, std::min(m_chunkSize, m_old.size() - at));
        const qint64 end = at + chunk.size();
        // A replacement may begin in an earlier chunk and reach into this one.
        while (replacement != m_replacements.cend() && replacement->first + replacement->second.size() <= at)
            ++replacement;
        if (replacement != m_replacements.cend() && replacement->first < end) {
            patched = chunk.toByteArray();
            for (auto it = replacement; it != m_replacements.cend() && it->first < end; ++it) {
                // With chunks of 8, 4 bytes at 6 are split: the first chunk takes two at its index
                // 6, the next takes the other two, from source index 2, at its index 0.
                const qint64 from = std::max(it->first, at);
                const qint64 to = std::min(it->first + it->second.size(), end);
                std::memcpy(patched.data() + (from - at), it->second.constData() + (from - it->first), size_t(to - from));
            }
            chunk = patched;
        }
        m_newCrc = LuMirovaChecksum::crc32c(chunk, m_newCrc);
        device.write(chunk.data(), chunk.size());
    }
    const bool finished = device.finish();
    // The thread writes oldCrc by reference, so it must end before the comparison.
    check.join();
    m_error = device.error();
    if (!finished)
        return WriteFailed;
    // On Damaged the file has already been written, so the caller must discard it.
    return oldCrc == expectedCrc ? Written : Damaged;
}
