// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopentryscanner.h"

#include "luconfiglog.h"
#include "luconfigparser.h"
#include "luconfigsyntax.h"

#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads a desktop file into one buffer and answers queries on it from a sorted list of entries.
// readFile() fills the buffer and passes it to scan(), which cuts it into lines; readLine() drops
// the unusable ones and sends the rest to readGroupHeader(), which sets the current group, or to
// readEntryLine(), which files an entry under it. sortEntries() then orders the entries, and the
// queries rely on that order, so they have to come after readFile(). Entries and action group
// names are views into the buffer, which must not change while they are in use.
const QByteArrayView entryGroupName("Desktop Entry");
// The trailing space belongs to the prefix, so a group called just "Desktop Action" is not an
// action group and is ignored.
const QByteArrayView actionGroupPrefix("Desktop Action ");

// Byte order: keys are valid UTF-8, so bytes that differ are different keys.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const int common = std::memcmp(a.data(), b.data(), size_t(std::min(a.size(), b.size())));
    if (common != 0)
        return common;
    // With a common start the shorter key comes first: "Name" sorts before "Name[de]".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Everything up to the limit and one byte more, which tells a larger file; false with errno
// set when a read fails.
bool readAll(int fd, qint64 expected, QByteArray &bytes)
{
    constexpr qint64 limit = LuConfigParser::maxFileSize;
    // The spare byte also saves a second read: for a file of 1000 bytes 1001 are asked for, 1000
    // arrive, and the short count shows the end.
    bytes.resize(std::min(expected, limit) + 1);
    qint64 done = 0;
    for (;;) {
        // A full buffer means that there may be more. Past the limit the reading stops and the
        // caller sees the excess in the size; otherwise the buffer doubles, to at most one byte
        // over the limit.
        if (done == bytes.size()) {
            if (done > limit)
                return true;
            bytes.resize(std::min(2 * done, limit + 1)); // it grew since the fstat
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

void sayTooLarge(const QString &path)
{
    qCCritical(LU_CONFIG) << "Cannot read" << path << "because it is larger than" << LuConfigParser::maxFileSize
                          << "bytes: all of it is ignored";
}

} // namespace

LuDesktopEntryScanner::LuDesktopEntryScanner(const QStringList &localeCandidates)
{
    m_locales.reserve(localeCandidates.size());
    for (const QString &locale : localeCandidates)
        m_locales.append(locale.toUtf8());
}

void LuDesktopEntryScanner::readFile(const QString &path)
{
    m_path = path;
    // Assumed until the end, so each early return below leaves the file marked as not read, and
    // refusal() has a reason to look for.
    m_unread = true;
    // Not blocking: a FIFO put in the file's place since it was listed would not stop the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Taken from the descriptor and not from the path, so the status describes the very file that
    // is read, even if another takes its place meanwhile.
    m_opened = ::fstat(fd, &m_status) == 0;
    if (!m_opened || !S_ISREG(m_status.st_mode)) {
        ::close(fd);
        return;
    }
    // Checked before reading, to spare the allocation and the read of a file that will be ignored
    // anyway.
    if (m_status.st_size > LuConfigParser::maxFileSize) {
        ::close(fd);
        sayTooLarge(path);
        return;
    }
    const bool read = readAll(fd, m_status.st_size, m_bytes);
    // Saved at once, because close() may set errno itself and the warning would then give the
    // wrong reason.
    const int error = errno;
    ::close(fd);
    if (!read) {
        qCWarning(LU_CONFIG) << "Cannot read" << path << ":" << QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    // Catches a file that grew past the limit after its status was taken. No entry has been made
    // of it, so it reads as empty.
    if (m_bytes.size() > LuConfigParser::maxFileSize) {
        sayTooLarge(path);
        return;
    }
    m_unread = false;
    scan(m_bytes);
}

QString LuDesktopEntryScanner::refusal() const
{
    // Asked only of a file with no entry group: the rare case is worded by the reader that
    // says it for every other file.
    return m_unread ? LuConfigParser::refusalOf(m_path) : QString();
}

void LuDesktopEntryScanner::scan(QByteArrayView bytes)
{
    // A desktop file has about one entry per 40 bytes; most of them are translations, which
    // are passed over.
    m_entries.reserve(size_t(bytes.size() / 160 + 16));
    qsizetype pos = 0;
    int lineNumber = 0;
    while (pos < bytes.size()) {
        const void *nl = std::memchr(bytes.data() + pos, '\n', size_t(bytes.size() - pos));
        // A last line without a newline ends with the bytes. The position then moves one past
        // them, which ends the loop.
        const qsizetype end = nl ? static_cast<const char *>(nl) - bytes.data() : bytes.size();
        readLine(bytes.sliced(pos, end - pos), ++lineNumber);
        pos = end + 1;
    }
    sortEntries();
}

// One walk over the line finds what classifies it: a NUL, a byte outside ASCII, the first "=".
void LuDesktopEntryScanner::readLine(QByteArrayView raw, int lineNumber)
{
    const QByteArrayView line = LuConfigParser::trimmed(raw);
    // Comments leave before the checks below, so odd bytes in them cause no warning. Blank lines
    // and comments have been counted by scan() all the same, which keeps the numbers in the
    // warnings those of the file.
    if (line.isEmpty() || line.front() == '#')
        return;
    qsizetype equals = -1;
    unsigned char any = 0;
    const char *data = line.data();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == 0) {
            skip(lineNumber, "it contains a NUL byte");
            return;
        }
        any |= c;
        // The first "=" alone divides the line: "Exec=env A=1 app" has the key "Exec" and the
        // value "env A=1 app".
        if (c == '=' && equals < 0)
            equals = i;
    }
    // The bytes were joined by OR, so the top bit is set if any byte had it. A line of plain ASCII
    // skips the costlier check.
    if ((any & 0x80) && !LuConfigParser::isValidUtf8(line)) {
        skip(lineNumber, "it is not valid UTF-8");
        return;
    }
    if (line.front() == '[')
        readGroupHeader(line, lineNumber);
    else
        readEntryLine(line, equals, lineNumber);
}

void LuDesktopEntryScanner::readGroupHeader(QByteArrayView line, int lineNumber)
{
    const qsizetype close = line.indexOf(']');
    if (close < 0) {
        // The lines that follow belong to no known group. They are dropped silently up to the next
        // header, so that one bad header gives one warning.
        m_group = NoGroup;
        m_inBrokenGroup = true;
        skip(lineNumber, "the group header has no closing \"]\"");
        return;
    }
    m_inBrokenGroup = false;
    const QByteArrayView name = line.sliced(1, close - 1);
    if (name == entryGroupName) {
        m_group = EntryGroup;
        m_hasEntryGroup = true;
    } else if (name.startsWith(actionGroupPrefix)) {
        // Action groups are numbered from 1 in the order they are met. A name met again gets its
        // old number, so both parts share one group and a later line overrides an earlier one.
        m_group = m_actionGroups.value(name, int(m_actionGroups.size()) + 1);
        m_actionGroups.insert(name, m_group);
    } else {
        m_group = IgnoredGroup;
    }
}

void LuDesktopEntryScanner::readEntryLine(QByteArrayView line, qsizetype equals, int lineNumber)
{
    if (m_inBrokenGroup)
        return;
    if (equals < 0) {
        skip(lineNumber, "it has no \"=\"");
        return;
    }
    if (m_group == NoGroup) {
        skip(lineNumber, "it comes before any group");
        return;
    }
    const QByteArrayView key = LuConfigParser::trimmed(line.first(equals));
    if (key.isEmpty()) {
        skip(lineNumber, "its key is empty");
        return;
    }
    // Tested after the syntax, so a malformed line is reported even in an ignored group. Action
    // groups keep all their translations, because an action's data includes them.
    if (m_group == IgnoredGroup || (m_group == EntryGroup && key.contains('[') && !isWantedTranslation(key)))
        return;
    // An empty value is kept too: after "Icon=" the key is present with an empty text, which
    // differs from a missing key.
    m_entries.push_back({m_group, key, LuConfigParser::trimmed(line.sliced(equals + 1))});
}

// "Key[locale]" with one of the candidates: no other translation is ever read of the entry group.
bool LuDesktopEntryScanner::isWantedTranslation(QByteArrayView key) const
{
    if (!key.endsWith(']'))
        return false;
    const qsizetype open = key.indexOf('[');
    // For "Name[de]" the size is 8 and the bracket is at 4, so 2 bytes are taken from 5: "de".
    const QByteArrayView locale = key.sliced(open + 1, key.size() - open - 2);
    return std::any_of(m_locales.cbegin(), m_locales.cend(), [&](const QByteArray &candidate) { return candidate == locale; });
}

void LuDesktopEntryScanner::skip(int lineNumber, const char *reason) const
{
    qCWarning(LU_CONFIG).nospace() << "Skipping line " << lineNumber << " of " << m_path << ": " << reason;
}

void LuDesktopEntryScanner::sortEntries()
{
    // Stable: of equal keys the last one read wins.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        return a.group != b.group ? a.group < b.group : compareBytes(a.key, b.key) < 0;
    });
}

