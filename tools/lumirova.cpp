// SPDX-License-Identifier: LGPL-2.1-or-later
// Answers questions from the application database: lumirova COMMAND [ARGUMENTS] [--json].
// Exit status: 0 answered (or started), 1 empty answer (unknown type, no default, no such
// application, nothing to open a file with), 2 usage error, 3 a start failed. Errors go to
// standard error in one line.
#include "lumirovacommon.h"
#include "lumirovalaunch.h"
#include "toollogging.h"
#include "toolmanual.h"

#include <LuService/LuApplicationTrader>
#include <LuService/LuBuildMirova>
#include <LuService/LuDefaultOrigin>
#include <LuService/LuMimeTypeOf>
#include <LuService/LuMirova>
#include <LuService/LuService>
#include <LuService/LuServiceFactory>
#include <LuService/LuServiceGroup>
#include <LuService/LuOfferExplainer>
#include <LuService/LuServiceSearch>
#include <LuService/LuSetupDoctor>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <dlfcn.h>

using namespace LumirovaCommon;

namespace {

const QList<ToolCommand> commands{
    {QStringLiteral("apps"), QStringLiteral("apps [--all]"),
     QStringLiteral("The applications a menu shows: not NoDisplay, hidden or for another desktop (--all: every service)."),
     {QStringLiteral("all"), QStringLiteral("json")}, {}},
    {QStringLiteral("mime"), QStringLiteral("mime TYPE"),
     QStringLiteral("Applications that open TYPE (a type, a file, an extension such as .png, or a URL), most preferred first."),
     {QStringLiteral("json")}, {QStringLiteral("type")}},
    {QStringLiteral("default"), QStringLiteral("default TYPE"), QStringLiteral("The preferred application for TYPE."), {QStringLiteral("json")}, {QStringLiteral("type")}},
    {QStringLiteral("set-default"), QStringLiteral("set-default TYPE APP"),
     QStringLiteral("Makes APP the user's default for TYPE (a type, a scheme, a file, an extension, a URL, or major/* for "
                    "each such type APP declares) and prints each type set."),
     {}, {QStringLiteral("type"), QStringLiteral("app")}},
    {QStringLiteral("add"), QStringLiteral("add TYPE APP"),
     QStringLiteral("Adds APP to the applications the user's mimeapps.list associates with TYPE (TYPE as set-default takes it), "
                    "without making it the default, and prints each type added."),
     {}, {QStringLiteral("type"), QStringLiteral("app")}},
    {QStringLiteral("remove"), QStringLiteral("remove TYPE APP"),
     QStringLiteral("Stops offering APP for TYPE: takes it out of the user's associations and defaults for the type and, where "
                    "something else offers it, records it as removed; prints each type."),
     {}, {QStringLiteral("type"), QStringLiteral("app")}},
    {QStringLiteral("unset"), QStringLiteral("unset TYPE"),
     QStringLiteral("Forgets the user's choices for TYPE: its default, added and removed associations in the user's mimeapps.list; "
                    "prints the type."),
     {}, {QStringLiteral("type")}},
    {QStringLiteral("list"), QStringLiteral("list"),
     QStringLiteral("Every type an application opens: the type, its default and all its applications, most preferred first, "
                    "separated by \";\"."),
     {QStringLiteral("json")}, {}},
    {QStringLiteral("type"), QStringLiteral("type FILE|URL..."), QStringLiteral("The MIME type of each file, extension, URL or type name."),
     {QStringLiteral("json")}, {QStringLiteral("file")}},
    {QStringLiteral("open"), QStringLiteral("open FILE|URL... [--dry-run]"), QStringLiteral("Opens each with its preferred application."),
     {QStringLiteral("dry-run"), QStringLiteral("activation-token"), QStringLiteral("json")}, {QStringLiteral("file")}},
    {QStringLiteral("launch"), QStringLiteral("launch APP [FILE|URL...] [--action NAME] [--dry-run]"),
     QStringLiteral("Starts APP, or one of its actions, on the files or URLs."),
     {QStringLiteral("action"), QStringLiteral("dry-run"), QStringLiteral("activation-token"), QStringLiteral("json")},
     {QStringLiteral("app"), QStringLiteral("file")}},
    {QStringLiteral("search"), QStringLiteral("search TEXT [--all]"),
     QStringLiteral("Applications whose name, generic name, keywords, comment, id or program match TEXT, best first (--all: hidden ones too)."),
     {QStringLiteral("all"), QStringLiteral("json")}, {}},
    {QStringLiteral("show"), QStringLiteral("show APP"), QStringLiteral("The fields of one application (APP: an id, a desktop file or a display name)."), {QStringLiteral("json")}, {QStringLiteral("app")}},
    {QStringLiteral("menu"), QStringLiteral("menu [PATH] [--flat]"), QStringLiteral("The application menu below PATH (default the root)."),
     {QStringLiteral("flat"), QStringLiteral("json")}, {}},
    {QStringLiteral("explain"), QStringLiteral("explain TYPE|APP"),
     QStringLiteral("Why the applications for TYPE come in their order, and why others are not offered; for APP, for each type it declares."),
     {QStringLiteral("json")}, {QStringLiteral("type")}},
    {QStringLiteral("doctor"), QStringLiteral("doctor"),
     QStringLiteral("Checks the setup: one line per finding with its severity and how to fix it; status 1 when something is wrong."),
     {QStringLiteral("json")}, {}},
    {QStringLiteral("watch"), QStringLiteral("watch"),
     QStringLiteral("Rebuilds after each burst of changes of the sources and prints the applications added, removed and changed, until interrupted."),
     {QStringLiteral("json")}, {}},
    {QStringLiteral("info"), QStringLiteral("info"), QStringLiteral("The database: path, version, build, directories, sizes."),
     {QStringLiteral("json")}, {}},
    {QStringLiteral("rebuild"), QStringLiteral("rebuild [--full]"), QStringLiteral("Builds the database now (--full: reuse nothing)."),
     {QStringLiteral("full")}, {}},
};

const QList<ToolExample> examples{
    {QStringLiteral("lumirova mime text/plain"), QStringLiteral("The applications that open plain text, most preferred first.")},
    {QStringLiteral("lumirova default notes.txt"), QStringLiteral("The application that opens notes.txt, by the type of its name and contents.")},
    {QStringLiteral("lumirova set-default x-scheme-handler/https org.example.Browser.desktop"),
     QStringLiteral("Makes that browser the user's default for https: links.")},
    {QStringLiteral("lumirova open --dry-run notes.txt https://example.org/"),
     QStringLiteral("The command lines that opening the file and the URL would run.")},
    {QStringLiteral("lumirova menu --flat"), QStringLiteral("Every application of the menu, with the folder it is in.")},
    {QStringLiteral("lumirova explain image/png"), QStringLiteral("Why the applications for PNG images come in their order.")},
    {QStringLiteral("lumirova doctor"), QStringLiteral("What is wrong with the setup, and how to fix it.")},
};

// The words a completion asks for: the desktop ids or the MIME types the database knows.
QStringList completionWords(const QString &kind)
{
    QStringList words;
    if (kind == QLatin1String("app")) {
        for (const LuService::Ptr &service : LuService::allServices())
            words << service->storageId();
    } else if (kind == QLatin1String("type")) {
        words = LuApplicationTrader::mimeTypes();
    }
    return words;
}

// The option of @p parser that @p command does not take, or an empty string.
QString misplacedOption(const QCommandLineParser &parser, const QString &command)
{
    const auto known = std::find_if(commands.cbegin(), commands.cend(), [&](const ToolCommand &c) { return c.name == command; });
    if (known == commands.cend())
        return QString();
    const QStringList everywhere{QStringLiteral("verbose"), QStringLiteral("help"), QStringLiteral("version")};
    const QStringList given = parser.optionNames();
    for (const QString &option : given) {
        if (!everywhere.contains(option) && !known->options.contains(option))
            return option;
    }
    return QString();
}

// Qt reads "-leading.txt" as the short options l, e, a, ... and refuses them all. A word that
// is no option of the tool is an argument when a file of that name exists, and moves behind
// "--" in its place among the arguments; any other is refused with one line, naming "--".
// Options are told by asking @p parser about each dash word alone. Empty, or the line.
QString separateDashWords(QCommandLineParser &parser, QStringList &arguments)
{
    const QString program = arguments.value(0);
    QStringList options{program};
    QStringList words;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (word == QLatin1String("--")) {
            words += arguments.mid(i + 1);
            break;
        }
        if (!word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            words << word;
            continue;
        }
        const bool parsed = parser.parse({program, word});
        if (parsed || parser.unknownOptionNames().isEmpty()) {
            options << word;
            if (!parsed && i + 1 < arguments.size())
                options << arguments.at(++i); // its value, as in "--action NAME"
            continue;
        }
        if (!QFileInfo::exists(word)) {
            const QString command = words.value(0, QStringLiteral("COMMAND"));
            return QStringLiteral("%1 is no option of %2 and no file; a file name that starts with \"-\" can follow \"--\" "
                                  "(lumirova %2 -- %1)").arg(word, command);
        }
        words << word;
    }
    arguments = options + QStringList{QStringLiteral("--")} + words;
    return QString();
}

