// Answers questions from the application database: lumirova COMMAND [ARGUMENTS] [--json].
// Exit status: 0 answered (or started), 1 empty answer (unknown type, no default, no such
// application, nothing to open a file with), 2 usage error, 3 a start failed. Errors go to
// standard error in one line.
#include "toollogging.h"
#include "toolmanual.h"

#include <LuService/LuApplicationTrader>
#include <LuService/LuBuildMirova>
#include <LuService/LuMimeTypeOf>
#include <LuService/LuMirova>
#include <LuService/LuService>
#include <LuService/LuServiceGroup>
#include <LuService/LuServiceLauncher>
#include <LuService/LuOfferExplainer>
#include <LuService/LuServiceSearch>
#include <LuService/LuSetupDoctor>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

enum Status { Answered = 0, Empty = 1, Usage = 2, StartFailed = 3 };

const QList<ToolCommand> commands{
    {QStringLiteral("apps"), QStringLiteral("apps [--all]"), QStringLiteral("Applications shown in this desktop (--all: every service)."),
     {QStringLiteral("all"), QStringLiteral("json")}, {}},
    {QStringLiteral("mime"), QStringLiteral("mime TYPE"),
     QStringLiteral("Applications that open TYPE (a type, a file, an extension such as .png, or a URL), most preferred first."),
     {QStringLiteral("json")}, {QStringLiteral("type")}},
    {QStringLiteral("default"), QStringLiteral("default TYPE"), QStringLiteral("The preferred application for TYPE."), {QStringLiteral("json")}, {QStringLiteral("type")}},
    {QStringLiteral("set-default"), QStringLiteral("set-default TYPE APP"), QStringLiteral("Makes APP the user's default for TYPE."), {}, {QStringLiteral("type"), QStringLiteral("app")}},
    {QStringLiteral("type"), QStringLiteral("type FILE|URL..."), QStringLiteral("The MIME type of each file, extension or URL."), {}, {QStringLiteral("file")}},
    {QStringLiteral("open"), QStringLiteral("open FILE|URL... [--dry-run]"), QStringLiteral("Opens each with its preferred application."),
     {QStringLiteral("dry-run"), QStringLiteral("json")}, {QStringLiteral("file")}},
    {QStringLiteral("launch"), QStringLiteral("launch APP [FILE|URL...] [--action NAME] [--dry-run]"),
     QStringLiteral("Starts APP, or one of its actions, on the files or URLs."),
     {QStringLiteral("action"), QStringLiteral("dry-run"), QStringLiteral("json")}, {QStringLiteral("app"), QStringLiteral("file")}},
    {QStringLiteral("search"), QStringLiteral("search TEXT [--all]"),
     QStringLiteral("Applications whose name, generic name, keywords, comment, id or program match TEXT, best first (--all: hidden ones too)."),
     {QStringLiteral("all"), QStringLiteral("json")}, {}},
    {QStringLiteral("show"), QStringLiteral("show APP"), QStringLiteral("The fields of one application."), {QStringLiteral("json")}, {QStringLiteral("app")}},
    {QStringLiteral("menu"), QStringLiteral("menu [PATH] [--flat]"), QStringLiteral("The application menu below PATH (default the root)."),
     {QStringLiteral("flat"), QStringLiteral("json")}, {}},
    {QStringLiteral("explain"), QStringLiteral("explain TYPE"),
     QStringLiteral("Why the applications for TYPE come in their order, and why others are not offered."),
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

// A field of a line of text output: a file name may hold a line break or a tab, which would
// split the line or the columns. (JSON output needs no such care.)
QString field(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

void print(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
}

int fail(Status status, const QString &message)
{
    std::fprintf(stderr, "lumirova: %s\n", message.toLocal8Bit().constData());
    return status;
}

void printJson(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::printf("%s", document.toJson(QJsonDocument::Indented).constData());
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

int listServices(const LuService::List &services, bool json)
{
    if (json) {
        QJsonArray array;
        for (const LuService::Ptr &service : services)
            array.append(brief(service));
        printJson(array);
    } else {
        for (const LuService::Ptr &service : services)
            print(field(service->storageId()) + QLatin1Char('\t') + field(service->name()));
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

// For each application offered, in order: its rank, id, level and preference, then indented
// lines for the steps that offered it and why it stands where it does; then what is left out.
int explain(const QString &type, bool json)
{
    const LuOfferExplainer::Explanation explanation = LuOfferExplainer::explain(type);
    if (json) {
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
        printJson(QJsonObject{{QStringLiteral("type"), explanation.type}, {QStringLiteral("known"), explanation.known},
                              {QStringLiteral("offered"), offered}, {QStringLiteral("notOffered"), left}});
        return explanation.offered.isEmpty() ? Empty : Answered;
    }
    print(explanation.type + (explanation.known ? QString() : QStringLiteral(" (unknown to the MIME database)")));
    for (const LuOfferExplainer::Offered &offer : explanation.offered) {
        QString line = QStringLiteral("%1\t%2\tlevel %3").arg(offer.rank).arg(field(offer.service->storageId())).arg(offer.level);
        if (!offer.parentType.isEmpty())
            line += QStringLiteral(" (through %1)").arg(offer.parentType);
        print(line + QStringLiteral("\tpreference %1").arg(offer.preference));
        for (const QString &source : offer.sources)
            print(QLatin1String("\t") + field(source));
        print(QLatin1String("\t") + field(offer.placement));
    }
    if (!explanation.notOffered.isEmpty())
        print(QStringLiteral("not offered:"));
    for (const LuOfferExplainer::NotOffered &out : explanation.notOffered)
        print(QLatin1String("\t") + field(out.id) + QLatin1String(": ") + field(out.reason));
    if (explanation.offered.isEmpty())
        return fail(Empty, QStringLiteral("no application for %1").arg(explanation.type));
    return Answered;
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
    const LuService::Ptr service = LuService::serviceByStorageId(app);
    if (!service || !service->isValid())
        return emptyAnswer(json, QJsonObject(), QStringLiteral("no application %1").arg(app));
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

// Builds the database when it is missing; false when there is none even so.
bool haveDatabase()
{
    LuMirova::self()->ensureCacheValid();
    return LuMirova::isAvailable() || LuBuildMirova::lastError().isEmpty();
}

// A command line as a shell would need it, for showing: what --dry-run prints is not run.
QString shellQuoted(const QStringList &arguments)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    QStringList out;
    for (QString argument : arguments) {
        if (!plain.match(argument).hasMatch())
            argument = QLatin1Char('\'') + argument.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
        out << field(argument);
    }
    return out.join(QLatin1Char(' '));
}

// Starts, or with @p dryRun shows, what opens @p urls with @p service.
int startOrShow(const LuService::Ptr &service, const QList<QUrl> &urls, const QString &action, bool dryRun, QJsonArray &shown)
{
    QString error;
    if (dryRun) {
        const QList<LuServiceLauncher::Process> processes = LuServiceLauncher::processes(service, urls, action, &error);
        if (processes.isEmpty())
            return fail(StartFailed, error);
        for (const LuServiceLauncher::Process &process : processes)
            shown.append(QJsonObject{{QStringLiteral("id"), service->storageId()},
                                     {QStringLiteral("arguments"), QJsonArray::fromStringList(process.arguments)},
                                     {QStringLiteral("workingDirectory"), process.workingDirectory}});
        return Answered;
    }
    return LuServiceLauncher::launch(service, urls, action, &error) ? Answered : fail(StartFailed, error);
}

int printShown(const QJsonArray &shown, bool json)
{
    if (json) {
        printJson(shown);
        return Answered;
    }
    for (const QJsonValue &value : shown) {
        const QJsonObject process = value.toObject();
        const QString dir = process.value(QStringLiteral("workingDirectory")).toString();
        QStringList arguments;
        for (const QJsonValue &argument : process.value(QStringLiteral("arguments")).toArray())
            arguments << argument.toString();
        print((dir.isEmpty() ? QString() : QStringLiteral("(in %1) ").arg(field(dir))) + shellQuoted(arguments));
    }
    return Answered;
}

int showTypes(const QStringList &arguments)
{
    int status = Answered;
    for (const QString &argument : arguments) {
        const QString type = LuMimeTypeOf::argument(argument);
        print(field(type));
        if (type.isEmpty())
            status = Empty;
    }
    return status;
}

// Each file or URL with its preferred application, those of one application together.
int openAll(const QStringList &arguments, bool dryRun, bool json)
{
    QList<std::pair<LuService::Ptr, QList<QUrl>>> groups;
    for (const QString &argument : arguments) {
        const QUrl url = LuMimeTypeOf::urlOf(argument);
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
            return fail(Empty, QStringLiteral("no file %1").arg(argument));
        const QString type = LuMimeTypeOf::url(url);
        const LuService::Ptr service = LuApplicationTrader::preferredService(type);
        if (!service)
            return fail(Empty, QStringLiteral("no application opens %1 (%2)").arg(argument, type));
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto &g) { return g.first->storageId() == service->storageId(); });
        if (group == groups.end())
            groups.append({service, {url}});
        else
            group->second.append(url);
    }
    QJsonArray shown;
    for (const auto &[service, urls] : std::as_const(groups)) {
        if (const int status = startOrShow(service, urls, QString(), dryRun, shown))
            return status;
    }
    return dryRun ? printShown(shown, json) : Answered;
}

int launchOne(const QString &app, const QStringList &arguments, const QString &action, bool dryRun, bool json)
{
    const LuService::Ptr service = LuService::serviceByStorageId(app);
    if (!service || !service->isValid())
        return fail(Usage, QStringLiteral("no application %1").arg(app));
    const QList<LuServiceAction> actions = service->actions();
    if (!action.isEmpty() && std::none_of(actions.cbegin(), actions.cend(), [&](const LuServiceAction &a) { return a.name() == action; }))
        return fail(Usage, QStringLiteral("%1 has no action %2").arg(app, action));
    QList<QUrl> urls;
    for (const QString &argument : arguments)
        urls << LuMimeTypeOf::urlOf(argument);
    QJsonArray shown;
    if (const int status = startOrShow(service, urls, action, dryRun, shown))
        return status;
    return dryRun ? printShown(shown, json) : Answered;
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

// A type the MIME database knows (by name or alias), or a URL scheme.
bool isKnownType(const QString &type)
{
    const QLatin1String scheme("x-scheme-handler/");
    if (type.startsWith(scheme))
        return type.size() > scheme.size() && !type.contains(QLatin1Char('\n'));
    return QMimeDatabase().mimeTypeForName(type).isValid();
}

int setDefault(const QString &argument, const QString &app)
{
    const QString type = LuMimeTypeOf::argument(argument);
    if (!isKnownType(type))
        return fail(Usage, QStringLiteral("unknown MIME type %1").arg(argument));
    const LuService::Ptr service = LuService::serviceByStorageId(app);
    if (!service || !service->isValid())
        return fail(Usage, QStringLiteral("no application %1").arg(app));
    if (!LuApplicationTrader::setPreferredService(type, service))
        return fail(Empty, QStringLiteral("could not write the user's mimeapps.list"));
    return Answered;
}

// The display path of a group: "/" for the root, else the captions from the root's child down.
void walkMenu(const LuServiceGroup::Ptr &group, const QString &displayPath, int depth, bool flat, QStringList &lines,
              QJsonArray &json)
{
    const LuMirovaEntry::List entries = group->entries(true, true);
    for (const LuMirovaEntry::Ptr &entry : entries) {
        if (entry->isType(EntryServiceGroup)) {
            const LuServiceGroup::Ptr child(static_cast<LuServiceGroup *>(entry.data()));
            if (child->childCount() == 0 && !child->showEmptyMenu())
                continue; // nothing to show
            const QString childPath = (displayPath == QLatin1String("/") ? QString() : displayPath) + field(child->caption()) + QLatin1Char('/');
            if (!flat)
                lines << QString(depth * 2, QLatin1Char(' ')) + field(child->caption()) + QLatin1Char('/');
            QJsonArray children;
            walkMenu(child, childPath, depth + 1, flat, lines, children);
            json.append(QJsonObject{{QStringLiteral("group"), child->relPath()}, {QStringLiteral("caption"), child->caption()},
                                    {QStringLiteral("entries"), children}});
        } else if (entry->isType(EntryService)) {
            const auto *service = static_cast<LuService *>(entry.data());
            lines << (flat ? displayPath + QLatin1Char('\t') + field(service->menuId()) + QLatin1Char('\t') + field(service->entryPath())
                           : QString(depth * 2, QLatin1Char(' ')) + field(service->name()) + QLatin1String("  (") + field(service->menuId())
                               + QLatin1Char(')'));
            json.append(QJsonObject{{QStringLiteral("id"), service->menuId()}, {QStringLiteral("name"), service->name()},
                                    {QStringLiteral("path"), service->entryPath()}});
        } else if (!flat) {
            lines << QString(depth * 2, QLatin1Char(' ')) + QLatin1String("----");
        }
    }
}

int showMenu(const QString &path, bool flat, bool json)
{
    const LuServiceGroup::Ptr group = LuServiceGroup::group(path);
    if (!group)
        return emptyAnswer(json, QJsonObject(), QStringLiteral("no menu %1").arg(path.isEmpty() ? QStringLiteral("/") : path));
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
    LuMirova::self()->ensureCacheValid();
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
    const ToolManual manual(QStringLiteral("lumirova"), summary, commands,
                            {{QStringLiteral("json"), QStringLiteral("Answer in JSON (read commands).")},
                             {QStringLiteral("all"), QStringLiteral("apps, search: every service, shown in this desktop or not.")},
                             {QStringLiteral("flat"), QStringLiteral("menu: one line per application: group path, menu id, desktop file.")},
                             {QStringLiteral("full"), QStringLiteral("rebuild: reuse nothing of the existing database.")},
                             {QStringLiteral("dry-run"), QStringLiteral("open, launch: print the command lines instead of running them.")},
                             {QStringLiteral("action"), QStringLiteral("launch: the desktop action to start."), QStringLiteral("NAME")},
                             ToolLogging::option()},
                            QStringLiteral("0 answered or started, 1 an empty answer (unknown type, no default, no such application, "
                                           "nothing to open a file with) or a failed write, 2 a usage error, 3 a start that failed."));
    manual.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands above."));
    const QCommandLineOption help = parser.addHelpOption();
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
                print(QStringLiteral("Usage: lumirova %1 [--json]\n%2").arg(known.synopsis, known.description));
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
    if (command != QLatin1String("rebuild") && command != QLatin1String("type") && command != QLatin1String("doctor")
        && !haveDatabase())
        return fail(Empty, QStringLiteral("no database at %1: %2").arg(LuMirova::absoluteFilePath(), LuBuildMirova::lastError()));
    const auto needs = [&](qsizetype count) { return args.size() == count + 1; };

    if (command == QLatin1String("apps") && needs(0))
        return listServices(parser.isSet(QStringLiteral("all")) ? LuService::allServices() : LuApplicationTrader::query({}), json);
    if (command == QLatin1String("mime") && needs(1))
        return listServices(LuApplicationTrader::queryByMimeType(typeArgument(args.at(1))), json);
    if (command == QLatin1String("default") && needs(1)) {
        const LuService::Ptr service = LuApplicationTrader::preferredService(typeArgument(args.at(1)));
        if (!service)
            return emptyAnswer(json, QJsonArray(), QStringLiteral("no default application for %1").arg(args.at(1)));
        return listServices({service}, json);
    }
    if (command == QLatin1String("set-default") && needs(2))
        return setDefault(args.at(1), args.at(2));
    if (command == QLatin1String("type") && args.size() > 1)
        return showTypes(args.mid(1));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (command == QLatin1String("open") || command == QLatin1String("launch") || command == QLatin1String("watch"))
        needApplication();
    if (command == QLatin1String("explain") && needs(1))
        return explain(typeArgument(args.at(1)), json);
    if (command == QLatin1String("doctor") && needs(0))
        return doctor(json);
    if (command == QLatin1String("watch") && needs(0))
        return watchSources(json);
    if (command == QLatin1String("open") && args.size() > 1)
        return openAll(args.mid(1), dryRun, json);
    if (command == QLatin1String("launch") && args.size() > 1)
        return launchOne(args.at(1), args.mid(2), parser.value(QStringLiteral("action")), dryRun, json);
    if (command == QLatin1String("search") && args.size() > 1)
        return listServices(LuServiceSearch::search(args.mid(1).join(QLatin1Char(' ')), parser.isSet(QStringLiteral("all"))), json);
    if (command == QLatin1String("show") && needs(1))
        return showService(args.at(1), json);
    if (command == QLatin1String("menu") && (needs(0) || needs(1)))
        return showMenu(args.value(1), parser.isSet(QStringLiteral("flat")), json);
    if (command == QLatin1String("info") && needs(0))
        return showInfo(json);
    if (command == QLatin1String("rebuild") && needs(0))
        return LuBuildMirova().recreate(!parser.isSet(QStringLiteral("full"))) ? Answered
                                                                                : fail(Empty, QStringLiteral("the build failed"));
    return fail(Usage, QStringLiteral("unknown command or wrong arguments: %1; see --help").arg(args.join(QLatin1Char(' '))));
}
