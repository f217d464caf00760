// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef VFOLDERMENU_H
#define VFOLDERMENU_H

#include "menuapplications.h"
#include "menudirectories.h"
#include "menudocumentloader.h"
#include "menulegacydirs.h"
#include "menunode.h"
#include "menurules.h"

#include <QObject>
#include <QStringList>

#include <memory>

class LuBuildMirovaInterface;
class LuServiceFactory;
class MenuElement;

/**
 * The processing of the freedesktop menu definition ("applications.menu" and the files it
 * merges) during a database build, step by step: the definition files are loaded and merged
 * into one document (MenuDocumentLoader); three walks over it build the tree of menus, scan
 * the application and legacy directories (MenuApplications, MenuLegacyDirs) and allocate the
 * applications to menus by their rules (MenuRules); every menu then gets its layout codes
 * (MenuLayout).
 */
class VFolderMenu : public QObject
{
    Q_OBJECT
public:
    using Refusal = MenuDocumentLoader::Refusal;

    VFolderMenu(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder);
    ~VFolderMenu() override;

    /** Builds the menu tree of @p file; the tree belongs to this object and is never null. */
    MenuNode *buildMenuTree(const QString &file);

    /** Reads @p fileName (located below "menus/") and resolves its merges into document(). */
    void loadRootDocument(const QString &fileName);
    /** The root element of the merged definition; null when none could be read. */
    const MenuElement *document() const { return m_loader.root(); }

    /**
     * @p dir (relative ones below @p baseDir) as a canonical path with a trailing "/"; with
     * @p keepRelative a relative result is returned as it is.
     */
    QString resolveDir(const QString &dir, const QString &baseDir, bool keepRelative) const;
    /**
     * Every directory read from, and every "menus" directory that could be, sorted, without
     * those inside another listed one.
     */
    QStringList registeredDirectories();
    /** Every menu definition file read, the built-in one aside. */
    const QStringList &readFiles() const { return m_loader.readFiles(); }
    /**
     * The root "applications.menu" that loadRootDocument() refused (it cannot be read or
     * parsed, or names no application directory) and replaced by the desktop's menu or the
     * built-in one, as if it were missing.
     */
    const Refusal &refusedRootMenu() const { return m_loader.refusedRootMenu(); }

private:
    /** What the children of a menu element say of the menu itself. */
    struct MenuDescription;

    void walkMenu(const MenuElement &menuElement, int pass);
    MenuDescription describe(const MenuElement &menuElement, int pass);
    /** Finds or makes the node of the menu @p description under @p parent, and describes it. */
    MenuNode *createNode(MenuNode *parent, const MenuDescription &description);
    void walkChildren(const MenuElement &menuElement, int pass);
    void scanDirectories(const MenuElement &menuElement);
    /** Makes @p dir the most important place for directory files (of the walk's @p pass). */
    void pushDirectoryDir(const QString &dir, int pass);
    void applyMoves(const MenuElement &menuElement);
    QString findDirectoryFile(const QString &fileName) const;

    MenuDirectories m_directories;
    MenuDocumentLoader m_loader;
    MenuApplications m_applications;
    MenuRules m_rules;
    MenuLegacyDirs m_legacyDirs;
    QStringList m_directoryDirStack; // innermost first
    std::unique_ptr<MenuNode> m_rootNode;
    MenuNode *m_currentNode = nullptr;
};

#endif
