#ifndef LUPARALLEL_H
#define LUPARALLEL_H

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

/*
 * Runs independent pieces of a build on the machine's cores. The calling thread works too,
 * and the helpers are joined before run() returns, so the pieces may use what the caller
 * holds on its stack.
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
        const qsizetype threads = std::clamp<qsizetype>(count / std::max<qsizetype>(perThread, 1), 1, QThread::idealThreadCount());
        std::vector<std::thread> helpers;
        for (qsizetype i = 1; i < threads; ++i)
            helpers.emplace_back(drain);
        drain();
        for (std::thread &helper : helpers)
            helper.join();
    }
};

#endif
