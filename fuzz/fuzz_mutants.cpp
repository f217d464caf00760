// SPDX-License-Identifier: LGPL-2.1-or-later
// Mutants of a real database: the database built from examples/, changed as the input says
// (bits flipped, cut short, a 4 KiB block zeroed, or a position poisoned), then every read
// command's lookups run on it, each on a fresh copy of the mutant beside the intact build's
// checksum and search indexes.
//
// Asserted: a cut or a poisoned position (an impossible value) never gives an answer other
// than the intact file's unless the damage was found (the file was rebuilt); the checksum
// index finds every mutant whose bytes differ. Flipped bits and zeroed blocks may leave
// plausible values that only the checksum sees: for them the reads must only not crash.
#include "fuzzhost.h"
#include "luapplicationtrader.h"
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovachecksum.h"
#include "lusearchindex.h"
#include "luservice.h"
#include "luservicegroup.h"
#include "luservicesearch.h"

#include <QDir>
#include <QDirIterator>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

enum Mutation { FlipBits, Truncate, ZeroBlock, PoisonPosition, MutationCount };

QString idsOf(const LuService::List &services)
{
    QStringList ids;
    for (const LuService::Ptr &service : services)
        ids << service->storageId() + QLatin1Char('\t') + service->name();
    return ids.join(QLatin1Char('\n'));
}

void walkMenu(const LuServiceGroup::Ptr &group, int depth, QStringList &lines)
{
    if (!group || depth > 8)
        return;
    for (const LuMirovaEntry::Ptr &entry : group->entryList(LuServiceGroup::SortedEntries | LuServiceGroup::SkipNoDisplay)) {
        if (entry->isType(EntryServiceGroup)) {
            const LuServiceGroup::Ptr child(static_cast<LuServiceGroup *>(entry.data()));
            lines << QString(depth * 2, QLatin1Char(' ')) + child->caption() + QLatin1Char('/');
            walkMenu(child, depth + 1, lines);
        } else if (entry->isType(EntryService)) {
            const auto *service = static_cast<LuService *>(entry.data());
            lines << QString(depth * 2, QLatin1Char(' ')) + service->name() + QLatin1Char(' ') + service->menuId();
        }
    }
}

