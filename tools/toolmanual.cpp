// SPDX-License-Identifier: LGPL-2.1-or-later
#include "toolmanual.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// Turns one description of a tool's commands and options into its manual page and its bash, zsh
// and fish completion scripts. The constructor and setExamples() only store that description.
// addTo() registers the tool's options and three hidden ones with the parser; once the parser has
// read the command line, answer() prints what a hidden option asks for, or returns false when none
// was given. The bash script, and the fish script for applications and types, call the tool again
// with --complete-words while the user types, so answer() serves both the script and its later
// questions.
const QString manualName = QStringLiteral("manual");
const QString completionName = QStringLiteral("completion");
// The generated scripts spell this option out as --complete-words, so a new name here must be put
// into their text too.
const QString wordsName = QStringLiteral("complete-words");

// Works on its own copy of the option: the parser still accepts it, but --help does not list it.
QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// Text for roff: a leading dot or quote would start a request, a backslash an escape.
QString roff(QString text)
{
    // Backslashes go first, since the next steps add backslashes of their own that must stay
    // single. For example, --check becomes \-\-check, where \- prints a real minus sign that can
    // be copied into a shell.
    text.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    text.replace(QLatin1Char('-'), QLatin1String("\\-"));
    // \& prints nothing, but it keeps the dot or quote from being the first character of the line.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QLatin1String("\\&"));
    return text;
}

// The files of the FILES section, shared by the tools: the database with the files beside it,
// then every source a build reads, where the library looks for it (QStandardPaths' XDG
// locations; the settings are the tool's own file).
struct ManualFile {
    // Path and description are plain text here; filesSection() passes both through roff(), so an
    // escape written in them would be printed literally.
    QString path;
    QString description;
};

// Only the settings entry depends on the program: for lumirova, %1rc becomes lumirovarc in both
// directories.
QList<ManualFile> manualFiles(const QString &program)
{
    return {
        {QStringLiteral("$XDG_CACHE_HOME/lumirova6_LOCALE_DIGEST"),
         QStringLiteral("The database (XDG_CACHE_HOME is ~/.cache when unset): one for each locale, and for each set of data "
                        "directories, menu prefix and desktop names, which DIGEST stands for; LUMOMIROVA names another file. "
                        "Beside it, the same path with .sum is the checksum index that lubuildmirova6 --check reads, with "
                        ".search the search texts, with .menu the environment its menu was made in, which tells the next build "
                        "whether it may take the menu over, and with .lock the lock a build holds while it writes.")},
        {QStringLiteral("$XDG_DATA_HOME/applications/, $XDG_DATA_DIRS/applications/"),
         QStringLiteral("The desktop entries (*.desktop, subdirectories included): the user's directory first, where XDG_DATA_HOME "
                        "is ~/.local/share and XDG_DATA_DIRS /usr/local/share:/usr/share when unset. Of two files with one "
                        "desktop id, the first directory's wins.")},
        {QStringLiteral("$XDG_DATA_DIRS/mime/"), QStringLiteral("The shared MIME database: the types, their aliases and parents.")},
        {QStringLiteral("$XDG_CONFIG_HOME/mimeapps.list, $XDG_CONFIG_DIRS/mimeapps.list, and the same in the applications directories"),
         QStringLiteral("The MIME application lists: default applications, added and removed associations, the user's first "
                        "(XDG_CONFIG_HOME is ~/.config and XDG_CONFIG_DIRS /etc/xdg when unset). Before each, DESKTOP-mimeapps.list "
                        "for each name of XDG_CURRENT_DESKTOP in lower case, which names default applications only. A new "
                        "default goes into $XDG_CONFIG_HOME/mimeapps.list.")},
        {QStringLiteral("$XDG_CONFIG_HOME/menus/, $XDG_CONFIG_DIRS/menus/"),
         QStringLiteral("The application menu: ${XDG_MENU_PREFIX}applications.menu and the files it merges; without one, "
                        "DESKTOP-applications.menu of the first name of XDG_CURRENT_DESKTOP that has one, else a built-in menu of "
                        "the main categories.")},
        {QStringLiteral("$XDG_DATA_HOME/desktop-directories/, $XDG_DATA_DIRS/desktop-directories/"),
         QStringLiteral("The *.directory files: the names, comments and icons of the menu's folders.")},
        {QStringLiteral("$XDG_CONFIG_HOME/%1rc, $XDG_CONFIG_DIRS/%1rc").arg(program),
         QStringLiteral("The tool's settings: strategy=file in the [LuMirova] group reads the database with plain file reads "
                        "instead of a memory mapping.")},
    };
}

// The other tool of the pair, and the freedesktop tools that look after the same files: all of
// them in section 1.
const QStringList relatedTools{QStringLiteral("lubuildmirova6"), QStringLiteral("lumirova"), QStringLiteral("update-mime-database"),
                               QStringLiteral("desktop-file-validate"), QStringLiteral("xdg-mime")};

