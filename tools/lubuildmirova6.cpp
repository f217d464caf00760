// SPDX-License-Identifier: LGPL-2.1-or-later
// Builds the cache database for the current environment and prints one summary line.
#include "toollogging.h"
#include "toolmanual.h"

#include <LuService/LuBuildMirova>
#include <LuService/LuMirova>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#include <malloc.h>

int main(int argc, char **argv)
{
    // A build frees buffers of a megabyte and more (runs of offers, sorted paths): glibc would
    // raise its mapping threshold past them and keep them in the heap once freed, where they
    // count as this process's memory to the end. A fixed threshold maps and returns them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lubuildmirova6")); // it never rebuilds by itself
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QCommandLineParser parser;
    const QString description = QStringLiteral(
        "Builds the application database for the current environment, unless it is up to date: built for this "
        "locale and these directories, whole, and no source file changed since.");
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption lockTimeout(QStringLiteral("lock-timeout"),
                                         QStringLiteral("Give up after SECONDS when another build holds the lock (default 30)."),
                                         QStringLiteral("SECONDS"), QStringLiteral("30"));
    ToolManual manual(QStringLiteral("lubuildmirova6"), description, {},
                            {{QStringLiteral("full"), QStringLiteral("Build from scratch, reusing nothing of the existing database, even when it is up to date.")},
                             {QStringLiteral("check"),
                              QStringLiteral("Exit 0 when the database is fresh, 1 when it needs a rebuild or is damaged; build nothing.")},
                             lockTimeout, ToolLogging::option()},
                            QStringLiteral("0 built or up to date (fresh, with --check), 1 the build failed (or a rebuild is needed, with --check), "
                                           "2 a usage error."));
    manual.setExamples(
        {{QStringLiteral("lubuildmirova6"), QStringLiteral("Builds the database, reusing what did not change since the last build; says \"up to date\" when nothing did.")},
         {QStringLiteral("lubuildmirova6 --check || lubuildmirova6 --full"),
          QStringLiteral("Builds the database from scratch when it is stale or damaged.")},
         {QStringLiteral("XDG_DATA_DIRS=/opt/apps/share:/usr/share lubuildmirova6"),
          QStringLiteral("Builds the database of another set of data directories, beside the session's own.")}});
    manual.addTo(parser);
    // A usage error exits 2, apart from a failed build's 1.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "lubuildmirova6: %s\n",
                     qPrintable(parser.errorText().isEmpty() ? QStringLiteral("takes no arguments; see --help") : parser.errorText()));
        return 2;
    }
    if (manual.answer(parser, [](const QString &) { return QStringList(); }))
        return 0;
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    ToolLogging::apply(parser);
    bool secondsOk = false;
    const double seconds = parser.value(lockTimeout).toDouble(&secondsOk);
    if (!secondsOk || seconds < 0 || seconds > 86400) {
        std::fprintf(stderr, "lubuildmirova6: --lock-timeout takes a number of seconds\n");
        return 2;
    }

    if (parser.isSet(QStringLiteral("check"))) {
        // The bytes first: a damaged file is no fresh one, however new its stamps.
        QString why;
        if (QFileInfo::exists(LuMirova::absoluteFilePath()) && !LuMirova::verifyIntegrity(&why)) {
            std::printf("%s: needs a rebuild: %s\n", qPrintable(LuMirova::absoluteFilePath()), qPrintable(why));
            return 1;
        }
        const bool fresh = LuBuildMirova::isUpToDate();
        std::printf("%s: %s\n", qPrintable(LuMirova::absoluteFilePath()), fresh ? "fresh" : "needs a rebuild");
        return fresh ? 0 : 1;
    }

    // Nothing changed since the build and its bytes are the ones it wrote: nothing to do.
    QString damage;
    if (!parser.isSet(QStringLiteral("full")) && LuBuildMirova::isUpToDate() && LuMirova::verifyIntegrity(&damage)) {
        std::printf("%s: up to date\n", qPrintable(LuMirova::absoluteFilePath()));
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    LuBuildMirova builder;
    builder.setLockPatience(int(seconds * 1000));
    const bool full = parser.isSet(QStringLiteral("full"));
    if (!builder.recreate(full ? LuBuildMirova::Reuse::Nothing : LuBuildMirova::Reuse::UnchangedEntries)) {
        std::fprintf(stderr, "lubuildmirova6: could not build %s: %s\n", qPrintable(LuMirova::absoluteFilePath()),
                     qPrintable(builder.errorString()));
        return 1;
    }
    if (!builder.wroteDatabase()) {
        std::printf("%s: up to date\n", qPrintable(LuMirova::absoluteFilePath()));
        return 0;
    }
    const qint64 ms = timer.elapsed();
    // A build that reused entries read them from the old file: count from the new one.
    LuMirova::clearCaches();
    const LuMirova::Summary summary = LuMirova::summary();
    std::printf("%s: %d services, %d MIME types, %d menu groups, %lld ms\n", qPrintable(summary.path), summary.services,
                summary.mimeTypes, summary.menuGroups, ms);
    // The builder's records, maps and factories would take a tenth of a second and more to
    // tear down at 20,000 files, for a process that ends here: the database is committed and
    // the output written, so the process exits without running destructors.
    std::fflush(stdout);
    std::_Exit(0);
}
