// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumappingguard.h"

#include <array>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mappings the handler may have to rescue. A slot's fd is the mapped descriptor while it
// is watched, or one of these states:
constexpr int freeSlot = -1;
constexpr int fillingSlot = -2; // being claimed: address and size are not set yet
constexpr int rescuingSlot = -3; // the handler is copying it: the mapping must stay

struct Slot {
    std::atomic<int> fd{-1};
    std::atomic<const char *> address{nullptr};
    std::atomic<size_t> size{0};
    std::atomic<bool> left{false}; // a private copy now, no longer leased: to be opened again
    std::atomic<bool> releasing{false}; // its pages are being given back: a copy waits for it
};
std::array<Slot, 64> s_slots; // one database per thread that reads one

std::atomic<int> s_signal{0};
// Set once a program took the signal over: this process leases nothing any more.
std::atomic<bool> s_signalTaken{false};

void onLeaseBreak(int, siginfo_t *info, void *);

bool hasNoHandler(const struct sigaction &action)
{
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

bool blockedInThisThread(int signal)
{
    sigset_t blocked;
    return pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, signal) == 1;
}

bool isOurs(int signal)
{
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onLeaseBreak;
}

// A copy made while the pages are given back would lose them (they read as zeros in a private
// copy): it waits for releasePages(), which runs with the signal blocked in its own thread and
// takes a moment. The copy's claim of the slot comes first, and releasePages() looks at the
// claim after announcing itself, so that one of the two always sees the other.
void waitForRelease(const Slot &slot)
{
    while (slot.releasing.load())
        sched_yield();
}

// Replaces the mapping at address, in one step, by a private copy of its bytes: read from fd
// when it is given (a file that may be cut by now only makes the copy short, where reading the
// mapping would kill the process), else from the mapping itself (its writer waits).
// Only system calls: it runs in the signal handler and in a forked child too.
bool keepPrivateCopy(char *address, size_t size, int fd)
{
    void *copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        return false;
    if (fd < 0) {
        std::memcpy(copy, address, size);
    } else {
        for (size_t done = 0; done < size;) {
            const ssize_t got = pread(fd, static_cast<char *>(copy) + done, size - done, off_t(done));
            if (got <= 0)
                break; // the rest stays zeros, which every reader takes as damage
            done += size_t(got);
        }
    }
    mprotect(copy, size, PROT_READ);
    // A read on another thread sees the one or the other, both with the same bytes.
    if (mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, address) != MAP_FAILED)
        return true;
    munmap(copy, size);
    return false;
}

// Runs in whatever thread the kernel picks, so it only makes system calls and reads atomics.
void onLeaseBreak(int, siginfo_t *info, void *)
{
    const int fd = info->si_fd;
    for (Slot &slot : s_slots) {
        int expected = fd;
        if (!slot.fd.compare_exchange_strong(expected, rescuingSlot))
            continue;
        waitForRelease(slot);
        keepPrivateCopy(const_cast<char *>(slot.address.load()), slot.size.load(), -1);
        slot.fd.store(freeSlot);
        break;
    }
    fcntl(fd, F_SETLEASE, F_UNLCK); // lets the writer go on
}

// Leaves every watched mapping for a private copy and gives its lease up: the signal that
// would rescue it no longer reaches the handler.
void leaveEveryMapping()
{
    for (Slot &slot : s_slots) {
        const int fd = slot.fd.load();
        int expected = fd;
        if (fd < 0 || slot.left.load() || !slot.fd.compare_exchange_strong(expected, rescuingSlot))
            continue;
        waitForRelease(slot);
        keepPrivateCopy(const_cast<char *>(slot.address.load()), slot.size.load(), fd);
        fcntl(fd, F_SETLEASE, F_UNLCK);
        slot.left.store(true);
        slot.fd.store(fd); // forget() frees it when the handle lets the mapping go
    }
}

// "/proc/self/fd/N": a new open file of the very file behind fd, even one renamed since.
void descriptorPath(int fd, char (&path)[32])
{
    static const char prefix[] = "/proc/self/fd/";
    std::memcpy(path, prefix, sizeof prefix);
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + fd % 10);
        fd /= 10;
    } while (fd > 0 && count < 11);
    char *out = path + sizeof prefix - 1;
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

