// SPDX-License-Identifier: LGPL-2.1-or-later
#include "toollogging.h"

#include <QCommandLineParser>
#include <QLoggingCategory>

namespace {
const QString verboseName = QStringLiteral("verbose");
}

QCommandLineOption ToolLogging::option()
{
    return {verboseName, QStringLiteral("Show the library's log, debug lines included, on standard error.")};
}

void ToolLogging::apply(const QCommandLineParser &parser)
{
    // A source the library refuses whole (a list or desktop file too large to read, a root
    // menu it cannot use) is said as critical, and said even without --verbose.
    QLoggingCategory::setFilterRules(parser.isSet(verboseName) ? QStringLiteral("lx.service.*=true")
                                                               : QStringLiteral("*=false\nlx.*.critical=true"));
}
