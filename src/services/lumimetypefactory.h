#ifndef LUMIMETYPEFACTORY_H
#define LUMIMETYPEFACTORY_H

#include "lumirovafactory.h"
#include "luservice_export.h"

/**
 * The MIME type section: one small entry per MIME type (or URL scheme handler pseudo type),
 * which anchors the type in the database. Its position identifies the type in offer records,
 * and it stores where the type's run of offers begins in the offer list.
 */
class LUSERVICE_EXPORT LuMimeTypeFactory : public LuMirovaFactory
{
public:
    /** A stored MIME type: its lower-case name and the start of its offer run. */
    class LUSERVICE_EXPORT MimeTypeEntry : public LuMirovaEntry
    {
    public:
        using Ptr = QExplicitlySharedDataPointer<MimeTypeEntry>;
        MimeTypeEntry(const QString &file, const QString &name);
        MimeTypeEntry(QDataStream &s, int offset);
        ~MimeTypeEntry() override;
        /** Bytes from the start of the offer list to the type's first offer; -1 without offers. */
        int serviceOffersOffset() const;
        void setServiceOffersOffset(int offset);
    };

    explicit LuMimeTypeFactory(LuMirova *db);
    ~LuMimeTypeFactory() override;

    LuMirovaFactoryId sectionId() const override;
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    LuMirovaEntry *createEntry(int offset) const override;

    /** The entry position for the name (any letter case); 0 for none, -1 without a dictionary. May be another type's. */
    int offsetOfMimeType(const QString &mimeTypeName) const;
    /** The start of the type's offer run, checked against the entry's name; -1 when there is none. */
    int offersOffsetFor(const QString &mimeTypeName) const;
    QStringList mimeTypeNames() const;
    /** Builder mode only: the entry of that name, or null. */
    MimeTypeEntry::Ptr lookupMimeTypeEntry(const QString &name) const;

    /** The "mime" subdirectories of the data directories. */
    static QStringList resourceDirs();
};

#endif
