// SPDX-License-Identifier: LGPL-2.1-or-later
// How many desktop files per second are read: by the configuration component, taking the fields
// a service record needs; and into service records, by the configuration reader and by the
// build's scan (LuDesktopEntryReader).
#include "desktopcorpus.h"
#include "ludesktopentryreader.h"
#include "ludesktopfile.h"
#include "luservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include "scratchdir.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Touches every field the service reader asks for, so no lookup is skipped.
qsizetype readLikeABuild(const QString &path)
{
    const LuDesktopFile file(path);
    const LuConfigGroup group = file.desktopGroup();
    // The lengths are summed so that each value read has a use, and a read can't be dropped as
    // dead work; the two-argument readEntry and the flags below add 0 or 1 each.
    qsizetype sink = file.readName().size() + group.entryMap().size();
    sink += group.readEntry("Exec").size() + group.readEntry("Icon").size() + group.readEntry("Comment").size();
    sink += group.readEntry("GenericName").size() + group.readEntryUntranslated("Name").size();
    sink += group.readXdgListEntry("Categories").size() + group.readXdgListEntry("MimeType").size();
    sink += group.readXdgListEntry("Keywords").size() + group.readEntry("Terminal", false);
    sink += file.tryExec() + file.noDisplay();
    // Each action costs a further group lookup, so files that declare actions take longer to read
    // than those with none.
    for (const QString &action : file.readActions())
        sink += file.actionGroup(action).readEntry("Name").size();
    return sink;
}

// The unique_ptr owns the record and deletes it on return, so the time per file includes
// destroying the record as well as making it.
qsizetype recordByConfiguration(const QString &path)
{
    const std::unique_ptr<LuService> service(LuDesktopEntryReader::readWithConfiguration(path));
    return service->name().size();
}

qsizetype recordByScan(const QString &path)
{
    // Constructed on the first call, which falls inside the first timed round; later calls reuse
    // it.
    static const LuDesktopEntryReader reader; // as a build has one
    const std::unique_ptr<LuService> service(reader.read(path));
    return service->name().size();
}

QStringList desktopFilesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Directory iteration has no guaranteed order; sorting makes runs over the same tree read the
    // files in the same order.
    files.sort();
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop files parsed per second."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("files"), QStringLiteral("Read the .desktop files below <dir>."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("generate"), QStringLiteral("Generate <n> files (default 3000)."), QStringLiteral("n"),
                      QStringLiteral("3000")});
    parser.addOption({QStringLiteral("repeat"), QStringLiteral("Repetitions (default 7)."), QStringLiteral("n"), QStringLiteral("7")});
    parser.process(app);

    qputenv("LC_ALL", "de_DE.UTF-8");
    // Declared outside the branches so that it lives through the measurements, which read the
    // generated files from it.
    ScratchDir scratch;
    QStringList files;
    // With --files given, --generate is ignored.
    if (parser.isSet(QStringLiteral("files"))) {
        files = desktopFilesBelow(parser.value(QStringLiteral("files")));
    } else {
        files = DesktopCorpus().writeTo(scratch.path(), parser.value(QStringLiteral("generate")).toInt());
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "no desktop files to read\n");
        return 1;
    }

    const int rounds = parser.value(QStringLiteral("repeat")).toInt();
    // One round is a pass over the whole list and yields one rate. The reader is called through
    // std::function in all three measurements, so they carry the same call overhead.
    const auto measure = [&](const char *what, const std::function<qsizetype(const QString &)> &read) {
        QList<double> rates;
        qsizetype sink = 0;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (const QString &path : std::as_const(files))
                sink += read(path);
            // 3000 files in 1,500,000,000 ns are 1.5 s, hence 2000 files/s.
            rates.append(files.size() / (timer.nsecsElapsed() / 1e9));
        }
        // Sorting puts the slowest round first and the fastest last. With 7 rounds the median is
        // index 3; with an even number, say 4, it is index 2, the upper of the middle two.
        std::sort(rates.begin(), rates.end());
        // The last digit of the sink is printed only to make the sum of the reads an observable
        // result.
        std::printf("%s: %lld desktop files, %lld rounds: median %.0f files/s (min %.0f, max %.0f) [%lld]\n", what,
                    qint64(files.size()), qint64(rates.size()), rates[rates.size() / 2], rates.first(), rates.last(),
                    qint64(sink % 10));
    };
    // The three run in turn over the same files, so this one is the first to read them all and may
    // meet a colder file cache than the next two.
    measure("configuration component, a build's fields", readLikeABuild);
    measure("records, configuration reader", recordByConfiguration);
    measure("records, the build's scan", recordByScan);
    return 0;
}
