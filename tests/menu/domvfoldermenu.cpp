/*
 * Turns an XDG menu file into a tree of DomMenuNode objects. First the file and all it merges
 * become one DOM document; then buildMenuTree() walks that document three times, to make the nodes
 * and collect applications into pools, to apply the ordinary rules, and to serve the menus that
 * want only what is left over, with the moves. The steps share state: the frame of the document
 * being read, the current node and pool, and the stacks of pools and directory-file directories.
 * Whoever enters a document, menu or pool has to leave it again, or later lookups use the wrong
 * one.
 */
#include "domvfoldermenu.h"

#include "apppool.h"
#include "lubuildmirovainterface.h"
#include "luservicefactory.h"
#include "luparallel.h"
#include "luservicelog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Holds the canonical paths of the files a merge instruction came through, separated by line
// breaks. isInOwnChain() reads it to stop a file from merging itself.
const QString ancestryAttribute = QStringLiteral("__Ancestry");

// Far beyond any real menu (a few levels of sub-menus, a few of rules, a few kilobytes), and
// well within what the recursive walks over the document and the tree can take.
constexpr int maxElementDepth = 256; // of one file
// Kept apart from the limit for one file, because files that each pass that limit can add up
// through merging.
constexpr int maxMenuDepth = 128;    // sub-menus, across the merged files
// 4 * 1024 * 1024 is 4194304 bytes; a file of exactly that size is still read.
constexpr qint64 maxMenuFileSize = 4 * 1024 * 1024;
// Legacy trees are a few levels of a few directories.
constexpr int maxLegacyDepth = 32;
// Counted by m_legacyVisited, which scanDirectories() clears before each LegacyDir.
constexpr qsizetype maxLegacyDirectories = 10000; // of one LegacyDir

// Whether the elements of an XML text nest deeper than @p limit, read without building a
// document: building one, or walking it, recurses once per level.
bool nestsDeeperThan(const QByteArray &text, int limit)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    // The reader also stops at a syntax error. Broken text therefore counts as not too deep, and
    // the DOM parser reports the error afterwards.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The depth grows only for start elements, because && skips the increment for other
        // tokens. With a limit of 2, the third open element in <a><b><c> returns true.
        if (token == QXmlStreamReader::StartElement && ++depth > limit)
            return true;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return false;
}

// Only directories that exist, the most important first, as QStandardPaths orders them.
QStringList menusDirectories()
{
    return QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("menus"),
                                     QStandardPaths::LocateDirectory);
}

// The closing slash lets a name be appended directly, and keeps a prefix test from taking
// "/a/menus-old/" for something below "/a/menus/".
QString withTrailingSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString canonicalFile(const QString &path)
{
    // Empty for a file that does not exist; the path as given then serves for comparison.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Marks where the merge instructions of a document came from: its directory below "menus"
// and its file.
void stampOrigins(QDomDocument &document, const QString &relativeDir, const QString &filePath)
{
    // Runs over the whole document while it still holds one file only. Once its elements are
    // spliced into another document, nothing else tells which directory their relative paths start
    // from.
    const auto stamp = [&](const QString &tag, const QString &attribute, const QString &value) {
        const QDomNodeList elements = document.elementsByTagName(tag);
        for (int i = 0; i < elements.count(); ++i)
            elements.at(i).toElement().setAttribute(attribute, value);
    };
    stamp(QStringLiteral("MergeFile"), QStringLiteral("__BaseDir"), relativeDir);
    // A MergeFile of type "parent" looks for the next file after its own, so it needs the full
    // path besides the directory.
    stamp(QStringLiteral("MergeFile"), QStringLiteral("__BasePath"), filePath);
    for (const char *tag : {"MergeDir", "DirectoryDir", "AppDir", "LegacyDir"})
        stamp(QLatin1String(tag), QStringLiteral("__BaseDir"), relativeDir);
}

// The merge instructions below @p root learn the chain of files they came through.
void stampAncestry(const QDomElement &root, const QString &ancestry)
{
    for (const char *tag : {"MergeFile", "MergeDir", "DefaultMergeDirs"}) {
        // Finds descendants only, not the root itself; spliceFile() therefore stamps an imported
        // merge element separately.
        const QDomNodeList elements = root.elementsByTagName(QLatin1String(tag));
        for (int i = 0; i < elements.count(); ++i)
            elements.at(i).toElement().setAttribute(ancestryAttribute, ancestry);
    }
}

// Of equal entries the last stays: an earlier element with the same text leaves the document.
void fold(QHash<QString, QDomElement> &table, const QDomElement &element, const QString &text)
{
    // The table holds handles to the nodes in the tree, so the earlier element can be taken out
    // through its entry. Keeping the last one matters because later elements take precedence.
    const auto it = table.find(text);
    if (it != table.end())
        it->parentNode().removeChild(*it);
    table.insert(text, element);
}

// For an id that is in both sets, the record from b replaces the one in a.
void unite(DomMenuNode::ServiceSet &a, const DomMenuNode::ServiceSet &b)
{
    for (const LuService::Ptr &service : b)
        a.insert(service->menuId(), service);
}

// Goes by menu id, so an entry leaves a even if b holds another record for the same id.
void subtract(DomMenuNode::ServiceSet &a, const DomMenuNode::ServiceSet &b)
{
    for (const LuService::Ptr &service : b)
        a.remove(service->menuId());
}

void intersect(DomMenuNode::ServiceSet &a, const DomMenuNode::ServiceSet &b)
{
    // The records kept are those of a; b only decides which ids may stay.
    a.removeIf([&](const auto &entry) { return !b.contains(entry.value()->menuId()); });
}

// The text of the last child element with that tag, or an empty string.
QString lastText(const QDomElement &element, const QString &tag)
{
    const QDomElement last = element.lastChildElement(tag);
    return last.isNull() ? QString() : last.text();
}

// "A/B/C" gives "A" and "B/C"; "A" gives "A" and an empty rest, which tells placeMenu() that it
// has reached the last step.
std::pair<QString, QString> splitFirst(const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {path, QString()};
    return {path.left(slash), path.mid(slash + 1)};
}

} // namespace

// The application directories include those that do not exist yet, while the directories for
// .directory files are only the ones found now. Both lists are taken once, here. The factory and
// the builder are used without a check for null.
DomVFolderMenu::DomVFolderMenu(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder)
    : defaultApplicationDirs(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
    , defaultDirectoryDirs(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("desktop-directories"),
                                                     QStandardPaths::LocateDirectory))
    , m_serviceFactory(serviceFactory)
    , m_builder(builder)
{
    allocatedIds.reserve(797);
}

DomVFolderMenu::~DomVFolderMenu() = default;

// Resolves a name to a path, or to an empty string if there is no such file. With XDG_MENU_PREFIX
// set to "x-", "sub/applications.menu" is first looked up as "sub/x-applications.menu" and then
// under its plain name. Relative names start from the directory of the current frame.
QString DomVFolderMenu::findMenuFile(const QString &fileName) const
{
    if (QDir::isAbsolutePath(fileName))
        return QFileInfo::exists(fileName) ? fileName : QString();
    const auto locate = [](const QString &relative) {
        return QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + relative);
    };
    const QString prefix = QString::fromLocal8Bit(qgetenv("XDG_MENU_PREFIX"));
    if (!prefix.isEmpty()) {
        const QFileInfo info(fileName);
        QString name = info.fileName();
        // A name that already has the prefix does not get it twice.
        if (!name.startsWith(prefix))
            name = prefix + name;
        const QString found = locate(QDir::cleanPath(frame.relativeDir + info.path() + QLatin1Char('/') + name));
        if (!found.isEmpty())
            return found;
    }
    return locate(QDir::cleanPath(frame.relativeDir + fileName));
}

