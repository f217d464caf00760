// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lustartcheck.h"

#include "luservicecommand.h"
#include "luterminalfinder.h"

#include <QFileInfo>
#include <QStandardPaths>

// Decides whether an entry can start without running anything. The checks go from the Exec line to
// the program, the Path directory and the terminal, and the first that fails is the one reported.
// Later checks rely on earlier ones: the argument vectors are asked for only once the command is
// known to be valid.
bool LuStartCheck::isInstalled(const QString &program)
{
    if (program.isEmpty())
        return false;
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    // A name with a slash skips PATH, and a relative one is resolved against the current directory
    // of this process. Directories often carry the execute bit, hence the isFile() test.
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable();
}

LuStartCheck::Problem LuStartCheck::problemOf(const LuService::Ptr &service, const LuServiceCommand &command,
                                              LuTerminalFinder &terminals)
{
    const QString file = service ? service->entryPath() : QString();
    if (!command.isValid()) {
        // The command names the entry first; whoever reports the problem names it already.
        QString reason = command.errorString();
        // For "foo.desktop" an error "foo.desktop: bad quote" becomes "its Exec line is malformed:
        // bad quote"; an error without that prefix is passed on whole.
        const QString named = service ? service->storageId() + QLatin1String(": ") : QString();
        if (!named.isEmpty() && reason.startsWith(named))
            reason = QLatin1String("its Exec line is malformed: ") + reason.mid(named.size());
        return {reason, QStringLiteral("correct the Exec line of %1").arg(file)};
    }
    const QList<QStringList> vectors = LuServiceCommand(command).argumentVectors();
    // Only the program of the first vector is checked. No vector at all gives an empty name, which
    // isInstalled() refuses.
    const QString program = vectors.isEmpty() || vectors.first().isEmpty() ? QString() : vectors.first().first();
    if (!isInstalled(program)) {
        const QString where = program.contains(QLatin1Char('/')) ? QStringLiteral("is not an executable file")
                                                                 : QStringLiteral("is not installed (not found on PATH)");
        return {QStringLiteral("its program %1 %2").arg(program, where),
                QStringLiteral("install %1, or correct the Exec line of %2").arg(program, file)};
    }
    const QString directory = command.workingDirectory();
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return {QStringLiteral("its working directory %1 (Path) does not exist").arg(directory),
                QStringLiteral("create %1, or correct the Path line of %2").arg(directory, file)};
    // The order of the operands matters: prefix() starts the terminal search, which an entry
    // without a terminal must not pay for.
    if (command.runsInTerminal() && terminals.prefix().isEmpty())
        return {QStringLiteral("it runs in a terminal, and no terminal was found: tried %1").arg(terminals.tried()),
                QStringLiteral("install a terminal, or set TERMINAL to one")};
    return {};
}
