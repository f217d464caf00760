// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luterminalfinder.h"

#include "luapplicationtrader.h"
#include "lumirova.h"
#include "luservicecommand.h"
#include "lustartcheck.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Finds the command prefix that opens a terminal and runs a program in it. The public getters both
// go through find(), which tries its sources in order and stops at the first that yields a prefix.
// Each source either fills m_prefix and returns true, or adds a line to m_tried saying why it was
// passed over. The table serves twice: as the last source, in order of preference, and as the
// place where the option of a terminal named by another source is looked up.
struct KnownTerminal {
    const char *program;
    const char *options; // space-separated; each takes the command and its arguments after them
};

// The option each terminal documents for "run this command with these arguments" (a -e that
// takes one string instead is no use). A program named "st" is not always the terminal, so it
// comes last, after the universal xterm.
const KnownTerminal knownTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"kgx", "--"},        {"ptyxis", "--"},
    {"konsole", "-e"},             {"xfce4-terminal", "-x"}, {"mate-terminal", "-x"}, {"lxterminal", "-e"},
    {"qterminal", "-e"},           {"tilix", "-e"},          {"terminator", "-x"},  {"alacritty", "-e"},
    {"kitty", ""},                 {"foot", ""},             {"wezterm", "start --"}, {"urxvt", "-e"},
    {"rxvt", "-e"},                {"xterm", "-e"},          {"st", "-e"},
};

} // namespace

LuTerminalFinder::LuTerminalFinder(DefaultLookup lookup)
    : m_lookup(lookup)
{
}

QStringList LuTerminalFinder::commandOptionOf(const QString &program)
{
    // A full path is reduced to its file name, so "/usr/bin/kitty" finds the same row as "kitty".
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("xdg-terminal-exec"))
        return {};
    for (const KnownTerminal &known : knownTerminals) {
        // Splitting gives one argument per word: "start --" becomes two arguments. Skipping empty
        // parts turns "" into an empty list; without that the terminal would receive an empty
        // argument before the command.
        if (name == QLatin1String(known.program))
            return QString::fromLatin1(known.options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {QStringLiteral("-e")}; // what most terminals take
}

QStringList LuTerminalFinder::prefix()
{
    find();
    return m_prefix;
}

QString LuTerminalFinder::tried()
{
    find();
    return m_tried.join(QLatin1String(", "));
}

void LuTerminalFinder::find()
{
    if (m_searched)
        return;
    // Set before the search rather than on success, so that a search that found nothing is not
    // repeated and m_tried does not collect its entries twice.
    m_searched = true;
    const QString proposed = QStringLiteral("xdg-terminal-exec");
    m_tried << proposed;
    if (LuStartCheck::isInstalled(proposed)) {
        m_prefix = {proposed};
        return;
    }
    if (!fromDefault() && !fromVariable())
        fromList();
}

bool LuTerminalFinder::fromDefault()
{
    const QString type = QStringLiteral("x-scheme-handler/terminal");
    // This test has to come before the query, since the query may build the database, which a
    // caller using this mode rules out.
    if (m_lookup == OnlyAFreshDatabase && !LuMirova::isFresh()) {
        m_tried << QStringLiteral("the default for %1 (not looked up: the database is not built)").arg(type);
        return false;
    }
    const LuService::Ptr preferred = LuApplicationTrader::preferredService(type);
    if (!preferred) {
        m_tried << QStringLiteral("the default for %1 (none)").arg(type);
        return false;
    }
    // Called without URLs, so the prefix holds the terminal's own command line and nothing to
    // open.
    const QList<QStringList> vectors = LuServiceCommand(preferred).argumentVectors();
    if (vectors.isEmpty() || vectors.first().isEmpty() || !LuStartCheck::isInstalled(vectors.first().first())) {
        m_tried << QStringLiteral("the default for %1 (%2, which cannot start)").arg(type, preferred->storageId());
        return false;
    }
    QStringList options = LuTerminalFinder::commandOptionOf(vectors.first().first());
    // The entry knows its own option better than the list: empty means "none".
    for (const QString &key : {QStringLiteral("X-TerminalArgExec"), QStringLiteral("X-ExecArg")}) {
        // X-TerminalArgExec wins over X-ExecArg, as the loop stops at the first key that has a
        // value. An empty value is then removed from the list, which leaves no option at all and
        // still overrides the table.
        const QVariant value = preferred->property(key, QMetaType::QString);
        if (value.isValid()) {
            options = QStringList{value.toString()};
            options.removeAll(QString());
            break;
        }
    }
    m_prefix = vectors.first() + options;
    return true;
}

bool LuTerminalFinder::fromVariable()
{
    const QString named = qEnvironmentVariable("TERMINAL");
    // A value of blanks only counts as not set.
    if (named.trimmed().isEmpty()) {
        m_tried << QStringLiteral("TERMINAL (not set)");
        return false;
    }
    QString error;
    const QStringList words = LuServiceCommand::splitCommandLine(named, &error);
    if (words.isEmpty()) {
        m_tried << QStringLiteral("TERMINAL=%1 (%2)").arg(named, error);
        return false;
    }
    if (!LuStartCheck::isInstalled(words.first())) {
        m_tried << QStringLiteral("TERMINAL=%1 (%2 is not installed)").arg(named, words.first());
        return false;
    }
    // TERMINAL="xterm -e" names the option itself; it is not given twice.
    const QStringList options = commandOptionOf(words.first());
    // Compares the last words with the option list. "xterm -e" ends in "-e" and stays as it is,
    // while "urxvt -hold" becomes "urxvt -hold -e". The size test keeps the program itself out of
    // the comparison. With an empty option list the comparison holds, and the words are used
    // unchanged.
    const bool hasOptions = words.size() > options.size() && words.mid(words.size() - options.size()) == options;
    m_prefix = hasOptions ? words : words + options;
    return true;
}

bool LuTerminalFinder::fromList()
{
    for (const KnownTerminal &known : knownTerminals) {
        const QString program = QString::fromLatin1(known.program);
        // Noted before the test, so that the message lists the candidates in the order they were
        // looked at.
        m_tried << program;
        if (LuStartCheck::isInstalled(program)) {
            m_prefix = QStringList{program} + commandOptionOf(program);
            return true;
        }
    }
    return false;
}