// Saves the current frame and makes one for the named file. leaveDocument() has to follow even if
// the file is not found, because the old frame is saved in either case; callers learn of a missing
// file from an empty frame.filePath.
void DomVFolderMenu::enterDocument(const QString &fileName, const QString &baseDir)
{
    documentStack.append(frame);
    if (!baseDir.isEmpty()) {
        if (QDir::isRelativePath(baseDir)) {
            frame.relativeDir = baseDir;
        } else {
            const QString canonical = QDir(baseDir).canonicalPath();
            frame.relativeDir = baseDir;
            const QStringList menus = menusDirectories();
            for (const QString &menusDir : menus) {
                // An absolute base directory below one of the "menus" directories is reduced to
                // the part after it, so that names next to it can be looked up in the other
                // "menus" directories as well.
                if (canonical.startsWith(menusDir + QLatin1Char('/'))) {
                    frame.relativeDir = canonical.mid(menusDir.size() + 1);
                    break;
                }
            }
        }
    }
    // An absolute file's directory is registered before the file is looked for, so that one which
    // is missing now is covered too.
    QString baseName = fileName;
    if (QDir::isRelativePath(fileName))
        baseName = frame.relativeDir + fileName;
    else
        registerFile(fileName);
    frame.filePath = findMenuFile(fileName);
    if (frame.filePath.isEmpty()) {
        frame.relativeDir.clear();
        frame.stem.clear();
        qCDebug(LU_MIROVA) << "Menu" << fileName << "not found.";
        return;
    }
    qCDebug(LU_MIROVA) << "Found menu file" << frame.filePath;
    const qsizetype slash = baseName.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        frame.relativeDir = baseName.left(slash + 1);
        // The last five characters are ".menu". For "sub/games.menu" the slash is at 3 and the
        // size is 14, so the directory is "sub/" and the stem has 14 - 3 - 1 - 5 = 5 characters,
        // "games".
        frame.stem = baseName.mid(slash + 1, baseName.size() - slash - 1 - 5);
    } else {
        frame.relativeDir.clear();
        frame.stem = baseName.left(baseName.size() - 5);
    }
}

// Saves the frame as enterDocument() does, but picks the file by its place in the search order
// instead of taking the first match.
void DomVFolderMenu::enterParentDocument(const QString &basePath, const QString &baseDir)
{
    documentStack.append(frame);
    frame.relativeDir = baseDir;
    const QString name = basePath.mid(basePath.lastIndexOf(QLatin1Char('/')) + 1);
    frame.stem = name.left(name.size() - 5);
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                  QLatin1String("menus/") + QDir::cleanPath(frame.relativeDir + name));
    // Drops the more important copies until the merging file itself is first, so that its
    // successor is the parent. If that file is last or not in the list, fewer than two remain and
    // the path is empty, which means nothing is merged.
    while (!files.isEmpty() && files.first() != basePath)
        files.removeFirst();
    // The parent is the next less important file of the same name.
    frame.filePath = files.size() < 2 ? QString() : files.at(1);
}

void DomVFolderMenu::leaveDocument()
{
    // Needs a saved frame, so each call must pair with an earlier entry.
    frame = documentStack.takeLast();
}

// Reads the file of the current frame. A refused file gives a null document and leaves the reason
// in m_readRefusal; a frame without a file gives a null document and no reason.
QDomDocument DomVFolderMenu::readDocument()
{
    m_readRefusal.clear();
    QDomDocument document;
    if (frame.filePath.isEmpty())
        return document;
    // Paths that begin with a colon are resources built into the program, not files on disk.
    // Others are recorded before the checks, so a file that is refused is recorded too.
    if (!frame.filePath.startsWith(QLatin1Char(':')))
        m_readFiles.append(frame.filePath);
    QFile file(frame.filePath);
    // Only regular files: opening a FIFO would block the build.
    const QFileInfo info(frame.filePath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_readRefusal = info.isDir()      ? QStringLiteral("it is a directory")
                        : !info.exists()  ? QStringLiteral("it is not there")
                        : !info.isFile()  ? QStringLiteral("it is not a regular file")
                                          : QStringLiteral("it cannot be read: %1").arg(file.errorString());
        qCWarning(LU_MIROVA) << "Could not open " << frame.filePath;
        return document;
    }
    if (file.size() == 0) {
        m_readRefusal = QStringLiteral("it is empty");
        return document;
    }
    if (file.size() > maxMenuFileSize) {
        m_readRefusal = QStringLiteral("it is larger than %1 bytes (4 MiB)").arg(maxMenuFileSize);
        qCWarning(LU_MIROVA) << "Menu file" << frame.filePath << "is larger than" << maxMenuFileSize << "bytes and is not read";
        return document;
    }
    const QByteArray text = file.readAll();
    // Has to come before setContent(), which would already recurse into the nesting this is meant
    // to stop.
    if (nestsDeeperThan(text, maxElementDepth)) {
        m_readRefusal = QStringLiteral("its elements nest deeper than %1 levels").arg(maxElementDepth);
        qCWarning(LU_MIROVA) << "Menu file" << frame.filePath << "nests its elements deeper than" << maxElementDepth
                             << "levels and is not read";
        return document;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, &message, &line, &column)) {
        // endsWith() counts as 1 or 0 here, so a full stop at the end of the parser's message is
        // cut off and nothing else is.
        m_readRefusal = QStringLiteral("it does not parse: line %1, column %2: %3").arg(line).arg(column).arg(message.chopped(message.endsWith(QLatin1Char('.'))));
        qCWarning(LU_MIROVA).noquote() << QStringLiteral("Parse error in %1, line %2, col %3: %4")
                                              .arg(frame.filePath).arg(line).arg(column).arg(message);
        return QDomDocument(); // the parser may leave the elements it read before the error
    }
    // Done while the frame still describes this very file.
    stampOrigins(document, frame.relativeDir, frame.filePath);
    return document;
}

// Reads the root menu, resolves its merges and, for applications.menu alone, falls back to another
// menu if it is missing or unusable. Any other root menu that is missing or gives no document
// element is logged and left.
void DomVFolderMenu::loadRootDocument(const QString &fileName)
{
    defaultMergeDirs.clear();
    m_refusedRootMenu = {};
    if (!fileName.endsWith(QLatin1String(".menu")))
        return;
    enterDocument(fileName, QString());
    const bool applicationsMenu = fileName == QLatin1String("applications.menu");
    if (frame.filePath.isEmpty() && applicationsMenu)
        frame.filePath = fallbackRootMenu(fileName, {});
    // This list replaces each DefaultMergeDirs element during the resolving below. The path is
    // relative, so it is looked for below every "menus" directory.
    defaultMergeDirs.append(QStringLiteral("applications-merged/"));
    m_document = readDocument();
    const bool notFound = frame.filePath.isEmpty();
    // Copied because leaveDocument() brings back the previous frame, while the path is needed for
    // the messages, the ancestry and the fallback.
    const QString path = frame.filePath;
    leaveDocument();
    if (m_document.documentElement().isNull() && (notFound || !applicationsMenu)) {
        if (notFound)
            qCCritical(LU_DEFAULT) << fileName << " not found in " << m_registeredDirectories;
        else
            qCWarning(LU_MIROVA).noquote() << QStringLiteral("Load error (%1)").arg(path);
        return;
    }
    resolveRootDocument(path);
    if (applicationsMenu)
        replaceUnusableRootMenu(fileName, path);
}

