// SPDX-License-Identifier: LGPL-2.1-or-later
#include "vfoldermenu.h"

#include "menuelement.h"
#include "menulayout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Builds the menu tree from a merged definition by walking the same elements three times. The
// first walk creates the nodes and scans the directories, and the later ones find those nodes
// again by name to fill them and finally move them. m_currentNode and the stack of directory dirs
// carry the position between the methods, so each walk of a menu has to leave both as it found
// them. Layout codes come last, when the tree has its final shape.
const QString baseDirAttribute = QStringLiteral("__BaseDir");

} // namespace

// What the direct children of one Menu element say, collected afresh in each pass. The layout
// pointers are borrowed from the definition.
struct VFolderMenu::MenuDescription {
    QString name;
    QString directoryFile;
    bool onlyUnallocated = false;
    bool deleted = false;
    const MenuElement *defaultLayout = nullptr;
    const MenuElement *layout = nullptr;
};

// m_rules and m_legacyDirs keep references to m_applications, so it has to outlive them. The same
// m_directories is handed to the loader, the applications and the legacy scan, which makes it the
// one register of directories.
VFolderMenu::VFolderMenu(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder)
    : m_loader(m_directories)
    , m_applications(serviceFactory, builder, m_directories)
    , m_rules(m_applications)
    , m_legacyDirs(m_applications, m_directories)
{
}

VFolderMenu::~VFolderMenu() = default;

void VFolderMenu::loadRootDocument(const QString &fileName)
{
    m_loader.load(fileName);
}

QString VFolderMenu::resolveDir(const QString &dir, const QString &baseDir, bool keepRelative) const
{
    return MenuDirectories::resolve(dir, baseDir, keepRelative);
}

QStringList VFolderMenu::registeredDirectories()
{
    return m_directories.pruned();
}

// The returned tree stays owned by this object and is destroyed by the next call. Its nodes also
// point into the loaded definition, so their layout elements must not be used after that has gone.
MenuNode *VFolderMenu::buildMenuTree(const QString &file)
{
    m_applications.clearCurrentPool();
    // Every place a menu may be read from, those that do not exist yet too, so that a menu
    // written there later is seen.
    const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &dir : configDirs)
        m_directories.add(dir + QLatin1String("/menus/"));
    loadRootDocument(file);
    m_rootNode.reset();
    // A null current node is what tells walkMenu() that it is at the root.
    m_currentNode = nullptr;
    const MenuElement emptyDefinition(QStringLiteral("Menu")); // still makes a root menu
    const MenuElement &root = m_loader.root() ? *m_loader.root() : emptyDefinition;
    for (int pass = 0; pass < 3; ++pass) {
        walkMenu(root, pass);
        if (pass == 0)
            m_applications.addApplicationsOutsideTheMenu(m_loader.defaultApplicationDirs());
        // The index is renewed between the passes, before the next one evaluates its rules.
        if (pass < 2)
            m_applications.index(pass == 1); // after pass 1 the allocated applications leave the pools
    }
    // Done after the moves, so a moved menu without a layout of its own inherits the default of
    // the place where it lands.
    MenuLayout(m_loader.rootFile()).assign(m_rootNode.get());
    return m_rootNode.get();
}

// Pass 0 builds the nodes and scans the directories; pass 1 applies the rules of the menus
// that take any application, pass 2 those of the menus that take the unallocated ones, and
// carries out the moves.
void VFolderMenu::walkMenu(const MenuElement &menuElement, int pass)
{
    MenuNode *const parent = m_currentNode;
    const qsizetype directoryDirCount = m_directoryDirStack.size();
    const MenuDescription description = describe(menuElement, pass);
    if (pass == 0) {
        m_currentNode = createNode(parent, description);
        scanDirectories(menuElement);
    } else if (!parent) {
        // The root is taken as it is, without comparing its name.
        m_currentNode = m_rootNode.get();
    } else if (MenuNode *node = parent->child(description.name)) {
        m_currentNode = node;
    }

    m_applications.enterPool(m_currentNode);
    // Each menu has its rules applied in exactly one of the two passes. A menu with
    // OnlyUnallocated waits for pass 2, when every other menu has already claimed its
    // applications.
    if ((pass == 1 && !description.onlyUnallocated) || (pass == 2 && description.onlyUnallocated))
        m_rules.apply(menuElement, *m_currentNode);
    walkChildren(menuElement, pass);
    // Moves wait until the children are walked, because the walk finds nodes by the names and
    // places of the definition. Inner moves are therefore carried out before outer ones.
    if (pass == 2)
        applyMoves(menuElement);

    m_applications.leavePool(m_currentNode);
    // New entries were put at the front, so removing from the front drops those of this menu and
    // uncovers those of its parent.
    while (m_directoryDirStack.size() > directoryDirCount)
        m_directoryDirStack.removeFirst();
    m_currentNode = parent;
}

