// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menulegacydirs.h"

#include "luservicelog.h"
#include "menuapplications.h"
#include "menudirectories.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Legacy trees are a few levels of a few directories.
constexpr int maxLegacyDepth = 32;
// Compared with the size of m_visited, so the LegacyDir itself is one of the 10000.
constexpr qsizetype maxLegacyDirectories = 10000; // of one LegacyDir

// Needs a canonical path, since a link elsewhere would not show the prefix. Whole components are
// compared: /dev and /dev/shm match, /development does not.
bool isInKernelTree(const QString &canonical)
{
    // The kernel's trees hold no menus, and some of them never end.
    for (const char *virtualTree : {"/proc", "/sys", "/dev"}) {
        const QLatin1String tree(virtualTree);
        if (canonical == tree || canonical.startsWith(tree + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

MenuLegacyDirs::MenuLegacyDirs(MenuApplications &applications, MenuDirectories &directories)
    : m_applications(applications)
    , m_directories(directories)
{
}

// Fills an unnamed node with the tree and keeps it under dir for absorbInto(), which has to be
// given the same string. A directory that cannot be entered is still registered and gets an empty
// menu.
void MenuLegacyDirs::scan(const QString &dir, const QString &prefix)
{
    auto legacyNode = std::make_unique<MenuNode>();
    m_directories.add(dir);
    // Cleared for each LegacyDir, so a directory that two of them share is scanned for both.
    m_visited.clear();
    if (enters(dir, 0))
        scanDir(dir, prefix, 0, legacyNode.get());
    m_menus[dir] = std::move(legacyNode);
}

void MenuLegacyDirs::absorbInto(MenuNode *node, const QString &dir)
{
    const auto it = m_menus.find(dir);
    if (it == m_menus.end())
        return;
    std::unique_ptr<MenuNode> legacy = std::move(it->second);
    m_menus.erase(it);
    node->absorb(std::move(legacy), MenuNode::Priority::Source);
}

// The chain is checked before the visited set, so a loop gives a warning while a second path to a
// finished directory is passed over silently. The identity is recorded last, so a refused
// directory uses up none of the count.
bool MenuLegacyDirs::enters(const QString &dir, int depth)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    struct stat st;
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return false;
    if (m_scanChain.contains(canonical)) {
        qCWarning(LU_MIROVA) << "Legacy directory" << dir << "leads back into" << canonical << "and is not scanned again";
        return false;
    }
    // Links can reach one directory along many paths: each is scanned once.
    const std::pair<quint64, quint64> identity{quint64(st.st_dev), quint64(st.st_ino)};
    if (m_visited.contains(identity) || isInKernelTree(canonical))
        return false;
    if (depth > maxLegacyDepth || m_visited.size() >= maxLegacyDirectories) {
        qCWarning(LU_MIROVA) << "Legacy directory" << dir << "lies beyond" << maxLegacyDepth << "levels or"
                             << maxLegacyDirectories << "directories and is not scanned";
        return false;
    }
    m_visited.insert(identity);
    return true;
}

// Expects enters() to have accepted dir. The prefix goes in front of the bare file name and
// sub-directories add nothing to it: with the prefix "old-", games/chess.desktop gets the id
// old-chess.desktop.
void MenuLegacyDirs::scanDir(const QString &dir, const QString &prefix, int depth, MenuNode *node)
{
    m_scanChain.append(QFileInfo(dir).canonicalFilePath());
    MenuNode::ServiceSet found;
    QDirIterator it(dir);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (name == QLatin1String(".") || name == QLatin1String("..") || !enters(entry.filePath(), depth + 1))
                continue;
            node->childMenus.push_back(std::make_unique<MenuNode>(name));
            MenuNode *const subMenu = node->childMenus.back().get();
            subMenu->directoryFilePath = entry.absoluteFilePath() + QLatin1String("/.directory");
            scanDir(entry.filePath(), prefix, depth + 1, subMenu);
        } else if (entry.isFile() && name.endsWith(QLatin1String(".desktop"))) {
            const QString id = prefix + name;
            if (const LuService::Ptr service = m_applications.takeService(entry.absoluteFilePath(), id)) {
                found.insert(id, service);
                // A service with categories is not included here, yet it is marked allocated below
                // like the others.
                if (service->categories().isEmpty())
                    node->included.insert(id, service);
            }
        }
    }
    m_applications.markAllocated(found);
    // Once off the chain, a later link to this directory counts as visited, not as a loop.
    m_scanChain.removeLast();
}
