#include "luservice.h"
#include "luservice_p.h"

#include "luconfiggroup.h"
#include "ludesktopfile.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovacursor.h"
#include "lumirovareader.h"
#include "lumirovawriter.h"
#include "luservicefactory.h"
#include "luservicelog.h"
#include "lushell.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

// "/dir/name.ext" → "name": the part after the last "/", cut before the last ".".
QString baseNameOf(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

QStringList spaceSeparated(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

constexpr QLatin1String schemeHandlerPrefix("x-scheme-handler/");

// A ";"-separated property value as its list of names, empty parts kept.
QStringList namesOf(const QVariant &value)
{
    return value.toString().split(QLatin1Char(';'));
}

LuServiceFactory *threadServiceFactory()
{
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    return LuMirovaPrivate::get(handle)->serviceFactory();
}

// The smallest stream form of an action: four string lengths, a variant's type and null flag,
// and a bool.
constexpr int minActionBytes = 4 * 4 + 5 + 1;

} // namespace

LuServicePrivate::LuServicePrivate(const QString &entryPath)
    : LuMirovaEntryPrivate(entryPath), allowAsDefault(true), terminal(false), valid(true)
{
}

LuServicePrivate::LuServicePrivate(QDataStream &s, int entryOffset)
    : LuMirovaEntryPrivate(s, entryOffset), allowAsDefault(true), terminal(false), valid(true)
{
    {
        LuMirovaCursor in(s);
        type = in.readString();
        m_name = in.readString();
        exec = in.readString();
        icon = in.readString();
        terminal = in.readInt8() != 0;
        terminalOptions = in.readString();
        workingDirectory = in.readString();
        comment = in.readString();
        allowAsDefault = in.readInt8() != 0;
        storedProperties = in.readVariantMapBytes();
        in.readString(); // reserved
        in.readInt8();   // reserved
        desktopEntryName = in.readString();
        keywords = in.readStringList();
        genericName = in.readString();
        categories = in.readStringList();
        menuId = in.readString();
    }
    readActions(s);
    LuMirovaCursor in(s);
    formFactors = in.readStringList();
    untranslatedName = in.readString();
    untranslatedGenericName = in.readString();
    rawMimeTypes = in.readStringList();
}

void LuServicePrivate::readActions(QDataStream &s)
{
    quint32 count = 0;
    s >> count;
    if (!LuMirovaReader::fits(s, count, minActionBytes)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        LuServiceAction action;
        s >> action;
        actions.append(action);
    }
    if (s.status() != QDataStream::Ok)
        actions.clear();
}

void LuServicePrivate::save(QDataStream &s)
{
    LuMirovaEntryPrivate::save(s);
    {
        LuMirovaWriter out(s);
        out << type << m_name << exec << icon << terminal << terminalOptions << workingDirectory << comment
            << allowAsDefault;
        if (storedProperties.isNull())
            out << properties;
        else
            out.writeRaw(storedProperties);
        out << QString() << qint8(0) << desktopEntryName << keywords << genericName << categories << menuId
            << quint32(actions.size());
    }
    for (const LuServiceAction &action : std::as_const(actions))
        s << action;
    LuMirovaWriter out(s);
    out << formFactors << untranslatedName << untranslatedGenericName << rawMimeTypes;
}

QVariant LuServicePrivate::propertyValue(const QString &key) const
{
    if (storedProperties.isNull())
        return properties.value(key);
    return LuMirovaCursor(storedProperties).findInVariantMap(key);
}

QMap<QString, QVariant> LuServicePrivate::propertyMap() const
{
    if (storedProperties.isNull())
        return properties;
    return LuMirovaCursor(storedProperties).readVariantMap();
}

bool LuServicePrivate::isType(LuMirovaType t) const
{
    return t == EntryService || LuMirovaEntryPrivate::isType(t);
}

LuMirovaType LuServicePrivate::mirovaType() const
{
    return EntryService;
}

bool LuServicePrivate::isValid() const
{
    return valid;
}

QString LuServicePrivate::name() const
{
    return m_name;
}

QString LuServicePrivate::storageId() const
{
    return menuId.isEmpty() ? path : menuId;
}

void LuServicePrivate::attachActionsToCopy(const LuService *q)
{
    const LuService::Ptr copy(new LuService(*q));
    for (LuServiceAction &action : actions)
        action.setService(copy); // detaches: the copy keeps actions without a service
}

void LuServicePrivate::readDesktopEntry(const LuDesktopFile *config, LuService *q)
{
    const auto invalid = [this] { valid = false; };
    if (path.isEmpty())
        return invalid();
    const bool relative = QDir::isRelativePath(path);
    const LuConfigGroup group = config->desktopGroup();
    // A file without the group (empty, garbage, not a desktop file) describes no service.
    if (!group.exists())
        return invalid();
    QMap<QString, QString> entries = group.entryMap();
    entries.remove(QStringLiteral("Encoding"));
    entries.remove(QStringLiteral("Version"));

    if (group.readEntry("Hidden", false))
        deleted = true;
    entries.remove(QStringLiteral("Hidden"));
    if (deleted)
        return invalid();

    m_name = config->readName();
    entries.remove(QStringLiteral("Name"));
    if (m_name.isEmpty())
        m_name = baseNameOf(path);

    type = entries.take(QStringLiteral("Type"));
    if (type.isEmpty()) {
        qCWarning(LU_SERVICES) << "The desktop entry file" << path << "does not have a \"Type=Application\" set.";
        type = QStringLiteral("Application");
    } else if (type != QLatin1String("Application") && type != QLatin1String("Service")) {
        qCWarning(LU_SERVICES) << "The desktop entry file" << path << "has Type=" << type
                               << "instead of \"Application\" or \"Service\"";
        return invalid();
    }
    exec = entries.take(QStringLiteral("Exec"));
    if (!config->tryExec()) {
        deleted = true;
        return invalid();
    }
    if (type == QLatin1String("Application") && relative
        && config->locationType() != QStandardPaths::ApplicationsLocation) {
        qCWarning(LU_SERVICES) << "The desktop entry file" << path << "has Type=" << type << "but is located under \""
                               << QStandardPaths::displayName(config->locationType()) << "\" instead of \"Applications\"";
        return invalid();
    }

    desktopEntryName = baseNameOf(path);
    icon = entries.take(QStringLiteral("Icon"));
    terminal = group.readEntry("Terminal", false);
    entries.remove(QStringLiteral("Terminal"));
    terminalOptions = entries.take(QStringLiteral("TerminalOptions"));
    workingDirectory = LuShell::tildeExpand(entries.take(QStringLiteral("Path")));
    comment = entries.take(QStringLiteral("Comment"));
    genericName = entries.take(QStringLiteral("GenericName"));
    untranslatedGenericName = group.readEntryUntranslated("GenericName", QString());
    untranslatedName = group.readEntryUntranslated("Name", QString());
    formFactors = spaceSeparated(entries.take(QStringLiteral("X-LUMO-FormFactors")));
    if (entries.remove(QStringLiteral("Keywords")))
        keywords = group.readXdgListEntry("Keywords");
    keywords += spaceSeparated(entries.take(QStringLiteral("X-LUMO-Keywords")));
    if (entries.remove(QStringLiteral("Categories")))
        categories = group.readXdgListEntry("Categories");
    if (entries.remove(QStringLiteral("MimeType")))
        rawMimeTypes = group.readXdgListEntry("MimeType");
    if (entries.remove(QStringLiteral("AllowDefault")))
        allowAsDefault = group.readEntry("AllowDefault", true);

    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("Actions") || key.contains(QLatin1Char('[')))
            continue;
        if (key == QLatin1String("X-Flatpak-RenamedFrom"))
            properties.insert(key, group.readXdgListEntry(key));
        else
            properties.insert(key, it.value());
    }
    if (entries.contains(QStringLiteral("Actions")))
        readDesktopActions(config, q);
}