void DomVFolderMenu::resolveRootDocument(const QString &path)
{
    QDomElement root = m_document.documentElement();
    if (root.isNull())
        return;
    // Must precede the resolving: a merge instruction in the root file needs a chain that names
    // this file, or the file could merge itself once before the loop is noticed.
    stampAncestry(root, canonicalFile(path));
    QString name;
    resolveMenuElement(root, &name, 0);
}

// An empty string means the menu can be used. It has to be asked after resolveRootDocument(),
// since the last check counts directories that only the resolving brings in.
QString DomVFolderMenu::rootDocumentRefusal() const
{
    const QDomElement root = m_document.documentElement();
    if (root.isNull())
        return m_readRefusal;
    if (root.tagName() != QLatin1String("Menu"))
        return QStringLiteral("its root element is <%1>, not <Menu>").arg(root.tagName());
    // Merged files and <DefaultAppDirs/> have become AppDir elements by now.
    if (m_document.elementsByTagName(QStringLiteral("AppDir")).isEmpty()
        && m_document.elementsByTagName(QStringLiteral("LegacyDir")).isEmpty())
        return QStringLiteral("it names no application directory (no <DefaultAppDirs/>, <AppDir> or <LegacyDir>)");
    return QString();
}

// A root menu that is there but cannot be used would leave the menu empty: it is treated as a
// missing one, and said once, since the user's menu editor may have written it.
void DomVFolderMenu::replaceUnusableRootMenu(const QString &fileName, QString path)
{
    QStringList refused;
    // Each round refuses one more path and fallbackRootMenu() does not offer a refused one again,
    // so the loop ends with a usable menu or at the built-in one. The menu found first may thus be
    // followed by a desktop's own menu and then by the built-in one.
    for (QString refusal = rootDocumentRefusal(); !refusal.isEmpty(); refusal = rootDocumentRefusal()) {
        if (path.startsWith(QLatin1Char(':')))
            return; // the built-in menu is the last resort
        refused.append(path);
        const QString fallback = fallbackRootMenu(fileName, refused);
        // Only the first refusal is kept and logged; later ones concern fallbacks.
        if (m_refusedRootMenu.file.isEmpty()) {
            m_refusedRootMenu = {path, refusal};
            qCCritical(LU_MIROVA).noquote()
                << QStringLiteral("The menu %1 cannot be used: %2; using %3 instead").arg(path, refusal, fallback);
        }
        path = fallback;
        documentStack.append(frame);
        // The fallback is already a full path, so the frame is filled by hand without a search.
        // Its empty directory makes relative paths in the fallback start at "menus", and
        // chopped(5) leaves "applications" as the stem.
        frame = DocumentFrame{QString(), fileName.chopped(5), fallback};
        m_document = readDocument();
        leaveDocument();
        resolveRootDocument(path);
    }
}

// With XDG_CURRENT_DESKTOP set to "GNOME:LXQt" this tries "gnome-applications.menu", then
// "lxqt-applications.menu", then the built-in menu. If a menu prefix is set, it goes straight to
// the built-in one, as findMenuFile() has tried the prefixed name.
QString DomVFolderMenu::fallbackRootMenu(const QString &fileName, const QStringList &refused) const
{
    // Distributions ship prefixed menus only; a session that sets no prefix still names its
    // desktops.
    if (qEnvironmentVariableIsEmpty("XDG_MENU_PREFIX")) {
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

// If a merges b and b merges a, the element in b carries the chain "a, b", so a is not merged
// again. Only the way down to the element counts: two separate elements may merge the same file.
// Canonical paths keep a link from hiding a loop.
bool DomVFolderMenu::isInOwnChain(const QDomElement &mergeElement, const QString &file) const
{
    const QStringList chain = mergeElement.attribute(ancestryAttribute).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!chain.contains(canonicalFile(file)))
        return false;
    qCWarning(LU_MIROVA) << "Menu file" << file << "merges itself through" << chain << "and is not merged again";
    return true;
}

// Copies the children of the frame's document behind the given position, in their order. Name is
// left out because the menu that merges the file keeps its own name. If the document could not be
// read there are no children, and nothing is inserted.
void DomVFolderMenu::spliceFile(QDomElement &parent, QDomNode position, const QString &ancestry)
{
    const QDomDocument document = readDocument();
    const QString chain = ancestry + QLatin1Char('\n') + canonicalFile(frame.filePath);
    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode child = children.at(i);
        if (!child.isElement() || child.toElement().tagName() == QLatin1String("Name"))
            continue;
        // A node belongs to the document that made it, so it is imported before it can be inserted
        // here.
        QDomElement imported = m_document.importNode(child, true).toElement();
        stampAncestry(imported, chain);
        if (imported.tagName() == QLatin1String("MergeFile") || imported.tagName() == QLatin1String("MergeDir")
            || imported.tagName() == QLatin1String("DefaultMergeDirs"))
            imported.setAttribute(ancestryAttribute, chain);
        // Moving the position along keeps the children in file order; inserting each behind the
        // same node would reverse them.
        position = parent.insertAfter(imported, position);
    }
}

// Puts the content of the file in place of the element and returns the node where the walk goes
// on.
QDomNode DomVFolderMenu::resolveMergeFile(QDomElement &element)
{
    QDomElement parent = element.parentNode().toElement();
    if (element.attribute(QStringLiteral("type")) == QLatin1String("parent"))
        enterParentDocument(element.attribute(QStringLiteral("__BasePath")), element.attribute(QStringLiteral("__BaseDir")));
    else
        enterDocument(element.text(), element.attribute(QStringLiteral("__BaseDir")));
    if (!frame.filePath.isEmpty() && !isInOwnChain(element, frame.filePath))
        spliceFile(parent, element, element.attribute(ancestryAttribute));
    leaveDocument();
    // Read after the splicing and before the removal. It is then the first merged child, so the
    // merge instructions and duplicates the file brought are handled by the same walk.
    const QDomNode next = element.nextSibling();
    parent.removeChild(element);
    return next;
}

QDomNode DomVFolderMenu::resolveMergeDir(QDomElement &element)
{
    QDomElement parent = element.parentNode().toElement();
    const QString dir = resolveDir(element.text(), element.attribute(QStringLiteral("__BaseDir")), true);
    // A directory kept relative names a place below several "menus" directories.
    const bool relative = QDir::isRelativePath(dir);
    // A relative directory is looked for below every "menus" directory; an absolute one is itself.
    const QStringList found = relative ? QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + dir,
                                                                   QStandardPaths::LocateDirectory)
                                       : QStringList{dir};
    QStringList files;
    for (const QString &foundDir : found) {
        registerDirectory(foundDir);
        const QStringList names = QDir(foundDir).entryList({QStringLiteral("*.menu")});
        for (const QString &name : names) {
            const QString file = relative ? dir + name : withTrailingSlash(foundDir) + name;
            // A relative file name that occurs in several directories is listed once.
            // enterDocument() then finds its most important copy, so a user's file hides the
            // system's file of the same name.
            if (!files.contains(file))
                files.append(file);
        }
    }
    QDomNode position = element;
    for (const QString &file : std::as_const(files)) {
        enterDocument(file, QString());
        if (!frame.filePath.isEmpty() && !isInOwnChain(element, frame.filePath)) {
            // Remembers what follows the insertion point. After the splicing, the node before it
            // is the last one inserted, and the next file goes behind that. With nothing behind,
            // the parent's last child is the one; if the file added nothing, the position stays
            // the same.
            const QDomNode before = position.nextSibling();
            spliceFile(parent, position, element.attribute(ancestryAttribute));
            position = before.isNull() ? parent.lastChild() : before.previousSibling();
        }
        leaveDocument();
    }
    const QDomNode next = element.nextSibling();
    parent.removeChild(element);
    return next;
}

