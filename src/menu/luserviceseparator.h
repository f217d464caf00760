// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICESEPARATOR_H
#define LUSERVICESEPARATOR_H

#include "lumirovaentry.h"
#include "luservice_export.h"

/** A separator between entries of an ordered menu listing; never stored. */
class LUSERVICE_EXPORT LuServiceSeparator : public LuMirovaEntry
{
public:
    /** A shared reference to a separator. */
    using Ptr = QExplicitlySharedDataPointer<LuServiceSeparator>;
    /** A separator; isSeparator() is true. */
    LuServiceSeparator();
    ~LuServiceSeparator() override;
};

#endif
