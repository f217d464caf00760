// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luformerids.h"

#include "luservice_p.h"
#include "luservicefactory.h"

#include <QMutex>

namespace {

// The files read lately: the one a rebuild just committed and the ones handles still read.
constexpr qsizetype keptFiles = 4;

struct Known {
    QMutex mutex;
    QList<std::pair<quint64, QHash<QString, QString>>> files; // most recent last
};

Known &known()
{
    static Known k;
    return k;
}

} // namespace

QHash<QString, QString> LuFormerIds::of(const LuServiceFactory *factory, quint64 fileIdentity)
{
    Known &k = known();
    {
        const QMutexLocker locker(&k.mutex);
        for (const auto &file : std::as_const(k.files)) {
            if (fileIdentity != 0 && file.first == fileIdentity)
                return file.second;
        }
    }
    const QHash<QString, QString> learnt = learn(factory); // outside the lock: it takes long
    if (fileIdentity == 0)
        return learnt;
    const QMutexLocker locker(&k.mutex);
    k.files.append({fileIdentity, learnt});
    if (k.files.size() > keptFiles)
        k.files.removeFirst();
    return learnt;
}

QHash<QString, QString> LuFormerIds::learn(const LuServiceFactory *factory)
{
    QHash<QString, QString> formerIds;
    for (const LuService::Ptr &service : factory->allServices()) {
        for (const QString &key : LuServicePrivate::formerIdsOf(*service)) {
            const auto seen = formerIds.constFind(key);
            if (seen == formerIds.constEnd() || service->storageId() < *seen)
                formerIds.insert(key, service->storageId()); // the first by storage id wins
        }
    }
    return formerIds;
}
