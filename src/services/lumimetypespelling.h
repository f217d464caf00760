// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIMETYPESPELLING_H
#define LUMIMETYPESPELLING_H

#include <QStringList>

/*
 * The MIME type section keeps names in lower case; the MIME database knows some types only in
 * their own spelling (text/x-iMelody, application/vnd.ms-excel.sheet.macroEnabled.12). A name
 * the database does not know as it is gets the spelling of the type whose lower case it is.
 */
class LuMimeTypeSpelling
{
public:
    /** @p names with each lower-cased type name spelled as the MIME database spells it. */
    static QStringList spelled(QStringList names);
};

#endif
