// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes count keys named <prefix><n> into group "Race" of a file, one write-back per key, so
// that two of these running at once race on every write.
#include "luconfig.h"
#include "luconfiggroup.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: configwriter FILE PREFIX COUNT\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    for (int n = 0; n < count; ++n) {
        LuConfig config(file, LuConfig::SimpleConfig);
        config.group(QStringLiteral("Race")).writeEntry(prefix + QString::number(n), QString::number(n));
        if (!config.sync())
            return 1;
    }
    return 0;
}
