#include "luservicegroup.h"
#include "luservicegroup_p.h"

#include "ludesktopfile.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "lumirovareader.h"
#include "luservice.h"
#include "luservicefactory.h"
#include "luservicegroupfactory.h"

#include <QDataStream>

namespace {

qint8 flag(bool value)
{
    return value ? 1 : 0;
}

LuServiceGroup::Ptr lookupInThreadDatabase(const QString &relPath)
{
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    return handle->d_func()->serviceGroupFactory()->lookupGroup(relPath, true);
}

} // namespace

LuServiceGroupPrivate::LuServiceGroupPrivate(const QString &relPath)
    : LuMirovaEntryPrivate(relPath)
{
}

LuServiceGroupPrivate::LuServiceGroupPrivate(QDataStream &s, int entryOffset)
    : LuMirovaEntryPrivate(s, entryOffset)
{
    qint8 noDisplayByte = 0;
    qint8 showEmpty = 0;
    qint8 inlineHeader = 0;
    qint8 alias = 0;
    qint8 allow = 0;
    qint32 storedCount = 0;
    s >> caption >> icon >> comment;
    m_childPaths = LuMirovaReader::readStringList(s);
    s >> baseGroupName >> storedCount >> noDisplayByte;
    suppressGenericNames = LuMirovaReader::readStringList(s);
    s >> directoryEntryPath;
    layoutInfo = LuMirovaReader::readStringList(s);
    s >> showEmpty >> inlineHeader >> alias >> allow;
    childCountCache = storedCount;
    noDisplay = noDisplayByte != 0;
    showEmptyMenu = showEmpty != 0;
    showInlineHeader = inlineHeader != 0;
    inlineAlias = alias != 0;
    allowInline = allow != 0;
}

void LuServiceGroupPrivate::save(QDataStream &s)
{
    LuMirovaEntryPrivate::save(s);
    QStringList childPaths;
    for (const LuMirovaEntry::Ptr &child : std::as_const(children)) {
        if (child->isType(EntryService) || child->isType(EntryServiceGroup))
            childPaths.append(child->entryPath());
    }
    const int count = childCount();
    s << caption << icon << comment << childPaths << baseGroupName << qint32(count) << flag(noDisplay)
      << suppressGenericNames << directoryEntryPath << layoutInfo << flag(showEmptyMenu) << flag(showInlineHeader)
      << flag(inlineAlias) << flag(allowInline);
}

bool LuServiceGroupPrivate::isType(LuMirovaType t) const
{
    return t == EntryServiceGroup || LuMirovaEntryPrivate::isType(t);
}

LuMirovaType LuServiceGroupPrivate::mirovaType() const
{
    return EntryServiceGroup;
}

QString LuServiceGroupPrivate::name() const
{
    return path;
}

void LuServiceGroupPrivate::readDirectoryFile(const QString &desktopFilePath)
{
    directoryEntryPath = desktopFilePath;
    const LuDesktopFile file(desktopFilePath);
    const LuConfigGroup group = file.desktopGroup();
    caption = group.readEntry("Name");
    icon = group.readEntry("Icon");
    comment = group.readEntry("Comment");
    deleted = group.readEntry("Hidden", false);
    noDisplay = file.noDisplay();
    baseGroupName = group.readEntry("X-LUMO-BaseGroup");
    suppressGenericNames = group.readEntry("X-LUMO-SuppressGenericNames", QStringList());
    if (caption.isEmpty()) {
        caption = path;
        if (caption.endsWith(QLatin1Char('/')))
            caption.chop(1);
        const qsizetype slash = caption.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            caption = caption.mid(slash + 1);
    }
    if (icon.isEmpty())
        icon = QStringLiteral("folder");
}

void LuServiceGroupPrivate::loadChildren()
{
    deep = true;
    LuMirovaPrivate *database = LuMirova::self()->d_func();
    for (const QString &childPath : std::as_const(m_childPaths)) {
        LuMirovaEntry::Ptr child;
        if (childPath.endsWith(QLatin1Char('/')))
            child = database->serviceGroupFactory()->lookupGroup(childPath, false);
        else
            child = database->serviceFactory()->findServiceByDesktopPath(childPath);
        if (child)
            children.append(child);
    }
}

