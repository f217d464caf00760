// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUAPPLICATIONSNAPSHOT_H
#define LUAPPLICATIONSNAPSHOT_H

#include <QHash>
#include <QString>
#include <QStringList>

class LuMirovaPrivate;

/*
 * The applications of a database, each storage id with a fingerprint of its record, so that two
 * databases can say which applications came, went or changed. Taking one reads every service
 * record: it is made where a rebuild runs, not in a lookup.
 */
class LuApplicationSnapshot
{
public:
    /** What changed between two snapshots, each list sorted. */
    struct Changes {
        QStringList added;
        QStringList removed;
        QStringList changed;
    };

    LuApplicationSnapshot() = default;
    /** The applications of the database @p handle reads; none without a usable database. */
    static LuApplicationSnapshot take(LuMirovaPrivate *handle);
    /** What changed from this snapshot to @p after. */
    Changes changesTo(const LuApplicationSnapshot &after) const;

private:
    QHash<QString, size_t> m_fingerprints;
};

#endif