// Each directory becomes an element right after @p element, so that the list ends up reversed
// (its most important directory last); the walk goes on with the first of them.
QDomNode DomVFolderMenu::expandDefaultDirs(QDomElement &element, const QString &tag, const QStringList &dirs)
{
    QDomNode parent = element.parentNode();
    // With the directories "user, system", inserting each right behind the element gives "system,
    // user". Later elements take precedence, so the user's directory wins.
    for (const QString &dir : dirs) {
        QDomElement replacement = m_document.createElement(tag);
        replacement.appendChild(m_document.createTextNode(dir));
        // The files a merged file merges know where they come from, so that none merges itself.
        if (element.hasAttribute(ancestryAttribute))
            replacement.setAttribute(ancestryAttribute, element.attribute(ancestryAttribute));
        parent.insertAfter(replacement, element);
    }
    // The first replacement, or the element's old neighbour if there were no directories.
    const QDomNode next = element.nextSibling();
    parent.removeChild(element);
    return next;
}

// Walks the children once, replaces the default and merge instructions by what they stand for, and
// removes elements that a later one overrides. The menu's name goes out through the pointer
// because the caller can compare sub-menus only after merging, which may bring in or change
// elements.
void DomVFolderMenu::resolveMenuElement(QDomElement &menuElement, QString *name, int depth)
{
    QHash<QString, QDomElement> appDirs; // also holds Move elements
    QHash<QString, QDomElement> directoryDirs;
    QHash<QString, QDomElement> legacyDirs;
    QHash<QString, QDomElement> directories;
    QHash<QString, QDomElement> menus;
    QDomElement lastLayout;
    QDomElement lastDefaultLayout;
    QDomNode node = menuElement.firstChild();
    while (!node.isNull()) {
        if (!node.isElement()) {
            node = node.nextSibling();
            continue;
        }
        QDomElement element = node.toElement();
        const QString tag = element.tagName();
        // Safe to take early for branches that only remove earlier siblings or the element itself.
        // The branches that insert something behind the element return a new successor instead.
        QDomNode next = element.nextSibling();
        if (tag == QLatin1String("DefaultAppDirs")) {
            next = expandDefaultDirs(element, QStringLiteral("AppDir"), defaultApplicationDirs);
        } else if (tag == QLatin1String("DefaultDirectoryDirs")) {
            next = expandDefaultDirs(element, QStringLiteral("DirectoryDir"), defaultDirectoryDirs);
        } else if (tag == QLatin1String("DefaultMergeDirs")) {
            next = expandDefaultDirs(element, QStringLiteral("MergeDir"), defaultMergeDirs);
        } else if (tag == QLatin1String("AppDir")) {
            fold(appDirs, element, element.text());
        } else if (tag == QLatin1String("DirectoryDir")) {
            fold(directoryDirs, element, element.text());
        } else if (tag == QLatin1String("LegacyDir")) {
            fold(legacyDirs, element, element.text());
        } else if (tag == QLatin1String("Directory")) {
            fold(directories, element, element.text());
        } else if (tag == QLatin1String("Move")) {
            const QDomElement old = element.firstChildElement(QStringLiteral("Old"));
            // Moves are told apart by what they move, so a later Move with the same Old replaces
            // the earlier one whatever its New says.
            fold(appDirs, element, old.isNull() ? element.text() : old.text());
        } else if (tag == QLatin1String("Menu") && depth >= maxMenuDepth) {
            // Merged files can stack sub-menus deeper than any one file holds.
            if (!m_depthWarned)
                qCWarning(LU_MIROVA) << "Sub-menus nest deeper than" << maxMenuDepth << "levels; the deeper ones are left out";
            m_depthWarned = true;
            menuElement.removeChild(element);
        } else if (tag == QLatin1String("Menu")) {
            QString menuName;
            resolveMenuElement(element, &menuName, depth + 1);
            // Two sub-menus of one name become one: the children of the earlier are put before
            // those of the later, so that the later ones keep precedence. They are not folded
            // again here; walkMenu() takes the last value of a setting and reuses the node of a
            // sub-menu it has already made.
            const auto earlier = menus.find(menuName);
            if (earlier != menus.end()) {
                const QDomNode front = element.firstChild();
                while (!earlier->firstChild().isNull())
                    element.insertBefore(earlier->firstChild(), front);
                earlier->parentNode().removeChild(*earlier);
            }
            menus.insert(menuName, element);
        } else if (tag == QLatin1String("MergeFile")) {
            next = resolveMergeFile(element);
        } else if (tag == QLatin1String("MergeDir")) {
            next = resolveMergeDir(element);
        } else if (tag == QLatin1String("Name")) {
            *name = element.text();
        } else if (tag == QLatin1String("Layout") || tag == QLatin1String("DefaultLayout")) {
            // A reference, so the same lines keep the last Layout and the last DefaultLayout
            // separately.
            QDomElement &last = tag == QLatin1String("Layout") ? lastLayout : lastDefaultLayout;
            if (!last.isNull())
                menuElement.removeChild(last);
            last = element;
        }
        node = next;
    }
}

// Gives a canonical path with a closing slash, so that one directory written in two ways compares
// equal later. "apps" with the base "sub/" becomes "sub/apps", looked up below "menus". With
// keepRelative it is returned as "sub/apps/", for the caller to search in every "menus" directory.
QString DomVFolderMenu::resolveDir(const QString &dir, const QString &baseDir, bool keepRelative) const
{
    QString resolved = QDir::isRelativePath(dir) ? baseDir + dir : dir;
    if (QDir::isRelativePath(resolved)) {
        if (keepRelative)
            return withTrailingSlash(resolved);
        resolved = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + resolved,
                                          QStandardPaths::LocateDirectory);
        if (resolved.isEmpty())
            return QString(); // nowhere: an empty path would stand for the working directory
    }
    const QString canonical = QDir(resolved).canonicalPath();
    return withTrailingSlash(canonical.isEmpty() ? resolved : canonical);
}

void DomVFolderMenu::registerFile(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        registerDirectory(file.left(slash + 1));
}

void DomVFolderMenu::registerDirectory(const QString &dir)
{
    // Relative paths are dropped without notice. Duplicates may pile up; registeredDirectories()
    // removes them.
    if (QDir::isAbsolutePath(dir))
        m_registeredDirectories.append(dir);
}

// Sorting puts a directory right before what lies below it, so comparing with the last one kept is
// enough: "/a/", "/a/b/", "/a/b/", "/c/" becomes "/a/", "/c/". The shortened list also replaces
// the member.
QStringList DomVFolderMenu::registeredDirectories()
{
    m_registeredDirectories.sort();
    QStringList pruned;
    for (const QString &dir : std::as_const(m_registeredDirectories)) {
        if (pruned.isEmpty() || !dir.startsWith(pruned.last()))
            pruned.append(dir);
    }
    m_registeredDirectories = pruned;
    return pruned;
}

// The tree returned belongs to this object and is freed when the next build resets it. Without a
// usable document the walk still makes one root node, with an empty name.
DomMenuNode *DomVFolderMenu::buildMenuTree(const QString &file)
{
    currentPool = nullptr;
    // Every place a menu may be read from, those that do not exist yet too, so that a menu
    // written there later is seen.
    const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &dir : configDirs)
        registerDirectory(dir + QLatin1String("/menus/"));
    loadRootDocument(file);
    rootNode.reset();
    currentNode = nullptr;
    const QDomElement root = m_document.documentElement();
    for (int pass = 0; pass < 3; ++pass) {
        walkMenu(root, pass);
        // Has to wait for the first pass, which notes the menu ids the menu itself has met.
        if (pass == 0)
            addApplicationsOutsideTheMenu();
        if (pass < 2)
            indexPools(pass == 1); // after pass 1 the allocated applications leave the pools
    }
    // The starting layout lists sub-menus first, then applications, for menus that neither have
    // nor inherit one.
    assignLayouts(rootNode.get(), {QStringLiteral(":M"), QStringLiteral(":F")});
    return rootNode.get();
}

