// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAMAPPING_H
#define LUMIROVAMAPPING_H


#include <QFile>

#include <memory>

/*
 * A database file mapped read-only, under the read lease that keeps a rewrite in place from
 * pulling pages from under it (see LuMappingGuard). Shared: the handle holds it while the file
 * is open, and every record read from it holds it too, so a record read before the database was
 * replaced still answers from the bytes it came from. The last holder unmaps it.
 */
class LuMirovaMapping
{
public:
    /** The mapping of @p path, or null (with a debug message why) when it cannot be had. */
    static std::shared_ptr<const LuMirovaMapping> open(const QString &path);
    ~LuMirovaMapping();
    LuMirovaMapping(const LuMirovaMapping &) = delete;
    LuMirovaMapping &operator=(const LuMirovaMapping &) = delete;

    const char *data() const { return m_data; }
    qint64 size() const { return m_size; }
    /** The mapped file's descriptor. */
    int handle() const { return m_file.handle(); }
    /**
     * Gives back to the kernel the pages of the mapping read so far, which count as this
     * process's memory (a build reads every record of the database it replaces): the bytes stay
     * readable, read again from the page cache where they are touched. A private copy made
     * after a rewrite in place keeps its bytes. See LuMappingGuard::releasePages(); any thread.
     */
    void releaseResidentPages() const;

private:
    LuMirovaMapping() = default;

    QFile m_file;
    const char *m_data = nullptr;
    qint64 m_size = 0;
};

#endif
