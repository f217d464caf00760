// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSERVICEGROUP_P_H
#define LUSERVICEGROUP_P_H

#include "lumirovaentry.h"
#include "lumirovaentry_p.h"
#include "luservicegroup.h"

#include <QStringList>

#include <functional>

/*
 * A menu group in the database: the entry prefix (int32 type 7, string menu path), then
 *
 *   |  # | item                 | encoding    |  # | item                 | encoding    |
 *   |----|----------------------|-------------|----|----------------------|-------------|
 *   |  1 | caption              | string      |  8 | suppressGenericNames | string list |
 *   |  2 | icon                 | string      |  9 | directoryEntryPath   | string      |
 *   |  3 | comment              | string      | 10 | layoutInfo           | string list |
 *   |  4 | child paths          | string list | 11 | showEmptyMenu        | int8        |
 *   |  5 | baseGroupName        | string      | 12 | showInlineHeader     | int8        |
 *   |  6 | child count          | int32       | 13 | inlineAlias          | int8        |
 *   |  7 | noDisplay            | int8        | 14 | allowInline          | int8        |
 *
 * A child path ending in "/" names a group, any other a service's entry path. inlineValue and
 * the deleted flag are not stored.
 */
class LuServiceGroupPrivate : public LuMirovaEntryPrivate
{
public:
    explicit LuServiceGroupPrivate(const QString &relPath);
    LuServiceGroupPrivate(QDataStream &s, int entryOffset);

    /** The group's fields. */
    static LuServiceGroupPrivate *get(const LuServiceGroup *group) { return group->d_func(); }
    static LuServiceGroupPrivate *get(const QExplicitlySharedDataPointer<LuServiceGroup> &group)
    {
        return group->d_func();
    }

    void save(QDataStream &s) override;
    bool isType(LuMirovaType t) const override;
    LuMirovaType mirovaType() const override;
    QString name() const override;

    void readDirectoryFile(const QString &desktopFilePath);
    void loadChildren();
    /** The applications the group and its sub-groups show, counted once and kept. */
    int childCount();
    /** childCount(), with whether an application shows answered by @p shows. */
    int countChildren(const std::function<bool(const LuService &)> &shows);

    bool noDisplay = false;
    bool showEmptyMenu = false;
    bool showInlineHeader = false;
    bool inlineAlias = false;
    bool allowInline = false;
    int inlineValue = 4;
    QStringList suppressGenericNames;
    QString directoryEntryPath;
    QStringList layoutInfo;
    QString caption;
    QString icon;
    QString comment;
    LuMirovaEntry::List children;
    bool deep = false;
    QString baseGroupName;
    int childCountCache = -1;

    bool holdsImpossibleValues = false; // read from the database: a value the builder cannot have written
    /**
     * Whether saving writes the children as they were read from the database, with their
     * stored count: a group a build takes over whole, whose menu did not change.
     */
    bool keepsStoredChildren = false;

private:
    QStringList m_childPaths; // read from the database, resolved by a deep load
};

#endif
