// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumenuentry.h"

#include "luservice.h"
#include "luservicegroup.h"

// Gives each menu record a typed, copyable face in which a null pointer stands for a separator.
// The public constructors pass through the private one, which turns separator records into null,
// so the kind tests and typed accessors rely on that one pointer.
LuMenuEntry::LuMenuEntry() = default;

LuMenuEntry::LuMenuEntry(const QExplicitlySharedDataPointer<LuServiceGroup> &group)
    : LuMenuEntry(LuMirovaEntry::Ptr(group.data()))
{
}

LuMenuEntry::LuMenuEntry(const QExplicitlySharedDataPointer<LuService> &service)
    : LuMenuEntry(LuMirovaEntry::Ptr(service.data()))
{
}

// Separators of a listing (of any class) become the null entry, so that no caller meets them
// as records.
LuMenuEntry::LuMenuEntry(const LuMirovaEntry::Ptr &entry)
    : m_entry(entry && !entry->isSeparator() ? entry : LuMirovaEntry::Ptr())
{
}

bool LuMenuEntry::isSeparator() const
{
    return !m_entry;
}

bool LuMenuEntry::isGroup() const
{
    return m_entry && m_entry->isType(EntryServiceGroup);
}

bool LuMenuEntry::isService() const
{
    return m_entry && m_entry->isType(EntryService);
}

QExplicitlySharedDataPointer<LuServiceGroup> LuMenuEntry::group() const
{
    // The downcast rests on isGroup() having just checked the record's type.
    return isGroup() ? LuServiceGroup::Ptr(static_cast<LuServiceGroup *>(m_entry.data())) : LuServiceGroup::Ptr();
}

QExplicitlySharedDataPointer<LuService> LuMenuEntry::service() const
{
    return isService() ? LuService::Ptr(static_cast<LuService *>(m_entry.data())) : LuService::Ptr();
}

bool LuMenuEntry::operator==(const LuMenuEntry &other) const
{
    // Two separators compare equal, and a separator never equals a record; past this test both
    // pointers can be dereferenced.
    if (!m_entry || !other.m_entry)
        return !m_entry && !other.m_entry;
    return *m_entry == *other.m_entry;
}

bool LuMenuEntry::operator!=(const LuMenuEntry &other) const
{
    return !(*this == other);
}
