#ifndef LUSERVICEOFFER_H
#define LUSERVICEOFFER_H

#include "luservice.h"
#include "luservice_export.h"

#include <memory>

class LuServiceOfferPrivate;

/**
 * An application offered for a MIME type, with its preference and its MIME type inheritance
 * level (0 for the type itself, 1 for a parent type, ...). Sorting ascending puts the offers
 * for the exact type first and, within one level, the most preferred first.
 */
class LUSERVICE_EXPORT LuServiceOffer
{
public:
    using List = QList<LuServiceOffer>;

    LuServiceOffer();
    LuServiceOffer(const LuService::Ptr &service, int preference, int mimeTypeInheritanceLevel);
    LuServiceOffer(const LuServiceOffer &other);
    LuServiceOffer &operator=(const LuServiceOffer &other);
    /** Moves leave @p other empty: fit only to be destroyed or assigned to. */
    LuServiceOffer(LuServiceOffer &&other) noexcept;
    LuServiceOffer &operator=(LuServiceOffer &&other) noexcept;
    ~LuServiceOffer();

    LuService::Ptr service() const;
    int preference() const;
    void setPreference(int preference);
    int mimeTypeInheritanceLevel() const;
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