// Does one pass over a menu and, through recursion, its sub-menus. It leaves currentNode, the pool
// stack and the directory-file directories as the caller had them, so that siblings do not see
// each other's.
void DomVFolderMenu::walkMenu(const QDomElement &menuElement, int pass)
{
    DomMenuNode *parent = currentNode;
    // Remembered so that the entries this menu adds in front can be taken off at the end.
    const qsizetype directoryDirCount = directoryDirStack.size();
    QString name;
    QString directoryFile;
    bool onlyUnallocated = false;
    bool deleted = false;
    QDomElement defaultLayout;
    QDomElement layout;
    // Settings are collected before the node is made. Each assignment overwrites the one before,
    // so the last element of a kind counts, also between pairs such as Deleted and NotDeleted.
    for (QDomElement e = menuElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Name"))
            name = e.text();
        else if (tag == QLatin1String("Directory"))
            directoryFile = e.text();
        else if (tag == QLatin1String("DirectoryDir"))
            pushDirectoryDir(resolveDir(e.text(), e.attribute(QStringLiteral("__BaseDir")), false), pass);
        else if (tag == QLatin1String("OnlyUnallocated") || tag == QLatin1String("NotOnlyUnallocated"))
            onlyUnallocated = tag == QLatin1String("OnlyUnallocated");
        else if (tag == QLatin1String("Deleted") || tag == QLatin1String("NotDeleted"))
            deleted = tag == QLatin1String("Deleted");
        else if (tag == QLatin1String("DefaultLayout"))
            defaultLayout = e;
        else if (tag == QLatin1String("Layout"))
            layout = e;
    }

    if (pass == 0) {
        // Sub-menus with the same name share one node, so the second adds to the first.
        DomMenuNode *node = parent ? parent->child(name) : nullptr;
        if (!node && parent) {
            parent->childMenus.push_back(std::make_unique<DomMenuNode>(name));
            node = parent->childMenus.back().get();
        } else if (!node) {
            rootNode = std::make_unique<DomMenuNode>(name);
            node = rootNode.get();
        }
        const QString found = findDirectoryFile(directoryFile);
        // A directory file that is not found does not wipe out one that the node already has.
        if (!found.isEmpty())
            node->directoryFilePath = found;
        node->markedDeleted = deleted;
        node->defaultLayoutElement = defaultLayout;
        node->layoutElement = layout;
        currentNode = node;
        scanDirectories(menuElement);
    } else if (!parent) {
        currentNode = rootNode.get();
    } else if (DomMenuNode *node = parent->child(name)) {
        currentNode = node;
    }

    enterPool();
    // Each menu has its rules applied in exactly one of these passes. Menus with OnlyUnallocated
    // wait for the last, when the applications taken by other menus have left the pools.
    if ((pass == 1 && !onlyUnallocated) || (pass == 2 && onlyUnallocated))
        applyIncludesAndExcludes(menuElement);
    // Sub-menus are walked while this menu's pool is still on the stack, so their rules can pick
    // from it.
    for (QDomElement e = menuElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Menu"))
            walkMenu(e, pass);
        else if (pass == 0 && e.tagName() == QLatin1String("LegacyDir"))
            absorbLegacyMenus(e);
    }
    // Moves come after the rules and after the sub-menus' own moves, so a menu is moved with its
    // contents complete.
    if (pass == 2)
        applyMoves(menuElement);

    leavePool();
    while (directoryDirStack.size() > directoryDirCount)
        directoryDirStack.removeFirst();
    currentNode = parent;
}

void DomVFolderMenu::pushDirectoryDir(const QString &dir, int pass)
{
    if (dir.isEmpty())
        return;
    // Put in front so that the directory named last, in the innermost menu, is searched first.
    directoryDirStack.prepend(dir);
    if (pass == 0)
        registerDirectory(dir); // a directory file added later is seen
}

// Runs in the first pass only and fills the current pool from the AppDir and LegacyDir elements in
// document order. A later directory therefore replaces applications with the same menu id from an
// earlier one.
void DomVFolderMenu::scanDirectories(const QDomElement &menuElement)
{
    for (QDomElement e = menuElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const bool legacy = e.tagName() == QLatin1String("LegacyDir");
        if (!legacy && e.tagName() != QLatin1String("AppDir"))
            continue;
        openPool();
        const QString dir = resolveDir(e.text(), e.attribute(QStringLiteral("__BaseDir")), false);
        if (dir.isEmpty())
            continue;
        if (!legacy) {
            m_scannedApplicationDirs.insert(dir);
            registerDirectory(dir);
            scanApplications(dir, QString());
            continue;
        }
        DomMenuNode *menu = currentNode;
        // A legacy tree is built under a node of its own and parked in legacyMenus until
        // absorbLegacyMenus() joins it to the menu. currentNode points into it meanwhile, because
        // scanLegacyDir() hangs its menus there.
        auto legacyNode = std::make_unique<DomMenuNode>();
        currentNode = legacyNode.get();
        registerDirectory(dir);
        m_legacyVisited.clear();
        if (entersLegacyDir(dir, 0))
            scanLegacyDir(dir, e.attribute(QStringLiteral("prefix")), 0);
        // The key is the resolved path, which absorbLegacyMenus() works out again from the same
        // element.
        legacyMenus[dir] = std::move(legacyNode);
        currentNode = menu;
    }
}

void DomVFolderMenu::absorbLegacyMenus(const QDomElement &legacyDir)
{
    const QString dir = resolveDir(legacyDir.text(), legacyDir.attribute(QStringLiteral("__BaseDir")), false);
    const auto it = legacyMenus.find(dir);
    if (it == legacyMenus.end())
        return;
    // Taken out of the map, so that a second element for the same directory finds nothing more to
    // add.
    std::unique_ptr<DomMenuNode> legacy = std::move(it->second);
    legacyMenus.erase(it);
    absorbMenu(currentNode, std::move(legacy), false);
}

// Both paths start at the current menu. With Old "A/B" and New "C", B is taken out of A and
// becomes C beside it. A Move whose old menu does not exist has no effect, and one without both
// paths is skipped.
void DomVFolderMenu::applyMoves(const QDomElement &menuElement)
{
    for (QDomElement move = menuElement.firstChildElement(QStringLiteral("Move")); !move.isNull();
         move = move.nextSiblingElement(QStringLiteral("Move"))) {
        const QString oldPath = lastText(move, QStringLiteral("Old"));
        const QString newPath = lastText(move, QStringLiteral("New"));
        if (oldPath.isEmpty() || newPath.isEmpty())
            continue;
        // If the new place is taken, the menu already there keeps its own settings.
        if (std::unique_ptr<DomMenuNode> moved = detachMenu(currentNode, oldPath))
            placeMenu(currentNode, newPath, std::move(moved), true);
    }
}