// Shows the option by its first name only, followed by its value name when it takes a value, as in
// --name VALUE. The result is still plain text, and the caller escapes it.
QString optionSynopsis(const QCommandLineOption &option)
{
    QString text = QLatin1String("--") + option.names().constFirst();
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

} // namespace

ToolManual::ToolManual(const QString &program, const QString &summary, const QList<ToolCommand> &commands,
                       const QList<QCommandLineOption> &options, const QString &exitStatus)
    : m_program(program), m_summary(summary), m_commands(commands), m_options(options), m_exitStatus(exitStatus)
{
}

void ToolManual::setExamples(const QList<ToolExample> &examples)
{
    // Needed before manPage() runs, since without examples the page has no EXAMPLES section.
    m_examples = examples;
}

void ToolManual::addTo(QCommandLineParser &parser) const
{
    parser.addOptions(m_options);
    // The hidden options go straight to the parser and not into m_options, which keeps them out of
    // the manual page and the completion words as well as the help.
    parser.addOption(hidden({manualName, QStringLiteral("Print the manual page.")}));
    parser.addOption(hidden({completionName, QStringLiteral("Print the completion script for SHELL."), QStringLiteral("SHELL")}));
    parser.addOption(hidden({wordsName, QStringLiteral("Print the completion words of KIND."), QStringLiteral("KIND")}));
}

// Gives the words that can follow a command, with --help and --version first. Option names in a
// command's list carry no dashes and must equal the option's first name, or the option is not
// offered. An unknown command gets only the options that belong to no particular command.
QStringList ToolManual::optionWords(const QString &command) const
{
    QStringList words{QStringLiteral("--help"), QStringLiteral("--version")};
    for (const QCommandLineOption &option : m_options) {
        const QString name = option.names().constFirst();
        // A tool without commands offers all its options, and verbose goes with each command
        // without being in its list.
        bool taken = m_commands.isEmpty() || name == QLatin1String("verbose");
        for (const ToolCommand &known : m_commands)
            taken = taken || (known.name == command && known.options.contains(name));
        if (taken)
            words << QLatin1String("--") + name;
    }
    return words;
}

// Call this after the parser has processed the arguments. If several hidden options are set, the
// manual wins, then the completion script, then the words. The words function is asked only for
// kinds not handled here, such as the app and type kinds the scripts request.
bool ToolManual::answer(const QCommandLineParser &parser, const std::function<QStringList(const QString &)> &words) const
{
    QString text;
    if (parser.isSet(manualName)) {
        text = manPage();
    } else if (parser.isSet(completionName)) {
        text = completion(parser.value(completionName));
    } else if (parser.isSet(wordsName)) {
        const QString kind = parser.value(wordsName);
        if (kind.startsWith(QLatin1String("options:"))) {
            // The prefix options: is 8 characters long, so options:launch leaves launch, and
            // options: alone leaves an empty command name, which is what the script of a tool
            // without commands sends.
            text = optionWords(kind.mid(8)).join(QLatin1Char('\n'));
        } else if (kind == QLatin1String("command")) {
            for (const ToolCommand &command : m_commands)
                text += command.name + QLatin1Char('\n');
        } else {
            text = words(kind).join(QLatin1Char('\n'));
        }
        // Joined words lack a final line break, while command names and scripts already end in
        // one. Empty text stays empty, so no blank word is offered.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    } else {
        return false;
    }
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return true;
}

QString ToolManual::manPage() const
{
    // Passing several values to one arg() call fills the places in a single pass, so a %1 or %2
    // inside a summary or description is printed as it is and not taken for a place to fill. The
    // \- between name and summary is the form that manual page indexers look for.
    QString page = QStringLiteral(".TH %1 1 \"\" \"LuService 6.0.0\" \"User Commands\"\n.SH NAME\n%2 \\- %3\n.SH SYNOPSIS\n")
                       .arg(m_program.toUpper(), m_program, roff(m_summary));
    if (m_commands.isEmpty()) {
        page += QStringLiteral(".B %1\n[\\fIOPTIONS\\fR]\n").arg(m_program);
    } else {
        // Each command gets its own synopsis line; .br keeps roff from running them together into
        // one paragraph.
        for (const ToolCommand &command : m_commands)
            page += QStringLiteral(".B %1\n%2\n.br\n").arg(m_program, roff(command.synopsis));
    }
    page += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(roff(m_summary));
    if (!m_commands.isEmpty()) {
        page += QStringLiteral(".SH COMMANDS\n");
        for (const ToolCommand &command : m_commands)
            page += QStringLiteral(".TP\n.B %1\n%2\n").arg(roff(command.synopsis), roff(command.description));
    }
    page += QStringLiteral(".SH OPTIONS\n");
    for (const QCommandLineOption &option : m_options)
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(roff(optionSynopsis(option)), roff(option.description()));
    // Written out because --help and --version are not taken from m_options; a tool that listed
    // them there would show them twice.
    page += QStringLiteral(".TP\n.B \\-\\-help\nShow the help (with a command: that command's).\n.TP\n.B \\-\\-version\nShow the version.\n");
    page += QStringLiteral(".SH EXIT STATUS\n%1\n").arg(roff(m_exitStatus));
    page += QStringLiteral(".SH ENVIRONMENT\nThe XDG base directory variables choose the data and configuration directories; "
                           "\\fBXDG_CURRENT_DESKTOP\\fR and \\fBXDG_MENU_PREFIX\\fR the desktop's lists and menu; "
                           "\\fBLUMOMIROVA\\fR overrides the database path.\n");
    page += filesSection() + examplesSection() + seeAlsoSection();
    return page;
}

