// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEFACTORY_P_H
#define LUSERVICEFACTORY_P_H

#include "lumirovadict.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The service section's own header fields and dictionaries, read by the factory and filled by
// the builder's.
class LuServiceFactoryPrivate
{
public:
    qint32 offerListOffset = 0; // where the offer list begins
    std::unique_ptr<LuMirovaDict> desktopNameDict; // desktop entry name → record
    qint32 desktopNameDictOffset = 0;
    std::unique_ptr<LuMirovaDict> desktopPathDict; // entry path → record
    qint32 desktopPathDictOffset = 0;
    std::unique_ptr<LuMirovaDict> menuIdDict; // menu id → record
    qint32 menuIdDictOffset = 0;
    // Records whose values were checked when first read, by position: a later read skips that.
    QSet<int> soundRecords;
    // The storage id each former id ("X-Flatpak-RenamedFrom", with ".desktop") names, once asked.
    std::optional<QHash<QString, QString>> formerIds;
};

#endif
