// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludatabasedevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 piece = 64 * 1024;
constexpr qint64 pendingLimit = 16 * piece;       // written out when this much is pending
constexpr qint64 handOverStep = 4 * 1024 * 1024; // asked to be written out in steps of this
constexpr qint64 syncStep = handOverStep;          // synced on the device's thread from this on

} // namespace

LuDatabaseDevice::LuDatabaseDevice(int fd, qint64 limit)
    : m_fd(fd)
    , m_limit(limit)
{
    m_pending.reserve(pendingLimit + piece);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

LuDatabaseDevice::~LuDatabaseDevice()
{
    waitForSync();
}

bool LuDatabaseDevice::seek(qint64 pos)
{
    return pos >= 0 && pos <= m_size && QIODevice::seek(pos);
}

qint64 LuDatabaseDevice::writeData(const char *data, qint64 length)
{
    if (m_error != 0)
        return -1;
    if (pos() + length > m_limit) {
        m_error = EFBIG;
        return -1;
    }
    qint64 at = pos();
    if (at < m_pendingAt) {
        // A header or table filled in after what follows it was written.
        const qint64 before = std::min(length, m_pendingAt - at);
        if (!writeAt(data, before, at))
            return -1;
        data += before;
        at += before;
    }
    // A large write is taken a pending buffer at a time, so that the buffer never grows past
    // the room it was given.
    const qint64 end = pos() + length;
    while (at < end && m_error == 0) {
        const qint64 offset = at - m_pendingAt;
        const qint64 taken = std::min(end - at, pendingLimit + piece - offset);
        if (offset + taken > m_pending.size())
            m_pending.resize(offset + taken);
        std::memcpy(m_pending.data() + offset, data, size_t(taken));
        data += taken;
        at += taken;
        m_size = std::max(m_size, at);
        if (m_pending.size() >= pendingLimit)
            writePending(false);
    }
    return m_error == 0 ? length : -1;
}

bool LuDatabaseDevice::writeAt(const char *data, qint64 length, qint64 at)
{
    while (length > 0 && m_error == 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(length), off_t(at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_error = written < 0 ? errno : ENOSPC;
            break;
        }
        data += written;
        at += written;
        length -= written;
    }
    return m_error == 0;
}

// Whole pieces only, unless @p all: what the stream appends next joins the last one.
void LuDatabaseDevice::writePending(bool all)
{
    const qint64 count = all ? m_pending.size() : m_pending.size() / piece * piece;
    for (qint64 done = 0; done < count && m_error == 0; done += piece)
        writeAt(m_pending.constData() + done, std::min(piece, count - done), m_pendingAt + done);
    // Moved to the front by hand: the buffer keeps its room, so appending never reallocates.
    const qint64 rest = m_pending.size() - count;
    std::memmove(m_pending.data(), m_pending.constData() + count, size_t(rest));
    m_pending.truncate(rest);
    m_pendingAt += count;
    if (m_pendingAt - m_handedOver >= handOverStep || all) {
        // Started now, finished (and waited for) by the commit's sync.
        ::sync_file_range(m_fd, m_handedOver, m_pendingAt - m_handedOver, SYNC_FILE_RANGE_WRITE);
        m_handedOver = m_pendingAt;
        if (!all)
            syncInBackground();
    }
}

void LuDatabaseDevice::syncInBackground()
{
    if (m_syncing.load() || m_handedOver - m_syncStartedAt < syncStep)
        return;
    waitForSync();
    m_syncStartedAt = m_handedOver;
    m_syncing = true;
    m_syncer = std::thread([this] {
        // Its error is kept: the kernel reports a failed write-out once, and the commit's own
        // sync would then report success.
        if (::fdatasync(m_fd) != 0 && m_syncError.load() == 0)
            m_syncError = errno;
        m_syncing = false;
    });
}

void LuDatabaseDevice::waitForSync()
{
    if (m_syncer.joinable())
        m_syncer.join();
}

bool LuDatabaseDevice::finish()
{
    writePending(true);
    waitForSync();
    if (m_error == 0)
        m_error = m_syncError.load();
    return m_error == 0;
}