QString ToolManual::filesSection() const
{
    QString section = QStringLiteral(".SH FILES\n");
    for (const ManualFile &file : manualFiles(m_program))
        section += QStringLiteral(".TP\n\\fI%1\\fR\n%2\n").arg(roff(file.path), roff(file.description));
    return section;
}

QString ToolManual::examplesSection() const
{
    // No examples means no heading either, so the page does not show an empty section.
    if (m_examples.isEmpty())
        return QString();
    QString section = QStringLiteral(".SH EXAMPLES\n");
    for (const ToolExample &example : m_examples)
        section += QStringLiteral(".TP\n\\fB%1\\fR\n%2\n").arg(roff(example.commandLine), roff(example.description));
    return section;
}

QString ToolManual::seeAlsoSection() const
{
    QStringList pages;
    for (const QString &tool : relatedTools) {
        // A page does not refer to itself: lumirova's lists lubuildmirova6 and the three
        // freedesktop tools, and lubuildmirova6's lists lumirova in its place.
        if (tool != m_program)
            pages << QStringLiteral("\\fB%1\\fR(1)").arg(roff(tool));
    }
    return QStringLiteral(".SH SEE ALSO\n%1\n").arg(pages.join(QLatin1String(", ")));
}

QString ToolManual::completion(const QString &shell) const
{
    if (shell == QLatin1String("bash"))
        return bashCompletion();
    if (shell == QLatin1String("zsh")) // zsh runs the bash function through its own emulation
        return QStringLiteral("#compdef %1\nautoload -U bashcompinit && bashcompinit\n").arg(m_program) + bashCompletion();
    if (shell == QLatin1String("fish"))
        return fishCompletion();
    // Another shell name gives an empty script, for which answer() prints nothing and still
    // returns true.
    return QString();
}

