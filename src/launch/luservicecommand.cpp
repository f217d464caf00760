// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservicecommand.h"

#include "luserviceaction.h"

namespace {

// Characters that the Exec value only allows inside a quoted argument.
bool isReserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Codes the standard has withdrawn: they expand to nothing.
bool isDeprecatedCode(QChar c)
{
    return QStringView(u"dDnNvm").contains(c);
}

} // namespace

class LuServiceCommandPrivate : public QSharedData
{
public:
    // Literal text is stored one character per Piece, so "-o%f" is three pieces: "-", "o" and the
    // code f. A single Piece with a non-null code therefore means a code with no text around it,
    // which is what expand() tests for.
    struct Piece {
        QChar code; // null for literal text
        QString text;
    };
    using Argument = QList<Piece>;

    bool parse(const QString &exec);
    bool addPiece(Argument &argument, bool alone, QChar code);
    QStringList expand(const QList<QUrl> &urls) const;
    QString fileArgument(const QUrl &url) const;
    bool takesUrls() const { return m_fileCode == 'u' || m_fileCode == 'U'; }

    QList<Argument> m_arguments;
    char m_fileCode = 0; // 'f', 'F', 'u', 'U' or 0
    QString m_icon;
    QString m_name;
    QString m_location;
    QString m_workingDirectory;
    bool m_terminal = false;
    bool m_valid = false;
    // parse() writes a bare reason here, which the constructor wraps with the application's id and
    // the Exec value; argumentVectors() then reuses the field for the outcome of its last call.
    QString m_error;
    QList<QUrl> m_skipped;
};

LuServiceCommand::LuServiceCommand(const LuService::Ptr &service, const QString &action)
    : d(new LuServiceCommandPrivate)
{
    if (!service || !service->isValid()) {
        d->m_error = QStringLiteral("no such application");
        return;
    }
    QString exec = service->exec();
    if (!action.isEmpty()) {
        exec.clear();
        // Kept apart from exec, because an action may exist with an empty Exec value: that is
        // reported by parse() as "no program", not as a missing action. If two actions share the
        // name, the later one's value is used.
        bool found = false;
        const QList<LuServiceAction> actions = service->actions();
        for (const LuServiceAction &candidate : actions) {
            if (candidate.name() == action) {
                exec = candidate.exec();
                found = true;
            }
        }
        if (!found) {
            d->m_error = QStringLiteral("%1 has no action %2").arg(service->storageId(), action);
            return;
        }
    }
    // These come from the entry even when an action was chosen: only the Exec value is the
    // action's own. expand() needs the icon, name and path for %i, %c and %k.
    d->m_icon = service->icon();
    d->m_name = service->name();
    d->m_location = service->entryPath();
    d->m_workingDirectory = service->workingDirectory();
    d->m_terminal = service->terminal();
    if (!d->parse(exec)) {
        // One arg() call with all three strings, since chained calls would also replace a "%1"
        // that occurs inside the reason or the Exec value.
        d->m_error = QStringLiteral("%1: %2 in the Exec value \"%3\"").arg(service->storageId(), d->m_error, exec);
        d->m_arguments.clear();
        return;
    }
    d->m_valid = true;
}

