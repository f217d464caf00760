// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luserviceoffer.h"

// The initial preference of -1 is what makes a default-constructed offer invalid, as isValid()
// tests for 0 or more.
class LuServiceOfferPrivate
{
public:
    int preference = -1;
    int mimeTypeInheritanceLevel = 0;
    LuService::Ptr service;
};

LuServiceOffer::LuServiceOffer()
    : d(std::make_unique<LuServiceOfferPrivate>())
{
}

LuServiceOffer::LuServiceOffer(const LuService::Ptr &service, int preference, int mimeTypeInheritanceLevel)
    : d(std::make_unique<LuServiceOfferPrivate>())
{
    d->preference = preference;
    d->mimeTypeInheritanceLevel = mimeTypeInheritanceLevel;
    d->service = service;
}

// Dereferences the other offer's data, so a moved-from offer must not be copied.
LuServiceOffer::LuServiceOffer(const LuServiceOffer &other)
    : d(std::make_unique<LuServiceOfferPrivate>(*other.d))
{
}

LuServiceOffer &LuServiceOffer::operator=(const LuServiceOffer &other)
{
    if (this == &other)
        return *this;
    // The pointer is null after this offer was moved from. Assignment then allocates new data,
    // which makes the offer usable again.
    if (d)
        *d = *other.d;
    else
        d = std::make_unique<LuServiceOfferPrivate>(*other.d);
    return *this;
}

// Defaulted here rather than in the header because unique_ptr needs the complete private class to
// delete it.
LuServiceOffer::LuServiceOffer(LuServiceOffer &&other) noexcept = default;

LuServiceOffer &LuServiceOffer::operator=(LuServiceOffer &&other) noexcept = default;

LuServiceOffer::~LuServiceOffer() = default;

LuService::Ptr LuServiceOffer::service() const
{
    return d->service;
}

int LuServiceOffer::preference() const
{
    return d->preference;
}

void LuServiceOffer::setPreference(int preference)
{
    d->preference = preference;
}

int LuServiceOffer::mimeTypeInheritanceLevel() const
{
    return d->mimeTypeInheritanceLevel;
}

void LuServiceOffer::setMimeTypeInheritanceLevel(int level)
{
    d->mimeTypeInheritanceLevel = level;
}

bool LuServiceOffer::isValid() const
{
    // Looks at the preference only: an offer with a null service and preference 0 counts as valid.
    return d->preference >= 0;
}

// Level 0 with preference 1 sorts before level 1 with preference 10; within level 0, preference 10
// sorts before 5.
bool LuServiceOffer::operator<(const LuServiceOffer &other) const
{
    if (d->mimeTypeInheritanceLevel != other.d->mimeTypeInheritanceLevel)
        return d->mimeTypeInheritanceLevel < other.d->mimeTypeInheritanceLevel;
    return d->preference > other.d->preference;
}
