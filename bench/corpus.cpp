// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a deterministic data set: corpus --count N --out DIR puts N desktop files below
// DIR/applications; --config DIR adds menus/applications.menu and mimeapps.list there, and
// --stubs DIR links each generated program to /bin/true there, for peers that drop entries
// whose program is missing.
#include "desktopcorpus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Turns the command line into calls on one DesktopCorpus, which remembers what it generated. The
// desktop files come first, because mimeapps.list and the stub links are made from the ids and
// program names that writing them collects. The menu alone needs nothing from that step. A failure
// in a later step ends the program with status 1 and leaves what was already written in place.
bool writeStubs(const QString &dir, const QStringList &programs)
{
    if (!QDir().mkpath(dir))
        return false;
    for (const QString &program : programs) {
        const QString path = dir + QLatin1Char('/') + program;
        // Links left by an earlier run are kept, as creating a link over an existing name would
        // fail.
        if (!QFile::exists(path) && !QFile::link(QStringLiteral("/bin/true"), path))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Generates a realistic data set of desktop files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("count"), QStringLiteral("Number of desktop files."), QStringLiteral("n"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Data directory to fill."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("config"), QStringLiteral("Configuration directory for the menu and mimeapps.list."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("stubs"), QStringLiteral("Directory for stub programs."), QStringLiteral("dir")});
    parser.process(app);
    // showHelp() ends the process, so the code below can rely on an output directory.
    if (!parser.isSet(QStringLiteral("out")))
        parser.showHelp(1);
    const QString dir = parser.value(QStringLiteral("out")) + QLatin1String("/applications");
    DesktopCorpus corpus;
    // A count that is not a number becomes 0: no files are written, and with --config the run then
    // fails, since writeMimeAppsList() refuses an empty corpus.
    const QStringList written = corpus.writeTo(dir, parser.value(QStringLiteral("count")).toInt());
    std::printf("%lld desktop files in %s\n", qint64(written.size()), qPrintable(dir));
    if (parser.isSet(QStringLiteral("config"))) {
        const QString config = parser.value(QStringLiteral("config"));
        if (!DesktopCorpus::writeCategoryMenu(config + QLatin1String("/menus/applications.menu"))
            || !corpus.writeMimeAppsList(config + QLatin1String("/mimeapps.list"), 300)) {
            std::fprintf(stderr, "cannot write the menu or mimeapps.list in %s\n", qPrintable(config));
            return 1;
        }
    }
    if (parser.isSet(QStringLiteral("stubs")) && !writeStubs(parser.value(QStringLiteral("stubs")), corpus.programs())) {
        std::fprintf(stderr, "cannot write the stub programs\n");
        return 1;
    }
    return 0;
}
