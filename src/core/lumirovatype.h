// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVATYPE_H
#define LUMIROVATYPE_H

/**
 * The kind of an entry stored in the database: the first int32 of every entry record. The
 * underlying type is fixed because a damaged file may hold any value there.
 */
enum LuMirovaType : int {
    EntryBase = 0,
    EntryService = 1,
    EntryMimeType = 6,
    EntryServiceGroup = 7,
    EntrySeparator = 10,
};

/** The id of a database section: the first int32 of each pair of the factory table. */
enum LuMirovaFactoryId : int {
    FactoryService = 1,
    FactoryServiceGroup = 3,
    FactoryMimeType = 6,
    FactoryCTime = 100,
};

#endif
