#include "toollogging.h"

#include <QCommandLineParser>
#include <QLoggingCategory>

namespace {
const QString verboseName = QStringLiteral("verbose");
}

void ToolLogging::addOption(QCommandLineParser &parser)
{
    parser.addOption({verboseName, QStringLiteral("Show the library's log on standard error.")});
}

void ToolLogging::apply(const QCommandLineParser &parser)
{
    QLoggingCategory::setFilterRules(parser.isSet(verboseName) ? QStringLiteral("lx.service.*=true") : QStringLiteral("*=false"));
}
