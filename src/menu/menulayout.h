// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENULAYOUT_H
#define MENULAYOUT_H

#include <QString>
#include <QStringList>

class MenuElement;
class MenuNode;

/*
 * The layout codes of the menus: what a menu's <Layout>, or else the nearest <DefaultLayout>
 * of it or a menu around it, says (<Merge>, <Separator>, <Menuname>, <Filename> and the inline
 * options), as the strings a menu group stores.
 */
class MenuLayout
{
public:
    /** @p menuFile names the definition in the warning about a layout without <Merge>. */
    explicit MenuLayout(const QString &menuFile);

    /** Gives @p root and every menu below it its layout codes. */
    void assign(MenuNode *root) const;

private:
    void assign(MenuNode *node, QStringList defaultCodes) const;
    QStringList codesOf(const MenuElement &element) const;
    /** The code of one child of a layout, appended to @p codes; whether it was a <Merge>. */
    bool appendCodesOf(const MenuElement &item, QStringList &codes) const;
    static QString optionCodesOf(const MenuElement &element);

    QString m_menuFile;
};

#endif
