#include "lumirovaentry.h"
#include "lumirovaentry_p.h"

#include <QIODevice>

LuMirovaEntryPrivate::LuMirovaEntryPrivate(const QString &entryPath)
    : offset(0), deleted(false), path(entryPath)
{
}

LuMirovaEntryPrivate::LuMirovaEntryPrivate(QDataStream &s, int entryOffset)
    : offset(entryOffset), deleted(false)
{
    s >> path;
}

LuMirovaEntryPrivate::~LuMirovaEntryPrivate() = default;

void LuMirovaEntryPrivate::save(QDataStream &s)
{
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
    return d_ptr->isType(t);
}

LuMirovaType LuMirovaEntry::mirovaType() const
{
    return d_ptr->mirovaType();
}

QString LuMirovaEntry::entryPath() const
{
    return d_ptr->path;
}

QString LuMirovaEntry::storageId() const
{
    return d_ptr->storageId();
}

QString LuMirovaEntry::name() const
{
    return d_ptr->name();
}

bool LuMirovaEntry::isDeleted() const
{
    return d_ptr->deleted;
}

void LuMirovaEntry::setDeleted(bool deleted)
{
    d_ptr->deleted = deleted;
}

int LuMirovaEntry::offset() const
{
    return d_ptr->offset;
}

bool LuMirovaEntry::isSeparator() const
{
    return !d_ptr || d_ptr->isType(EntrySeparator);
}

bool LuMirovaEntry::isValid() const
{
    return d_ptr && d_ptr->isValid();
}
