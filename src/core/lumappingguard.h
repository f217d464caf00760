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
 * The lease is the file owner's to take (or a process with CAP_LEASE), and not every file
 * system grants one; where it cannot be had the handle reads through plain file reads, which a
 * truncated file only makes short. Nothing is added to a lookup: the cost is two fcntl calls
 * when the database is opened.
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
};

#endif