// The line for a known command given the wrong number of arguments, or for an unknown one.
QString wrongArguments(const QStringList &args)
{
    const QString &command = args.first();
    const auto known = std::find_if(commands.cbegin(), commands.cend(), [&](const ToolCommand &c) { return c.name == command; });
    if (known == commands.cend())
        return QStringLiteral("unknown command %1; see --help").arg(command);
    const QString wanted = known->synopsis.section(QLatin1Char(' '), 1, 1).remove(QLatin1String("..."));
    if (args.size() == 1 && !wanted.isEmpty() && !wanted.startsWith(QLatin1Char('[')))
        return QStringLiteral("%1: no %2 given; usage: lumirova %3").arg(command, wanted, known->synopsis);
    return QStringLiteral("%1: wrong number of arguments; usage: lumirova %2").arg(command, known->synopsis);
}

// An empty answer: status 1 and its line on standard error, and with --json still valid JSON.
int emptyAnswer(bool json, const QJsonValue &empty, const QString &message)
{
    if (json)
        printJson(empty);
    return fail(Empty, message);
}

QJsonObject brief(const LuService::Ptr &service)
{
    return {{QStringLiteral("id"), service->storageId()}, {QStringLiteral("name"), service->name()},
            {QStringLiteral("path"), service->entryPath()}};
}