// A single pass with three states: inside quotes, right after a closing quote, and outside.
// Characters and codes are added to the current argument, which finish() moves to m_arguments at
// each blank and at the end. The first error ends the pass with m_error set; arguments already
// read stay in m_arguments.
bool LuServiceCommandPrivate::parse(const QString &exec)
{
    Argument argument;
    bool inArgument = false; // something was read since the last blank
    bool quoted = false;
    bool closedQuote = false; // a quoted argument ended: a blank must follow
    const auto finish = [&] {
        // inArgument decides, not whether the argument has pieces, so an empty pair of quotes is
        // kept as an empty argument while a run of blanks adds nothing. The code "-" is the mark
        // addPiece() leaves for a withdrawn code alone; a typed "-" has a null code and is kept.
        if (inArgument && !(argument.size() == 1 && argument.first().code == QLatin1Char('-')))
            m_arguments.append(argument);
        argument.clear();
        inArgument = false;
        closedQuote = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Handled before everything else, so that blanks and reserved characters are plain text
        // until the closing quote.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
                closedQuote = true;
            } else if (c == QLatin1Char('\\')) {
                // At the end of the value there is no next character; the null one is refused like
                // any other that needs no escape. The ++i below steps over the escaped character,
                // so an escaped quote does not close the argument.
                const QChar next = i + 1 < exec.size() ? exec[i + 1] : QChar();
                if (!QStringView(u"\"`$\\").contains(next) || next.isNull()) {
                    m_error = QStringLiteral("a backslash before \"%1\" inside quotes").arg(next);
                    return false;
                }
                argument.append({QChar(), QString(next)});
                ++i;
            } else if (c == QLatin1Char('`') || c == QLatin1Char('$')) {
                m_error = QStringLiteral("an unescaped \"%1\" inside quotes").arg(c);
                return false;
            } else if (c == QLatin1Char('%')) {
                if (i + 1 >= exec.size() || exec[i + 1] != QLatin1Char('%')) {
                    m_error = QStringLiteral("a field code inside a quoted argument");
                    return false;
                }
                argument.append({QChar(), QStringLiteral("%")});
                ++i;
            } else {
                argument.append({QChar(), QString(c)});
            }
            continue;
        }
        if (isBlank(c)) {
            finish();
            continue;
        }
        // Must come before the test for an opening quote, so that "a""b" is refused as well as
        // "a"b. A blank has already reset the flag through finish().
        if (closedQuote) {
            m_error = QStringLiteral("\"%1\" right after a closing quote").arg(c);
            return false;
        }
        if (c == QLatin1Char('"')) {
            if (inArgument) {
                m_error = QStringLiteral("a quote inside an argument");
                return false;
            }
            quoted = true;
            inArgument = true;
            continue;
        }
        if (c == QLatin1Char('%')) {
            if (i + 1 >= exec.size()) {
                m_error = QStringLiteral("a lone \"%\" at the end");
                return false;
            }
            const QChar code = exec[++i];
            // Worked out before inArgument is set, as the code itself starts the argument. i now
            // stands on the code letter, so i + 1 is what follows it: in "%F x" the code is alone,
            // in "%Fx" and "a%F" it is not.
            const bool alone = !inArgument && (i + 1 >= exec.size() || isBlank(exec[i + 1]));
            inArgument = true;
            if (!addPiece(argument, alone, code))
                return false;
            continue;
        }
        // Blanks, double quotes and "%" were dealt with above. "=" is not reserved, so "--file=%f"
        // needs no quotes.
        if (isReserved(c)) {
            m_error = QStringLiteral("an unquoted \"%1\"").arg(c == QLatin1Char('\n') ? QStringLiteral("\\n") : QString(c));
            return false;
        }
        inArgument = true;
        argument.append({QChar(), QString(c)});
    }
    if (quoted) {
        m_error = QStringLiteral("a quote that is not closed");
        return false;
    }
    // The last argument has no blank after it to end it.
    finish();
    // Reached by an empty value, by blanks alone and by a value such as "%d", whose only argument
    // was dropped.
    if (m_arguments.isEmpty()) {
        m_error = QStringLiteral("no program");
        return false;
    }
    return true;
}

// A field code at the end of @p argument; @p alone when it is the whole argument.
bool LuServiceCommandPrivate::addPiece(Argument &argument, bool alone, QChar code)
{
    // A character outside Latin-1 becomes 0 here, matches no case and is refused as unknown.
    const char latin = code.toLatin1();
    switch (latin) {
    case '%':
        argument.append({QChar(), QStringLiteral("%")});
        return true;
    case 'f': case 'u': case 'F': case 'U':
        if (m_fileCode != 0) {
            m_error = QStringLiteral("more than one of %f, %u, %F and %U");
            return false;
        }
        // A list code expands to one argument per URL, so text attached to it would have no single
        // argument to belong to. %f and %u stand for one file and may have text around them.
        if ((latin == 'F' || latin == 'U') && !alone) {
            m_error = QStringLiteral("%%1 inside an argument").arg(code);
            return false;
        }
        m_fileCode = latin;
        argument.append({code, QString()});
        return true;
    case 'i':
        if (!alone) {
            m_error = QStringLiteral("%i inside an argument");
            return false;
        }
        argument.append({code, QString()});
        return true;
    case 'c': case 'k':
        argument.append({code, QString()});
        return true;
    default:
        if (isDeprecatedCode(code)) {
            // Dropped; an argument of nothing else goes with it.
            if (alone)
                argument.append({QLatin1Char('-'), QString()});
            return true;
        }
        m_error = QStringLiteral("the unknown field code %%1").arg(code);
        return false;
    }
}

