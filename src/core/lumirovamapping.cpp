// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovamapping.h"

#include "lumappingguard.h"
#include "luservicelog.h"

#include <fcntl.h>
#include <sys/mman.h>

// Opens a file read-only, takes a lease on its descriptor, maps it whole and hands the mapping to
// LuMappingGuard to watch; a failure on the way gives null. m_data is set only at the end, so an
// object dropped halfway has nothing for its destructor to undo.
std::shared_ptr<const LuMirovaMapping> LuMirovaMapping::open(const QString &path)
{
    std::shared_ptr<LuMirovaMapping> mapped(new LuMirovaMapping);
    mapped->m_file.setFileName(path);
    if (!mapped->m_file.open(QIODevice::ReadOnly))
        return nullptr;
    const int fd = mapped->m_file.handle();
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Without the lease a program rewriting the file in place would kill this one.
    if (!LuMappingGuard::lease(fd)) {
        qCDebug(LU_MIROVA) << "No read lease on" << path << "- reading it without a mapping";
        return nullptr;
    }
    const qint64 size = mapped->m_file.size();
    // An empty file ends in the branch below: mmap() refuses a length of 0.
    void *address = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (!address || address == MAP_FAILED) {
        qCDebug(LU_MIROVA).nospace() << "mmap failed. (length = " << size << ")";
        LuMappingGuard::forget(fd);
        return nullptr;
    }
    if (!LuMappingGuard::watch(fd, static_cast<const char *>(address), size)) {
        munmap(address, size_t(size));
        return nullptr;
    }
    mapped->m_data = static_cast<const char *>(address);
    mapped->m_size = size;
    return mapped;
}

LuMirovaMapping::~LuMirovaMapping()
{
    if (!m_data)
        return;
    // The guard is told first, while the pages are still mapped and the descriptor still open:
    // m_file closes only after this body.
    LuMappingGuard::forget(m_file.handle());
    munmap(const_cast<char *>(m_data), size_t(m_size));
}

void LuMirovaMapping::releaseResidentPages() const
{
    if (m_data)
        LuMappingGuard::releasePages(m_file.handle());
}
