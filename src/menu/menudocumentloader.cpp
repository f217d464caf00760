// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menudocumentloader.h"

#include "menudirectories.h"
#include "luservicelog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

namespace {

// Builds one tree from the root menu file and the files it merges. The load() call finds and reads
// the root file, marks its merge instructions with where they came from, then resolves the tree:
// children are taken one at a time, a merge instruction gives way to the children of the files it
// names, and a sub-menu is resolved recursively before it joins its parent. A file is read inside
// a frame that is left again before its children are resolved, so marks on the elements, not the
// frame, tell later merges where to look. An unusable applications.menu is replaced by a fallback.
const QString ancestryAttribute = QStringLiteral("__Ancestry");
const QString baseDirAttribute = QStringLiteral("__BaseDir");
const QString basePathAttribute = QStringLiteral("__BasePath");

// Merged files can stack sub-menus deeper than any one file holds; far beyond any real menu.
constexpr int maxMenuDepth = 128;

// Stands for a layout not seen yet. Zero would not do, as it is the position of the first resolved
// child.
constexpr size_t none = size_t(-1);

// The tags that carry the ancestry chain. DefaultMergeDirs is among them because
// expandDefaultDirs() hands its chain on to the MergeDir elements it turns into; without it the
// cycle check would know nothing of the files above them.
const QStringList &mergeTags()
{
    static const QStringList tags{QStringLiteral("MergeFile"), QStringLiteral("MergeDir"), QStringLiteral("DefaultMergeDirs")};
    return tags;
}

QStringList menusDirectories()
{
    return QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("menus"),
                                     QStandardPaths::LocateDirectory);
}

QString withTrailingSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Links are resolved so that one file reached by two paths compares equal in the ancestry chain.
// The path itself serves where there is no canonical one, as for a file that does not exist.
QString canonicalFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Marks where the merge instructions of a document came from: its directory below "menus"
// and its file.
void stampOrigins(MenuElement &root, const QString &relativeDir, const QString &filePath)
{
    static const QStringList mergeFile{QStringLiteral("MergeFile")};
    static const QStringList directories{QStringLiteral("MergeFile"), QStringLiteral("MergeDir"), QStringLiteral("DirectoryDir"),
                                         QStringLiteral("AppDir"), QStringLiteral("LegacyDir")};
    // The base directory goes to the elements that name a file or directory. The file path goes to
    // MergeFile alone, where a merge of type "parent" needs it to find the next file of the same
    // name.
    root.stamp(directories, baseDirAttribute, relativeDir);
    root.stamp(mergeFile, basePathAttribute, filePath);
}

// Of equal entries the last stays: an earlier element with the same text leaves the document.
void fold(QHash<QString, size_t> &table, const QString &text, MenuElement::Children &resolved)
{
    // The caller must append the new element right after this call, since the table already
    // records resolved.size() as its position. With AppDir /a, /b, /a the third call empties slot
    // 0 and moves /a to slot 2, which leaves /b, /a in the end.
    const auto it = table.find(text);
    if (it != table.end())
        resolved[*it].reset();
    table.insert(text, resolved.size());
}

// The pending elements are taken from the back: @p elements go before the others, in order.
void pushFront(MenuElement::Children &pending, MenuElement::Children elements)
{
    // Reversed because the back is taken first: pending [z, y] and elements [a, b] give [z, y, b,
    // a], which is then taken as a, b, y, z.
    std::move(elements.rbegin(), elements.rend(), std::back_inserter(pending));
}

} // namespace

// There is one set per resolveMenuElement() call, so duplicates fold among the children of one
// menu, not between a menu and its sub-menus. The positions hold as long as nothing is erased from
// the resolved children.
struct MenuDocumentLoader::Folding {
    Table appDirs; // also holds Move elements
    Table directoryDirs;
    Table legacyDirs;
    Table directories;
    Table menus;
    size_t layout = none;
    size_t defaultLayout = none;
};