QString LuServiceCommandPrivate::fileArgument(const QUrl &url) const
{
    if (!takesUrls())
        return url.toLocalFile();
    const QUrl asUrl = url.isLocalFile() ? QUrl::fromLocalFile(url.toLocalFile()) : url;
    return asUrl.toString(QUrl::FullyEncoded);
}

QStringList LuServiceCommandPrivate::expand(const QList<QUrl> &urls) const
{
    QStringList out;
    for (const Argument &argument : std::as_const(m_arguments)) {
        // One argument per URL, and none at all without URLs.
        if (argument.size() == 1 && (argument.first().code == QLatin1Char('F') || argument.first().code == QLatin1Char('U'))) {
            for (const QUrl &url : urls)
                out.append(fileArgument(url));
            continue;
        }
        // %i becomes two arguments, or none when the entry has no icon; this is why parse()
        // accepts it only as a whole argument.
        if (argument.size() == 1 && argument.first().code == QLatin1Char('i')) {
            if (!m_icon.isEmpty())
                out << QStringLiteral("--icon") << m_icon;
            continue;
        }
        // A file code that stands alone and has no file takes its argument with it.
        if (argument.size() == 1 && (argument.first().code == QLatin1Char('f') || argument.first().code == QLatin1Char('u'))
            && urls.isEmpty())
            continue;
        QString text;
        for (const Piece &piece : argument) {
            switch (piece.code.toLatin1()) {
            case 'f': case 'u':
                // Without a file only the code is empty and the text around it stays: "--file=%f"
                // gives "--file=".
                if (!urls.isEmpty())
                    text += fileArgument(urls.first());
                break;
            case 'c': text += m_name; break;
            case 'k': text += m_location; break;
            default: text += piece.text;
            }
        }
        out.append(text);
    }
    return out;
}

QList<QStringList> LuServiceCommand::argumentVectors(const QList<QUrl> &urls)
{
    // Returns before the error is cleared, so that errorString() still gives the constructor's
    // reason.
    if (!d->m_valid)
        return {};
    d->m_error.clear();
    d->m_skipped.clear();
    // Still one vector, so the program starts once: "app %f" without URLs gives just "app".
    if (!takesFiles() || urls.isEmpty())
        return {d->expand({})};
    // A program of file names cannot take a remote URL; the local files still reach it.
    QList<QUrl> given;
    for (const QUrl &url : urls) {
        if (takesUrls() || url.isLocalFile())
            given.append(url);
        else
            d->m_skipped.append(url);
    }
    // urls was not empty, so with nothing given at least one URL was skipped and first() below has
    // an element.
    if (given.isEmpty()) {
        d->m_error = QStringLiteral("%1 opens local files only, not %2").arg(d->m_name, d->m_skipped.first().toDisplayString());
        return {};
    }
    if (takesMany())
        return {d->expand(given)};
    QList<QStringList> vectors;
    for (const QUrl &url : std::as_const(given))
        vectors.append(d->expand({url}));
    return vectors;
}

QStringList LuServiceCommand::splitCommandLine(const QString &commandLine, QString *error)
{
    // A bare private object without icon, name or path, used only for its parser. @p error is
    // written on failure alone.
    LuServiceCommandPrivate command;
    if (!command.parse(commandLine)) {
        if (error)
            *error = command.m_error;
        return {};
    }
    return command.expand({});
}

LuServiceCommand::LuServiceCommand(const LuServiceCommand &other) = default;
LuServiceCommand &LuServiceCommand::operator=(const LuServiceCommand &other) = default;
LuServiceCommand::~LuServiceCommand() = default;

bool LuServiceCommand::isValid() const
{
    return d->m_valid;
}

QString LuServiceCommand::errorString() const
{
    return d->m_error;
}

bool LuServiceCommand::takesFiles() const
{
    return d->m_fileCode != 0;
}

bool LuServiceCommand::takesUrls() const
{
    return d->takesUrls();
}

bool LuServiceCommand::takesMany() const
{
    return d->m_fileCode == 'F' || d->m_fileCode == 'U';
}

QList<QUrl> LuServiceCommand::skippedUrls() const
{
    return d->m_skipped;
}

QString LuServiceCommand::workingDirectory() const
{
    return d->m_workingDirectory;
}

bool LuServiceCommand::runsInTerminal() const
{
    return d->m_terminal;
}
