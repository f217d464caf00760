// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumimetypefactory.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovacursor.h"
#include "lumirovadict.h"
#include "lumirovaentry_p.h"
#include "luservicelog.h"

#include <QDataStream>

namespace {

/* A MIME type entry: the entry prefix (int32 6, string path), then string name and int32 serviceOffersOffset. */
class MimeTypeEntryPrivate : public LuMirovaEntryPrivate
{
public:
    // The name is lowered here because the lookups lower their argument, and
    // holdsImpossibleValues() refuses a stored name that is not lower-case.
    MimeTypeEntryPrivate(const QString &file, const QString &typeName)
        : LuMirovaEntryPrivate(file), m_name(typeName.toLower())
    {
    }
    MimeTypeEntryPrivate(QDataStream &s, int entryOffset)
        : LuMirovaEntryPrivate(s, entryOffset)
    {
        // Must read in the order save() writes. A short read is not noticed here but by
        // holdsImpossibleValues(), through the status of the stream.
        s >> m_name >> serviceOffersOffset;
    }
    void save(QDataStream &s) override
    {
        LuMirovaEntryPrivate::save(s);
        s << m_name << qint32(serviceOffersOffset);
    }
    bool isType(LuMirovaType t) const override { return t == EntryMimeType || LuMirovaEntryPrivate::isType(t); }
    LuMirovaType mirovaType() const override { return EntryMimeType; }
    QString name() const override { return m_name; }

    QString m_name;
    // -1 stands for a type without offers; 0 cannot, as it is the start of the first run in the
    // offer list.
    qint32 serviceOffersOffset = -1;
};

} // namespace

LuMimeTypeFactory::MimeTypeEntry::MimeTypeEntry(const QString &file, const QString &name)
    : LuMirovaEntry(*new MimeTypeEntryPrivate(file, name))
{
}

LuMimeTypeFactory::MimeTypeEntry::MimeTypeEntry(QDataStream &s, int offset)
    : LuMirovaEntry(*new MimeTypeEntryPrivate(s, offset))
{
}

LuMimeTypeFactory::MimeTypeEntry::~MimeTypeEntry() = default;

int LuMimeTypeFactory::MimeTypeEntry::serviceOffersOffset() const
{
    // The cast holds because both constructors of MimeTypeEntry create a MimeTypeEntryPrivate.
    return static_cast<const MimeTypeEntryPrivate *>(d_ptr)->serviceOffersOffset;
}

void LuMimeTypeFactory::MimeTypeEntry::setServiceOffersOffset(int offset)
{
    static_cast<MimeTypeEntryPrivate *>(d_ptr)->serviceOffersOffset = offset;
}

LuMimeTypeFactory::LuMimeTypeFactory(LuMirova *database)
    : LuMirovaFactory(FactoryMimeType, database)
{
}

LuMimeTypeFactory::~LuMimeTypeFactory() = default;

LuMirovaFactoryId LuMimeTypeFactory::sectionId() const
{
    return FactoryMimeType;
}

LuMirovaEntry *LuMimeTypeFactory::createEntryFromFile(const QString &)
{
    return nullptr;
}

