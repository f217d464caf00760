// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGBASE_H
#define LUCONFIGBASE_H

#include "luservice_export.h"

#include <QFlags>
#include <QMap>
#include <QString>
#include <QStringList>

class LuConfigGroup;

/**
 * The abstract configuration object: a set of named groups of keys, read from one or more
 * desktop-entry-style files and written back to one of them. The files are read once, when the
 * object is made; an object belongs to the thread that uses it.
 */
class LUSERVICE_EXPORT LuConfigBase
{
public:
    /** How a written value is kept. */
    enum WriteConfigFlag {
        /** Without this flag a written value lives in memory only and never reaches the file. */
        Persistent = 0x01,
        /** The usual way: written to the file on sync(). */
        Normal = Persistent,
    };
    /** A combination of WriteConfigFlag values. */
    Q_DECLARE_FLAGS(WriteConfigFlags, WriteConfigFlag)

    virtual ~LuConfigBase();

    /** The group called @p name; an absent group reads as empty. */
    LuConfigGroup group(const QString &name);
    /** The group called @p name, for reading. */
    const LuConfigGroup group(const QString &name) const;

    /** The names of all groups, in the order they first appear. */
    virtual QStringList groupList() const = 0;
    /** Whether a group called @p name is in the files or has been written to. */
    virtual bool hasGroup(const QString &name) const = 0;

    /**
     * Writes the pending persistent changes to the file; true when there was nothing to write
     * or the write succeeded. A failed write is logged and leaves the file as it was;
     * LuConfig::errorString() says why.
     */
    virtual bool sync() = 0;

protected:
    friend class LuConfigGroup;

    /** The raw entries of @p group, or null when the group is absent. */
    virtual const QMap<QString, QString> *entriesOf(const QString &group) const = 0;
    /** Locale suffixes for translated keys, best first. */
    virtual const QStringList &localeCandidates() const = 0;
    /** Records @p rawValue, already escaped, as @p key of @p group. */
    virtual void putEntry(const QString &group, const QString &key, const QString &rawValue,
                          WriteConfigFlags flags) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LuConfigBase::WriteConfigFlags)

#endif
