// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAENTRY_P_H
#define LUMIROVAENTRY_P_H

#include "lumirovatype.h"

#include <QDataStream>
#include <QString>

/*
 * The polymorphic private part of an entry; each kind derives its own. Its save writes the
 * common entry prefix (int32 type, string path) and the stream constructor reads the path back
 * (the type has been read by the handle's findEntry).
 */
class LuMirovaEntryPrivate
{
public:
    explicit LuMirovaEntryPrivate(const QString &entryPath);
    LuMirovaEntryPrivate(QDataStream &s, int entryOffset);
    virtual ~LuMirovaEntryPrivate();

    /** Records the position as offset, then writes type and path. Kinds append their fields. */
    virtual void save(QDataStream &s);
    virtual bool isType(LuMirovaType t) const;
    virtual LuMirovaType mirovaType() const;
    virtual bool isValid() const;
    virtual QString name() const = 0;
    virtual QString storageId() const;

    int offset = 0;
    bool deleted = false;
    QString path;
    quint64 databaseIdentity = 0; // of the database file the entry was read from; 0: none
    // A separator of an ordered listing handed out as an entry of another kind: its accessors
    // answer empty values and its type is EntrySeparator.
    bool separator = false;

protected:
    LuMirovaEntryPrivate(const LuMirovaEntryPrivate &other) = default;
};

#endif
