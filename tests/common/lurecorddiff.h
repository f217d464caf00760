// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LURECORDDIFF_H
#define LURECORDDIFF_H

#include <QString>

class LuService;

/*
 * Service records compared field by field, for the differential tests of the desktop file
 * readers: the build's scan against the configuration reader, the plain reference.
 */
namespace LuRecordDiff {

/**
 * The first field in which @p a and @p b differ, named, with both values (a null string told
 * from an empty one); then the records as a database stores them, byte for byte. Empty when
 * they agree.
 */
QString between(const LuService &a, const LuService &b);

/** between() for the records the two readers make of the file @p path (absolute). */
QString ofReaders(const QString &path);

} // namespace LuRecordDiff

#endif