LuMirovaEntry *LuMimeTypeFactory::createEntry(int offset) const
{
    // Without a stream there is nothing to read, which is not damage, so this path raises no flag.
    if (!stream())
        return nullptr;
    // The position comes from the caller, often straight out of the dictionary, so it is checked
    // against the bounds of this section before anything is read there.
    if (!LuMirovaPrivate::get(database())->layout.holdsRecord(FactoryMimeType, offset)) {
        qCWarning(LU_SERVICES) << "LuMimeTypeFactory: position" << offset << "is outside the MIME type records";
        LuMirovaPrivate::flagDamageOnce();
        return nullptr;
    }
    // Starting from EntryBase makes the test below fail unless findEntry() reports a MIME type
    // entry.
    LuMirovaType type = EntryBase;
    QDataStream *s = LuMirovaPrivate::get(database())->findEntry(offset, type);
    if (type != EntryMimeType) {
        qCWarning(LU_SERVICES) << "LuMimeTypeFactory: unexpected object entry in LuMirova database (type=" << int(type) << ")";
        LuMirovaPrivate::flagDamageOnce();
        return nullptr;
    }
    auto *entry = new MimeTypeEntry(*s, offset);
    // Checked after construction because the test needs both the decoded values and the state the
    // stream was left in. The entry is not handed out yet, so it is deleted here.
    if (holdsImpossibleValues(*s, *entry)) {
        qCWarning(LU_SERVICES) << "LuMimeTypeFactory: the MIME type record at" << offset << "holds impossible values";
        LuMirovaPrivate::flagDamageOnce();
        delete entry;
        return nullptr;
    }
    if (entry->isValid())
        return entry;
    qCWarning(LU_SERVICES) << "LuMimeTypeFactory: corrupt object in LuMirova database!\n";
    delete entry;
    return nullptr;
}

// A type's name is lower-case, "group/name", and a run position is -1 (no offers) or inside
// the offer list, on a record boundary.
bool LuMimeTypeFactory::holdsImpossibleValues(const QDataStream &s, const MimeTypeEntry &entry) const
{
    const QString name = entry.name();
    const int run = entry.serviceOffersOffset();
    if (s.status() != QDataStream::Ok || name.isEmpty() || !name.contains(QLatin1Char('/')) || name != name.toLower()
        || !LuMirovaCursor::isSoundText(name) || !LuMirovaCursor::isSoundText(entry.entryPath()))
        return true;
    // Runs start on 16-byte records: -1, 0, 16 and 32 pass, while -2 and 24 are refused. Whether
    // the position lies before the end of the offer list is not tested here.
    return run < -1 || (run >= 0 && run % 16 != 0);
}

int LuMimeTypeFactory::offersOffsetAt(int offset) const
{
    // createEntry() hands over a new entry, or null; the unique_ptr frees it once the number is
    // read.
    const std::unique_ptr<LuMirovaEntry> entry(createEntry(offset));
    return entry ? static_cast<MimeTypeEntry *>(entry.get())->serviceOffersOffset() : -1;
}

int LuMimeTypeFactory::offsetOfMimeType(const QString &mimeTypeName) const
{
    // -1 says that there is no dictionary to ask, which is different from the 0 of a name it does
    // not have.
    if (!mirovaDict())
        return -1;
    return mirovaDict()->find_string(mimeTypeName.toLower());
}

int LuMimeTypeFactory::offersOffsetFor(const QString &mimeTypeName) const
{
    const QString name = mimeTypeName.toLower();
    const int offset = offsetOfMimeType(name);
    // Both ways of finding nothing become -1, the same answer as for a type without offers, so
    // callers have one value to test.
    if (offset == 0 || offset == -1)
        return -1;
    const std::unique_ptr<LuMirovaEntry> entry(createEntry(offset));
    if (!entry || entry->name() != name)
        return -1; // the dictionary pointed at another type
    return static_cast<MimeTypeEntry *>(entry.get())->serviceOffersOffset();
}

QStringList LuMimeTypeFactory::mimeTypeNames() const
{
    const LuMirovaEntry::List entries = allEntries();
    QStringList names;
    names.reserve(entries.size());
    for (const LuMirovaEntry::Ptr &entry : entries)
        names.append(entry->name());
    return names;
}

LuMimeTypeFactory::MimeTypeEntry::Ptr LuMimeTypeFactory::lookupMimeTypeEntry(const QString &name) const
{
    // These entries are there only while a database is being built; a reading handle gets a null
    // pointer. The key is lower-case like the names of the entries.
    if (!builderEntries())
        return {};
    const LuMirovaEntry::Ptr entry = builderEntries()->value(name.toLower());
    return MimeTypeEntry::Ptr(static_cast<MimeTypeEntry *>(entry.data()));
}

QStringList LuMimeTypeFactory::resourceDirs()
{
    return LuMirovaFactory::allDirectories(QStringLiteral("mime"));
}
