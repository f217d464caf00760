// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSHAREDCONFIG_H
#define LUSHAREDCONFIG_H

#include "luconfig.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

/**
 * A reference-counted configuration, for code that hands one configuration to several owners.
 * Each openConfig() reads the files afresh, so it never answers from a stale copy.
 */
class LuSharedConfig : public LuConfig, public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<LuSharedConfig>;

    /**
     * An empty @p fileName with FullConfig opens the application's settings; "mimeapps.list"
     * with CascadeConfig reads the user's file in @p type's writable directory over the files
     * of the same name in the system directories, the user's values winning.
     */
    static Ptr openConfig(const QString &fileName = QString(), OpenFlags flags = FullConfig,
                          QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);

    ~LuSharedConfig() override;

private:
    LuSharedConfig(const QString &fileName, OpenFlags flags, QStandardPaths::StandardLocation type);
};

#endif