void LuServicePrivate::readDesktopActions(const LuDesktopFile *config, LuService *q)
{
    const QStringList names = config->readActions();
    if (names.isEmpty())
        return;
    const LuService::Ptr copy(new LuService(*q));
    QList<LuServiceAction> list;
    for (const QString &actionName : names) {
        if (actionName == QLatin1String("_SEPARATOR_")) {
            list.append(LuServiceAction(actionName, QString(), QString(), QString(), false, copy));
            continue;
        }
        if (!config->hasActionGroup(actionName)) {
            qCWarning(LU_SERVICES) << "The desktop file" << path << "references the action" << actionName
                                   << "but doesn't define it";
            continue;
        }
        const LuConfigGroup group = config->actionGroup(actionName);
        if (!group.hasKey("Name") || !group.hasKey("Exec")) {
            qCWarning(LU_SERVICES) << "The action" << actionName << "in the desktop file" << path
                                   << "has no Name or no Exec key";
            continue;
        }
        QVariantMap data;
        const QMap<QString, QString> entries = group.entryMap();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const QString &key = it.key();
            if (key != QLatin1String("NoDisplay") && key != QLatin1String("Name") && key != QLatin1String("Icon")
                && key != QLatin1String("Exec"))
                data.insert(key, it.value());
        }
        LuServiceAction action(actionName, group.readEntry("Name"), group.readEntry("Icon"), group.readEntry("Exec"),
                               group.readEntry("NoDisplay", false), copy);
        action.setData(data);
        list.append(action);
    }
    actions = list;
    // The copy lists the same actions, but without a service of their own: an action that
    // pointed back at the copy would keep it alive for ever.
    QList<LuServiceAction> detached = list;
    for (LuServiceAction &action : detached)
        action.setService(LuService::Ptr());
    copy->setActions(detached);
}

