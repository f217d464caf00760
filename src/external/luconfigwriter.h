// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGWRITER_H
#define LUCONFIGWRITER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class LuConfigContents;

/*
 * Applies key changes to a desktop-entry-style file without disturbing anything else in it.
 * The file is read and rewritten under a lock file next to it, and replaced atomically, so
 * that concurrent writers of different keys both keep theirs and a failed write leaves the old
 * file in place. Programs that take no lock are met too: when the file changed between the
 * reading and the replacing, the edit is made again on its new contents.
 */
class LuConfigWriter
{
public:
    struct Change {
        enum Action {
            Set,    // the key takes rawValue, in its place or as a new line of the group
            Remove, // every line of the key in the group goes; the group's header stays
        };
        QString group;
        QString key;
        QString rawValue; // already escaped
        Action action = Set;
    };
    /** The changes to make, decided from the file's contents as they are under the lock. */
    using Edit = std::function<QList<Change>(const LuConfigContents &current)>;

    /** Makes @p changes; false, with a warning and the reason in @p error when given, on failure. */
    static bool write(const QString &path, const QList<Change> &changes, QString *error = nullptr);
    /**
     * Asks @p edit for the changes on each reading of the file, so that a change computed
     * from a value (an item added to a list) never overwrites what another writer put there
     * meanwhile. No changes: the file is left as it is, and true. Fails as write().
     */
    static bool edit(const QString &path, const Edit &edit, QString *error = nullptr);
    static QByteArray applyChanges(const QByteArray &original, const QList<Change> &changes);

private:
    /** The new contents for the old ones; none when nothing is to be written. */
    using Update = std::function<std::optional<QByteArray>(const QByteArray &original)>;
    static bool rewrite(const QString &path, const Update &update, QString *error);
    /** The file's contents (none when it does not exist); false, with a warning and @p error, when unreadable. */
    static bool readCurrent(const QString &path, QByteArray *contents, QString *error);
};

#endif
