// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovaentry.h"
#include "lumirovaentry_p.h"

#include "lumirovacursor.h"

#include <QIODevice>

// Answers an entry's public accessors from a polymorphic private object, which the entry deletes
// with itself. Saving writes the type and then the path, while the stream constructor reads only
// the path, so the caller must have consumed the type first. An entry with no private object, or
// with one flagged as a separator, reports the separator type.
LuMirovaEntryPrivate::LuMirovaEntryPrivate(const QString &entryPath)
    : offset(0), deleted(false), path(entryPath)
{
}

LuMirovaEntryPrivate::LuMirovaEntryPrivate(QDataStream &s, int entryOffset)
    : offset(entryOffset), deleted(false)
{
    path = LuMirovaCursor(s).readString();
}

LuMirovaEntryPrivate::~LuMirovaEntryPrivate() = default;

void LuMirovaEntryPrivate::save(QDataStream &s)
{
    // Taken before the first write, so that it points at the type; the factory later copies it
    // into the section's entry list.
    offset = int(s.device()->pos());
    s << qint32(mirovaType()) << path;
}

bool LuMirovaEntryPrivate::isType(LuMirovaType t) const
{
    return t == EntryBase;
}

LuMirovaType LuMirovaEntryPrivate::mirovaType() const
{
    return EntryBase;
}

bool LuMirovaEntryPrivate::isValid() const
{
    return !name().isEmpty();
}

QString LuMirovaEntryPrivate::storageId() const
{
    return name();
}

LuMirovaEntry::LuMirovaEntry()
    : d_ptr(nullptr)
{
}

LuMirovaEntry::LuMirovaEntry(LuMirovaEntryPrivate &dd)
    : d_ptr(&dd)
{
}

LuMirovaEntry::~LuMirovaEntry()
{
    delete d_ptr;
}

bool LuMirovaEntry::isType(LuMirovaType t) const
{
    // The flag is tested before the kind's own isType(), so a flagged entry denies the kind its
    // private object belongs to.
    if (!d_ptr || d_ptr->separator)
        return t == EntrySeparator;
    return d_ptr->isType(t);
}

LuMirovaType LuMirovaEntry::mirovaType() const
{
    return !d_ptr || d_ptr->separator ? EntrySeparator : d_ptr->mirovaType();
}

QString LuMirovaEntry::entryPath() const
{
    return d_ptr ? d_ptr->path : QString();
}

QString LuMirovaEntry::storageId() const
{
    return d_ptr ? d_ptr->storageId() : QString();
}

QString LuMirovaEntry::name() const
{
    return d_ptr ? d_ptr->name() : QString();
}

bool LuMirovaEntry::isDeleted() const
{
    return d_ptr && d_ptr->deleted;
}

void LuMirovaEntry::setDeleted(bool deleted)
{
    if (d_ptr)
        d_ptr->deleted = deleted;
}

int LuMirovaEntry::offset() const
{
    return d_ptr ? d_ptr->offset : 0;
}

bool LuMirovaEntry::isSeparator() const
{
    return isType(EntrySeparator);
}

bool LuMirovaEntry::isValid() const
{
    return d_ptr && d_ptr->isValid();
}

bool LuMirovaEntry::operator==(const LuMirovaEntry &other) const
{
    // Settling separators first also guards the comparison below: an entry without a private
    // object counts as a separator, so past this point neither d_ptr is null.
    if (isSeparator() || other.isSeparator())
        return isSeparator() && other.isSeparator();
    return mirovaType() == other.mirovaType() && d_ptr->databaseIdentity == other.d_ptr->databaseIdentity
        && d_ptr->path == other.d_ptr->path && storageId() == other.storageId();
}

bool LuMirovaEntry::operator!=(const LuMirovaEntry &other) const
{
    return !(*this == other);
}
