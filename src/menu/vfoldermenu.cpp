#include "vfoldermenu.h"

#include "luservicelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace {

const QString ancestryAttribute = QStringLiteral("__Ancestry");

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

QString canonicalFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Marks where the merge instructions of a document came from: its directory below "menus"
// and its file.
void stampOrigins(QDomDocument &document, const QString &relativeDir, const QString &filePath)
{
    const auto stamp = [&](const QString &tag, const QString &attribute, const QString &value) {
        const QDomNodeList elements = document.elementsByTagName(tag);
        for (int i = 0; i < elements.count(); ++i)
            elements.at(i).toElement().setAttribute(attribute, value);
    };
    stamp(QStringLiteral("MergeFile"), QStringLiteral("__BaseDir"), relativeDir);
    stamp(QStringLiteral("MergeFile"), QStringLiteral("__BasePath"), filePath);
    for (const char *tag : {"MergeDir", "DirectoryDir", "AppDir", "LegacyDir"})
        stamp(QLatin1String(tag), QStringLiteral("__BaseDir"), relativeDir);
}

// The merge instructions below @p root learn the chain of files they came through.
void stampAncestry(const QDomElement &root, const QString &ancestry)
{
    for (const char *tag : {"MergeFile", "MergeDir"}) {
        const QDomNodeList elements = root.elementsByTagName(QLatin1String(tag));
        for (int i = 0; i < elements.count(); ++i)
            elements.at(i).toElement().setAttribute(ancestryAttribute, ancestry);
    }
}

// Of equal entries the last stays: an earlier element with the same text leaves the document.
void fold(QHash<QString, QDomElement> &table, const QDomElement &element, const QString &text)
{
    const auto it = table.find(text);
    if (it != table.end())
        it->parentNode().removeChild(*it);
    table.insert(text, element);
}

} // namespace

VFolderMenu::VFolderMenu(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder)
    : defaultApplicationDirs(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
    , defaultDirectoryDirs(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("desktop-directories"),
                                                     QStandardPaths::LocateDirectory))
    , m_serviceFactory(serviceFactory)
    , m_builder(builder)
{
}

VFolderMenu::~VFolderMenu() = default;

QString VFolderMenu::findMenuFile(const QString &fileName) const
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
        if (!name.startsWith(prefix))
            name = prefix + name;
        const QString found = locate(QDir::cleanPath(frame.relativeDir + info.path() + QLatin1Char('/') + name));
        if (!found.isEmpty())
            return found;
    }
    return locate(QDir::cleanPath(frame.relativeDir + fileName));
}

void VFolderMenu::enterDocument(const QString &fileName, const QString &baseDir)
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
                if (canonical.startsWith(menusDir + QLatin1Char('/'))) {
                    frame.relativeDir = canonical.mid(menusDir.size() + 1);
                    break;
                }
            }
        }
    }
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
        frame.stem = baseName.mid(slash + 1, baseName.size() - slash - 1 - 5);
    } else {
        frame.relativeDir.clear();
        frame.stem = baseName.left(baseName.size() - 5);
    }
}

void VFolderMenu::enterParentDocument(const QString &basePath, const QString &baseDir)
{
    documentStack.append(frame);
    frame.relativeDir = baseDir;
    const QString name = basePath.mid(basePath.lastIndexOf(QLatin1Char('/')) + 1);
    frame.stem = name.left(name.size() - 5);
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                  QLatin1String("menus/") + QDir::cleanPath(frame.relativeDir + name));
    while (!files.isEmpty() && files.first() != basePath)
        files.removeFirst();
    // The parent is the next less important file of the same name.
    frame.filePath = files.size() < 2 ? QString() : files.at(1);
}

void VFolderMenu::leaveDocument()
{
    frame = documentStack.takeLast();
}

QDomDocument VFolderMenu::readDocument()
{
    QDomDocument document;
    if (frame.filePath.isEmpty())
        return document;
    QFile file(frame.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(LU_MIROVA) << "Could not open " << frame.filePath;
        return document;
    }
    if (file.size() == 0)
        return document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &message, &line, &column)) {
        qCWarning(LU_MIROVA).noquote() << QStringLiteral("Parse error in %1, line %2, col %3: %4")
                                              .arg(frame.filePath).arg(line).arg(column).arg(message);
        return document;
    }
    stampOrigins(document, frame.relativeDir, frame.filePath);
    return document;
}

void VFolderMenu::loadRootDocument(const QString &fileName)
{
    defaultMergeDirs.clear();
    if (!fileName.endsWith(QLatin1String(".menu")))
        return;
    enterDocument(fileName, QString());
    defaultMergeDirs.append(QStringLiteral("applications-merged/"));
    m_document = readDocument();
    const bool notFound = frame.filePath.isEmpty();
    const QString path = frame.filePath;
    leaveDocument();
    if (m_document.documentElement().isNull()) {
        if (notFound)
            qCCritical(LU_DEFAULT) << fileName << " not found in " << m_registeredDirectories;
        else
            qCWarning(LU_MIROVA).noquote() << QStringLiteral("Load error (%1)").arg(path);
        return;
    }
    QDomElement root = m_document.documentElement();
    stampAncestry(root, canonicalFile(path));
    QString name;
    resolveMenuElement(root, &name);
}