// The default directories are looked up once, here, and serve each later load(). The application
// directories may include ones that do not exist, while locateAll() gives existing ones only. The
// MenuDirectories object is held by reference and must outlive the loader.
MenuDocumentLoader::MenuDocumentLoader(MenuDirectories &directories)
    : m_directories(directories)
    , m_defaultApplicationDirs(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
    , m_defaultDirectoryDirs(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("desktop-directories"),
                                                       QStandardPaths::LocateDirectory))
{
}

// Returns an empty string when nothing matches. A relative name is looked for below
// m_frame.relativeDir, so the frame's directory must be set before the call.
QString MenuDocumentLoader::findMenuFile(const QString &fileName) const
{
    if (QDir::isAbsolutePath(fileName))
        return QFileInfo::exists(fileName) ? fileName : QString();
    const auto locate = [](const QString &relative) {
        return QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + relative);
    };
    // A prefixed file is preferred to the plain one. With the prefix "my-", applications.menu is
    // first looked for as my-applications.menu, while a name that already starts with the prefix
    // does not get it twice.
    const QString prefix = QString::fromLocal8Bit(qgetenv("XDG_MENU_PREFIX"));
    if (!prefix.isEmpty()) {
        const QFileInfo info(fileName);
        QString name = info.fileName();
        if (!name.startsWith(prefix))
            name = prefix + name;
        // The prefix belongs before the file name, not before its directory: sub/a.menu becomes
        // sub/my-a.menu. For a bare name info.path() is ".", which cleanPath() removes.
        const QString found = locate(QDir::cleanPath(m_frame.relativeDir + info.path() + QLatin1Char('/') + name));
        if (!found.isEmpty())
            return found;
    }
    return locate(QDir::cleanPath(m_frame.relativeDir + fileName));
}

// Saves the current frame and makes m_frame describe the new file. Each call needs its
// leaveDocument(), also when the file is not found, which shows as an empty filePath. With an
// empty baseDir the directory of the frame on entry stays in force; as merges run after the
// document they stand in was left, that is the empty starting frame, and relative names count from
// "menus/".
void MenuDocumentLoader::enterDocument(const QString &fileName, const QString &baseDir)
{
    m_documentStack.append(m_frame);
    if (!baseDir.isEmpty()) {
        m_frame.relativeDir = baseDir;
        if (QDir::isAbsolutePath(baseDir)) {
            const QString canonical = QDir(baseDir).canonicalPath();
            const QStringList menus = menusDirectories();
            for (const QString &menusDir : menus) {
                if (canonical.startsWith(menusDir + QLatin1Char('/'))) {
                    m_frame.relativeDir = canonical.mid(menusDir.size() + 1);
                    break;
                }
            }
        }
    }
    // Joined while relativeDir is still the directory to search from. The next relativeDir is cut
    // from this name, not from the path of the file found, so it stays relative for a relative
    // name.
    QString baseName = fileName;
    if (QDir::isRelativePath(fileName))
        baseName = m_frame.relativeDir + fileName;
    else
        m_directories.addFile(fileName);
    m_frame.filePath = findMenuFile(fileName);
    if (m_frame.filePath.isEmpty()) {
        m_frame.relativeDir.clear();
        m_frame.stem.clear();
        qCDebug(LU_MIROVA) << "Menu" << fileName << "not found.";
        return;
    }
    qCDebug(LU_MIROVA) << "Found menu file" << m_frame.filePath;
    // For "applications-merged/foo.menu" the last slash is at 19, so relativeDir becomes the first
    // 20 characters, "applications-merged/". What the file merges is then looked for from there.
    const qsizetype slash = baseName.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        m_frame.relativeDir = baseName.left(slash + 1);
        m_frame.stem = baseName.mid(slash + 1, baseName.size() - slash - 1 - 5);
    } else {
        m_frame.relativeDir.clear();
        m_frame.stem = baseName.left(baseName.size() - 5);
    }
}

