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
    QLoggingCategory::setFilterRules(parser.isSet(verboseName) ? QStringLiteral("lx.service.*=true") : QStringLiteral("*=false"));
}
