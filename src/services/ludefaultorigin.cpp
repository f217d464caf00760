// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludefaultorigin.h"

// Keeps where a default application comes from in one shared block, filled during construction and
// only read afterwards, so copies share it without detaching.
class LuDefaultOriginPrivate : public QSharedData
{
public:
    LuService::Ptr service;
    LuDefaultOrigin::Source source = LuDefaultOrigin::NoDefault;
    QString file;
    int line = 0;
    QString group;
    QString key;
};

// Allocates a block even for no default, so the getters can dereference d without a null check.
LuDefaultOrigin::LuDefaultOrigin()
    : d(new LuDefaultOriginPrivate)
{
}

LuDefaultOrigin::LuDefaultOrigin(const LuService::Ptr &service, Source source, const QString &file, int line,
                                 const QString &group, const QString &key)
    : d(new LuDefaultOriginPrivate)
{
    d->service = service;
    d->source = source;
    d->file = file;
    d->line = line;
    d->group = group;
    d->key = key;
}

// Defaulted here, where LuDefaultOriginPrivate is complete, because QSharedDataPointer must reach
// its reference count and delete it.
LuDefaultOrigin::LuDefaultOrigin(const LuDefaultOrigin &other) = default;

LuDefaultOrigin &LuDefaultOrigin::operator=(const LuDefaultOrigin &other) = default;

LuDefaultOrigin::~LuDefaultOrigin() = default;

bool LuDefaultOrigin::isValid() const
{
    // Judged by the source alone: SystemList with a null service still counts as valid.
    return d->source != NoDefault;
}

LuService::Ptr LuDefaultOrigin::service() const
{
    return d->service;
}

LuDefaultOrigin::Source LuDefaultOrigin::source() const
{
    return d->source;
}

bool LuDefaultOrigin::isUserChoice() const
{
    return d->source == UserList;
}

QString LuDefaultOrigin::file() const
{
    return d->file;
}

int LuDefaultOrigin::line() const
{
    return d->line;
}

QString LuDefaultOrigin::group() const
{
    return d->group;
}

QString LuDefaultOrigin::key() const
{
    return d->key;
}