// Enters the file that a merge of type "parent" stands for. The name is taken from the file the
// merge was read from, so a file found with a prefix has its parent looked for under the prefixed
// name as well.
void MenuDocumentLoader::enterParentDocument(const QString &basePath, const QString &baseDir)
{
    m_documentStack.append(m_frame);
    m_frame.relativeDir = baseDir;
    const QString name = basePath.mid(basePath.lastIndexOf(QLatin1Char('/')) + 1);
    m_frame.stem = name.left(name.size() - 5);
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                  QLatin1String("menus/") + QDir::cleanPath(m_frame.relativeDir + name));
    // Drops what is more important than basePath, so that basePath comes first and its parent
    // second. If basePath is the last of the files, or not among them, there is no parent and
    // filePath stays empty.
    while (!files.isEmpty() && files.first() != basePath)
        files.removeFirst();
    // The parent is the next less important file of the same name.
    m_frame.filePath = files.size() < 2 ? QString() : files.at(1);
}

// Must be matched by an earlier push onto the stack, as takeLast() needs a list that is not empty.
void MenuDocumentLoader::leaveDocument()
{
    m_frame = m_documentStack.takeLast();
}

std::unique_ptr<MenuElement> MenuDocumentLoader::readDocument()
{
    m_readRefusal.clear();
    if (m_frame.filePath.isEmpty())
        return nullptr;
    // Recorded before the read, so a file that is then refused is listed too. A path that starts
    // with a colon is a Qt resource inside the program, not a file on disk.
    if (!m_frame.filePath.startsWith(QLatin1Char(':')))
        m_readFiles.append(m_frame.filePath);
    std::unique_ptr<MenuElement> root = m_reader.read(m_frame.filePath);
    m_readRefusal = m_reader.refusal();
    // Done while the frame still describes this file; the merges are carried out after it was left
    // and find their origin in these attributes.
    if (root)
        stampOrigins(*root, m_frame.relativeDir, m_frame.filePath);
    return root;
}

void MenuDocumentLoader::load(const QString &fileName)
{
    m_defaultMergeDirs.clear();
    m_refusedRootMenu = {};
    m_rootFile.clear();
    if (!fileName.endsWith(QLatin1String(".menu")))
        return;
    enterDocument(fileName, QString());
    // The whole argument is compared, so a path that merely ends in this name gets no fallback.
    const bool applicationsMenu = fileName == QLatin1String("applications.menu");
    if (m_frame.filePath.isEmpty() && applicationsMenu)
        m_frame.filePath = fallbackRootMenu(fileName, {});
    // Has to be filled before the tree is resolved, since <DefaultMergeDirs/> expands to this
    // list.
    m_defaultMergeDirs.append(QStringLiteral("applications-merged/"));
    m_root = readDocument();
    const bool notFound = m_frame.filePath.isEmpty();
    // Copied because leaveDocument() brings back the earlier frame.
    const QString path = m_frame.filePath;
    m_rootFile = path;
    leaveDocument();
    // An applications.menu that was found but could not be read goes on with a null root:
    // resolveRootDocument() then does nothing and replaceUnusableRootMenu() picks another file.
    if (!m_root && (notFound || !applicationsMenu)) {
        if (notFound)
            qCCritical(LU_DEFAULT) << fileName << " not found in " << m_directories.all();
        else
            qCWarning(LU_MIROVA).noquote() << QStringLiteral("Load error (%1)").arg(path);
        return;
    }
    resolveRootDocument(path);
    if (applicationsMenu)
        replaceUnusableRootMenu(fileName, path);
}

void MenuDocumentLoader::resolveRootDocument(const QString &path)
{
    if (!m_root)
        return;
    // The root file is the first link of each chain, so a merged file that merges the root file
    // again is noticed.
    m_root->stamp(mergeTags(), ancestryAttribute, canonicalFile(path));
    // A name serves to match a sub-menu with its siblings. The root has none, so the value is not
    // used.
    QString name;
    resolveMenuElement(*m_root, &name, 0);
}

QString MenuDocumentLoader::rootDocumentRefusal() const
{
    // Without a root no merge has run since the root file was read, so m_readRefusal still speaks
    // of that file and not of a merged one.
    if (!m_root)
        return m_readRefusal;
    if (m_root->tag() != QLatin1String("Menu"))
        return QStringLiteral("its root element is <%1>, not <Menu>").arg(m_root->tag());
    // Merged files and <DefaultAppDirs/> have become AppDir elements by now.
    if (!m_root->containsTag({QStringLiteral("AppDir"), QStringLiteral("LegacyDir")}))
        return QStringLiteral("it names no application directory (no <DefaultAppDirs/>, <AppDir> or <LegacyDir>)");
    return QString();
}