LuService::LuService(const QString &name, const QString &exec, const QString &icon)
    : LuMirovaEntry(*new LuServicePrivate(QString()))
{
    LuServicePrivate *d = d_func();
    d->type = QStringLiteral("Application");
    d->m_name = name;
    d->exec = exec;
    d->icon = icon;
}

LuService::LuService(const QString &fullpath)
    : LuMirovaEntry(*new LuServicePrivate(fullpath))
{
    const LuDesktopFile config(fullpath);
    d_func()->readDesktopEntry(&config, this);
}

LuService::LuService(const LuDesktopFile *config, const QString &entryPath)
    : LuMirovaEntry(*new LuServicePrivate(entryPath.isEmpty() ? config->fileName() : entryPath))
{
    d_func()->readDesktopEntry(config, this);
}

LuService::LuService(QDataStream &str, int offset)
    : LuMirovaEntry(*new LuServicePrivate(str, offset))
{
    d_func()->attachActionsToCopy(this);
}

LuService::LuService()
    : LuMirovaEntry(*new LuServicePrivate(QString()))
{
    d_func()->separator = true;
    d_func()->valid = false;
}

LuService::LuService(const LuService &other)
    : LuMirovaEntry(*new LuServicePrivate(*other.d_func()))
{
}

LuService::~LuService() = default;

LuServicePrivate *LuService::d_func() const
{
    return static_cast<LuServicePrivate *>(d_ptr);
}

bool LuService::isApplication() const
{
    return d_func()->type == QLatin1String("Application");
}

QString LuService::exec() const
{
    return d_func()->exec;
}

QString LuService::icon() const
{
    return d_func()->icon;
}

bool LuService::terminal() const
{
    return d_func()->terminal;
}

QString LuService::terminalOptions() const
{
    return d_func()->terminalOptions;
}

QString LuService::workingDirectory() const
{
    return d_func()->workingDirectory;
}

QString LuService::comment() const
{
    return d_func()->comment;
}

QString LuService::genericName() const
{
    return d_func()->genericName;
}

QString LuService::untranslatedName() const
{
    return d_func()->untranslatedName;
}

QString LuService::untranslatedGenericName() const
{
    return d_func()->untranslatedGenericName;
}

QStringList LuService::keywords() const
{
    return d_func()->keywords;
}

QStringList LuService::categories() const
{
    return d_func()->categories;
}

QString LuService::menuId() const
{
    return d_func()->menuId;
}

QString LuService::desktopEntryName() const
{
    return d_func()->desktopEntryName;
}

QList<LuServiceAction> LuService::actions() const
{
    return d_func()->actions;
}

QString LuService::storageId() const
{
    return d_func()->storageId();
}

void LuService::setTerminal(bool terminal)
{
    d_func()->terminal = terminal;
}

void LuService::setTerminalOptions(const QString &options)
{
    d_func()->terminalOptions = options;
}

void LuService::setExec(const QString &exec)
{
    if (exec.isEmpty())
        return;
    d_func()->exec = exec;
    d_func()->path = QString(); // no longer the file's content
}

void LuService::setWorkingDirectory(const QString &dir)
{
    if (dir.isEmpty())
        return;
    d_func()->workingDirectory = dir;
    d_func()->path = QString();
}

void LuService::setMenuId(const QString &menuId)
{
    d_func()->menuId = menuId;
}

void LuService::setActions(const QList<LuServiceAction> &actions)
{
    d_func()->actions = actions;
}

