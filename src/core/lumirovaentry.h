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
 * read them.
 */
class LUSERVICE_EXPORT LuMirovaEntry : public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<LuMirovaEntry>;
    using List = QList<Ptr>;

    /** An entry without contents: a separator, never valid. */
    LuMirovaEntry();
    virtual ~LuMirovaEntry();

    bool isType(LuMirovaType t) const;
    LuMirovaType mirovaType() const;
    /** The entry path, for example the desktop file of a service. */
    QString entryPath() const;
    QString storageId() const;
    QString name() const;
    bool isDeleted() const;
    void setDeleted(bool deleted);
    /** The entry's position in the database; 0 for an entry that was never saved. */
    int offset() const;
    bool isSeparator() const;
    bool isValid() const;

protected:
    /** Takes ownership of @p dd. */
    explicit LuMirovaEntry(LuMirovaEntryPrivate &dd);

    LuMirovaEntryPrivate *d_ptr;

private:
    friend class LuMirovaFactory;
    Q_DISABLE_COPY(LuMirovaEntry)
};

#endif