bool VFolderMenu::isInOwnChain(const QDomElement &mergeElement, const QString &file) const
{
    const QStringList chain = mergeElement.attribute(ancestryAttribute).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!chain.contains(canonicalFile(file)))
        return false;
    qCWarning(LU_MIROVA) << "Menu file" << file << "merges itself through" << chain << "and is not merged again";
    return true;
}

void VFolderMenu::spliceFile(QDomElement &parent, QDomNode position, const QString &ancestry)
{
    const QDomDocument document = readDocument();
    const QString chain = ancestry + QLatin1Char('\n') + canonicalFile(frame.filePath);
    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode child = children.at(i);
        if (!child.isElement() || child.toElement().tagName() == QLatin1String("Name"))
            continue;
        QDomElement imported = m_document.importNode(child, true).toElement();
        stampAncestry(imported, chain);
        if (imported.tagName() == QLatin1String("MergeFile") || imported.tagName() == QLatin1String("MergeDir"))
            imported.setAttribute(ancestryAttribute, chain);
        position = parent.insertAfter(imported, position);
    }
}

QDomNode VFolderMenu::resolveMergeFile(QDomElement &element)
{
    QDomElement parent = element.parentNode().toElement();
    if (element.attribute(QStringLiteral("type")) == QLatin1String("parent"))
        enterParentDocument(element.attribute(QStringLiteral("__BasePath")), element.attribute(QStringLiteral("__BaseDir")));
    else
        enterDocument(element.text(), element.attribute(QStringLiteral("__BaseDir")));
    if (!frame.filePath.isEmpty() && !isInOwnChain(element, frame.filePath))
        spliceFile(parent, element, element.attribute(ancestryAttribute));
    leaveDocument();
    const QDomNode next = element.nextSibling();
    parent.removeChild(element);
    return next;
}

QDomNode VFolderMenu::resolveMergeDir(QDomElement &element)
{
    QDomElement parent = element.parentNode().toElement();
    const QString dir = resolveDir(element.text(), element.attribute(QStringLiteral("__BaseDir")), true);
    const bool relative = QDir::isRelativePath(dir);
    const QStringList found = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + dir,
                                                        QStandardPaths::LocateDirectory);
    QStringList files;
    for (const QString &foundDir : found) {
        registerDirectory(foundDir);
        const QStringList names = QDir(foundDir).entryList({QStringLiteral("*.menu")});
        for (const QString &name : names) {
            const QString file = relative ? dir + name : withTrailingSlash(foundDir) + name;
            if (!files.contains(file))
                files.append(file);
        }
    }
    QDomNode position = element;
    for (const QString &file : std::as_const(files)) {
        enterDocument(file, QString());
        if (!frame.filePath.isEmpty() && !isInOwnChain(element, frame.filePath)) {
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
QDomNode VFolderMenu::expandDefaultDirs(QDomElement &element, const QString &tag, const QStringList &dirs)
{
    QDomNode parent = element.parentNode();
    for (const QString &dir : dirs) {
        QDomElement replacement = m_document.createElement(tag);
        replacement.appendChild(m_document.createTextNode(dir));
        parent.insertAfter(replacement, element);
    }
    const QDomNode next = element.nextSibling();
    parent.removeChild(element);
    return next;
}

void VFolderMenu::resolveMenuElement(QDomElement &menuElement, QString *name)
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
            fold(appDirs, element, old.isNull() ? element.text() : old.text());
        } else if (tag == QLatin1String("Menu")) {
            QString menuName;
            resolveMenuElement(element, &menuName);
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
            QDomElement &last = tag == QLatin1String("Layout") ? lastLayout : lastDefaultLayout;
            if (!last.isNull())
                menuElement.removeChild(last);
            last = element;
        }
        node = next;
    }
}

QString VFolderMenu::resolveDir(const QString &dir, const QString &baseDir, bool keepRelative) const
{
    QString resolved = QDir::isRelativePath(dir) ? baseDir + dir : dir;
    if (QDir::isRelativePath(resolved)) {
        if (keepRelative)
            return withTrailingSlash(resolved);
        resolved = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + resolved,
                                          QStandardPaths::LocateDirectory);
    }
    const QString canonical = QDir(resolved).canonicalPath();
    return withTrailingSlash(canonical.isEmpty() ? resolved : canonical);
}

void VFolderMenu::registerFile(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        registerDirectory(file.left(slash + 1));
}

void VFolderMenu::registerDirectory(const QString &dir)
{
    m_registeredDirectories.append(dir);
}

QStringList VFolderMenu::registeredDirectories()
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