QVariant LuService::property(const QString &name, QMetaType::Type t) const
{
    const LuServicePrivate *d = d_func();
    if (name == QLatin1String("Terminal"))
        return QVariant(bool(d->terminal));
    if (name == QLatin1String("Keywords"))
        return QVariant(d->keywords);
    if (name == QLatin1String("Categories"))
        return QVariant(d->categories);
    if (name == QLatin1String("FormFactors"))
        return QVariant(d->formFactors);
    if (name == QLatin1String("AllowAsDefault"))
        return QVariant(bool(d->allowAsDefault));
    const QVariant value = d->propertyValue(name);
    if (!value.isValid())
        return QVariant();
    if (value.metaType().id() == t)
        return value;
    return LuConfigGroup::convertToQVariant(name.toUtf8().constData(), value.toString().toUtf8(), QVariant(QMetaType(t)));
}

template<>
QString LuService::property<QString>(const QString &name) const
{
    const LuServicePrivate *d = d_func();
    const QHash<QString, const QString *> fields{
        {QStringLiteral("Type"), &d->type},
        {QStringLiteral("Name"), &d->m_name},
        {QStringLiteral("Exec"), &d->exec},
        {QStringLiteral("Icon"), &d->icon},
        {QStringLiteral("Path"), &d->workingDirectory},
        {QStringLiteral("Comment"), &d->comment},
        {QStringLiteral("GenericName"), &d->genericName},
        {QStringLiteral("TerminalOptions"), &d->terminalOptions},
        {QStringLiteral("DesktopEntryPath"), &d->path},
        {QStringLiteral("DesktopEntryName"), &d->desktopEntryName},
        {QStringLiteral("UntranslatedName"), &d->untranslatedName},
        {QStringLiteral("UntranslatedGenericName"), &d->untranslatedGenericName},
    };
    if (const QString *field = fields.value(name))
        return *field;
    return d->propertyValue(name).toString();
}

QStringList LuService::mimeTypes() const
{
    const QMimeDatabase mimeDatabase;
    QStringList known;
    for (const QString &type : std::as_const(d_func()->rawMimeTypes)) {
        if (mimeDatabase.mimeTypeForName(type).isValid())
            known.append(type);
    }
    return known;
}

QStringList LuService::schemeHandlers() const
{
    QStringList schemes;
    for (const QString &type : std::as_const(d_func()->rawMimeTypes)) {
        if (type.startsWith(schemeHandlerPrefix))
            schemes.append(type.mid(schemeHandlerPrefix.size()));
    }
    return schemes;
}

QStringList LuService::supportedProtocols() const
{
    QStringList protocols = schemeHandlers();
    const QStringList extra = property(QStringLiteral("X-LUMO-Protocols"), QMetaType::QStringList).toStringList();
    for (const QString &protocol : extra) {
        if (!protocols.contains(protocol))
            protocols.append(protocol);
    }
    return protocols;
}

bool LuService::hasMimeType(const QString &mimeType) const
{
    const QString name = QMimeDatabase().mimeTypeForName(mimeType).name();
    if (name.isEmpty())
        return false;
    if (offset() == 0) // made from a file or by hand: its own list decides
        return d_func()->rawMimeTypes.contains(name);
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    // Read from a database that has been replaced since: its position means nothing in the
    // open one, so its own list decides, and its answers stay those of one version.
    if (d_func()->databaseIdentity != LuMirovaPrivate::get(handle)->identity)
        return d_func()->rawMimeTypes.contains(name);
    LuMimeTypeFactory *mimeFactory = LuMirovaPrivate::get(handle)->mimeTypeFactory();
    const int mimeOffset = mimeFactory->offsetOfMimeType(name);
    const int runOffset = mimeFactory->offersOffsetFor(name);
    if (runOffset == -1)
        return false;
    return LuMirovaPrivate::get(handle)->serviceFactory()->hasOffer(mimeOffset, runOffset, offset());
}

bool LuService::showInCurrentDesktop() const
{
    const QStringList desktops = LuDesktopFile::currentDesktops();
    const auto listsCurrent = [&](const QVariant &value) {
        const QStringList names = namesOf(value);
        return std::any_of(desktops.cbegin(), desktops.cend(), [&](const QString &desktop) { return names.contains(desktop); });
    };
    const QVariant onlyShowIn = property(QStringLiteral("OnlyShowIn"), QMetaType::QString);
    if (onlyShowIn.isValid())
        return listsCurrent(onlyShowIn);
    const QVariant notShowIn = property(QStringLiteral("NotShowIn"), QMetaType::QString);
    if (notShowIn.isValid())
        return !listsCurrent(notShowIn);
    return true;
}

