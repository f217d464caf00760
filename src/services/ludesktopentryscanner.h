// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDESKTOPENTRYSCANNER_H
#define LUDESKTOPENTRYSCANNER_H

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include <sys/stat.h>

/*
 * What a service record reads of one desktop file, taken in one pass over its bytes: the
 * "[Desktop Entry]" group's keys without a locale and its translations into the given locale
 * candidates, and every key of the "[Desktop Action ...]" groups. Other groups and other
 * translations are passed over. The lines are those the configuration reader takes, with the
 * same warnings: a key read twice, or a group met twice, keeps what came last.
 *
 * The entries are views into the file's bytes, held in one buffer; a value is turned into a
 * QString only when it is asked for. The queries mirror those of LuConfigGroup, and answer as it
 * would on the same file. One scanner per file, one thread at a time; const queries may run on
 * any thread once the file is read.
 */
class LuDesktopEntryScanner
{
public:
    /** @p localeCandidates as LuLocaleCandidates gives them, best first. */
    explicit LuDesktopEntryScanner(const QStringList &localeCandidates);

    /**
     * Reads the file @p path: one open, one fstat of it, and reads up to the configuration
     * reader's size limit. A file that cannot be opened, or is not a regular file, is left to
     * the caller to report and reads as empty; one that is too large or fails to read is said
     * as the configuration reader says it, and reads as empty.
     */
    void readFile(const QString &path);

    /** Whether readFile() opened the file; fileStatus() is then its fstat. */
    bool opened() const { return m_opened; }
    const struct stat &fileStatus() const { return m_status; }
    /**
     * Why nothing was read of the file although something is there, worded as
     * LuConfigParser::refusalOf(); empty when it was read, or is missing.
     */
    QString refusal() const;

    /**
     * The groups, as handles for the queries below: the entry group, and the group of the
     * action @p name (in UTF-8); negative when the file has no such group.
     */
    int entryGroup() const { return m_hasEntryGroup ? int(EntryGroup) : int(NoGroup); }
    int actionGroup(QByteArrayView name) const;

    // The queries take keys in UTF-8, and answer as those of LuConfigGroup of the same names.
    /** Whether @p key itself, without a locale, is in the group. */
    bool containsKey(int group, QByteArrayView key) const;
    /** Its keys, each once, in no set order; those of the entry group with a locale only for the candidates. */
    QStringList keyList(int group) const;
    /** The key or a translation of it that suits is there. */
    bool hasKey(int group, QByteArrayView key) const;
    /** The translation that suits, escapes resolved; null when absent. */
    QString readEntry(int group, QByteArrayView key) const;
    /** The key itself, escapes resolved; null when absent. */
    QString readEntryUntranslated(int group, QByteArrayView key) const;
    /** The translation that suits split at ";"; empty when absent. */
    QStringList readXdgListEntry(int group, QByteArrayView key) const;
    /** Every key of the group once, with its raw value as the last line gave it: what an action keeps. */
    QList<std::pair<QByteArrayView, QByteArrayView>> entries(int group) const;

private:
    struct Entry {
        int group;
        QByteArrayView key;
        QByteArrayView value;
    };
    enum : int { NoGroup = -2, IgnoredGroup = -1, EntryGroup = 0 };

    void scan(QByteArrayView bytes);
    void readLine(QByteArrayView raw, int lineNumber);
    void readGroupHeader(QByteArrayView line, int lineNumber);
    void readEntryLine(QByteArrayView line, qsizetype equals, int lineNumber);
    bool isWantedTranslation(QByteArrayView key) const;
    void skip(int lineNumber, const char *reason) const;
    void sortEntries();
    const QByteArrayView *rawValue(int group, QByteArrayView key) const;
    const QByteArrayView *translatedRawValue(int group, QByteArrayView key) const;

    QList<QByteArray> m_locales; // in UTF-8, best first
    QString m_path;
    QByteArray m_bytes;
    bool m_opened = false;
    bool m_unread = false; // readFile() took nothing of it: not opened, not a regular file, too large, a failed read
    struct stat m_status = {};
    std::vector<Entry> m_entries; // sorted by group and key once read, equal keys in file order
    QHash<QByteArrayView, int> m_actionGroups; // "Desktop Action <name>" → group index
    bool m_hasEntryGroup = false;
    int m_group = NoGroup; // of the line being read
    bool m_inBrokenGroup = false;
};

#endif
