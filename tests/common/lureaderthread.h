// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUREADERTHREAD_H
#define LUREADERTHREAD_H

#include <QObject>
#include <QThread>

/*
 * A thread with an event loop, and so a handle of its own, as a program's second thread has:
 * the work given runs on it while the caller waits.
 */
class LuReaderThread
{
public:
    LuReaderThread();
    ~LuReaderThread();
    LuReaderThread(const LuReaderThread &) = delete;
    LuReaderThread &operator=(const LuReaderThread &) = delete;

    template<typename Work>
    void run(Work work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    // Ends the thread; a subclass whose slots use its own members calls it in its destructor.
    void stop();
    QThread *thread() { return &m_thread; }
    // Lives on the thread: the receiver of connections whose slots must run there.
    QObject *context() { return &m_context; }

private:
    QThread m_thread;
    QObject m_context;
};

#endif