// A root menu that is there but cannot be used would leave the menu empty: it is treated as a
// missing one, and said once, since the user's menu editor may have written it.
void MenuDocumentLoader::replaceUnusableRootMenu(const QString &fileName, QString path)
{
    QStringList refused;
    // Each round refuses one path, reads the next candidate and resolves it, as the check needs a
    // resolved tree. The loop ends because a refused desktop menu is not offered again and the
    // built-in menu, which comes after them, returns at once.
    for (QString refusal = rootDocumentRefusal(); !refusal.isEmpty(); refusal = rootDocumentRefusal()) {
        if (path.startsWith(QLatin1Char(':')))
            return; // the built-in menu is the last resort
        refused.append(path);
        const QString fallback = fallbackRootMenu(fileName, refused);
        if (m_refusedRootMenu.file.isEmpty()) {
            m_refusedRootMenu = {path, refusal};
            qCCritical(LU_MIROVA).noquote()
                << QStringLiteral("The menu %1 cannot be used: %2; using %3 instead").arg(path, refusal, fallback);
        }
        path = fallback;
        m_rootFile = fallback;
        // The frame is filled by hand because the fallback is already a full path that needs no
        // lookup. Its empty relativeDir makes relative merges count from "menus/".
        m_documentStack.append(m_frame);
        m_frame = DocumentFrame{QString(), fileName.chopped(5), fallback};
        m_root = readDocument();
        leaveDocument();
        resolveRootDocument(path);
    }
}

QString MenuDocumentLoader::fallbackRootMenu(const QString &fileName, const QStringList &refused) const
{
    // Distributions ship prefixed menus only; a session that sets no prefix still names its
    // desktops.
    if (qEnvironmentVariableIsEmpty("XDG_MENU_PREFIX")) {
        // The desktops are tried in the order the variable lists them: "One:Two" gives
        // menus/one-applications.menu, then menus/two-applications.menu. Only the most important
        // file of each name is considered; if that one was refused, the next desktop follows.
        const QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &desktop : desktops) {
            const QString found = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                         QLatin1String("menus/") + desktop.toLower() + QLatin1Char('-') + fileName);
            if (!found.isEmpty() && !refused.contains(found)) {
                qCInfo(LU_MIROVA) << "Using the menu" << found << "of the desktop" << desktop;
                return found;
            }
        }
    }
    qCInfo(LU_MIROVA) << "No usable" << fileName << "found; using the built-in menu";
    return QStringLiteral(":/luservice/menus/applications.menu");
}

bool MenuDocumentLoader::isInOwnChain(const MenuElement &mergeElement, const QString &file) const
{
    // The chain holds canonical paths, one to a line, from the root file down to the file this
    // element stands in. If a.menu merges b.menu and b.menu merges a.menu, the second merge has
    // the chain a, b and is refused. Merging one file at two separate places is no cycle, as
    // neither chain contains it.
    const QStringList chain = mergeElement.attribute(ancestryAttribute).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!chain.contains(canonicalFile(file)))
        return false;
    qCWarning(LU_MIROVA) << "Menu file" << file << "merges itself through" << chain << "and is not merged again";
    return true;
}

void MenuDocumentLoader::spliceFile(const QString &ancestry, MenuElement::Children &spliced)
{
    const std::unique_ptr<MenuElement> document = readDocument();
    if (!document)
        return;
    // The file read joins the chain, so that it cannot be entered again from below its own
    // children.
    const QString chain = ancestry + QLatin1Char('\n') + canonicalFile(m_frame.filePath);
    for (std::unique_ptr<MenuElement> &child : document->children()) {
        // The merged file's own Name is left out, or it would rename the menu it is merged into.
        if (child->isText() || child->tag() == QLatin1String("Name"))
            continue;
        child->stamp(mergeTags(), ancestryAttribute, chain);
        spliced.push_back(std::move(child));
    }
}

