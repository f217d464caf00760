// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCTIMEFACTORY_H
#define LUCTIMEFACTORY_H

#include "ctimemap.h"
#include "lumirovafactory.h"

#include <memory>

class LuMirovaMapping;

/**
 * The timestamp section: no entries, only the stamp table of the build that wrote it.
 *
 *   | position | item                                   | encoding                    |
 *   |----------|----------------------------------------|-----------------------------|
 *   | S        | dictOffset, firstEntryOffset, entryListOffset | 3 × int32            |
 *   | S + 12   | ctimeDictOffset                        | int32, S + 28               |
 *   | S + 16   | entry list                             | int32 0                     |
 *   | S + 20   | main dictionary                        | empty: int32 0, int32 0     |
 *   | S + 28   | stamp table                            | see CTimeMap::save          |
 */
class LuCTimeFactory : public LuMirovaFactory
{
public:
    explicit LuCTimeFactory(LuMirova *db);
    ~LuCTimeFactory() override;

    LuMirovaFactoryId sectionId() const override;
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    LuMirovaEntry *createEntry(int offset) const override;
    void save(QDataStream &s) override;
    void saveHeader(QDataStream &s) override;

    /** The table of the build in progress. */
    CTimeMap *ctimeMap() { return &m_ctimeMap; }
    /** The table stored in the database the factory was read from; empty without one. */
    std::unique_ptr<CTimeMap> loadStoredMap() const;
    /**
     * The stored table's bytes, for CTimeMap::walk(): in place in the mapped file, which
     * @p mapping then keeps mapped, or else read and written out again; empty without one.
     */
    QByteArray storedTable(std::shared_ptr<const LuMirovaMapping> *mapping) const;

private:
    CTimeMap m_ctimeMap;
    qint32 ctimeDictOffset = 0;
};

#endif
