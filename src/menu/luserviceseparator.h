#ifndef LUSERVICESEPARATOR_H
#define LUSERVICESEPARATOR_H

#include "lumirovaentry.h"
#include "luservice_export.h"

/** A separator between entries of an ordered menu listing; never stored. */
class LUSERVICE_EXPORT LuServiceSeparator : public LuMirovaEntry
{
public:
    using Ptr = QExplicitlySharedDataPointer<LuServiceSeparator>;
    LuServiceSeparator();
    ~LuServiceSeparator() override;
};

#endif
