#ifndef VFOLDERMENU_H
#define VFOLDERMENU_H

#include "menunode.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <map>
#include <utility>
#include <memory>
#include <vector>

class AppPool;

class LuBuildMirovaInterface;
class LuServiceFactory;

/**
 * The processing of the freedesktop menu definition ("applications.menu" and the files it
 * merges) during a database build: the definition files are located, read and merged into one
 * document; three walks over it build the tree of menus, scan the application directories and
 * allocate the applications to menus by their Include and Exclude rules; every menu then gets
 * its layout codes.
 *
 * Cycles end: every element spliced in from a file carries the chain of files it came through
 * ("__Ancestry"), and a merge that would enter a file of its own chain is reported once and
 * skipped; a legacy directory reached again through a symbolic link while it is being scanned
 * is reported once and not entered again.
 */
class VFolderMenu : public QObject
{
    Q_OBJECT
public:
    VFolderMenu(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder);
    ~VFolderMenu() override;

    /** Builds the menu tree of @p file; the tree belongs to this object and is never null. */
    MenuNode *buildMenuTree(const QString &file);

    /** Reads @p fileName (located below "menus/") and resolves its merges into document(). */
    void loadRootDocument(const QString &fileName);
    /** The merged definition. */
    const QDomDocument &document() const { return m_document; }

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
    const QStringList &readFiles() const { return m_readFiles; }

    /** A root menu file that was there but could not be used, and why. */
    struct Refusal {
        QString file;   // empty when the root menu found was used
        QString reason; // "it is empty", "it does not parse: ...", ...
    };
    /**
     * The root "applications.menu" that loadRootDocument() refused (it cannot be read or
     * parsed, or names no application directory) and replaced by the desktop's menu or the
     * built-in one, as if it were missing.
     */
    const Refusal &refusedRootMenu() const { return m_refusedRootMenu; }

private:
    struct DocumentFrame {
        QString relativeDir; // below a "menus" directory, with a trailing "/"
        QString stem;
        QString filePath; // empty when the file was not found
    };

    QString findMenuFile(const QString &fileName) const;
    /**
     * The root menu when @p fileName is nowhere or cannot be used: the session's desktop's own,
     * else the built-in one; never one of @p refused.
     */
    QString fallbackRootMenu(const QString &fileName, const QStringList &refused) const;
    /** Resolves the merges of the root document read from @p path. */
    void resolveRootDocument(const QString &path);
    /** Why the resolved root document cannot serve as the menu; empty when it can. */
    QString rootDocumentRefusal() const;
    /** Falls back from the root menu @p path while it cannot be used, noting the first refusal. */
    void replaceUnusableRootMenu(const QString &fileName, QString path);
    void enterDocument(const QString &fileName, const QString &baseDir);
    void enterParentDocument(const QString &basePath, const QString &baseDir);
    void leaveDocument();
    QDomDocument readDocument();
    /** Resolves the merges and folds the duplicates of @p menuElement, @p depth sub-menus down. */
    void resolveMenuElement(QDomElement &menuElement, QString *name, int depth);
    QDomNode resolveMergeFile(QDomElement &element);
    QDomNode resolveMergeDir(QDomElement &element);
    QDomNode expandDefaultDirs(QDomElement &element, const QString &tag, const QStringList &dirs);
    bool isInOwnChain(const QDomElement &mergeElement, const QString &file) const;
    void spliceFile(QDomElement &parent, QDomNode position, const QString &ancestry);
    void registerFile(const QString &file);
    void registerDirectory(const QString &dir);

    // The tree.
    void walkMenu(const QDomElement &menuElement, int pass);
    void scanDirectories(const QDomElement &menuElement);
    /** Makes @p dir the most important place for directory files (of the walk's @p pass). */
    void pushDirectoryDir(const QString &dir, int pass);
    void absorbLegacyMenus(const QDomElement &menuElement);
    void applyMoves(const QDomElement &menuElement);
    QString findDirectoryFile(const QString &fileName) const;
    void absorbMenu(MenuNode *target, std::unique_ptr<MenuNode> source, bool reversePriority);
    void placeMenu(MenuNode *parent, const QString &path, std::unique_ptr<MenuNode> menu, bool reversePriority);
    std::unique_ptr<MenuNode> detachMenu(MenuNode *parent, const QString &path);

    // Applications and rules.
    void openPool();
    void enterPool();
    void leavePool();
    void scanApplications(const QString &dir, const QString &prefix);
    /** The records of @p found (path and menu id), read ahead on several threads, then pooled. */
    void takeServices(const QList<std::pair<QString, QString>> &found);
    /**
     * Adds the desktop files of the data directories' applications directories that the menu
     * did not scan, least important first as <DefaultAppDirs/> orders them, to a pool that no
     * menu rule sees: every application is a service, whatever the menu shows. An id the
     * menu's own scans met (taken or masked) stays as the menu decided it.
     */
    void addApplicationsOutsideTheMenu();
    /** The desktop files below @p dir with their menu ids, appended to @p found in walking order. */
    void listApplications(const QString &dir, const QString &prefix, QList<std::pair<QString, QString>> &found);
    /**
     * Whether the legacy scan goes into @p dir, @p depth levels below its LegacyDir: once per
     * directory however many links lead there, never into the kernel's trees, and within
     * bounds of depth and count.
     */
    bool entersLegacyDir(const QString &dir, int depth);
    void scanLegacyDir(const QString &dir, const QString &prefix, int depth);
    LuService::Ptr takeService(const QString &path, const QString &menuId);
    void registerApplication(const QString &menuId, const LuService::Ptr &service);
    LuService::Ptr findPooledApplication(const QString &menuId) const;
    MenuNode::ServiceSet evaluateRule(const QDomElement &element) const;
    MenuNode::ServiceSet allPooledApplications() const;
    void indexPools(bool unallocatedOnly);
    void markAllocated(const MenuNode::ServiceSet &set);
    void applyIncludesAndExcludes(const QDomElement &menuElement);

    // Layouts.
    void assignLayouts(MenuNode *node, QStringList defaultCodes);
    QStringList layoutCodesOf(const QDomElement &element) const;
    QString optionCodesOf(const QDomElement &element) const;

    QStringList m_registeredDirectories;
    QStringList m_readFiles;
    QString m_readRefusal; // why the last readDocument() gave no document
    Refusal m_refusedRootMenu;
    QSet<QString> m_scannedApplicationDirs; // canonical, with a trailing "/"
    QSet<QString> m_metMenuIds;             // of every desktop file the scans met
    std::unique_ptr<AppPool> m_outsidePool;  // applications no menu rule sees
    bool m_depthWarned = false;
    QStringList defaultApplicationDirs;
    QStringList defaultDirectoryDirs;
    QStringList defaultMergeDirs;
    DocumentFrame frame;
    QList<DocumentFrame> documentStack;
    QDomDocument m_document;
    QStringList directoryDirStack; // innermost first
    std::map<QString, std::unique_ptr<MenuNode>> legacyMenus;
    QStringList m_legacyScanChain; // canonical directories being scanned
    QSet<std::pair<quint64, quint64>> m_legacyVisited; // device and inode, for one LegacyDir
    std::unique_ptr<MenuNode> rootNode;
    MenuNode *currentNode = nullptr;
    AppPool *currentPool = nullptr;
    QList<AppPool *> poolStack; // innermost first
    std::vector<std::unique_ptr<AppPool>> allPools;
    QSet<QString> allocatedIds;
    LuServiceFactory *m_serviceFactory;
    LuBuildMirovaInterface *m_builder;
};

#endif