MenuElement::Children MenuDocumentLoader::mergeFile(const MenuElement &element)
{
    // A merge of type "parent" takes its file from the origin stamped on it, and its text is not
    // looked at.
    if (element.attribute(QStringLiteral("type")) == QLatin1String("parent"))
        enterParentDocument(element.attribute(basePathAttribute), element.attribute(baseDirAttribute));
    else
        enterDocument(element.text(), element.attribute(baseDirAttribute));
    // Stays empty when the file is missing, unreadable or part of the element's own chain; the
    // merge then simply disappears from the document.
    MenuElement::Children spliced;
    if (!m_frame.filePath.isEmpty() && !isInOwnChain(element, m_frame.filePath))
        spliceFile(element.attribute(ancestryAttribute), spliced);
    leaveDocument();
    return spliced;
}

MenuElement::Children MenuDocumentLoader::mergeDir(const MenuElement &element)
{
    const QString dir = MenuDirectories::resolve(element.text(), element.attribute(baseDirAttribute), true);
    const bool relative = QDir::isRelativePath(dir);
    // A relative directory is looked for below every "menus" directory; an absolute one is itself.
    const QStringList found = relative ? QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + dir,
                                                                   QStandardPaths::LocateDirectory)
                                       : QStringList{dir};
    // A relative file keeps its relative name, so a.menu found in the same sub-directory of two
    // "menus" directories is listed once. The lookup in enterDocument() then chooses the more
    // important of the two.
    QStringList files;
    for (const QString &foundDir : found) {
        m_directories.add(foundDir);
        const QStringList names = QDir(foundDir).entryList({QStringLiteral("*.menu")});
        for (const QString &name : names) {
            const QString file = relative ? dir + name : withTrailingSlash(foundDir) + name;
            if (!files.contains(file))
                files.append(file);
        }
    }
    MenuElement::Children spliced;
    // Each file continues the chain of the MergeDir itself, not that of the file before it, so
    // files of one directory do not count as each other's ancestors.
    for (const QString &file : std::as_const(files)) {
        enterDocument(file, QString());
        if (!m_frame.filePath.isEmpty() && !isInOwnChain(element, m_frame.filePath))
            spliceFile(element.attribute(ancestryAttribute), spliced);
        leaveDocument();
    }
    return spliced;
}

void MenuDocumentLoader::expandDefaultDirs(const MenuElement &element, const QString &tag, const QStringList &dirs,
                                           MenuElement::Children &pending) const
{
    // Pushed in list order, so the last directory is taken first and the most important one last.
    // Directories /a, /b become AppDir /b, AppDir /a, and the later element is the one that wins.
    for (const QString &dir : dirs) {
        auto replacement = std::make_unique<MenuElement>(tag);
        replacement->appendChild(std::make_unique<MenuElement>(QString(), dir));
        // The files a merged file merges know where they come from, so that none merges itself.
        if (element.hasAttribute(ancestryAttribute))
            replacement->setAttribute(ancestryAttribute, element.attribute(ancestryAttribute));
        pending.push_back(std::move(replacement));
    }
}

// The children are taken one by one from a list of those still pending, into which merges
// splice what they stand for; what stays is appended to the resolved children, where an
// element that a later one replaces is left empty until the end.
void MenuDocumentLoader::resolveMenuElement(MenuElement &menu, QString *name, int depth)
{
    MenuElement::Children pending;
    // The children move out to a separate list because the resolved ones are collected in the
    // menu's own vector, which is cleared of the null pointers left behind.
    std::move(menu.children().rbegin(), menu.children().rend(), std::back_inserter(pending));
    MenuElement::Children &resolved = menu.children();
    resolved.clear();
    Folding folding;
    while (!pending.empty()) {
        std::unique_ptr<MenuElement> element = std::move(pending.back());
        pending.pop_back();
        resolveChild(std::move(element), pending, resolved, folding, name, depth);
    }
    // The empty slots go only now, when the tables are no longer needed; erasing them earlier
    // would shift the positions stored there.
    resolved.erase(std::remove(resolved.begin(), resolved.end(), nullptr), resolved.end());
}