QJsonObject details(const LuService::Ptr &service)
{
    QJsonObject object = brief(service);
    object.insert(QStringLiteral("genericName"), service->genericName());
    object.insert(QStringLiteral("comment"), service->comment());
    object.insert(QStringLiteral("exec"), service->exec());
    object.insert(QStringLiteral("icon"), service->icon());
    object.insert(QStringLiteral("terminal"), service->terminal());
    object.insert(QStringLiteral("noDisplay"), service->noDisplay());
    object.insert(QStringLiteral("categories"), QJsonArray::fromStringList(service->categories()));
    object.insert(QStringLiteral("mimeTypes"), QJsonArray::fromStringList(service->mimeTypes()));
    QJsonArray actions;
    for (const LuServiceAction &action : service->actions())
        actions.append(QJsonObject{{QStringLiteral("name"), action.name()}, {QStringLiteral("text"), action.text()},
                                   {QStringLiteral("exec"), action.exec()}});
    object.insert(QStringLiteral("actions"), actions);
    return object;
}

// What a menu shows, and so "apps" and "search" without --all: applications, not NoDisplay,
// not for another desktop or platform. (Hidden ones are no records at all.)
bool isShownInMenu(const LuService::Ptr &service)
{
    return service->isApplication() && !service->noDisplay();
}

int listServices(const LuService::List &services, bool json)
{
    if (json) {
        QJsonArray array;
        for (const LuService::Ptr &service : services)
            array.append(brief(service));
        printJson(array);
    } else if (!services.isEmpty()) {
        // One conversion and one write for all the lines: per line, they cost a cold query
        // of a few hundred offers more than reading the offers' names.
        QString lines;
        for (const LuService::Ptr &service : services) {
            lines += field(service->storageId());
            lines += QLatin1Char('\t');
            lines += field(service->name());
            lines += QLatin1Char('\n');
        }
        lines.chop(1);
        print(lines);
    }
    return services.isEmpty() ? Empty : Answered;
}

