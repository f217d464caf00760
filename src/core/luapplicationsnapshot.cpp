// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luapplicationsnapshot.h"

#include "lumirova_p.h"
#include "luservice_p.h"
#include "luservicefactory.h"

// Records a fingerprint for each service by storage id, so that two states of the database can be
// compared without keeping the services. take() reads one handle's services, and changesTo(),
// called on the earlier snapshot, sorts the differences into three lists. Without a service
// factory the snapshot is empty, and everything in a later one counts as added.
LuApplicationSnapshot LuApplicationSnapshot::take(LuMirovaPrivate *handle)
{
    LuApplicationSnapshot snapshot;
    LuServiceFactory *factory = handle->serviceFactory();
    const LuService::List services = factory ? factory->allServices() : LuService::List();
    for (const LuService::Ptr &service : services)
        snapshot.m_fingerprints.insert(service->storageId(), LuServicePrivate::get(service)->fingerprint());
    return snapshot;
}

// From {a: 1, b: 2} to {b: 3, c: 4}, c is added, b changed and a removed.
LuApplicationSnapshot::Changes LuApplicationSnapshot::changesTo(const LuApplicationSnapshot &after) const
{
    Changes changes;
    for (auto it = after.m_fingerprints.cbegin(); it != after.m_fingerprints.cend(); ++it) {
        const auto before = m_fingerprints.constFind(it.key());
        if (before == m_fingerprints.cend())
            changes.added << it.key();
        else if (before.value() != it.value())
            changes.changed << it.key();
    }
    for (auto it = m_fingerprints.cbegin(); it != m_fingerprints.cend(); ++it) {
        if (!after.m_fingerprints.contains(it.key()))
            changes.removed << it.key();
    }
    // Sorting makes the lists independent of the container's iteration order.
    changes.added.sort();
    changes.removed.sort();
    changes.changed.sort();
    return changes;
}
