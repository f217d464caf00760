// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMAPPINGGUARD_H
#define LUMAPPINGGUARD_H

#include <QtGlobal>

/*
 * Keeps the mapping of a database readable when another program rewrites the file in place
 * (cp, a backup tool): once a mapped file is truncated, every read of a page it lost kills the
 * process with SIGBUS, in the middle of whatever lookup it was making. The builder replaces
 * the file by rename, which mappings survive; a rewrite in place is held off with a read lease
 * on the mapped descriptor: the kernel makes the writer's open wait and signals this process
 * first. The handler swaps the mapping, at the same address, for a private copy of the same
 * bytes (the file is still whole: its writer waits) and gives the lease up; lookups go on with
 * the old contents until the next freshness check sees the new file.
 *
 * The signal is chosen when the first database is mapped: the highest real-time signal
 * (SIGRTMAX downwards) that has no handler and is not blocked in the calling thread, so that
 * a program's own use of the low ones (SIGRTMIN+n) is left alone. signalNumber() tells which.
 * A program that later takes it over (another handler, SIG_IGN) would leave a writer waiting
 * for the kernel's lease-break time and then be killed: the next lookup sees it (stillGuards())
 * and leaves every mapping for a private copy, and from then on the process reads through
 * plain file reads. A child forked without exec gets leases of its own, on descriptors of its
 * own (the parent's lease signals the parent, even once it has exited); where that cannot be
 * had, the child's mappings become private copies and its next lookup reads plainly.
 *
 * The lease is the file owner's to take (or a process with CAP_LEASE), and not every file
 * system grants one; where it cannot be had the handle reads through plain file reads, which a
 * truncated file only makes short. The cost is two fcntl calls when the database is opened,
 * and one sigaction call per lookup.
 */
class LuMappingGuard
{
public:
    /** Takes the read lease on @p fd, before it is mapped; false when it cannot be had. */
    static bool lease(int fd);
    /**
     * Watches the mapping of @p fd at @p address; false (the lease given up) when the lease
     * was broken before the watch began, and the mapping must not be used.
     */
    static bool watch(int fd, const char *address, qint64 size);
    /** Stops watching @p fd's mapping and gives its lease up, before it is unmapped. */
    static void forget(int fd);
    /**
     * Whether the mapping of @p fd is still guarded. False when the handler was replaced (then
     * every mapping has just been left for a private copy and its lease given up) or when this
     * process is a forked child that could not lease the file again: the mapping holds the
     * bytes it had, and the database is to be opened again, for plain reads. With
     * @p askSystem false the handler and the signal mask are not looked at (two system calls),
     * only what this process already knows.
     */
    static bool stillGuards(int fd, bool askSystem = true);
    /**
     * Gives the pages of @p fd's mapping that this process has read back to the kernel: the
     * bytes stay, read again from the page cache where they are touched. A mapping that is a
     * private copy by now keeps its pages, which are its only copy of the bytes; a lease break
     * meanwhile makes its copy once this returns. One madvise call, any thread.
     */
    static void releasePages(int fd);
    /** The lease signal, or 0 before one is chosen or when none was free. */
    static int signalNumber();
};

#endif