QString DomVFolderMenu::findDirectoryFile(const QString &fileName) const
{
    if (fileName.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(fileName))
        return QFileInfo::exists(fileName) ? fileName : QString();
    // The first match wins, so the order in which pushDirectoryDir() stacks the directories
    // decides.
    for (const QString &dir : directoryDirStack) {
        const QString candidate = dir + fileName;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// Joins source into target and uses source up. reversePriority says whose word counts where they
// differ: if target excludes an application that source includes, it stays out of target->included
// when the flag is set and enters it otherwise.
void DomVFolderMenu::absorbMenu(DomMenuNode *target, std::unique_ptr<DomMenuNode> source, bool reversePriority)
{
    if (reversePriority) {
        // Taken out of the source before the sets are united, since afterwards nobody could tell
        // which side had decided what.
        subtract(source->included, target->excluded);
        unite(target->included, source->included);
        subtract(source->excluded, target->included);
        unite(target->excluded, source->excluded);
    } else {
        subtract(target->included, source->excluded);
        unite(target->included, source->included);
        unite(target->excluded, source->excluded);
        target->markedDeleted = source->markedDeleted;
    }
    while (!source->childMenus.empty()) {
        std::unique_ptr<DomMenuNode> child = std::move(source->childMenus.front());
        source->childMenus.erase(source->childMenus.begin());
        // A copy, because the child is given away in the next call and may be dissolved into
        // another menu while its name is still in use as the path.
        const QString childName = child->menuName;
        placeMenu(target, childName, std::move(child), reversePriority);
    }
    const auto take = [&](auto &mine, const auto &theirs, bool empty, bool theirsEmpty) {
        // With reversed priority a value only fills a gap in the target; otherwise it replaces the
        // target's unless the source has none.
        if (reversePriority ? empty : !theirsEmpty)
            mine = theirs;
    };
    take(target->directoryFilePath, source->directoryFilePath, target->directoryFilePath.isEmpty(),
         source->directoryFilePath.isEmpty());
    take(target->defaultLayoutElement, source->defaultLayoutElement, target->defaultLayoutElement.isNull(),
         source->defaultLayoutElement.isNull());
    take(target->layoutElement, source->layoutElement, target->layoutElement.isNull(), source->layoutElement.isNull());
}

// Follows the path from parent and joins the menu with one that is already there. Missing steps
// are created as empty menus: placing at "C/D" without a C makes C first and then hangs the menu
// below it as D.
void DomVFolderMenu::placeMenu(DomMenuNode *parent, const QString &path, std::unique_ptr<DomMenuNode> menu, bool reversePriority)
{
    const auto [first, rest] = splitFirst(path);
    if (DomMenuNode *existing = parent->child(first)) {
        if (rest.isEmpty())
            absorbMenu(existing, std::move(menu), reversePriority);
        else
            placeMenu(existing, rest, std::move(menu), reversePriority);
        return;
    }
    if (rest.isEmpty()) {
        // The menu takes the last part of the path as its name, which is how a Move renames.
        menu->menuName = path;
        parent->childMenus.push_back(std::move(menu));
        return;
    }
    parent->childMenus.push_back(std::make_unique<DomMenuNode>(first));
    placeMenu(parent->childMenus.back().get(), rest, std::move(menu), reversePriority);
}

// Hands the menu at the path over to the caller, or gives null if a step is missing. A slash at
// position 0 does not split, so the whole text then counts as a name.
std::unique_ptr<DomMenuNode> DomVFolderMenu::detachMenu(DomMenuNode *parent, const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString first = slash <= 0 ? path : path.left(slash);
    DomMenuNode *child = parent->child(first);
    if (!child)
        return nullptr;
    if (slash <= 0)
        return parent->takeChild(child);
    return detachMenu(child, path.mid(slash + 1));
}

// Does nothing while a pool is current, so several directories of one menu fill the same pool. A
// new one goes to the front of the stack, to be searched before the outer ones, and is noted at
// the node for the later passes. allPools owns it.
void DomVFolderMenu::openPool()
{
    if (currentPool)
        return;
    allPools.push_back(std::make_unique<AppPool>());
    currentPool = allPools.back().get();
    poolStack.prepend(currentPool);
    currentNode->pool = currentPool;
}

void DomVFolderMenu::enterPool()
{
    currentPool = currentNode->pool;
    // In the first pass openPool() may have stacked this pool already; the test keeps it from
    // being there twice. A node without a pool stacks nothing and still reaches the outer pools.
    if (currentPool && (poolStack.isEmpty() || poolStack.first() != currentPool))
        poolStack.prepend(currentPool);
}

// Takes off the pool that the node put in front and no other, so calls have to nest like the
// menus.
void DomVFolderMenu::leavePool()
{
    currentPool = currentNode->pool;
    if (!currentPool || poolStack.isEmpty() || poolStack.first() != currentPool)
        return;
    poolStack.removeFirst();
    currentPool = nullptr;
}

// The builder's record for a desktop file. A deleted one (Hidden, or its TryExec program
// missing) is how a user removes an application: it masks the less important copies met before.
LuService::Ptr DomVFolderMenu::takeService(const QString &path, const QString &menuId)
{
    // Noted even if the file turns out deleted or unusable, so that
    // addApplicationsOutsideTheMenu() does not bring back an application which the menu's own
    // directories have decided on.
    m_metMenuIds.insert(menuId);
    const LuMirovaEntry::Ptr entry = m_builder->createService(path);
    if (!entry)
        return {};
    LuService::Ptr service(static_cast<LuService *>(entry.data()));
    if (service->isDeleted()) {
        // The factory's entry goes only if this pool held the application.
        if (currentPool && currentPool->byMenuId.remove(menuId))
            m_serviceFactory->removeEntry(menuId);
        return {};
    }
    registerApplication(menuId, service);
    return service;
}

void DomVFolderMenu::scanApplications(const QString &dir, const QString &prefix)
{
    QList<std::pair<QString, QString>> found; // path and menu id, in the order of the walk
    listApplications(dir, prefix, found);
    takeServices(found);
}

void DomVFolderMenu::takeServices(const QList<std::pair<QString, QString>> &found)
{
    QStringList paths;
    QStringList menuIds;
    paths.reserve(found.size());
    menuIds.reserve(found.size());
    for (const auto &[path, menuId] : std::as_const(found)) {
        paths.append(path);
        menuIds.append(menuId);
    }
    // The builder gets the whole list before the first record is asked for. The records are then
    // taken in that same order, because a later one replaces an earlier one with the same menu id.
    m_builder->prepareServices(paths, menuIds);
    for (const auto &[path, menuId] : std::as_const(found))
        takeService(path, menuId);
}

// Registers the applications of default directories that the menu does not scan, so that the
// factory has them too. Their pool is neither on the stack nor in allPools, so no rule of the menu
// can pick them.
void DomVFolderMenu::addApplicationsOutsideTheMenu()
{
    // A copy, because takeService() adds to the set during the loop. With the live set, an
    // application found in a less important directory would shut out the more important copy that
    // follows.
    const QSet<QString> decidedByTheMenu = m_metMenuIds;
    AppPool *const menuPool = currentPool;
    m_outsidePool = std::make_unique<AppPool>();
    currentPool = m_outsidePool.get();
    // From the least important directory to the most important, so that the user's file replaces
    // the system's or, if it is marked deleted, masks it.
    for (auto it = defaultApplicationDirs.crbegin(); it != defaultApplicationDirs.crend(); ++it) {
        const QString dir = resolveDir(*it, QString(), false);
        if (dir.isEmpty() || m_scannedApplicationDirs.contains(dir))
            continue;
        m_scannedApplicationDirs.insert(dir);
        registerDirectory(dir); // an application installed there later is seen
        QList<std::pair<QString, QString>> found;
        listApplications(dir, QString(), found);
        found.removeIf([&](const std::pair<QString, QString> &file) { return decidedByTheMenu.contains(file.second); });
        takeServices(found);
    }
    currentPool = menuPool;
}

// Adds the desktop files below a directory, with menu ids that spell out the path:
// "old/editor.desktop" gets the id "old-editor.desktop". A directory that cannot be opened adds
// nothing.
void DomVFolderMenu::listApplications(const QString &dir, const QString &prefix, QList<std::pair<QString, QString>> &found)
{
    qCDebug(LU_MIROVA) << "Looking up applications under" << dir;
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir;
    const QByteArray encoded = QFile::encodeName(base);
    DIR *listing = opendir(encoded.constData());
    if (!listing)
        return;
    // The kinds come from the listing itself: a stat per entry cost most of the walk over a
    // large directory. Names are taken in order, so that the walk does not depend on how the
    // file system lists them.
    QList<std::pair<QString, bool>> entries; // name, whether it is a directory
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '.') // hidden, or the directory itself or its parent
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        const bool desktopFile = name.endsWith(QLatin1String(".desktop"));
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN || (type == DT_LNK && desktopFile)) {
            // Unknown to this file system's listing, or a link: a linked desktop file counts,
            // a linked directory does not.
            const QByteArray path = encoded + '/' + entry->d_name;
            // lstat() looks at the entry itself, so a link to a directory is not taken for one.
            // The stat() below follows links, which lets a link to a regular desktop file count.
            // As linked directories are not entered, links cannot send the walk round in circles.
            if (type == DT_UNKNOWN && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                type = DT_DIR;
            else if (stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                type = DT_REG;
        }
        if (type == DT_DIR)
            entries.append({name, true});
        else if (type == DT_REG && desktopFile)
            entries.append({name, false});
    }
    // Closed before the recursion starts, so only one directory is open at a time however deep the
    // tree is.
    closedir(listing);
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, isDir] : std::as_const(entries)) {
        const QString path = base + QLatin1Char('/') + name;
        if (isDir)
            listApplications(path, prefix + name + QLatin1Char('-'), found);
        else
            found.append({path, prefix + name});
    }
}

