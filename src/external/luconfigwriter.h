#ifndef LUCONFIGWRITER_H
#define LUCONFIGWRITER_H

#include <QByteArray>
#include <QList>
#include <QString>

/*
 * Applies key changes to a desktop-entry-style file without disturbing anything else in it.
 * The file is read and rewritten under a lock file next to it, and replaced atomically, so
 * that concurrent writers of different keys both keep theirs and a failed write leaves the old
 * file in place.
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
};

#endif