QString ToolManual::bashCompletion() const
{
    // Hyphens become underscores to form the function name, so a program a-b gets _a_b; the
    // leading underscore keeps the function apart from the program's own name.
    const QString function = QLatin1Char('_') + QString(m_program).replace(QLatin1Char('-'), QLatin1Char('_'));
    QString script = QStringLiteral("# %1: completion of commands, options, desktop ids and MIME types, asked of the tool.\n").arg(m_program);
    // Only the branches for command arguments call the file helper, so a tool without commands
    // does without it.
    if (!m_commands.isEmpty())
        script += bashFileCompletion(function + QLatin1String("_files"));
    script += QStringLiteral("%1() {\n"
                             "    local cur=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]} kind=\n")
                  .arg(function);
    if (m_commands.isEmpty()) {
        script += QStringLiteral("    COMPREPLY=($(compgen -W \"$(%1 --complete-words options:)\" -- \"$cur\"))\n}\n").arg(m_program);
    } else {
        // The first word after the tool is the command, so COMP_CWORD 1 completes command names.
        // From there on a word starting with a dash asks for that command's options. For anything
        // else, position counts from 1 after the command: in "tool command x" the word x has
        // COMP_CWORD 2 and position 1.
        script += QStringLiteral("    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                                 "        COMPREPLY=($(compgen -W \"$(%1 --complete-words command) --help --version\" -- \"$cur\"))\n"
                                 "        return\n"
                                 "    fi\n"
                                 "    if [[ $cur == -* ]]; then\n"
                                 "        COMPREPLY=($(compgen -W \"$(%1 --complete-words options:$command)\" -- \"$cur\"))\n"
                                 "        return\n"
                                 "    fi\n"
                                 "    local position=$((COMP_CWORD - 1))\n"
                                 "    case $command in\n")
                      .arg(m_program);
        for (const ToolCommand &command : m_commands) {
            // A command without arguments gets no branch: kind stays empty and nothing is offered.
            if (command.arguments.isEmpty())
                continue;
            script += QStringLiteral("    %1)\n").arg(command.name);
            for (qsizetype i = 0; i < command.arguments.size(); ++i) {
                const bool last = i + 1 == command.arguments.size();
                // The last kind also covers every later position. With the arguments app and file
                // the lines read [ $position -eq 1 ] && kind=app and [ $position -ge 2 ] &&
                // kind=file, so any number of files can follow the application.
                script += QStringLiteral("        %1 kind=%2\n")
                              .arg(last ? QStringLiteral("[ $position -ge %1 ] &&").arg(i + 1)
                                        : QStringLiteral("[ $position -eq %1 ] &&").arg(i + 1),
                                   command.arguments.at(i));
            }
            script += QStringLiteral("        ;;\n");
        }
        // The file helper only appends to COMPREPLY, so it runs after the type words are assigned,
        // and the file branch empties the array first. Errors from the tool are dropped, or they
        // would appear in the middle of the line being typed.
        script += QStringLiteral("    esac\n"
                                 "    case $kind in\n"
                                 "    app) COMPREPLY=($(compgen -W \"$(%1 --complete-words app 2>/dev/null)\" -- \"$cur\")) ;;\n"
                                 "    type) COMPREPLY=($(compgen -W \"$(%1 --complete-words type 2>/dev/null)\" -- \"$cur\")); %2 \"$cur\" ;;\n"
                                 "    file) COMPREPLY=(); %2 \"$cur\" ;;\n"
                                 "    esac\n"
                                 "}\n")
                      .arg(m_program, function + QLatin1String("_files"));
    }
    script += QStringLiteral("complete -F %1 %2\n").arg(function, m_program);
    return script;
}

// A bash function that adds the files whose names start with the typed word to COMPREPLY. A
// reply goes onto the command line as it is: a name with a space goes back escaped, or it would
// become two arguments, and the typed word's escapes are undone to find the names.
QString ToolManual::bashFileCompletion(const QString &function)
{
    return QStringLiteral(R"bash(%1() {
    local word=$1 name
    if [[ $word == [\"\']* ]]; then
        # Inside quotes a name goes in as it is, and the shell closes the quote.
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -f -- "${word:1}")
        return
    fi
    while IFS= read -r name; do
        if [ -d "$name" ]; then
            name+=/
            compopt -o nospace 2>/dev/null
        fi
        COMPREPLY+=("$(printf '%q' "$name")")
    done < <(compgen -f -- "${word//\\/}")
}
)bash")
        .arg(function);
}

QString ToolManual::fishCompletion() const
{
    // The -f turns file names off for the whole tool; the -F lines below turn them on again for
    // the commands that take files or types.
    QString script = QStringLiteral("# %1: completion of commands, options, desktop ids and MIME types, asked of the tool.\n"
                                    "complete -c %1 -f\n").arg(m_program);
    // Descriptions can hold spaces and apostrophes, so each becomes one single-quoted word: it's
    // turns into 'it\'s'.
    const auto quoted = [](QString text) { return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("\\'")) + QLatin1Char('\''); };
    for (const ToolCommand &command : m_commands) {
        // The condition holds only until a command has been typed, so command names are not
        // offered again after it.
        script += QStringLiteral("complete -c %1 -n __fish_use_subcommand -a %2 -d %3\n")
                      .arg(m_program, command.name, quoted(command.description));
        // The condition has a space in it, so it carries its own quotes to reach -n as one
        // argument.
        const QString seen = QStringLiteral("'__fish_seen_subcommand_from %1'").arg(command.name);
        for (const QString &option : command.options)
            script += QStringLiteral("complete -c %1 -n %2 -l %3\n").arg(m_program, seen, option);
        // Unlike the bash script, this one ignores positions: each kind a command lists is offered
        // anywhere after the command.
        if (command.arguments.contains(QLatin1String("app")))
            script += QStringLiteral("complete -c %1 -n %2 -a '(%1 --complete-words app 2>/dev/null)'\n").arg(m_program, seen);
        if (command.arguments.contains(QLatin1String("type")))
            script += QStringLiteral("complete -c %1 -n %2 -a '(%1 --complete-words type 2>/dev/null)' -F\n").arg(m_program, seen);
        if (command.arguments.contains(QLatin1String("file")))
            script += QStringLiteral("complete -c %1 -n %2 -F\n").arg(m_program, seen);
    }
    for (const QCommandLineOption &option : m_options) {
        // These lines have no condition and so apply everywhere. The other options of a tool with
        // commands were written above, each under the commands that list it.
        if (m_commands.isEmpty() || option.names().constFirst() == QLatin1String("verbose"))
            script += QStringLiteral("complete -c %1 -l %2 -d %3\n").arg(m_program, option.names().constFirst(), quoted(option.description()));
    }
    return script;
}
