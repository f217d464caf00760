// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luctimefactory.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovamapping.h"
#include "lumirovareader.h"

#include <QDataStream>
#include <QIODevice>

// Saves the stamp table of a build as its own section and finds the stored one again. Saving puts
// the table's offset in the header, the constructor reads it back, and loadStoredMap() and
// storedTable() start from it, in the mapping if possible, otherwise through the stream. The table
// being built is kept apart from the stored one, which is loaded into a new object.
LuCTimeFactory::LuCTimeFactory(LuMirova *database)
    : LuMirovaFactory(FactoryCTime, database)
{
    if (!LuMirovaPrivate::get(database)->isBuilding() && stream())
        *stream() >> ctimeDictOffset;
}

LuCTimeFactory::~LuCTimeFactory() = default;

LuMirovaFactoryId LuCTimeFactory::sectionId() const
{
    return FactoryCTime;
}

LuMirovaEntry *LuCTimeFactory::createEntryFromFile(const QString &)
{
    return nullptr;
}

LuMirovaEntry *LuCTimeFactory::createEntry(int) const
{
    return nullptr;
}

void LuCTimeFactory::save(QDataStream &s)
{
    LuMirovaFactory::save(s);
    // The offset is known only once the base part is out, so the header is written after the
    // table; the position then returns to the table's end.
    ctimeDictOffset = qint32(s.device()->pos());
    m_ctimeMap.save(s);
    const qint64 end = s.device()->pos();
    saveHeader(s);
    s.device()->seek(end);
}

void LuCTimeFactory::saveHeader(QDataStream &s)
{
    LuMirovaFactory::saveHeader(s);
    s << ctimeDictOffset;
}

std::unique_ptr<CTimeMap> LuCTimeFactory::loadStoredMap() const
{
    auto stored = std::make_unique<CTimeMap>();
    const std::shared_ptr<const LuMirovaMapping> &mapped = LuMirovaPrivate::get(database())->mapped;
    // These bounds keep the view inside the mapping and never empty.
    if (mapped && stream() && ctimeDictOffset > 0 && ctimeDictOffset < mapped->size())
        stored->load(QByteArrayView(mapped->data() + ctimeDictOffset, mapped->size() - ctimeDictOffset));
    else if (stream() && LuMirovaReader::seek(*stream(), ctimeDictOffset))
        stored->load(*stream());
    return stored;
}

QByteArray LuCTimeFactory::storedTable(std::shared_ptr<const LuMirovaMapping> *mapping) const
{
    const std::shared_ptr<const LuMirovaMapping> &mapped = LuMirovaPrivate::get(database())->mapped;
    if (mapped && stream() && ctimeDictOffset > 0 && ctimeDictOffset < mapped->size()) {
        *mapping = mapped;
        // fromRawData() copies nothing, so the array must not outlive the caller's hold on the
        // mapping.
        return QByteArray::fromRawData(mapped->data() + ctimeDictOffset, mapped->size() - ctimeDictOffset);
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    loadStoredMap()->save(out);
    return bytes;
}
