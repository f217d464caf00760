// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEOFFER_H
#define LUSERVICEOFFER_H

#include "luservice.h"
#include "luservice_export.h"

#include <memory>

class LuServiceOfferPrivate;

/**
 * An application offered for a MIME type, with its preference and its MIME type inheritance
 * level (0 for the type itself, 1 for a parent type, ...). Sorting ascending puts the offers
 * for the exact type first and, within one level, the most preferred first. A value: copying
 * one shares its service record; any thread may use its own copies.
 */
class LUSERVICE_EXPORT LuServiceOffer
{
public:
    /** Offers, most preferred first once sorted. */
    using List = QList<LuServiceOffer>;

    /** An offer without a service, with preference -1: invalid. */
    LuServiceOffer();
    /** An offer of @p service. */
    LuServiceOffer(const LuService::Ptr &service, int preference, int mimeTypeInheritanceLevel);
    /** A copy of @p other, sharing its service. */
    LuServiceOffer(const LuServiceOffer &other);
    /** Makes this a copy of @p other. */
    LuServiceOffer &operator=(const LuServiceOffer &other);
    /** Moves leave @p other empty: fit only to be destroyed or assigned to. */
    LuServiceOffer(LuServiceOffer &&other) noexcept;
    /** Takes over @p other, which is left empty. */
    LuServiceOffer &operator=(LuServiceOffer &&other) noexcept;
    ~LuServiceOffer();

    /** The application offered; null for a default-constructed offer. */
    LuService::Ptr service() const;
    /**
     * How much the user prefers it: the builder's initial preference, raised for the defaults
     * and added associations of the MIME application lists; -1 for an invalid offer.
     */
    int preference() const;
    /** Sets the preference. */
    void setPreference(int preference);
    /** 0 when the application names the type itself, 1 for a parent type, and so on. */
    int mimeTypeInheritanceLevel() const;
    /** Sets the inheritance level. */
    void setMimeTypeInheritanceLevel(int level);
    /** True for a preference of 0 or more; a default offer is invalid. */
    bool isValid() const;
    /** Lower level first; within a level, higher preference first. */
    bool operator<(const LuServiceOffer &other) const;

private:
    std::unique_ptr<LuServiceOfferPrivate> d;
};

// Offer lists grow and are sorted by the thousand in a build; moving the pointer beats copying
// what it points at.
Q_DECLARE_TYPEINFO(LuServiceOffer, Q_RELOCATABLE_TYPE);

#endif
