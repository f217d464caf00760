// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIMETYPEFACTORY_H
#define LUMIMETYPEFACTORY_H

#include "lumirovafactory.h"
#include "luservice_export.h"

/**
 * The MIME type section: one small entry per MIME type (or URL scheme handler pseudo type),
 * which anchors the type in the database. Its position identifies the type in offer records,
 * and it stores where the type's run of offers begins in the offer list.
 *
 * Reached through LuMirova::self(); it belongs to that handle's thread. A lookup is a
 * dictionary probe and the check of one small entry; a damaged one is reported as corruption
 * (the database is rebuilt) and answers as if the type were unknown.
 */
class LUSERVICE_EXPORT LuMimeTypeFactory : public LuMirovaFactory
{
public:
    /** A stored MIME type: its lower-case name and the start of its offer run. */
    class LUSERVICE_EXPORT MimeTypeEntry : public LuMirovaEntry
    {
    public:
        /** A shared reference to an entry. */
        using Ptr = QExplicitlySharedDataPointer<MimeTypeEntry>;
        /// \cond internal
        /** \internal The entry of the type @p name, read from the definition file @p file. */
        MimeTypeEntry(const QString &file, const QString &name);
        /** \internal The entry stored at @p offset; @p s stands after the entry's type. */
        MimeTypeEntry(QDataStream &s, int offset);
        /// \endcond
        ~MimeTypeEntry() override;
        /** Bytes from the start of the offer list to the type's first offer; -1 without offers. */
        int serviceOffersOffset() const;
        /// \cond internal
        /** \internal Builder side: sets where the type's offers begin. */
        void setServiceOffersOffset(int offset);
        /// \endcond
    };

    /** The MIME type section of @p db, which it registers with. */
    explicit LuMimeTypeFactory(LuMirova *db);
    ~LuMimeTypeFactory() override;

    /** The MIME types' section. */
    LuMirovaFactoryId sectionId() const override;
    /// \cond internal
    /** \internal Builder side: the entry of the definition file @p file ("text/plain.xml"), or null. */
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    /** \internal The entry stored at @p offset, or null when none is there. */
    LuMirovaEntry *createEntry(int offset) const override;
    /// \endcond

    /** The entry position for the name (any letter case); 0 for none, -1 without a dictionary. May be another type's. */
    int offsetOfMimeType(const QString &mimeTypeName) const;
    /** The start of the type's offer run, checked against the entry's name; -1 when there is none. */
    int offersOffsetFor(const QString &mimeTypeName) const;
    /// \cond internal
    /** \internal The offer run position of the MIME type entry at @p offset, or -1 when none is there. */
    int offersOffsetAt(int offset) const;
    /// \endcond
    /** The name of every stored type, each entry decoded; empty without a usable section. */
    QStringList mimeTypeNames() const;
    /// \cond internal
    /** \internal Builder mode only: the entry of that name, or null. */
    MimeTypeEntry::Ptr lookupMimeTypeEntry(const QString &name) const;
    /// \endcond

    /** The "mime" subdirectories of the data directories. */
    static QStringList resourceDirs();
private:
    bool holdsImpossibleValues(const QDataStream &s, const MimeTypeEntry &entry) const;
};

#endif