// The lookups of lumirova's read commands: mime, default, show, search, apps, menu.
const std::function<QString()> s_commands[] = {
    [] { return idsOf(LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain"))); },
    [] {
        const LuService::Ptr service = LuApplicationTrader::preferredService(QStringLiteral("image/png"));
        return service ? service->storageId() : QString();
    },
    [] {
        const LuService::Ptr s = LuService::serviceByStorageId(QStringLiteral("org.example.TextEditor.desktop"));
        return s ? QStringList{s->name(), s->exec(), s->comment(), s->genericName(), s->icon(), s->categories().join(u';'),
                               s->mimeTypes().join(u';'), s->keywords().join(u';'), QString::number(s->actions().size())}
                       .join(QLatin1Char('\n'))
                 : QString();
    },
    [] { return idsOf(LuServiceSearch::search(QStringLiteral("edit"), LuServiceSearch::IncludeHidden)); },
    [] { return idsOf(LuService::allServices()); },
    [] {
        QStringList lines;
        walkMenu(LuServiceGroup::root(), 0, lines);
        return lines.join(QLatin1Char('\n'));
    },
};
constexpr int commandCount = int(std::size(s_commands));

struct Intact {
    QByteArray bytes;
    QByteArray index;
    QByteArray searchIndex; // of the intact build, so that searches read a mutant through it
    QStringList answers;
    QList<qint32> positions; // file positions of int32 fields that hold positions
};

qint32 intAt(const QByteArray &bytes, qint64 at)
{
    return at >= 0 && at + 4 <= bytes.size() ? qFromBigEndian<qint32>(bytes.constData() + at) : 0;
}

// The position fields a poisoned value is put in: the factory table, the section headers,
// the entry lists and the offer records.
QList<qint32> positionFields(const QByteArray &bytes)
{
    QList<qint32> fields;
    for (qint32 at = 4; intAt(bytes, at) != 0 && at < 128; at += 8) {
        const qint32 id = intAt(bytes, at);
        const qint32 section = intAt(bytes, at + 4);
        fields << at + 4;
        const int headerFields = id == FactoryService ? 7 : id == FactoryMimeType ? 3 : 4;
        for (int i = 0; i < headerFields; ++i)
            fields << section + 4 * i;
        const qint32 entryList = intAt(bytes, section + 8);
        for (qint32 i = 0, count = intAt(bytes, entryList); i < count; ++i)
            fields << entryList + 4 + 4 * i;
        if (id == FactoryService) {
            for (qint32 at2 = intAt(bytes, section + 20); intAt(bytes, at2) != 0; at2 += 16)
                fields << at2 << at2 + 4;
        }
    }
    return fields;
}

Intact &intact(LuTestEnvironment &environment)
{
    static Intact built = [&] {
        Intact made;
        QDirIterator it(QStringLiteral(EXAMPLES), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = QDir(QStringLiteral(EXAMPLES)).relativeFilePath(file);
            if (relative.startsWith(QLatin1String("applications/")) || relative.startsWith(QLatin1String("desktop-directories/")))
                LuTestEnvironment::writeFile(environment.systemDataDir() + QLatin1Char('/') + relative, LuTestEnvironment::readFile(file));
            else if (relative.startsWith(QLatin1String("config/")))
                LuTestEnvironment::writeFile(environment.systemConfigDir() + relative.mid(6), LuTestEnvironment::readFile(file));
        }
        if (!LuBuildMirova().recreate(LuBuildMirova::Reuse::Nothing))
            std::abort();
        LuMirova::clearCaches();
        made.bytes = LuTestEnvironment::readFile(environment.databasePath());
        made.index = LuTestEnvironment::readFile(LuMirovaChecksum::indexPath(environment.databasePath()));
        made.searchIndex = LuTestEnvironment::readFile(LuSearchIndex::indexPath(environment.databasePath()));
        for (const auto &command : s_commands)
            made.answers << command();
        made.positions = positionFields(made.bytes);
        return made;
    }();
    return built;
}

quint32 take(const uint8_t *&data, size_t &size)
{
    quint32 value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
        value = value << 8 | *data;
    return value;
}

QByteArray mutate(const Intact &base, Mutation kind, const uint8_t *data, size_t size)
{
    QByteArray bytes = base.bytes;
    const quint32 length = quint32(bytes.size());
    switch (kind) {
    case FlipBits:
        while (size >= 4) {
            const quint32 bit = take(data, size) % (length * 8);
            bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
        }
        break;
    case Truncate:
        bytes.truncate(take(data, size) % length);
        break;
    case ZeroBlock: {
        const quint32 at = take(data, size) % length;
        bytes.replace(at, qMin<quint32>(4096, length - at), QByteArray(qMin<quint32>(4096, length - at), '\0'));
        break;
    }
    case PoisonPosition: {
        const qint32 field = base.positions.at(take(data, size) % base.positions.size());
        const quint32 choice = take(data, size);
        // Impossible wherever it is read: beyond the end, negative, inside the header.
        const qint32 values[] = {qint32(length + choice % 65536), -qint32(1 + choice % 65536), qint32(4 + 4 * (choice % 8))};
        qToBigEndian<qint32>(values[choice % 3], bytes.data() + field);
        break;
    }
    case MutationCount:
        break;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static LuTestEnvironment &environment = []() -> LuTestEnvironment & {
        LuTestEnvironment &e = FuzzHost::instance("luservice-fuzz-mutants").environment();
        e.useTestDatabase();
        return e;
    }();
    const Intact &base = intact(environment);
    if (size < 1)
        return 0;
    const auto kind = Mutation(data[0] % MutationCount);
    const QByteArray mutant = mutate(base, kind, data + 1, size - 1);
    const QString path = environment.databasePath();
    const bool strict = kind == Truncate || kind == PoisonPosition;

    LuTestEnvironment::writeFile(path, mutant);
    LuTestEnvironment::writeFile(LuMirovaChecksum::indexPath(path), base.index);
    QString why;
    if (mutant != base.bytes && LuMirovaChecksum::verify(path, &why) == LuMirovaChecksum::Matches) {
        std::fprintf(stderr, "the checksum missed a mutant (kind %d)\n", int(kind));
        std::abort();
    }
    for (int c = 0; c < commandCount; ++c) {
        LuTestEnvironment::writeFile(path, mutant);
        LuTestEnvironment::writeFile(LuMirovaChecksum::indexPath(path), base.index);
        LuTestEnvironment::writeFile(LuSearchIndex::indexPath(path), base.searchIndex);
        LuMirova::clearCaches();
        LuMirovaPrivate::get(LuMirova::self())->corruptionSeen = false; // each run may rebuild once
        const QString answer = s_commands[c]();
        const bool damageFound = LuTestEnvironment::readFile(path) != mutant;
        if (strict && answer != base.answers.at(c) && !damageFound) {
            std::fprintf(stderr, "command %d answered wrong from a mutant of kind %d, and no damage was found:\n%s\n---\n%s\n", c,
                         int(kind), qPrintable(answer), qPrintable(base.answers.at(c)));
            std::abort();
        }
    }
    LuMirova::clearCaches();
    return 0;
}
