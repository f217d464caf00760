// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUPARALLEL_H
#define LUPARALLEL_H

#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

/*
 * Runs independent pieces of a build on the machine's cores, through Qt's global thread pool,
 * whose threads are started once and kept. The calling thread works too, and run() returns
 * only when every helper is done, so the pieces may use what the caller holds on its stack.
 */
class LuParallel
{
public:
    /**
     * Calls @p work(i) for every i in [0, count), each exactly once, on up to one thread per
     * core, and fewer when there are not @p perThread pieces for each.
     */
    template<typename Work>
    static void run(qsizetype count, qsizetype perThread, Work work)
    {
        std::atomic<qsizetype> next{0};
        const auto drain = [&] {
            for (qsizetype i = next++; i < count; i = next++)
                work(i);
        };
        QThreadPool *pool = QThreadPool::globalInstance();
        const qsizetype threads = std::clamp<qsizetype>(count / std::max<qsizetype>(perThread, 1), 1, pool->maxThreadCount());
        QSemaphore finished;
        qsizetype helpers = 0;
        for (qsizetype i = 1; i < threads; ++i) {
            // A helper the pool cannot start at once is not waited for: the caller drains.
            if (!pool->tryStart([&] {
                    drain();
                    finished.release();
                }))
                break;
            ++helpers;
        }
        drain();
        finished.acquire(int(helpers));
    }
};

#endif
