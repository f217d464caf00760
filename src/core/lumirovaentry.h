// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVAENTRY_H
#define LUMIROVAENTRY_H

#include "lumirovatype.h"
#include "luservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QString>

class LuMirovaEntryPrivate;

/**
 * A record stored in the cache database: a service, a MIME type entry, a menu group or a menu
 * separator. Entries are reference counted (atomically) and outlive the database handle that
 * read them; their accessors read decoded fields and cost nothing. An entry may be handed to
 * another thread once read.
 */
class LUSERVICE_EXPORT LuMirovaEntry : public QSharedData
{
public:
    /** A shared reference to an entry. */
    using Ptr = QExplicitlySharedDataPointer<LuMirovaEntry>;
    /** Entries, as factories and menu listings return them. */
    using List = QList<Ptr>;

    /** An entry without contents: a separator, never valid. */
    LuMirovaEntry();
    virtual ~LuMirovaEntry();

    /** Whether the entry is of kind @p t (a kind's subkinds answer for it too). */
    bool isType(LuMirovaType t) const;
    /** The entry's kind as stored in the database. */
    LuMirovaType mirovaType() const;
    /** The entry path, for example the desktop file of a service. */
    QString entryPath() const;
    /** The key the entry is found by: a service's menu id, a group's menu path, a type's name. */
    QString storageId() const;
    /** The name to show: a service's or a group's translated name, a MIME type's name. */
    QString name() const;
    /** Whether the entry masks less important copies instead of being shown ("Hidden=true"). */
    bool isDeleted() const;
    /** Marks the entry as masking (see isDeleted()). */
    void setDeleted(bool deleted);
    /** The entry's position in the database; 0 for an entry that was never saved. */
    int offset() const;
    /** Whether the entry is a separator of a menu listing. */
    bool isSeparator() const;
    /** Whether the entry was read whole; a damaged or empty record is invalid. */
    bool isValid() const;

    /**
     * Whether both are the same record: of one kind, with one entry path and one storage id, and,
     * for services and menu groups, read from the same build of the database (a rebuild, even of
     * unchanged files, makes records of another build); records not read from any database are the
     * same when path and id agree. No other field is compared: a copy stays equal to its original,
     * and so does a record changed in memory where path and id stay (LuService::setTerminal(), the
     * options a menu layout stores into a group). Separators are all equal. Compares two strings
     * and reads nothing; any thread may call it. Compare the records (*a == *b): on two Ptr, ==
     * asks whether they share one object, which two lookups of one record never do.
     */
    bool operator==(const LuMirovaEntry &other) const;
    /** See operator==(). */
    bool operator!=(const LuMirovaEntry &other) const;

protected:
    /** Takes ownership of @p dd. */
    explicit LuMirovaEntry(LuMirovaEntryPrivate &dd);

    /** The entry's fields, of the kind's own private class. */
    LuMirovaEntryPrivate *d_ptr = nullptr;

private:
    friend class LuMirovaFactory;
    Q_DISABLE_COPY(LuMirovaEntry)
};

#endif
