// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDATABASEDEVICE_H
#define LUDATABASEDEVICE_H


#include <QByteArray>
#include <QIODevice>

#include <atomic>
#include <thread>

/*
 * The device a database is written through, into an open file descriptor. What the stream
 * appends goes to the file in pieces of 64 KiB as soon as they are whole, and the kernel is
 * asked to start writing them out, so that the sync of the commit finds little left to do and
 * no copy of the whole database is held in memory. Pieces of at most 64 KiB matter to readers
 * too: the page cache keeps what one write gave it as one large folio, and a reader that
 * touches one byte of it maps all of it. Writes before the pending piece (the headers and
 * tables that are filled in last) go straight to their place in the file. Once several
 * megabytes are out, a thread of the device syncs them while the stream goes on, so that the
 * commit's sync waits for the last part only; a failure of that sync fails finish().
 *
 * Write-only and not thread-safe: one stream on one thread.
 */
class LuDatabaseDevice : public QIODevice
{
public:
    /**
     * Writes to @p fd, which stays open and owned by the caller, from its start, and refuses
     * to make it larger than @p limit bytes (the error is then EFBIG).
     */
    LuDatabaseDevice(int fd, qint64 limit);
    ~LuDatabaseDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override;

    /** Writes what is pending and waits for the device's sync. False when any write or sync failed. */
    bool finish();
    /** The system's error of the first failed write, or 0. */
    int error() const { return m_error; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    bool writeAt(const char *data, qint64 length, qint64 at);
    void writePending(bool all);
    /** Syncs what is out on the device's thread, unless a sync runs or little is new. */
    void syncInBackground();
    void waitForSync();

    int m_fd;
    qint64 m_limit;
    QByteArray m_pending;   // the bytes from m_pendingAt on, not written yet
    qint64 m_pendingAt = 0;
    qint64 m_size = 0;
    qint64 m_handedOver = 0; // the bytes the kernel was asked to write out
    qint64 m_syncStartedAt = 0; // what the last sync covers at least
    std::thread m_syncer;
    std::atomic<bool> m_syncing{false};
    std::atomic<int> m_syncError{0};
    int m_error = 0;
};

#endif
