#include "luservice.h"
#include "luservice_p.h"

#include "ludesktopfile.h"
#include "lumirovareader.h"
#include "luservicelog.h"
#include "lushell.h"

#include <QDataStream>
#include <QDir>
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
    qint8 terminalByte = 0;
    qint8 allowDefaultByte = 0;
    QString reservedString;
    qint8 reservedByte = 0;
    s >> type >> m_name >> exec >> icon >> terminalByte >> terminalOptions >> workingDirectory >> comment
        >> allowDefaultByte;
    properties = LuMirovaReader::readVariantMap(s);
    s >> reservedString >> reservedByte >> desktopEntryName;
    keywords = LuMirovaReader::readStringList(s);
    s >> genericName;
    categories = LuMirovaReader::readStringList(s);
    s >> menuId;
    readActions(s);
    formFactors = LuMirovaReader::readStringList(s);
    s >> untranslatedName >> untranslatedGenericName;
    rawMimeTypes = LuMirovaReader::readStringList(s);
    terminal = terminalByte != 0;
    allowAsDefault = allowDefaultByte != 0;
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
    s << type << m_name << exec << icon << qint8(terminal ? 1 : 0) << terminalOptions << workingDirectory
      << comment << qint8(allowAsDefault ? 1 : 0) << properties << QString() << qint8(0) << desktopEntryName
      << keywords << genericName << categories << menuId << actions << formFactors << untranslatedName
      << untranslatedGenericName << rawMimeTypes;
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