// Of each kind of element the last one counts.
VFolderMenu::MenuDescription VFolderMenu::describe(const MenuElement &menuElement, int pass)
{
    MenuDescription description;
    for (const MenuElement *e : menuElement.childElements()) {
        const QString &tag = e->tag();
        if (tag == QLatin1String("Name"))
            description.name = e->text();
        else if (tag == QLatin1String("Directory"))
            description.directoryFile = e->text();
        else if (tag == QLatin1String("DirectoryDir"))
            pushDirectoryDir(MenuDirectories::resolve(e->text(), e->attribute(baseDirAttribute), false), pass);
        else if (tag == QLatin1String("OnlyUnallocated") || tag == QLatin1String("NotOnlyUnallocated"))
            description.onlyUnallocated = tag == QLatin1String("OnlyUnallocated");
        else if (tag == QLatin1String("Deleted") || tag == QLatin1String("NotDeleted"))
            description.deleted = tag == QLatin1String("Deleted");
        else if (tag == QLatin1String("DefaultLayout"))
            description.defaultLayout = e;
        else if (tag == QLatin1String("Layout"))
            description.layout = e;
    }
    return description;
}

// A second Menu of the same name under one parent reuses the node: its deleted flag and layout
// elements replace the earlier ones, while the directory file changes only if a new one is found.
MenuNode *VFolderMenu::createNode(MenuNode *parent, const MenuDescription &description)
{
    MenuNode *node = parent ? parent->child(description.name) : nullptr;
    if (!node && parent) {
        parent->childMenus.push_back(std::make_unique<MenuNode>(description.name));
        node = parent->childMenus.back().get();
    } else if (!node) {
        m_rootNode = std::make_unique<MenuNode>(description.name);
        node = m_rootNode.get();
    }
    // The lookup runs after describe() has read all the children, so a DirectoryDir counts even
    // when it stands after the Directory element.
    const QString found = findDirectoryFile(description.directoryFile);
    if (!found.isEmpty())
        node->directoryFilePath = found;
    node->markedDeleted = description.deleted;
    node->defaultLayoutElement = description.defaultLayout;
    node->layoutElement = description.layout;
    return node;
}

// A LegacyDir is absorbed at its place among the Menu elements, so it can merge into menus created
// before it, and a Menu after it can reuse a node it brought in. The directory is resolved just as
// in scanDirectories(), because the waiting menu is found by that string.
void VFolderMenu::walkChildren(const MenuElement &menuElement, int pass)
{
    for (const MenuElement *e : menuElement.childElements()) {
        if (e->tag() == QLatin1String("Menu"))
            walkMenu(*e, pass);
        else if (pass == 0 && e->tag() == QLatin1String("LegacyDir"))
            m_legacyDirs.absorbInto(m_currentNode, MenuDirectories::resolve(e->text(), e->attribute(baseDirAttribute), false));
    }
}

void VFolderMenu::pushDirectoryDir(const QString &dir, int pass)
{
    if (dir.isEmpty())
        return;
    // The newest directory comes first: with /a/ from an outer menu and /b/ from an inner one, the
    // search tries /b/ and then /a/.
    m_directoryDirStack.prepend(dir);
    if (pass == 0)
        m_directories.add(dir); // a directory file added later is seen
}

// Runs before the children are walked, so that the legacy menus are ready when walkChildren() asks
// for them.
void VFolderMenu::scanDirectories(const MenuElement &menuElement)
{
    for (const MenuElement *e : menuElement.childElements()) {
        const bool legacy = e->tag() == QLatin1String("LegacyDir");
        if (!legacy && e->tag() != QLatin1String("AppDir"))
            continue;
        // Comes before the check for an empty path, so the pool is opened even if the directory
        // does not resolve.
        m_applications.openPool(m_currentNode);
        const QString dir = MenuDirectories::resolve(e->text(), e->attribute(baseDirAttribute), false);
        if (dir.isEmpty())
            continue;
        if (legacy)
            m_legacyDirs.scan(dir, e->attribute(QStringLiteral("prefix")));
        else
            m_applications.scanApplicationDir(dir);
    }
}

// Both paths start at the current menu. Moves run in document order and each sees the result of
// the one before: A to B followed by B to C takes A on to C. An Old path that leads nowhere
// changes nothing.
void VFolderMenu::applyMoves(const MenuElement &menuElement)
{
    for (const MenuElement *move : menuElement.childElements()) {
        if (move->tag() != QLatin1String("Move"))
            continue;
        const QString oldPath = move->lastChildText(QStringLiteral("Old"));
        const QString newPath = move->lastChildText(QStringLiteral("New"));
        if (oldPath.isEmpty() || newPath.isEmpty())
            continue;
        if (std::unique_ptr<MenuNode> moved = m_currentNode->detach(oldPath))
            m_currentNode->place(newPath, std::move(moved), MenuNode::Priority::Target);
    }
}

// An absolute name is tried only as it stands. A relative one is joined to each directory on the
// stack without adding a slash, so the entries have to end in one; the first file that exists is
// taken.
QString VFolderMenu::findDirectoryFile(const QString &fileName) const
{
    if (fileName.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(fileName))
        return QFileInfo::exists(fileName) ? fileName : QString();
    for (const QString &dir : m_directoryDirStack) {
        const QString candidate = dir + fileName;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}