// A read lease on @p fd whose break raises @p signal in this process. The lease signals the
// thread that took it; a rebuild's worker maps the new file and then ends, and the signal
// would find no thread while the writer waited the kernel's lease-break time. The process
// takes it instead, on whichever thread does not block it.
bool takeLease(int fd, int signal)
{
    if (fcntl(fd, F_SETSIG, signal) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return false;
    struct f_owner_ex owner = {F_OWNER_PID, getpid()};
    if (fcntl(fd, F_SETOWN_EX, &owner) == 0)
        return true;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
}

// In a forked child: fd and the mapping become the child's own open file of the same file,
// under a lease of the child's own. The inherited open file is the parent's, and so is its
// lease: its signal goes to the parent, or nowhere once the parent is gone.
bool leaseAgainInChild(int fd, const char *address, size_t size)
{
    char path[32];
    descriptorPath(fd, path);
    const int own = open(path, O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return false;
    struct stat inherited {}, reopened {};
    if (fstat(fd, &inherited) != 0 || fstat(own, &reopened) != 0 || inherited.st_dev != reopened.st_dev
        || inherited.st_ino != reopened.st_ino || reopened.st_size != off_t(size) || dup3(own, fd, O_CLOEXEC) < 0) {
        close(own);
        return false;
    }
    close(own);
    if (!takeLease(fd, s_signal.load()))
        return false;
    // The old mapping holds the parent's open file, and with it the parent's lease.
    if (mmap(const_cast<char *>(address), size, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED
        || fcntl(fd, F_GETLEASE) != F_RDLCK) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return true;
}

// Only system calls: the child of a threaded process may not take a lock or allocate.
void onForkChild()
{
    for (Slot &slot : s_slots) {
        slot.releasing.store(false); // by a thread the child does not have, in the parent's pages
        const int fd = slot.fd.load();
        if (fd < 0) {
            slot.fd.store(freeSlot); // a claim or a rescue by a thread the child does not have
            continue;
        }
        if (slot.left.load())
            continue;
        char *address = const_cast<char *>(slot.address.load());
        const size_t size = slot.size.load();
        if (leaseAgainInChild(fd, address, size))
            continue;
        keepPrivateCopy(address, size, fd);
        // Not the parent's open file any more: holding it would hold the parent's lease on.
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0) {
            dup3(nothing, fd, O_CLOEXEC);
            close(nothing);
        }
        slot.left.store(true);
    }
}

// The highest real-time signal that nobody handles and this thread does not block.
int chooseSignal()
{
    for (int signal = SIGRTMAX; signal >= SIGRTMIN; --signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && hasNoHandler(current) && !blockedInThisThread(signal))
            return signal;
    }
    return 0;
}

// Installed once, on a signal that is nobody else's.
bool installHandler()
{
    static const bool installed = [] {
        const int signal = chooseSignal();
        if (signal == 0)
            return false;
        struct sigaction action {};
        action.sa_sigaction = onLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
        s_signal.store(signal);
        pthread_atfork(nullptr, nullptr, onForkChild);
        return true;
    }();
    return installed && !s_signalTaken.load();
}

} // namespace

bool LuMappingGuard::lease(int fd)
{
    if (fd < 0 || !installHandler())
        return false;
    const int signal = s_signal.load();
    if (!isOurs(signal)) {
        s_signalTaken.store(true);
        return false;
    }
    // Held, the signal would leave the writer waiting for the kernel's lease-break time.
    if (blockedInThisThread(signal))
        return false;
    return takeLease(fd, signal);
}

bool LuMappingGuard::watch(int fd, const char *address, qint64 size)
{
    for (Slot &slot : s_slots) {
        int expected = freeSlot;
        if (!slot.fd.compare_exchange_strong(expected, fillingSlot))
            continue;
        slot.address.store(address);
        slot.size.store(size_t(size));
        slot.left.store(false);
        slot.fd.store(fd);
        if (fcntl(fd, F_GETLEASE) == F_RDLCK)
            return true;
        forget(fd); // broken meanwhile: the file may already be cut
        return false;
    }
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
}

void LuMappingGuard::forget(int fd)
{
    for (Slot &slot : s_slots) {
        if (slot.address.load() == nullptr)
            continue;
        int expected = fd;
        while (!slot.fd.compare_exchange_weak(expected, freeSlot)) {
            if (expected != rescuingSlot)
                break; // not this slot
            expected = fd; // a handler on another thread is copying it: it finishes at once
        }
    }
    fcntl(fd, F_SETLEASE, F_UNLCK);
}

void LuMappingGuard::releasePages(int fd)
{
    for (Slot &slot : s_slots) {
        if (slot.fd.load() != fd)
            continue;
        // The copy of a lease break in this thread would wait for this very call.
        sigset_t lease, previous;
        sigemptyset(&lease);
        if (const int signal = s_signal.load(); signal != 0)
            sigaddset(&lease, signal);
        pthread_sigmask(SIG_BLOCK, &lease, &previous);
        slot.releasing.store(true);
        if (slot.fd.load() == fd && !slot.left.load()) // still the file's pages, not a private copy
            madvise(const_cast<char *>(slot.address.load()), slot.size.load(), MADV_DONTNEED);
        slot.releasing.store(false);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return;
    }
}

bool LuMappingGuard::stillGuards(int fd, bool askSystem)
{
    const int signal = s_signal.load();
    if (signal == 0 || (askSystem && !isOurs(signal))) {
        s_signalTaken.store(true);
        leaveEveryMapping();
        return false;
    }
    if (askSystem && blockedInThisThread(signal)) {
        leaveEveryMapping();
        return false;
    }
    for (const Slot &slot : s_slots) {
        if (slot.fd.load() == fd)
            return !slot.left.load();
    }
    return true; // rescued: a private copy until the freshness check opens the new file
}

int LuMappingGuard::signalNumber()
{
    return s_signal.load();
}