void MenuDocumentLoader::resolveChild(std::unique_ptr<MenuElement> element, MenuElement::Children &pending,
                                      MenuElement::Children &resolved, Folding &folding, QString *name, int depth)
{
    // This refers to a string inside the element, so it must not be read once the element has been
    // moved away.
    const QString &tag = element->tag();
    if (tag == QLatin1String("DefaultAppDirs")) {
        expandDefaultDirs(*element, QStringLiteral("AppDir"), m_defaultApplicationDirs, pending);
    } else if (tag == QLatin1String("DefaultDirectoryDirs")) {
        expandDefaultDirs(*element, QStringLiteral("DirectoryDir"), m_defaultDirectoryDirs, pending);
    } else if (tag == QLatin1String("DefaultMergeDirs")) {
        // The MergeDir elements go back among the pending ones and are carried out in the next
        // rounds.
        expandDefaultDirs(*element, QStringLiteral("MergeDir"), m_defaultMergeDirs, pending);
    } else if (tag == QLatin1String("MergeFile")) {
        // What the file holds is taken next, before the elements that followed the merge, so
        // document order is kept. Merges among the new elements are resolved by the same loop.
        pushFront(pending, mergeFile(*element));
    } else if (tag == QLatin1String("MergeDir")) {
        pushFront(pending, mergeDir(*element));
    } else if (tag == QLatin1String("Menu")) {
        mergeMenu(std::move(element), resolved, folding.menus, depth);
    } else {
        if (tag == QLatin1String("AppDir")) {
            fold(folding.appDirs, element->text(), resolved);
        } else if (tag == QLatin1String("DirectoryDir")) {
            fold(folding.directoryDirs, element->text(), resolved);
        } else if (tag == QLatin1String("LegacyDir")) {
            fold(folding.legacyDirs, element->text(), resolved);
        } else if (tag == QLatin1String("Directory")) {
            fold(folding.directories, element->text(), resolved);
        } else if (tag == QLatin1String("Move")) {
            // A Move is known by its first Old, so of two moves from the same place the later one
            // stays.
            const MenuElement *old = element->firstChild(QStringLiteral("Old"));
            fold(folding.appDirs, old ? old->text() : element->text(), resolved);
        } else if (tag == QLatin1String("Name")) {
            *name = element->text();
        } else if (tag == QLatin1String("Layout") || tag == QLatin1String("DefaultLayout")) {
            // The two kinds of layout are tracked apart, so one of each can remain. As in fold(),
            // the position noted is the one the element gets from the push below.
            size_t &last = tag == QLatin1String("Layout") ? folding.layout : folding.defaultLayout;
            if (last != none)
                resolved[last].reset();
            last = resolved.size();
        }
        resolved.push_back(std::move(element));
    }
}

// A sub-menu named like an earlier one is one menu with it: the earlier one's children come
// first.
void MenuDocumentLoader::mergeMenu(std::unique_ptr<MenuElement> element, MenuElement::Children &resolved, Table &menus, int depth)
{
    // A sub-menu of the root arrives with depth 0, so 128 levels of sub-menus are kept and the
    // 129th is dropped with all it holds. This also bounds the recursion through
    // resolveMenuElement().
    if (depth >= maxMenuDepth) {
        if (!m_depthWarned)
            qCWarning(LU_MIROVA) << "Sub-menus nest deeper than" << maxMenuDepth << "levels; the deeper ones are left out";
        m_depthWarned = true;
        return;
    }
    QString menuName;
    // Comes before the lookup because the name is known only after the sub-menu's children have
    // been gone through; of several Name elements the last one counts.
    resolveMenuElement(*element, &menuName, depth + 1);
    const auto earlier = menus.find(menuName);
    if (earlier != menus.end()) {
        MenuElement::Children &children = element->children();
        MenuElement::Children &earlierChildren = resolved[*earlier]->children();
        // The joined menu stands where the later one does: X{a}, Y, X{b} becomes Y, X{a, b}. The
        // earlier children must be moved out before their slot is emptied, which destroys their
        // old parent.
        children.insert(children.begin(), std::make_move_iterator(earlierChildren.begin()), std::make_move_iterator(earlierChildren.end()));
        resolved[*earlier].reset();
    }
    menus.insert(menuName, resolved.size());
    resolved.push_back(std::move(element));
}