int LuDesktopEntryScanner::actionGroup(QByteArrayView name) const
{
    // The full group name is put together on the stack; the prefix takes 15 of the 64 bytes, and a
    // name over 49 moves it to the heap. The view of it serves just this lookup.
    QVarLengthArray<char, 64> group;
    group.append(actionGroupPrefix.data(), actionGroupPrefix.size());
    group.append(name.data(), name.size());
    return m_actionGroups.value(QByteArrayView(group.constData(), group.size()), NoGroup);
}

const QByteArrayView *LuDesktopEntryScanner::rawValue(int group, QByteArrayView key) const
{
    if (group < EntryGroup)
        return nullptr;
    // The last of the equal keys: the first entry past them, less one.
    const auto after = std::upper_bound(m_entries.cbegin(), m_entries.cend(), std::pair(group, key),
                                        [](const std::pair<int, QByteArrayView> &k, const Entry &e) {
                                            return k.first != e.group ? k.first < e.group : compareBytes(k.second, e.key) < 0;
                                        });
    if (after == m_entries.cbegin())
        return nullptr;
    // If the key is absent this is some smaller key, perhaps of another group, hence the
    // comparison that follows.
    const Entry &last = *std::prev(after);
    return last.group == group && last.key == key ? &last.value : nullptr;
}

