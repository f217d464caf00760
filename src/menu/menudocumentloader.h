// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUDOCUMENTLOADER_H
#define MENUDOCUMENTLOADER_H

#include "menuelement.h"
#include "menufilereader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class MenuDirectories;

/*
 * Loads the root menu definition and resolves what it pulls in into one document: merged files
 * and directories (<MergeFile>, <MergeDir>, <DefaultMergeDirs/>) are spliced in where they
 * stand, <DefaultAppDirs/> and <DefaultDirectoryDirs/> become one element per directory, and of
 * equal <AppDir>, <DirectoryDir>, <LegacyDir>, <Directory> and <Move> elements, of same-named
 * sub-menus and of layouts the last one wins.
 *
 * Cycles end: every element spliced in from a file carries the chain of files it came through
 * ("__Ancestry"), and a merge that would enter a file of its own chain is reported once and
 * skipped.
 */
class MenuDocumentLoader
{
public:
    /** A root menu file that was there but could not be used, and why. */
    struct Refusal {
        QString file;   // empty when the root menu found was used
        QString reason; // "it is empty", "it does not parse: ...", ...
    };

    explicit MenuDocumentLoader(MenuDirectories &directories);
    Q_DISABLE_COPY_MOVE(MenuDocumentLoader)

    /** Reads @p fileName (located below "menus/") and resolves its merges into root(). */
    void load(const QString &fileName);
    /** The root element of the merged definition; null when none could be read. */
    const MenuElement *root() const { return m_root.get(); }
    /** The root menu file that root() was read from; empty when none was found. */
    const QString &rootFile() const { return m_rootFile; }
    /** Every menu definition file read, the built-in one aside. */
    const QStringList &readFiles() const { return m_readFiles; }
    /** The root "applications.menu" that load() refused and replaced, as if it were missing. */
    const Refusal &refusedRootMenu() const { return m_refusedRootMenu; }
    /** The directories that <DefaultAppDirs/> stands for, most important first. */
    const QStringList &defaultApplicationDirs() const { return m_defaultApplicationDirs; }

private:
    struct DocumentFrame {
        QString relativeDir; // below a "menus" directory, with a trailing "/"
        QString stem;
        QString filePath; // empty when the file was not found
    };
    using Table = QHash<QString, size_t>; // text → position among the resolved children
    struct Folding; // the tables of one menu element

    QString findMenuFile(const QString &fileName) const;
    /**
     * The root menu when @p fileName is nowhere or cannot be used: the session's desktop's own,
     * else the built-in one; never one of @p refused.
     */
    QString fallbackRootMenu(const QString &fileName, const QStringList &refused) const;
    void resolveRootDocument(const QString &path);
    /** Why the resolved root document cannot serve as the menu; empty when it can. */
    QString rootDocumentRefusal() const;
    /** Falls back from the root menu @p path while it cannot be used, noting the first refusal. */
    void replaceUnusableRootMenu(const QString &fileName, QString path);
    void enterDocument(const QString &fileName, const QString &baseDir);
    void enterParentDocument(const QString &basePath, const QString &baseDir);
    void leaveDocument();
    /** The root element of the current frame's file, its merge instructions stamped with their origin. */
    std::unique_ptr<MenuElement> readDocument();

    /** Resolves the merges and folds the duplicates of @p menu, @p depth sub-menus down. */
    void resolveMenuElement(MenuElement &menu, QString *name, int depth);
    /** Handles @p element, which leaves the pending ones or joins the resolved ones. */
    void resolveChild(std::unique_ptr<MenuElement> element, MenuElement::Children &pending, MenuElement::Children &resolved,
                      Folding &folding, QString *name, int depth);
    void mergeMenu(std::unique_ptr<MenuElement> element, MenuElement::Children &resolved, Table &menus, int depth);
    /** The elements a <MergeFile> stands for, in order. */
    MenuElement::Children mergeFile(const MenuElement &element);
    /** The elements a <MergeDir> stands for, in order. */
    MenuElement::Children mergeDir(const MenuElement &element);
    /** Expands <DefaultAppDirs/> and the like into one @p tag per directory, the list's most important last. */
    void expandDefaultDirs(const MenuElement &element, const QString &tag, const QStringList &dirs, MenuElement::Children &pending) const;
    bool isInOwnChain(const MenuElement &mergeElement, const QString &file) const;
    /** The children of the current frame's file that take the place of a merge of the chain @p ancestry. */
    void spliceFile(const QString &ancestry, MenuElement::Children &spliced);

    MenuDirectories &m_directories;
    MenuFileReader m_reader;
    QStringList m_readFiles;
    QString m_readRefusal; // why the last readDocument() gave no document
    Refusal m_refusedRootMenu;
    bool m_depthWarned = false;
    QStringList m_defaultApplicationDirs;
    QStringList m_defaultDirectoryDirs;
    QStringList m_defaultMergeDirs;
    DocumentFrame m_frame;
    QList<DocumentFrame> m_documentStack;
    std::unique_ptr<MenuElement> m_root;
    QString m_rootFile;
};

#endif