// Decides whether a legacy directory is scanned and, if so, marks it as visited. A second call for
// the same directory says no, so a caller that gets true has to do the scan.
bool DomVFolderMenu::entersLegacyDir(const QString &dir, int depth)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    struct stat st;
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return false;
    // The chain holds the directories being scanned right now; finding this one there means that a
    // link leads back up. It is tested before the visited set, which holds these directories as
    // well but gives no warning.
    if (m_legacyScanChain.contains(canonical)) {
        qCWarning(LU_MIROVA) << "Legacy directory" << dir << "leads back into" << canonical << "and is not scanned again";
        return false;
    }
    // Links can reach one directory along many paths: each is scanned once.
    const std::pair<quint64, quint64> identity{quint64(st.st_dev), quint64(st.st_ino)};
    if (m_legacyVisited.contains(identity))
        return false;
    // The kernel's trees hold no menus, and some of them never end.
    for (const char *virtualTree : {"/proc", "/sys", "/dev"}) {
        const QLatin1String tree(virtualTree);
        // The added slash keeps a directory such as "/devices" from being taken for a part of
        // "/dev".
        if (canonical == tree || canonical.startsWith(tree + QLatin1Char('/')))
            return false;
    }
    // A directory at depth 32 is still scanned, one at 33 is not.
    if (depth > maxLegacyDepth || m_legacyVisited.size() >= maxLegacyDirectories) {
        qCWarning(LU_MIROVA) << "Legacy directory" << dir << "lies beyond" << maxLegacyDepth << "levels or"
                             << maxLegacyDirectories << "directories and is not scanned";
        return false;
    }
    m_legacyVisited.insert(identity);
    return true;
}

// Mirrors a directory tree as menus, one node for each subdirectory. The prefix is passed on
// unchanged, so unlike in listApplications() the directory names do not become part of the menu
// ids.
void DomVFolderMenu::scanLegacyDir(const QString &dir, const QString &prefix, int depth)
{
    // Taken off again at the end, so that the chain lists only the directories above the current
    // one.
    m_legacyScanChain.append(QFileInfo(dir).canonicalFilePath());
    DomMenuNode::ServiceSet found;
    QDirIterator it(dir);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (name == QLatin1String(".") || name == QLatin1String("..") || !entersLegacyDir(entry.filePath(), depth + 1))
                continue;
            DomMenuNode *parent = currentNode;
            parent->childMenus.push_back(std::make_unique<DomMenuNode>(name));
            currentNode = parent->childMenus.back().get();
            currentNode->directoryFilePath = entry.absoluteFilePath() + QLatin1String("/.directory");
            scanLegacyDir(entry.filePath(), prefix, depth + 1);
            currentNode = parent;
        } else if (entry.isFile() && name.endsWith(QLatin1String(".desktop"))) {
            const QString id = prefix + name;
            if (const LuService::Ptr service = takeService(entry.absoluteFilePath(), id)) {
                found.insert(id, service);
                // Only applications without categories go straight into the menu of their
                // directory; those with categories are left for the rules to place.
                if (service->categories().isEmpty())
                    currentNode->included.insert(id, service);
            }
        }
    }
    // All of them count as allocated, with or without categories, so none turns up again in an
    // OnlyUnallocated menu.
    markAllocated(found);
    m_legacyScanChain.removeLast();
}

void DomVFolderMenu::registerApplication(const QString &menuId, const LuService::Ptr &service)
{
    // The id is set before anything else, because the sets and rules look applications up by
    // service->menuId(). A current pool is required.
    service->setMenuId(menuId);
    currentPool->byMenuId.insert(menuId, service);
    m_serviceFactory->addEntry(service);
}

LuService::Ptr DomVFolderMenu::findPooledApplication(const QString &menuId) const
{
    // From the innermost pool outwards, so a menu's own directories hide the same id further out.
    for (const AppPool *pool : poolStack) {
        const auto it = pool->byMenuId.constFind(menuId);
        if (it != pool->byMenuId.constEnd())
            return *it;
    }
    return {};
}

DomMenuNode::ServiceSet DomVFolderMenu::allPooledApplications() const
{
    DomMenuNode::ServiceSet all;
    for (const AppPool *pool : poolStack)
        unite(all, pool->byMenuId);
    return all;
}

// Computes the set of applications a rule matches in the pools on the stack. An unknown element
// gives an empty set, and so does an And without children.
DomMenuNode::ServiceSet DomVFolderMenu::evaluateRule(const QDomElement &element) const
{
    const QString tag = element.tagName();
    DomMenuNode::ServiceSet result;
    if (tag == QLatin1String("And")) {
        QDomElement child = element.firstChildElement();
        if (child.isNull())
            return result;
        // The first child supplies the starting set and the others narrow it. A Not in first place
        // therefore begins with everything except its children.
        result = evaluateRule(child);
        for (child = child.nextSiblingElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != QLatin1String("Not")) {
                intersect(result, evaluateRule(child));
                continue;
            }
            // Subtracting directly gives the same result as intersecting with the complement,
            // without collecting all applications first. For "Game and not Emulator" the Game set
            // simply loses the Emulator ones.
            for (QDomElement negated = child.firstChildElement(); !negated.isNull(); negated = negated.nextSiblingElement())
                subtract(result, evaluateRule(negated));
        }
    } else if (tag == QLatin1String("Or")) {
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            unite(result, evaluateRule(child));
    } else if (tag == QLatin1String("Not")) {
        // Several children of a Not are each taken away, so what remains matches none of them.
        result = allPooledApplications();
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            subtract(result, evaluateRule(child));
    } else if (tag == QLatin1String("Category")) {
        for (const AppPool *pool : poolStack) {
            for (const LuService::Ptr &service : pool->byCategory.value(element.text()))
                result.insert(service->menuId(), service);
        }
    } else if (tag == QLatin1String("All")) {
        result = allPooledApplications();
    } else if (tag == QLatin1String("Filename")) {
        if (const LuService::Ptr service = findPooledApplication(element.text()))
            result.insert(element.text(), service);
    }
    return result;
}

