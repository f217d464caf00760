// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lunamedentry.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovadict.h"
#include "lumirovaentry_p.h"

namespace {

// Keeps a name and a 32-bit number as a database entry, and finds such an entry again by its name.
// The private class extends the base entry's stream format with the two values, and the public
// entry reads them through d_ptr. The factory turns an offset into an entry, and its lookup goes
// from dictionary to offset to entry.
class LuNamedEntryPrivate : public LuMirovaEntryPrivate
{
public:
    LuNamedEntryPrivate(const QString &entryName, qint32 value, const QString &entryPath)
        : LuMirovaEntryPrivate(entryPath), m_name(entryName), m_payload(value)
    {
    }
    LuNamedEntryPrivate(QDataStream &s, int entryOffset)
        : LuMirovaEntryPrivate(s, entryOffset)
    {
        // The base constructor has already read its part of the stream, so these reads must keep
        // the order and the types that save() writes.
        s >> m_name >> m_payload;
    }
    void save(QDataStream &s) override
    {
        LuMirovaEntryPrivate::save(s);
        s << m_name << m_payload;
    }
    bool isType(LuMirovaType t) const override { return t == EntryMimeType || LuMirovaEntryPrivate::isType(t); }
    LuMirovaType mirovaType() const override { return EntryMimeType; }
    QString name() const override { return m_name; }

    QString m_name;
    qint32 m_payload = 0;
};

} // namespace

LuNamedEntry::LuNamedEntry(const QString &name, qint32 payload, const QString &path)
    : LuMirovaEntry(*new LuNamedEntryPrivate(name, payload, path))
{
}

LuNamedEntry::LuNamedEntry(QDataStream &s, int offset)
    : LuMirovaEntry(*new LuNamedEntryPrivate(s, offset))
{
}

qint32 LuNamedEntry::payload() const
{
    return static_cast<const LuNamedEntryPrivate *>(d_ptr)->m_payload;
}

LuNamedFactory::LuNamedFactory(LuMirovaFactoryId id, LuMirova *database)
    : LuMirovaFactory(id, database), m_id(id)
{
}

LuMirovaEntry *LuNamedFactory::createEntry(int offset) const
{
    LuMirovaType type = EntryBase;
    QDataStream *s = LuMirovaPrivate::get(database())->findEntry(offset, type);
    // Only a matching type has the two extra fields in its stream; an entry of another type gives
    // null.
    return type == EntryMimeType ? new LuNamedEntry(*s, offset) : nullptr;
}

LuNamedEntry::Ptr LuNamedFactory::find(const QString &name) const
{
    const int offset = mirovaDict()->find_string(name);
    if (offset == 0)
        return {};
    LuNamedEntry::Ptr entry(static_cast<LuNamedEntry *>(createEntry(offset)));
    // The null test has to come first, since createEntry() gives null for an offset of another
    // type.
    return entry && entry->name() == name ? entry : LuNamedEntry::Ptr();
}
