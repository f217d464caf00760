#include "lumappingguard.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>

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
};
std::array<Slot, 64> s_slots; // one database per thread that reads one

int leaseSignal()
{
    return SIGRTMIN + 7;
}

// Runs in whatever thread the kernel picks, so it only makes system calls and reads atomics.
void onLeaseBreak(int, siginfo_t *info, void *)
{
    const int fd = info->si_fd;
    for (Slot &slot : s_slots) {
        int expected = fd;
        if (!slot.fd.compare_exchange_strong(expected, rescuingSlot))
            continue;
        char *address = const_cast<char *>(slot.address.load());
        const size_t size = slot.size.load();
        void *copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy != MAP_FAILED) {
            std::memcpy(copy, address, size);
            mprotect(copy, size, PROT_READ);
            // Replaces the file's pages at the same address in one step: a read on another
            // thread sees the one or the other, both with the same bytes.
            if (mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, address) == MAP_FAILED)
                munmap(copy, size);
        }
        slot.fd.store(freeSlot);
        break;
    }
    fcntl(fd, F_SETLEASE, F_UNLCK); // lets the writer go on
}

// Installed once, and only where the signal is nobody else's.
bool installHandler()
{
    static const bool installed = [] {
        struct sigaction current {};
        if (sigaction(leaseSignal(), nullptr, &current) != 0)
            return false;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
            return false;
        struct sigaction action {};
        action.sa_sigaction = onLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(leaseSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

} // namespace

bool LuMappingGuard::lease(int fd)
{
    if (fd < 0 || !installHandler())
        return false;
    return fcntl(fd, F_SETSIG, leaseSignal()) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}

bool LuMappingGuard::watch(int fd, const char *address, qint64 size)
{
    for (Slot &slot : s_slots) {
        int expected = freeSlot;
        if (!slot.fd.compare_exchange_strong(expected, fillingSlot))
            continue;
        slot.address.store(address);
        slot.size.store(size_t(size));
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