// One line per application that came, went or changed after each rebuild ("rebuilt" when
// only associations or the menu changed); with --json one compact object per rebuild.
int watchSources(bool json)
{
    LuMirova *handle = LuMirova::self();
    QObject::connect(handle, &LuMirova::applicationsChanged, handle,
                     [json](const QStringList &added, const QStringList &removed, const QStringList &changed) {
        if (json) {
            const QJsonObject object{{QStringLiteral("added"), QJsonArray::fromStringList(added)},
                                     {QStringLiteral("removed"), QJsonArray::fromStringList(removed)},
                                     {QStringLiteral("changed"), QJsonArray::fromStringList(changed)}};
            print(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        } else {
            for (const QString &id : added)
                print(QLatin1String("added\t") + field(id));
            for (const QString &id : removed)
                print(QLatin1String("removed\t") + field(id));
            for (const QString &id : changed)
                print(QLatin1String("changed\t") + field(id));
            if (added.isEmpty() && removed.isEmpty() && changed.isEmpty())
                print(QStringLiteral("rebuilt"));
        }
        std::fflush(stdout);
    });
    handle->setWatchSources(true);
    return QCoreApplication::exec();
}

// The type a TYPE argument stands for. A type name goes to the queries as it is, since they
// resolve aliases themselves and answer a canonical name without loading the MIME database,
// which is most of what a short query process would otherwise spend.
QString typeArgument(const QString &argument)
{
    if (LuMimeTypeOf::isTypeName(argument) && !QFileInfo::exists(argument))
        return argument;
    return LuMimeTypeOf::argument(argument);
}

// Why a type has no application: a typo looks the same as a type nothing opens, so say which.
QString noApplicationFor(const QString &argument, const QString &type)
{
    const QString known = type.startsWith(QLatin1String("x-scheme-handler/")) || QMimeDatabase().mimeTypeForName(type).isValid()
        ? QString()
        : QStringLiteral(" (%1 is not a known MIME type)").arg(type);
    return QStringLiteral("no application opens %1").arg(argument) + known;
}

int listTypeOffers(const QString &argument, bool json)
{
    const QString type = typeArgument(argument);
    const LuService::List services = LuApplicationTrader::queryByMimeType(type);
    if (services.isEmpty())
        return emptyAnswer(json, QJsonArray(), noApplicationFor(argument, type));
    return listServices(services, json);
}

int searchServices(const QString &text, bool all, bool json)
{
    if (text.trimmed().isEmpty())
        return fail(Usage, QStringLiteral("search needs a word to look for; see lumirova search --help"));
    const LuService::List services = LuServiceSearch::search(text, all ? LuServiceSearch::IncludeHidden : LuServiceSearch::ShownOnly);
    if (services.isEmpty())
        return emptyAnswer(json, QJsonArray(), QStringLiteral("no application matches \"%1\"").arg(text));
    return listServices(services, json);
}

QJsonObject explanationJson(const LuOfferExplainer::Explanation &explanation)
{
    QJsonArray offered;
    for (const LuOfferExplainer::Offered &offer : explanation.offered) {
        offered.append(QJsonObject{{QStringLiteral("rank"), offer.rank},
                                   {QStringLiteral("id"), offer.service->storageId()},
                                   {QStringLiteral("level"), offer.level},
                                   {QStringLiteral("parentType"), offer.parentType},
                                   {QStringLiteral("preference"), offer.preference},
                                   {QStringLiteral("sources"), QJsonArray::fromStringList(offer.sources)},
                                   {QStringLiteral("placement"), offer.placement}});
    }
    QJsonArray left;
    for (const LuOfferExplainer::NotOffered &out : explanation.notOffered)
        left.append(QJsonObject{{QStringLiteral("id"), out.id}, {QStringLiteral("reason"), out.reason}});
    return QJsonObject{{QStringLiteral("type"), explanation.type}, {QStringLiteral("known"), explanation.known},
                       {QStringLiteral("offered"), offered}, {QStringLiteral("notOffered"), left}};
}

// For each application offered, in order: its rank, id, level and preference, then indented
// lines for the steps that offered it and why it stands where it does; then what is left out.
void printExplanation(const LuOfferExplainer::Explanation &explanation)
{
    print(explanation.type + (explanation.known ? QString() : QStringLiteral(" (unknown to the MIME database)")));
    for (const LuOfferExplainer::Offered &offer : explanation.offered) {
        QString line = QStringLiteral("%1\t%2\tlevel %3").arg(offer.rank).arg(field(offer.service->storageId())).arg(offer.level);
        if (!offer.parentType.isEmpty())
            line += QStringLiteral(" (through %1)").arg(offer.parentType);
        print(line + QStringLiteral("\tpreference %1").arg(offer.preference));
        for (const QString &source : offer.sources)
            print(QLatin1Char('\t') + field(source)); // each says its own "from" or "removed by"
        print(QLatin1String("\t") + field(offer.placement));
    }
    if (!explanation.notOffered.isEmpty())
        print(QStringLiteral("not offered:"));
    for (const LuOfferExplainer::NotOffered &out : explanation.notOffered)
        print(QLatin1String("\t") + field(out.id) + QLatin1String(": ") + field(out.reason));
}

int explain(const QString &type, bool json)
{
    const LuOfferExplainer::Explanation explanation = LuOfferExplainer::explain(type);
    if (json)
        printJson(explanationJson(explanation));
    else
        printExplanation(explanation);
    if (explanation.offered.isEmpty())
        return json ? Empty : fail(Empty, QStringLiteral("no application for %1").arg(explanation.type));
    return Answered;
}

// "explain APP": each type and scheme APP declares, from one reading of the sources (JSON: an
// array of the objects "explain TYPE" prints).
int explainApplication(const LuService::Ptr &service, bool json)
{
    const QStringList types = service->mimeTypes() + service->schemeHandlers();
    if (types.isEmpty())
        return emptyAnswer(json, QJsonArray(), QStringLiteral("%1 declares no type in its MimeType key").arg(service->storageId()));
    QJsonArray array;
    for (const LuOfferExplainer::Explanation &explanation : LuOfferExplainer::explain(types)) {
        if (json)
            array.append(explanationJson(explanation));
        else
            printExplanation(explanation);
    }
    if (json)
        printJson(array);
    return Answered;
}

// A TYPE as every command reads it; text that names no file, URL or type may be an application.
int explainArgument(const QString &argument, bool json)
{
    if (LuMimeTypeOf::read(argument).kind == LuMimeTypeOf::MissingFile) {
        const ResolvedApp resolved = resolveApp(argument);
        if (resolved.service)
            return explainApplication(resolved.service, json);
        if (resolved.ambiguous)
            return fail(Usage, resolved.error);
    }
    return explain(typeArgument(argument), json);
}

// One line per finding: "info", "warning" or "error", the check, what was found and, after
// " -- ", how to fix it.
int doctor(bool json)
{
    const QList<LuSetupDoctor::Finding> findings = LuSetupDoctor::examine();
    static const char *const severities[] = {"info", "warning", "error"};
    QJsonArray array;
    for (const LuSetupDoctor::Finding &finding : findings) {
        const QString severity = QLatin1String(severities[finding.severity]);
        if (json) {
            array.append(QJsonObject{{QStringLiteral("severity"), severity}, {QStringLiteral("check"), finding.check},
                                     {QStringLiteral("what"), finding.what}, {QStringLiteral("fix"), finding.fix}});
        } else {
            QString line = severity + QLatin1Char('\t') + finding.check + QLatin1Char('\t') + field(finding.what);
            if (!finding.fix.isEmpty())
                line += QLatin1String(" -- ") + field(finding.fix);
            print(line);
        }
    }
    if (json)
        printJson(array);
    return LuSetupDoctor::anythingWrong(findings) ? Empty : Answered;
}

int showService(const QString &app, bool json)
{
    const ResolvedApp resolved = resolveApp(app);
    const LuService::Ptr service = resolved.service;
    if (!service) {
        if (resolved.ambiguous)
            return fail(Usage, resolved.error);
        return emptyAnswer(json, QJsonObject(), resolved.error);
    }
    const QJsonObject object = details(service);
    if (json) {
        printJson(object);
        return Answered;
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        QString value;
        if (it->isArray()) {
            QStringList items;
            for (const QJsonValue &item : it->toArray())
                items << (item.isObject() ? item.toObject().value(QStringLiteral("name")).toString() : item.toString());
            value = items.join(QLatin1String(", "));
        } else {
            value = it->toVariant().toString();
        }
        print(it.key() + QLatin1String(": ") + field(value));
    }
    return Answered;
}

// Builds the database when it is missing, and waits for the rebuild stale sources need, so that
// every answer is fresh; false, with @p why, when there is no database even so.
bool haveDatabase(QString *why)
{
    if (LuMirova::waitForRebuild(-1))
        return true;
    *why = LuMirova::self()->errorString(); // the build's reason, which asking again would lose
    return LuMirova::isAvailable();
}

// The type of each argument, one line each (JSON: [{"argument", "kind", "type", "url"}]); an
// argument that names nothing gets an empty line and its reason on standard error, status 1.
int showTypes(const QStringList &arguments, bool json)
{
    static const char *const kinds[] = {"nothing", "file", "url", "type", "extension", "missing-file", "other-host"};
    int status = Answered;
    QJsonArray array;
    for (const QString &argument : arguments) {
        const LuMimeTypeOf::Argument read = LuMimeTypeOf::read(argument);
        if (json)
            array.append(QJsonObject{{QStringLiteral("argument"), argument}, {QStringLiteral("kind"), QLatin1String(kinds[read.kind])},
                                     {QStringLiteral("type"), read.type}, {QStringLiteral("url"), read.url.toString(QUrl::FullyEncoded)}});
        else
            print(field(read.type));
        if (read.type.isEmpty()) {
            fail(Empty, read.error);
            status = Empty;
        }
    }
    if (json)
        printJson(array);
    return status;
}

// The desktop file id of @p path when it lies in an applications directory, the most important
// first: its path below that directory with "/" as "-". Empty outside all of them.
QString desktopFileIdOf(const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    for (const QString &dir : LuServiceFactory::resourceDirs()) {
        const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
        if (!canonicalDir.isEmpty() && file.startsWith(canonicalDir + QLatin1Char('/')))
            return file.mid(canonicalDir.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    return QString();
}

// The application set-default writes, by the id other readers of mimeapps.list resolve: a path
// is taken only inside an applications directory, and only when its id names that very file.
ResolvedApp applicationToSet(const QString &app)
{
    if (!app.contains(QLatin1Char('/')))
        return resolveApp(app);
    const QFileInfo file(app);
    if (!file.isFile())
        return {{}, QStringLiteral("no desktop file %1").arg(app)};
    const QString id = desktopFileIdOf(app);
    if (id.isEmpty()) {
        const QString userDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications");
        return {{}, QStringLiteral("%1 is in no applications directory, and other programs find defaults by desktop id only; "
                                   "copy it to %2 first").arg(app, userDir)};
    }
    const LuService::Ptr service = LuService::serviceByMenuId(id);
    if (!service || !service->isValid())
        return {{}, QStringLiteral("%1 (desktop id %2) is no application the database holds").arg(app, id)};
    if (QFileInfo(service->entryPath()).canonicalFilePath() != file.canonicalFilePath())
        return {{}, QStringLiteral("the desktop id %1 of %2 names %3, which comes first").arg(id, app, service->entryPath())};
    return {service, QString()};
}

// "image/*": a major type, a slash and a star.
bool isWildcard(const QString &text)
{
    return text.endsWith(QLatin1String("/*")) && LuMimeTypeOf::isTypeName(text.chopped(1) + QLatin1Char('x'));
}

// The types of @p service's MimeType key under the major type of @p wildcard, by their
// canonical names, in the key's order.
QStringList declaredTypesMatching(const LuService::Ptr &service, const QString &wildcard)
{
    const QString major = wildcard.chopped(1);
    const QMimeDatabase mimeDatabase;
    QStringList types;
    for (const QString &declared : service->mimeTypes()) {
        const QString name = mimeDatabase.mimeTypeForName(declared).name();
        if (declared.startsWith(major, Qt::CaseInsensitive) && !types.contains(name))
            types << name;
    }
    return types;
}

// The types set-default writes for @p argument, or an empty list and @p error. A type the user
// means is one the MIME database knows, a scheme, or what a file or an extension has; the
// catch-all application/octet-stream only when named, since it would take every unknown file.
QStringList typesToSet(const QString &argument, const LuService::Ptr &service, QString *error)
{
    const LuMimeTypeOf::Argument read = LuMimeTypeOf::read(argument);
    const QLatin1String catchAll("application/octet-stream");
    switch (read.kind) {
    case LuMimeTypeOf::Nothing:
    case LuMimeTypeOf::OtherHost:
        *error = read.error;
        return {};
    case LuMimeTypeOf::Type:
        if (!read.known)
            *error = QStringLiteral("unknown MIME type %1").arg(argument);
        return read.known ? QStringList{read.type} : QStringList();
    case LuMimeTypeOf::Url:
        return {read.type};
    case LuMimeTypeOf::File:
    case LuMimeTypeOf::Extension:
        if (read.type == catchAll) {
            *error = QStringLiteral("%1 has no type of its own, only %2, which stands for every unknown file; name %2 to mean that")
                         .arg(argument, catchAll);
            return {};
        }
        return {read.type};
    case LuMimeTypeOf::MissingFile:
        break;
    }
    if (isWildcard(argument)) {
        const QStringList types = declaredTypesMatching(service, argument);
        if (types.isEmpty())
            *error = QStringLiteral("%1 declares no type of %2 in its MimeType key").arg(service->storageId(), argument);
        return types;
    }
    *error = QStringLiteral("%1 is no MIME type, file, extension or URL").arg(argument);
    if (argument.contains(QLatin1Char(',')) || argument.contains(QLatin1Char(';')))
        *error += QStringLiteral(" (one type at a time)");
    return {};
}

// set-default, add and remove: @p write for each type @p argument stands for, printed with the
// desktop id. Checks everything before it writes anything: a refused call leaves mimeapps.list
// as it was.
// A desktop's own list (LUMO-mimeapps.list and the like) comes before the user's mimeapps.list:
// a default written there may not take, and the user would believe it did.
int defaultsTook(const QStringList &types, const LuService::Ptr &chosen)
{
    LuMirova::waitForRebuild();
    int status = Answered;
    for (const QString &type : types) {
        const LuService::Ptr now = LuApplicationTrader::preferredService(type);
        if (now && now->storageId() == chosen->storageId())
            continue;
        const LuDefaultOrigin origin = LuApplicationTrader::defaultOrigin(type);
        const QString where = origin.isValid() ? QStringLiteral("%1:%2 [%3] chooses it first").arg(origin.file()).arg(origin.line()).arg(origin.group())
                                               : QStringLiteral("another list chooses it first");
        status = fail(Empty, QStringLiteral("%1: written, but %2 stays the default: %3")
                                 .arg(type, now ? now->storageId() : QStringLiteral("no application"), where));
    }
    return status;
}

int writeForTypes(const QString &argument, const QString &app, bool (*write)(const QString &, const LuService::Ptr &, QString *),
                  bool checkDefault = false)
{
    const ResolvedApp resolved = applicationToSet(app);
    if (!resolved.service)
        return fail(Usage, resolved.error);
    QString error;
    const QStringList types = typesToSet(argument, resolved.service, &error);
    if (types.isEmpty())
        return fail(Usage, error);
    for (const QString &type : types) {
        if (!write(type, resolved.service, &error))
            return fail(Empty, QStringLiteral("could not write the user's mimeapps.list: %1").arg(error));
        print(field(type) + QLatin1Char('\t') + field(resolved.service->storageId()));
    }
    return checkDefault ? defaultsTook(types, resolved.service) : Answered;
}

// "unset TYPE": one type, read as set-default reads it; a wildcard names the types of no
// application here, so it is refused.
int unsetType(const QString &argument)
{
    if (isWildcard(argument))
        return fail(Usage, QStringLiteral("%1 names no single type; unset each type on its own").arg(argument));
    QString error;
    const QStringList types = typesToSet(argument, LuService::Ptr(), &error);
    if (types.isEmpty())
        return fail(Usage, error);
    for (const QString &type : types) {
        if (!LuApplicationTrader::resetAssociations(type, &error))
            return fail(Empty, QStringLiteral("could not write the user's mimeapps.list: %1").arg(error));
        print(field(type));
    }
    return Answered;
}

// Every type with an application, one line each: type, tab, the default, tab, every
// application most preferred first, separated by ";" (JSON: [{"type", "default", "applications"}]).
int listTypes(bool json)
{
    QJsonArray array;
    for (const QString &type : LuApplicationTrader::mimeTypes()) {
        QStringList ids;
        for (const LuService::Ptr &service : LuApplicationTrader::queryByMimeType(type))
            ids << service->storageId();
        if (ids.isEmpty())
            continue;
        array.append(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("default"), ids.first()},
                                 {QStringLiteral("applications"), QJsonArray::fromStringList(ids)}});
        if (!json)
            print(field(type) + QLatin1Char('\t') + field(ids.first()) + QLatin1Char('\t') + field(ids.join(QLatin1Char(';'))));
    }
    if (array.isEmpty())
        return emptyAnswer(json, array, QStringLiteral("no application opens any type"));
    if (json)
        printJson(array);
    return Answered;
}

// The display path of a group: "/" for the root, else the captions from the root's child down.
void walkMenu(const LuServiceGroup::Ptr &group, const QString &displayPath, int depth, bool flat, QStringList &lines,
              QJsonArray &json)
{
    const LuMenuEntry::List entries = group->menuEntries();
    for (const LuMenuEntry &entry : entries) {
        if (const LuServiceGroup::Ptr child = entry.group()) {
            const QString childPath = (displayPath == QLatin1String("/") ? QString() : displayPath) + field(child->caption()) + QLatin1Char('/');
            if (!flat)
                lines << QString(depth * 2, QLatin1Char(' ')) + field(child->caption()) + QLatin1Char('/');
            QJsonArray children;
            walkMenu(child, childPath, depth + 1, flat, lines, children);
            json.append(QJsonObject{{QStringLiteral("group"), child->relPath()}, {QStringLiteral("caption"), child->caption()},
                                    {QStringLiteral("entries"), children}});
        } else if (const LuService::Ptr service = entry.service()) {
            lines << (flat ? displayPath + QLatin1Char('\t') + field(service->menuId()) + QLatin1Char('\t') + field(service->entryPath())
                           : QString(depth * 2, QLatin1Char(' ')) + field(service->name()) + QLatin1String("  (") + field(service->menuId())
                               + QLatin1Char(')'));
            json.append(QJsonObject{{QStringLiteral("id"), service->menuId()}, {QStringLiteral("name"), service->name()},
                                    {QStringLiteral("path"), service->entryPath()}});
        }
    }
}

int showMenu(const QString &typed, bool flat, bool json)
{
    // Groups are named by their path, which ends with "/"; "Media" is what people type.
    const QString path = typed.isEmpty() || typed.endsWith(QLatin1Char('/')) ? typed : typed + QLatin1Char('/');
    const LuServiceGroup::Ptr group = LuServiceGroup::group(path);
    if (!group)
        return emptyAnswer(json, QJsonObject(), QStringLiteral("no menu %1").arg(typed.isEmpty() ? QStringLiteral("/") : typed));
    QStringList lines;
    QJsonArray entries;
    walkMenu(group, QStringLiteral("/"), 0, flat, lines, entries);
    if (json) {
        printJson(QJsonObject{{QStringLiteral("group"), group->relPath()}, {QStringLiteral("entries"), entries}});
        return Answered;
    }
    if (flat)
        lines.sort();
    for (const QString &line : std::as_const(lines))
        print(line);
    return lines.isEmpty() ? Empty : Answered;
}

int showInfo(bool json)
{
    LuMirova::waitForRebuild(-1);
    const LuMirova::Summary summary = LuMirova::summary();
    if (!summary.isValid())
        return emptyAnswer(json, QJsonObject(), QStringLiteral("no database at %1").arg(summary.path));
    const auto times = [](const QMap<QString, QDateTime> &stamps) {
        QJsonObject out;
        for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
            out.insert(it.key(), it.value().toString(Qt::ISODateWithMs)); // empty: missing at the build
        return out;
    };
    const QJsonObject info{
        {QStringLiteral("path"), summary.path},
        {QStringLiteral("version"), summary.version},
        {QStringLiteral("built"), summary.built.toString(Qt::ISODateWithMs)},
        {QStringLiteral("locale"), summary.locale},
        {QStringLiteral("dataDirs"), QJsonArray::fromStringList(summary.dataDirs)},
        {QStringLiteral("resourceDirs"), times(summary.resourceDirs)},
        {QStringLiteral("extraFiles"), times(summary.extraFiles)},
        {QStringLiteral("services"), summary.services},
        {QStringLiteral("mimeTypes"), summary.mimeTypes},
        {QStringLiteral("menuGroups"), summary.menuGroups},
    };
    if (json) {
        printJson(info);
        return Answered;
    }
    for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
        if (it->isObject()) {
            print(it.key() + QLatin1Char(':'));
            const QJsonObject stamps = it->toObject();
            for (auto stamp = stamps.constBegin(); stamp != stamps.constEnd(); ++stamp)
                print(QLatin1String("  ") + stamp.key() + QLatin1String("  ") + stamp->toString());
        } else if (it->isArray()) {
            QStringList items;
            for (const QJsonValue &item : it->toArray())
                items << item.toString();
            print(it.key() + QLatin1String(": ") + items.join(QLatin1Char(':')));
        } else {
            print(it.key() + QLatin1String(": ") + it->toVariant().toString());
        }
    }
    return Answered;
}