const QByteArrayView *LuDesktopEntryScanner::translatedRawValue(int group, QByteArrayView key) const
{
    QVarLengthArray<char, 64> translated;
    // The first candidate found wins, even with an empty value; the plain key is used when no
    // candidate has a line.
    for (const QByteArray &locale : m_locales) {
        translated.clear();
        translated.append(key.data(), key.size());
        translated.append('[');
        translated.append(locale.constData(), locale.size());
        translated.append(']');
        if (const QByteArrayView *value = rawValue(group, QByteArrayView(translated.constData(), translated.size())))
            return value;
    }
    return rawValue(group, key);
}

bool LuDesktopEntryScanner::containsKey(int group, QByteArrayView key) const
{
    return rawValue(group, key) != nullptr;
}

QList<std::pair<QByteArrayView, QByteArrayView>> LuDesktopEntryScanner::entries(int group) const
{
    QList<std::pair<QByteArrayView, QByteArrayView>> entries;
    for (const Entry &entry : m_entries) {
        if (entry.group != group)
            continue;
        // Equal keys are neighbours after the sort, in file order, so a look at the last one
        // appended is enough to find a repeated key.
        if (!entries.isEmpty() && entries.constLast().first == entry.key)
            entries.last().second = entry.value; // the later line of the same key
        else
            entries.append({entry.key, entry.value});
    }
    return entries;
}

QStringList LuDesktopEntryScanner::keyList(int group) const
{
    QStringList keys;
    const Entry *previous = nullptr;
    for (const Entry &entry : m_entries) {
        // Relies on the sort as well: a repeated key directly follows its equal, and comparing
        // with the previous entry of the group lists it once.
        if (entry.group == group && !(previous && previous->key == entry.key))
            keys.append(QString::fromUtf8(entry.key));
        if (entry.group == group)
            previous = &entry;
    }
    return keys;
}

bool LuDesktopEntryScanner::hasKey(int group, QByteArrayView key) const
{
    return translatedRawValue(group, key) != nullptr;
}

QString LuDesktopEntryScanner::readEntry(int group, QByteArrayView key) const
{
    const QByteArrayView *raw = translatedRawValue(group, key);
    return raw ? LuConfigSyntax::unescape(QString::fromUtf8(*raw)) : QString();
}

QString LuDesktopEntryScanner::readEntryUntranslated(int group, QByteArrayView key) const
{
    const QByteArrayView *raw = rawValue(group, key);
    return raw ? LuConfigSyntax::unescape(QString::fromUtf8(*raw)) : QString();
}

QStringList LuDesktopEntryScanner::readXdgListEntry(int group, QByteArrayView key) const
{
    const QByteArrayView *raw = translatedRawValue(group, key);
    // The value is split with its escapes still in it; unlike in readEntry(), unescape() is not
    // called here first.
    return raw ? LuConfigSyntax::splitList(QString::fromUtf8(*raw), QLatin1Char(';')) : QStringList();
}
