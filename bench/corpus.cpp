// Writes a deterministic data set of realistic desktop files: corpus --count N --out DIR puts
// them below DIR/applications.
#include "desktopcorpus.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Generates realistic desktop files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("count"), QStringLiteral("Number of desktop files."), QStringLiteral("n"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Data directory to fill."), QStringLiteral("dir")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out")))
        parser.showHelp(1);
    const QString dir = parser.value(QStringLiteral("out")) + QLatin1String("/applications");
    const QStringList written = DesktopCorpus().writeTo(dir, parser.value(QStringLiteral("count")).toInt());
    std::printf("%lld desktop files in %s\n", qint64(written.size()), qPrintable(dir));
    return 0;
}
