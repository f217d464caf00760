// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luserviceseparator.h"

#include "lumirovaentry_p.h"

namespace {

// Supplies a menu entry without data of its own: the private class fixes the path and name to
// "separator" and the type to EntrySeparator, and the public constructor hands a new instance to
// LuMirovaEntry.
class LuServiceSeparatorPrivate : public LuMirovaEntryPrivate
{
public:
    LuServiceSeparatorPrivate()
        : LuMirovaEntryPrivate(QStringLiteral("separator"))
    {
    }
    bool isType(LuMirovaType t) const override { return t == EntrySeparator || LuMirovaEntryPrivate::isType(t); }
    LuMirovaType mirovaType() const override { return EntrySeparator; }
    QString name() const override { return QStringLiteral("separator"); }
};

} // namespace

LuServiceSeparator::LuServiceSeparator()
    : LuMirovaEntry(*new LuServiceSeparatorPrivate)
{
}

LuServiceSeparator::~LuServiceSeparator() = default;