// "open" and "launch": loads the launch module from its place relative to this program's
// directory, as the build and the installation lay them out, and hands it @p request.
// The module stays loaded until the process ends.
int runLaunchModule(const LumirovaLaunchRequest &request)
{
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath()) + '/' + LUMIROVA_LAUNCH_MODULE;
    void *module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module ? reinterpret_cast<decltype(&lumirovaLaunch)>(dlsym(module, LUMIROVA_LAUNCH_ENTRY)) : nullptr;
    if (!entry)
        return fail(StartFailed, QStringLiteral("cannot start programs: %1").arg(QString::fromLocal8Bit(dlerror())));
    return entry(request);
}

} // namespace

int main(int argc, char **argv)
{
    // Only starting programs needs the application object (the session bus, child processes)
    // and so does Qt's help text: for a query, making one is a tenth of a cold run's time.
    std::optional<QCoreApplication> app;
    const auto needApplication = [&] {
        if (!app)
            app.emplace(argc, argv);
    };
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCoreApplication::setApplicationName(QStringLiteral("lumirova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QCommandLineParser parser;
    const QString summary = QStringLiteral("Answers from the application database.");
    QString description = summary + QStringLiteral("\n\nCommands:");
    for (const ToolCommand &command : commands)
        description += QStringLiteral("\n  %1\n      %2").arg(command.synopsis, command.description);
    parser.setApplicationDescription(description);
    parser.addVersionOption();
    ToolManual manual(QStringLiteral("lumirova"), summary, commands,
                            {{QStringLiteral("json"), QStringLiteral("Answer in JSON (read commands).")},
                             {QStringLiteral("all"), QStringLiteral("apps, search: every service, shown in this desktop or not.")},
                             {QStringLiteral("flat"), QStringLiteral("menu: one line per application: group path, menu id, desktop file.")},
                             {QStringLiteral("full"), QStringLiteral("rebuild: reuse nothing of the existing database.")},
                             {QStringLiteral("dry-run"), QStringLiteral("open, launch: print the command lines instead of running them.")},
                             {QStringLiteral("action"), QStringLiteral("launch: the desktop action to start."), QStringLiteral("NAME")},
                             {QStringLiteral("activation-token"),
                              QStringLiteral("open, launch: the caller's activation token, handed to an application with StartupNotify=true "
                                             "(default: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID)."),
                              QStringLiteral("TOKEN")},
                             ToolLogging::option()},
                            QStringLiteral("0 answered or started, 1 an empty answer (unknown type, no default, no such application, "
                                           "nothing to open a file with), a failed write, or a default written that another list overrides, 2 a usage "
                                           "error, 3 a start that failed."));
    manual.setExamples(examples);
    manual.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands above."));
    const QCommandLineOption help = parser.addHelpOption();
    const QString dashError = separateDashWords(parser, arguments);
    if (!dashError.isEmpty())
        return fail(Usage, dashError);
    if (!parser.parse(arguments))
        return fail(Usage, parser.errorText());
    ToolLogging::apply(parser);
    if (manual.answer(parser, completionWords))
        return Answered;
    if (parser.isSet(QStringLiteral("version")) || parser.isSet(help))
        needApplication();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    const QStringList args = parser.positionalArguments();
    if (parser.isSet(help)) {
        // lumirova COMMAND --help: that command alone.
        for (const ToolCommand &known : commands) {
            if (!args.isEmpty() && known.name == args.first()) {
                const bool json = known.options.contains(QLatin1String("json"));
                print(QStringLiteral("Usage: lumirova %1%2\n%3").arg(known.synopsis, json ? QStringLiteral(" [--json]") : QString(), known.description));
                return Answered;
            }
        }
        parser.showHelp(0);
    }
    if (args.isEmpty())
        return fail(Usage, QStringLiteral("no command given; see --help"));
    const QString command = args.first();
    const bool json = parser.isSet(QStringLiteral("json"));
    const QString misplaced = misplacedOption(parser, command);
    if (!misplaced.isEmpty())
        return fail(Usage, QStringLiteral("%1 takes no --%2; see lumirova %1 --help").arg(command, misplaced));
    // Without a database every answer would be empty: say why there is none instead.
    QString noDatabase;
    if (command != QLatin1String("rebuild") && command != QLatin1String("type") && command != QLatin1String("doctor")
        && !haveDatabase(&noDatabase))
        return fail(Empty, noDatabase);
    const auto needs = [&](qsizetype count) { return args.size() == count + 1; };

    if (command == QLatin1String("apps") && needs(0))
        return listServices(parser.isSet(QStringLiteral("all")) ? LuService::allServices() : LuApplicationTrader::query(isShownInMenu), json);
    if (command == QLatin1String("mime") && needs(1))
        return listTypeOffers(args.at(1), json);
    if (command == QLatin1String("default") && needs(1)) {
        const LuService::Ptr service = LuApplicationTrader::preferredService(typeArgument(args.at(1)));
        if (!service)
            return emptyAnswer(json, QJsonArray(), QStringLiteral("no default application for %1").arg(args.at(1)));
        return listServices({service}, json);
    }
    if (command == QLatin1String("set-default") && needs(2))
        return writeForTypes(args.at(1), args.at(2), LuApplicationTrader::setPreferredService, true);
    if (command == QLatin1String("add") && needs(2))
        return writeForTypes(args.at(1), args.at(2), LuApplicationTrader::addAssociation);
    if (command == QLatin1String("remove") && needs(2))
        return writeForTypes(args.at(1), args.at(2), LuApplicationTrader::removeAssociation);
    if (command == QLatin1String("unset") && needs(1))
        return unsetType(args.at(1));
    if (command == QLatin1String("list") && needs(0))
        return listTypes(json);
    if (command == QLatin1String("type") && args.size() > 1)
        return showTypes(args.mid(1), json);
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (command == QLatin1String("open") || command == QLatin1String("launch") || command == QLatin1String("watch"))
        needApplication();
    if (command == QLatin1String("explain") && needs(1))
        return explainArgument(args.at(1), json);
    if (command == QLatin1String("doctor") && needs(0))
        return doctor(json);
    if (command == QLatin1String("watch") && needs(0))
        return watchSources(json);
    if ((command == QLatin1String("open") || command == QLatin1String("launch")) && args.size() > 1) {
        const auto verb = command == QLatin1String("open") ? LumirovaLaunchRequest::Open : LumirovaLaunchRequest::Launch;
        return runLaunchModule({verb, args.mid(1), parser.value(QStringLiteral("action")),
                                parser.value(QStringLiteral("activation-token")), dryRun, json});
    }
    if (command == QLatin1String("search") && args.size() > 1)
        return searchServices(args.mid(1).join(QLatin1Char(' ')), parser.isSet(QStringLiteral("all")), json);
    if (command == QLatin1String("show") && needs(1))
        return showService(args.at(1), json);
    if (command == QLatin1String("menu") && (needs(0) || needs(1)))
        return showMenu(args.value(1), parser.isSet(QStringLiteral("flat")), json);
    if (command == QLatin1String("info") && needs(0))
        return showInfo(json);
    if (command == QLatin1String("rebuild") && needs(0)) {
        LuBuildMirova builder;
        const auto reuse = parser.isSet(QStringLiteral("full")) ? LuBuildMirova::Reuse::Nothing : LuBuildMirova::Reuse::UnchangedEntries;
        return builder.recreate(reuse) ? Answered : fail(Empty, QStringLiteral("the build failed: %1").arg(builder.errorString()));
    }
    return fail(Usage, wrongArguments(args));
}
