#ifndef LUCONFIGWRITER_H
#define LUCONFIGWRITER_H

#include <QByteArray>
#include <QList>
#include <QString>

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
        QString group;
        QString key;
        QString rawValue; // already escaped
    };

    static bool write(const QString &path, const QList<Change> &changes);
    static QByteArray applyChanges(const QByteArray &original, const QList<Change> &changes);

private:
    /** The file's contents (none when it does not exist); false, with a warning, when unreadable. */
    static bool readCurrent(const QString &path, QByteArray *contents);
};

#endif