bool LuService::showOnCurrentPlatform() const
{
    const QString platform = QCoreApplication::instance()
        ? QCoreApplication::instance()->property("platformName").toString()
        : QString();
    if (platform.isEmpty())
        return true;
    const QVariant only = property(QStringLiteral("X-LUMO-OnlyShowOnQtPlatforms"), QMetaType::QString);
    if (only.isValid() && !namesOf(only).contains(platform))
        return false;
    const QVariant excluded = property(QStringLiteral("X-LUMO-NotShowOnQtPlatforms"), QMetaType::QString);
    return !(excluded.isValid() && namesOf(excluded).contains(platform));
}

bool LuService::noDisplay() const
{
    return property(QStringLiteral("NoDisplay"), QMetaType::Bool).toBool() || !showInCurrentDesktop()
        || !showOnCurrentPlatform();
}

bool LuService::substituteUid() const
{
    return property(QStringLiteral("X-LUMO-SubstituteUID"), QMetaType::Bool).toBool();
}

QString LuService::username() const
{
    QString user = property<QString>(QStringLiteral("X-LUMO-Username"));
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("ADMIN_ACCOUNT"));
    return user.isEmpty() ? QStringLiteral("root") : user;
}

QString LuService::docPath() const
{
    for (const char *key : {"X-DocPath", "DocPath"}) {
        const QString path = property<QString>(QLatin1String(key));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

bool LuService::allowMultipleFiles() const
{
    const QString &exec = d_func()->exec;
    return exec.contains(QLatin1String("%F")) || exec.contains(QLatin1String("%U")) || exec.contains(QLatin1String("%N"))
        || exec.contains(QLatin1String("%D"));
}

bool LuService::runOnDiscreteGpu() const
{
    for (const char *key : {"PrefersNonDefaultGPU", "X-LUMO-RunOnDiscreteGpu"}) {
        const QVariant value = property(QLatin1String(key), QMetaType::Bool);
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

std::optional<bool> LuService::startupNotify() const
{
    for (const char *key : {"StartupNotify", "X-LUMO-StartupNotify"}) {
        const QVariant value = d_func()->propertyValue(QLatin1String(key));
        if (value.isValid())
            return value.toBool();
    }
    return std::nullopt;
}

QString LuService::aliasFor() const
{
    return baseNameOf(property<QString>(QStringLiteral("X-LUMO-AliasFor")));
}

QString LuService::locateLocal() const
{
    const LuServicePrivate *d = d_func();
    if (!d->menuId.isEmpty() && !d->path.startsWith(QLatin1String(".hidden"))
        && (QDir::isAbsolutePath(d->path) || !d->categories.isEmpty()))
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/")
            + d->menuId;
    return LuDesktopFile::locateLocal(d->path);
}

QString LuService::newServicePath(bool, const QString &suggestedName, QString *menuId, const QStringList *reservedMenuIds)
{
    QString candidate;
    for (int n = 1;; ++n) {
        candidate = n == 1 ? suggestedName + QLatin1String(".desktop")
                           : suggestedName + QStringLiteral("-%1.desktop").arg(n);
        if (reservedMenuIds && reservedMenuIds->contains(candidate))
            continue;
        if (serviceByMenuId(candidate))
            continue;
        if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("applications/") + candidate).isEmpty())
            continue;
        break;
    }
    if (menuId)
        *menuId = candidate;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/") + candidate;
}

LuService::Ptr LuService::serviceByDesktopPath(const QString &path)
{
    return threadServiceFactory()->findServiceByDesktopPath(path);
}

LuService::Ptr LuService::serviceByDesktopName(const QString &name)
{
    return threadServiceFactory()->findServiceByDesktopName(name);
}

LuService::Ptr LuService::serviceByMenuId(const QString &menuId)
{
    return threadServiceFactory()->findServiceByMenuId(menuId);
}

LuService::Ptr LuService::serviceByStorageId(const QString &storageId)
{
    return threadServiceFactory()->findServiceByStorageId(storageId);
}

LuService::List LuService::allServices()
{
    return threadServiceFactory()->allServices();
}