int LuServiceGroupPrivate::childCount()
{
    if (childCountCache != -1)
        return childCountCache;
    int count = 0;
    for (const LuMirovaEntry::Ptr &child : std::as_const(children)) {
        if (child->isType(EntryService))
            count += static_cast<LuService *>(child.data())->noDisplay() ? 0 : 1;
        else if (child->isType(EntryServiceGroup))
            count += static_cast<LuServiceGroup *>(child.data())->childCount();
    }
    childCountCache = count;
    return count;
}

LuServiceGroup::LuServiceGroup(const QString &name)
    : LuMirovaEntry(*new LuServiceGroupPrivate(name))
{
}

LuServiceGroup::LuServiceGroup(const QString &desktopFilePath, const QString &relPath)
    : LuMirovaEntry(*new LuServiceGroupPrivate(relPath))
{
    d_func()->readDirectoryFile(desktopFilePath.isEmpty() ? relPath + QLatin1String(".directory") : desktopFilePath);
}

LuServiceGroup::LuServiceGroup(QDataStream &str, int offset, bool deep)
    : LuMirovaEntry(*new LuServiceGroupPrivate(str, offset))
{
    if (deep)
        d_func()->loadChildren();
}

LuServiceGroup::~LuServiceGroup() = default;

LuServiceGroupPrivate *LuServiceGroup::d_func() const
{
    return static_cast<LuServiceGroupPrivate *>(d_ptr);
}

QString LuServiceGroup::relPath() const
{
    return entryPath();
}

QString LuServiceGroup::caption() const
{
    return d_func()->caption;
}

QString LuServiceGroup::icon() const
{
    return d_func()->icon;
}

QString LuServiceGroup::comment() const
{
    return d_func()->comment;
}

QString LuServiceGroup::baseGroupName() const
{
    return d_func()->baseGroupName;
}

QString LuServiceGroup::directoryEntryPath() const
{
    return d_func()->directoryEntryPath;
}

QStringList LuServiceGroup::layoutInfo() const
{
    return d_func()->layoutInfo;
}

QStringList LuServiceGroup::suppressGenericNames() const
{
    return d_func()->suppressGenericNames;
}

bool LuServiceGroup::showInlineHeader() const
{
    return d_func()->showInlineHeader;
}

bool LuServiceGroup::showEmptyMenu() const
{
    return d_func()->showEmptyMenu;
}

bool LuServiceGroup::inlineAlias() const
{
    return d_func()->inlineAlias;
}

bool LuServiceGroup::allowInline() const
{
    return d_func()->allowInline;
}

int LuServiceGroup::inlineValue() const
{
    return d_func()->inlineValue;
}

bool LuServiceGroup::noDisplay() const
{
    return d_func()->noDisplay || d_func()->caption.startsWith(QLatin1Char('.'));
}

int LuServiceGroup::childCount() const
{
    return d_func()->childCount();
}

void LuServiceGroup::setShowInlineHeader(bool show)
{
    d_func()->showInlineHeader = show;
}

void LuServiceGroup::setShowEmptyMenu(bool show)
{
    d_func()->showEmptyMenu = show;
}

void LuServiceGroup::setInlineAlias(bool alias)
{
    d_func()->inlineAlias = alias;
}

void LuServiceGroup::setAllowInline(bool allow)
{
    d_func()->allowInline = allow;
}

void LuServiceGroup::setInlineValue(int value)
{
    d_func()->inlineValue = value;
}

void LuServiceGroup::setLayoutInfo(const QStringList &layout)
{
    d_func()->layoutInfo = layout;
}

void LuServiceGroup::addEntry(const LuMirovaEntry::Ptr &entry)
{
    d_func()->children.append(entry);
}

LuServiceGroup::Ptr LuServiceGroup::root()
{
    return lookupInThreadDatabase(QStringLiteral("/"));
}

LuServiceGroup::Ptr LuServiceGroup::group(const QString &relPath)
{
    return relPath.isEmpty() ? root() : lookupInThreadDatabase(relPath);
}

LuServiceGroup::Ptr LuServiceGroup::childGroup(const QString &parent)
{
    return lookupInThreadDatabase(QLatin1String("#parent#") + parent);
}