void DomVFolderMenu::indexPools(bool unallocatedOnly)
{
    // The categories of every pooled application are read from their records on several
    // threads first: the records of a build keep them as bytes until asked.
    LuService::List pooled;
    for (const auto &pool : allPools)
        pooled += pool->byMenuId.values();
    LuParallel::run(pooled.size(), 256, [&](qsizetype i) { pooled.at(i)->categories(); });
    for (const auto &pool : allPools) {
        // Rebuilt from nothing, so applications that leave the pool below cannot linger under
        // their categories.
        pool->byCategory.clear();
        for (auto it = pool->byMenuId.begin(); it != pool->byMenuId.end();) {
            if (unallocatedOnly && allocatedIds.contains((*it)->menuId())) {
                // erase() already returns the next position, hence the continue past the
                // increment.
                it = pool->byMenuId.erase(it);
                continue;
            }
            const QStringList categories = (*it)->categories();
            // An application with two categories is listed under both.
            for (const QString &category : categories)
                pool->byCategory[category].append(*it);
            ++it;
        }
    }
}

// Only the id is kept, so an application counts as taken in all pools that hold it.
void DomVFolderMenu::markAllocated(const DomMenuNode::ServiceSet &set)
{
    for (const LuService::Ptr &service : set)
        allocatedIds.insert(service->menuId());
}

// Rules take effect in document order and the later one wins: after an Include of a category, an
// Exclude of one file removes it, and another Include would bring it back. An excluded application
// that was included before stays allocated and is not offered to OnlyUnallocated menus.
void DomVFolderMenu::applyIncludesAndExcludes(const QDomElement &menuElement)
{
    for (QDomElement e = menuElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const bool include = e.tagName() == QLatin1String("Include");
        if (!include && e.tagName() != QLatin1String("Exclude"))
            continue;
        for (QDomElement rule = e.firstChildElement(); !rule.isNull(); rule = rule.nextSiblingElement()) {
            const DomMenuNode::ServiceSet set = evaluateRule(rule);
            if (include) {
                unite(currentNode->included, set);
                subtract(currentNode->excluded, set);
                markAllocated(set);
            } else {
                subtract(currentNode->included, set);
                unite(currentNode->excluded, set);
            }
        }
    }
}

// A DefaultLayout applies to its menu and is handed down until a sub-menu sets another; a Layout
// applies to its own menu alone. The list is passed by value, so a change in one branch does not
// reach the siblings.
void DomVFolderMenu::assignLayouts(DomMenuNode *node, QStringList defaultCodes)
{
    if (!node->defaultLayoutElement.isNull())
        defaultCodes = layoutCodesOf(node->defaultLayoutElement);
    node->layoutCodes = defaultCodes;
    if (!node->layoutElement.isNull()) {
        const QStringList own = layoutCodesOf(node->layoutElement);
        // A Layout whose only child is a Merge of an unknown type yields no codes; the inherited
        // layout then stays.
        if (!own.isEmpty())
            node->layoutCodes = own;
    }
    for (const auto &child : node->childMenus)
        assignLayouts(child.get(), defaultCodes);
}

// Translates a layout into a flat list of codes. A Menuname "Games" with show_empty="true", a
// Separator and a Merge of type "files" give "/Games", ":OME ", ":S", ":F". The leading slash or
// colon tells menus and instructions from plain desktop file ids.
QStringList DomVFolderMenu::layoutCodesOf(const QDomElement &element) const
{
    QStringList codes;
    // Only a DefaultLayout has options of its own; they come first, before any item, while those
    // of a Menuname follow the item.
    if (element.tagName() == QLatin1String("DefaultLayout")) {
        const QString options = optionCodesOf(element);
        if (!options.isEmpty())
            codes << options;
    }
    bool merged = false;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Separator")) {
            codes << QStringLiteral(":S");
        } else if (tag == QLatin1String("Filename")) {
            codes << e.text();
        } else if (tag == QLatin1String("Menuname")) {
            codes << QLatin1Char('/') + e.text();
            const QString options = optionCodesOf(e);
            if (!options.isEmpty())
                codes << options;
        } else if (tag == QLatin1String("Merge")) {
            merged = true;
            const QString type = e.attribute(QStringLiteral("type"));
            if (type == QLatin1String("menus"))
                codes << QStringLiteral(":M");
            else if (type == QLatin1String("files"))
                codes << QStringLiteral(":F");
            else if (type == QLatin1String("all"))
                codes << QStringLiteral(":A");
        }
    }
    if (!merged) {
        // Without these two codes, sub-menus and applications that the layout does not name would
        // have no place in it.
        codes << QStringLiteral(":M") << QStringLiteral(":F");
        qCWarning(LU_MIROVA).noquote()
            << QStringLiteral("The menu spec file (%1) contains a Layout or DefaultLayout tag without the mandatory Merge tag inside. Please fix it.")
                   .arg(frame.filePath);
    }
    return codes;
}

// Packs the attributes into one code: show_empty="false", inline="true" and inline_limit="4" give
// ":ONME I IL[4] ". No recognised attribute gives an empty string, and the callers then add no
// code.
QString DomVFolderMenu::optionCodesOf(const QDomElement &element) const
{
    QString words;
    // An absent attribute adds no word, so it stays distinct from "false", which has a word of its
    // own. Other values are ignored, with a debug message if there is a text for one.
    const auto choose = [&](const char *attribute, const char *yes, const char *no, const char *complaint) {
        const QString value = element.attribute(QLatin1String(attribute));
        if (value == QLatin1String("true"))
            words += QLatin1String(yes);
        else if (value == QLatin1String("false"))
            words += QLatin1String(no);
        else if (!value.isEmpty() && complaint)
            qCDebug(LU_MIROVA) << complaint << value;
    };
    choose("show_empty", "ME ", "NME ", nullptr);
    choose("inline", "I ", "NI ", " Error in parsing inline attribute :");
    bool ok = false;
    // An absent or malformed number clears ok, so a limit of 0 can be told from none.
    const int limit = element.attribute(QStringLiteral("inline_limit")).toInt(&ok);
    if (ok)
        words += QStringLiteral("IL[%1] ").arg(limit);
    choose("inline_header", "IH ", "NIH ", " Error in parsing of inline_header attribute :");
    if (element.attribute(QStringLiteral("inline_alias")) == QLatin1String("true"))
        words += QLatin1String("IA");
    return words.isEmpty() ? words : QLatin1String(":O") + words;
}


DomMenuNode::DomMenuNode(const QString &name)
    : menuName(name)
{
    included.reserve(43);
}

// Looks at direct children only and compares names exactly. The node stays owned by this menu;
// null means there is none.
DomMenuNode *DomMenuNode::child(const QString &name) const
{
    for (const auto &node : childMenus) {
        if (node->menuName == name)
            return node.get();
    }
    return nullptr;
}

// Passes ownership to the caller and keeps the order of the other children. The node is found by
// address, not by name.
std::unique_ptr<DomMenuNode> DomMenuNode::takeChild(const DomMenuNode *node)
{
    for (auto it = childMenus.begin(); it != childMenus.end(); ++it) {
        if (it->get() == node) {
            std::unique_ptr<DomMenuNode> taken = std::move(*it);
            childMenus.erase(it);
            // Returns at once, since erasing has made the iterator invalid.
            return taken;
        }
    }
    return nullptr;
}
