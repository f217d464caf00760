// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMENUENTRY_H
#define LUMENUENTRY_H

#include "lumirovaentry.h"
#include "luservice_export.h"

class LuService;
class LuServiceGroup;

/**
 * One item of a menu as LuServiceGroup::menuEntries() lists it: a sub-menu, an application or a
 * separator, so that a menu is walked without asking an entry's kind and casting it. A small
 * value: it holds a shared reference to the record, and copying it costs a reference count. It
 * outlives the database it was read from and may be handed to another thread.
 */
class LUSERVICE_EXPORT LuMenuEntry
{
public:
    /** Menu items, in the order the menu shows them. */
    using List = QList<LuMenuEntry>;

    /** A separator. */
    LuMenuEntry();
    /** The sub-menu @p group; a null one (or a separator marker of groupEntries()) makes a separator. */
    explicit LuMenuEntry(const QExplicitlySharedDataPointer<LuServiceGroup> &group);
    /** The application @p service; a null one (or a separator marker of serviceEntries()) makes a separator. */
    explicit LuMenuEntry(const QExplicitlySharedDataPointer<LuService> &service);

    /** Whether the item is a separator (neither a group nor a service). */
    bool isSeparator() const;
    /** Whether the item is a sub-menu. */
    bool isGroup() const;
    /** Whether the item is an application. */
    bool isService() const;
    /** The sub-menu; null unless isGroup(). */
    QExplicitlySharedDataPointer<LuServiceGroup> group() const;
    /** The application; null unless isService(). */
    QExplicitlySharedDataPointer<LuService> service() const;

    /** Whether both are separators, or the same record (see LuMirovaEntry::operator==()). */
    bool operator==(const LuMenuEntry &other) const;
    /** See operator==(). */
    bool operator!=(const LuMenuEntry &other) const;

private:
    friend class LuServiceGroup;
    explicit LuMenuEntry(const LuMirovaEntry::Ptr &entry);

    LuMirovaEntry::Ptr m_entry; // the record is the item's data; null for a separator
};

#endif
