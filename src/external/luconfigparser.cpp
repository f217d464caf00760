// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfigparser.h"

#include "luconfigcontents.h"
#include "luconfiglog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Walks the lines of one file; the group being filled is null before the first valid header
// and after a broken one, whose keys go nowhere rather than into the previous group.
class LineReader
{
public:
    LineReader(const QString &path, LuConfigContents &into)
        : m_path(path), m_into(into)
    {
    }

    void read(QByteArrayView bytes)
    {
        qsizetype pos = 0;
        int lineNumber = 0;
        while (pos < bytes.size()) {
            const void *nl = std::memchr(bytes.data() + pos, '\n', size_t(bytes.size() - pos));
            const qsizetype end = nl ? static_cast<const char *>(nl) - bytes.data() : bytes.size();
            readLine(bytes.sliced(pos, end - pos), ++lineNumber);
            pos = end + 1;
        }
    }

private:
    void readLine(QByteArrayView raw, int lineNumber)
    {
        const QByteArrayView line = LuConfigParser::trimmed(raw);
        if (line.isEmpty() || LuConfigParser::isComment(line))
            return;
        if (std::memchr(line.data(), '\0', size_t(line.size()))) {
            skip(lineNumber, "it contains a NUL byte");
            return;
        }
        if (!isAscii(line) && !LuConfigParser::isValidUtf8(line)) {
            skip(lineNumber, "it is not valid UTF-8");
            return;
        }
        if (line.front() == '[')
            readGroupHeader(line, lineNumber);
        else
            readEntry(line, lineNumber);
    }

    void readGroupHeader(QByteArrayView line, int lineNumber)
    {
        if (!LuConfigParser::isGroupHeader(line)) {
            m_group = nullptr;
            m_inBrokenGroup = true;
            skip(lineNumber, "the group header has no closing \"]\"");
            return;
        }
        const qsizetype close = line.indexOf(']');
        m_group = &m_into.group(QString::fromUtf8(line.sliced(1, close - 1)));
        m_hint = m_group->end();
        m_inBrokenGroup = false;
    }

    void readEntry(QByteArrayView line, int lineNumber)
    {
        if (m_inBrokenGroup)
            return;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            skip(lineNumber, "it has no \"=\"");
            return;
        }
        if (!m_group) {
            skip(lineNumber, "it comes before any group");
            return;
        }
        const QByteArrayView key = LuConfigParser::trimmed(line.first(equals));
        if (key.isEmpty()) {
            skip(lineNumber, "its key is empty");
            return;
        }
        const QByteArrayView value = LuConfigParser::trimmed(line.sliced(equals + 1));
        // Files usually list a key's translations in order: inserting after the previous key
        // then costs no search.
        m_hint = std::next(m_group->insert(m_hint, QString::fromUtf8(key), QString::fromUtf8(value)));
    }

    void skip(int lineNumber, const char *reason)
    {
        qCWarning(LU_CONFIG).nospace() << "Skipping line " << lineNumber << " of "
                                       << m_path << ": " << reason;
    }

    const QString &m_path;
    LuConfigContents &m_into;
    LuConfigContents::EntryMap *m_group = nullptr;
    LuConfigContents::EntryMap::iterator m_hint;
    bool m_inBrokenGroup = false;
};

} // namespace

namespace {

// What is read of one file, at most @p limit bytes and one more, which shows a larger file;
// false with errno set when it cannot be read.
bool readAll(int fd, qint64 expected, qint64 limit, QByteArray &bytes)
{
    bytes.resize(std::min(expected, limit) + 1);
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit)
                return true;
            bytes.resize(std::min(2 * done, limit + 1)); // it grew since it was looked at
        }
        const qint64 wanted = bytes.size() - done;
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        done += got;
        if (got < wanted)
            break; // a regular file reads short only at its end
    }
    bytes.truncate(done);
    return true;
}

// Not blocking: a FIFO put in the file's place since would not stop the read.
int openForReading(const QByteArray &encodedPath)
{
    return ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

} // namespace

void LuConfigParser::parseFile(const QString &path, LuConfigContents &into)
{
    // Only regular files: opening a FIFO or a device would block or never end. One stat and
    // one read: a build reads thousands of files.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        qCWarning(LU_CONFIG) << "Cannot read" << path << "because it is a directory";
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        qCWarning(LU_CONFIG) << "Cannot read" << path << "because it is not a regular file";
        return;
    }
    // Everything in such a file is lost (every default of a list, a whole application): that
    // is said as critical, which the tools show without --verbose.
    if (st.st_size > maxFileSize) {
        qCCritical(LU_CONFIG) << "Cannot read" << path << "because it is larger than" << maxFileSize << "bytes: all of it is ignored";
        return;
    }
    const int fd = openForReading(encoded);
    if (fd < 0) {
        qCCritical(LU_CONFIG) << "Cannot read" << path << ":" << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    QByteArray bytes;
    const bool read = readAll(fd, st.st_size, maxFileSize, bytes);
    const int error = errno;
    ::close(fd);
    if (!read) {
        qCWarning(LU_CONFIG) << "Cannot read" << path << ":" << QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    if (bytes.size() > maxFileSize) {
        qCCritical(LU_CONFIG) << "Cannot read" << path << "because it is larger than" << maxFileSize << "bytes: all of it is ignored";
        return;
    }
    parseBytes(bytes, path, into);
}

QString LuConfigParser::refusalOf(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (path.isEmpty() || ::stat(encoded.constData(), &st) != 0)
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a directory");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_size > maxFileSize)
        return QStringLiteral("it is larger than %1 bytes (4 MiB), the limit for such files").arg(maxFileSize);
    const int fd = openForReading(encoded);
    if (fd < 0)
        return QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return QString();
}

void LuConfigParser::parseBytes(QByteArrayView bytes, const QString &path, LuConfigContents &into)
{
    LineReader(path, into).read(bytes);
}

QByteArrayView LuConfigParser::trimmed(QByteArrayView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

bool LuConfigParser::isGroupHeader(QByteArrayView trimmedLine)
{
    return trimmedLine.startsWith('[') && trimmedLine.indexOf(']') > 0;
}

bool LuConfigParser::isComment(QByteArrayView trimmedLine)
{
    return trimmedLine.startsWith('#');
}

bool LuConfigParser::isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int follow;
        char32_t cp;
        if (lead >= 0xc2 && lead <= 0xdf) {
            follow = 1;
            cp = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            follow = 2;
            cp = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            follow = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (end - p < follow)
            return false;
        for (int i = 0; i < follow; ++i, ++p) {
            if ((*p & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (*p & 0x3f);
        }
        const bool overlong = (follow == 2 && cp < 0x800) || (follow == 3 && cp < 0x10000);
        const bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
        if (overlong || surrogate || cp > 0x10ffff)
            return false;
    }
    return true;
}
