// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumimeappswriter.h"

#include "luconfigcontents.h"
#include "luconfigsyntax.h"
#include "luconfigwriter.h"
#include "mimeappsparser.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

namespace {

using Change = LuConfigWriter::Change;

// The group names as the file spells them. Each edit below hands one to a TypeLists, and
// removalTakesOut() compares the caller's group with them letter for letter.
const QString defaultsGroup = QStringLiteral("Default Applications");
const QString addedGroup = QStringLiteral("Added Associations");
const QString removedGroup = QStringLiteral("Removed Associations");

// One list of the file under edit: the keys of one group that stand for the type.
class TypeLists
{
public:
    // Takes a snapshot of the matching keys; the methods below never change it, they only append
    // to a list of changes. A file without the group leaves m_lists empty, and an edit can still
    // write the type's first key.
    TypeLists(const LuConfigContents &file, const QString &group, const QString &type)
        : m_group(group), m_type(type)
    {
        const LuConfigContents::EntryMap *entries = file.findGroup(group);
        if (!entries)
            return;
        for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
            // An alias key counts for the type it resolves to, so one type may have several keys.
            // Each keeps the spelling it has in the file, because a change must name the key it
            // replaces.
            if (MimeAppsParser::offerTypeOf(it.key()) == type)
                m_lists.append({it.key(), LuConfigSyntax::splitList(it.value(), QLatin1Char(';'))});
        }
    }

    bool contains(const QString &id) const
    {
        return std::any_of(m_lists.cbegin(), m_lists.cend(), [&](const List &list) { return list.ids.contains(id); });
    }
    /** Takes @p id out of each key that holds it; a key left empty goes. */
    void takeOut(const QString &id, QList<Change> &changes) const
    {
        for (const List &list : m_lists) {
            QStringList ids = list.ids;
            // removeAll() drops duplicates as well and returns how many went. A key that does not
            // hold the id yields no change, so its line is left alone.
            if (ids.removeAll(id) > 0)
                changes.append(changeOf(list.key, ids));
        }
    }
    /** Puts @p id first under the type's own name, and out of the other keys. */
    void putFirst(const QString &id, QList<Change> &changes) const
    {
        QStringList ids = ownList();
        // value(0) is also fine on an empty list. An id that is already first here but also stands
        // under an alias key still goes on, since the alias key has to lose it.
        if (ids.value(0) == id && !othersHold(id))
            return;
        // Removing before prepending moves the id instead of doubling it: [b, a] with id a becomes
        // [a, b].
        ids.removeAll(id);
        ids.prepend(id);
        changes.append(changeOf(m_type, ids));
        takeOutOfOthers(id, changes);
    }
    /** Appends @p id under the type's own name unless some key holds it already. */
    void append(const QString &id, QList<Change> &changes) const
    {
        // The test covers the alias keys too, so an id held by one of them keeps its place and is
        // not repeated under the type's own name.
        if (contains(id))
            return;
        changes.append(changeOf(m_type, ownList() << id));
    }
    /** Every key of the type goes. */
    void removeAll(QList<Change> &changes) const
    {
        for (const List &list : m_lists)
            changes.append({m_group, list.key, QString(), Change::Remove});
    }

private:
    struct List {
        QString key;
        QStringList ids;
    };

    QStringList ownList() const
    {
        // Without a key in the type's own name this is an empty list, and the edit that builds on
        // it creates that key.
        const auto own = std::find_if(m_lists.cbegin(), m_lists.cend(), [&](const List &list) { return list.key == m_type; });
        return own == m_lists.cend() ? QStringList() : own->ids;
    }
    bool othersHold(const QString &id) const
    {
        return std::any_of(m_lists.cbegin(), m_lists.cend(), [&](const List &list) { return list.key != m_type && list.ids.contains(id); });
    }
    void takeOutOfOthers(const QString &id, QList<Change> &changes) const
    {
        for (const List &list : m_lists) {
            QStringList ids = list.ids;
            if (list.key != m_type && ids.removeAll(id) > 0)
                changes.append(changeOf(list.key, ids));
        }
    }
    Change changeOf(const QString &key, const QStringList &ids) const
    {
        // An emptied list removes the key, so that no key is left in the file with nothing after
        // it.
        if (ids.isEmpty())
            return {m_group, key, QString(), Change::Remove};
        return {m_group, key, LuConfigSyntax::joinList(ids, QLatin1Char(';'), true)};
    }

    QString m_group;
    QString m_type;
    QList<List> m_lists;
};

bool editUserList(const std::function<void(const LuConfigContents &file, QList<Change> &changes)> &edit, QString *error)
{
    // The lists are worked out inside the callback, from the contents the writer hands over. A
    // TypeLists built before this call could decide on contents that have changed since.
    return LuConfigWriter::edit(LuMimeAppsWriter::userList(), [&](const LuConfigContents &file) {
        QList<Change> changes;
        edit(file, changes);
        return changes;
    }, error);
}

} // namespace

QString LuMimeAppsWriter::userList()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/mimeapps.list");
}

bool LuMimeAppsWriter::removalTakesOut(const QString &file, const QString &group)
{
    // Resolving links on this side makes a linked user list match the canonical path the caller
    // passes. canonicalFilePath() is empty when the list does not exist.
    return (group == addedGroup || group == defaultsGroup) && file == QFileInfo(userList()).canonicalFilePath();
}

bool LuMimeAppsWriter::addAssociation(const QString &type, const QString &id, QString *error)
{
    return editUserList([&](const LuConfigContents &file, QList<Change> &changes) {
        // Both objects read the same unedited contents. That is enough because they change
        // different groups, so neither depends on what the other asked for.
        TypeLists(file, addedGroup, type).append(id, changes);
        TypeLists(file, removedGroup, type).takeOut(id, changes);
    }, error);
}

bool LuMimeAppsWriter::setLastUsed(const QString &type, const QString &id, QString *error)
{
    return editUserList([&](const LuConfigContents &file, QList<Change> &changes) {
        TypeLists(file, addedGroup, type).putFirst(id, changes);
        TypeLists(file, removedGroup, type).takeOut(id, changes);
    }, error);
}

bool LuMimeAppsWriter::removeAssociation(const QString &type, const QString &id, Removal removal, QString *error)
{
    return editUserList([&](const LuConfigContents &file, QList<Change> &changes) {
        TypeLists(file, addedGroup, type).takeOut(id, changes);
        TypeLists(file, defaultsGroup, type).takeOut(id, changes);
        // Only KeepAway records the removal. With TakeOut the application may still be offered for
        // the type by another source, such as its own desktop file.
        if (removal == KeepAway)
            TypeLists(file, removedGroup, type).putFirst(id, changes);
    }, error);
}

bool LuMimeAppsWriter::resetAssociations(const QString &type, QString *error)
{
    return editUserList([&](const LuConfigContents &file, QList<Change> &changes) {
        for (const QString &group : {defaultsGroup, addedGroup, removedGroup})
            TypeLists(file, group, type).removeAll(changes);
    }, error);
}
