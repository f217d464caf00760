#ifndef VFOLDERMENU_H
#define VFOLDERMENU_H

#include "luservice_export.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QStringList>

class LuBuildMirovaInterface;
class LuServiceFactory;

/**
 * The processing of the freedesktop menu definition ("applications.menu" and the files it
 * merges) during a database build. This part locates, reads and merges the definition files
 * into one document and resolves the directories they name.
 *
 * A file may merge itself, directly or through others. Every element spliced in from a file
 * carries the chain of files it came through ("__Ancestry"); a merge that would enter a file of
 * its own chain is reported once and skipped, so merging always ends.
 */
class LUSERVICE_EXPORT VFolderMenu : public QObject
{
    Q_OBJECT
public:
    VFolderMenu(LuServiceFactory *serviceFactory, LuBuildMirovaInterface *builder);
    ~VFolderMenu() override;

    /** Reads @p fileName (located below "menus/") and resolves its merges into document(). */
    void loadRootDocument(const QString &fileName);
    /** The merged definition. */
    const QDomDocument &document() const { return m_document; }

    /**
     * @p dir (relative ones below @p baseDir) as a canonical path with a trailing "/"; with
     * @p keepRelative a relative result is returned as it is.
     */
    QString resolveDir(const QString &dir, const QString &baseDir, bool keepRelative) const;
    /** Every directory read from, sorted, without those inside another listed one. */
    QStringList registeredDirectories();

private:
    struct DocumentFrame {
        QString relativeDir; // below a "menus" directory, with a trailing "/"
        QString stem;
        QString filePath; // empty when the file was not found
    };

    QString findMenuFile(const QString &fileName) const;
    void enterDocument(const QString &fileName, const QString &baseDir);
    void enterParentDocument(const QString &basePath, const QString &baseDir);
    void leaveDocument();
    QDomDocument readDocument();
    void resolveMenuElement(QDomElement &menuElement, QString *name);
    QDomNode resolveMergeFile(QDomElement &element);
    QDomNode resolveMergeDir(QDomElement &element);
    QDomNode expandDefaultDirs(QDomElement &element, const QString &tag, const QStringList &dirs);
    bool isInOwnChain(const QDomElement &mergeElement, const QString &file) const;
    void spliceFile(QDomElement &parent, QDomNode position, const QString &ancestry);
    void registerFile(const QString &file);
    void registerDirectory(const QString &dir);

    QStringList m_registeredDirectories;
    QStringList defaultApplicationDirs;
    QStringList defaultDirectoryDirs;
    QStringList defaultMergeDirs;
    DocumentFrame frame;
    QList<DocumentFrame> documentStack;
    QDomDocument m_document;
    LuServiceFactory *m_serviceFactory;
    LuBuildMirovaInterface *m_builder;
};

#endif
