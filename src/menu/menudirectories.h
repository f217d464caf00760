// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUDIRECTORIES_H
#define MENUDIRECTORIES_H

#include <QString>
#include <QStringList>

/*
 * The directories the menu step read from or could read from, which the build watches, and how
 * a menu definition's directory names become paths.
 */
class MenuDirectories
{
public:
    /**
     * @p dir (relative ones below @p baseDir) as a canonical path with a trailing "/"; with
     * @p keepRelative a relative result is returned as it is. Empty for a relative directory
     * found below no "menus" directory.
     */
    static QString resolve(const QString &dir, const QString &baseDir, bool keepRelative);

    /** Registers the directory of @p file. */
    void addFile(const QString &file);
    /** Registers @p dir when it is absolute. */
    void add(const QString &dir);
    /** Every registered directory, sorted, without those inside another listed one. */
    QStringList pruned();
    /** The registered directories as they are, for a message. */
    const QStringList &all() const { return m_directories; }

private:
    QStringList m_directories;
};

#endif
