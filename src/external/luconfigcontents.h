// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIGCONTENTS_H
#define LUCONFIGCONTENTS_H

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

/*
 * What a configuration object read: its groups in the order they first appeared, each a map
 * from key (translated keys keep their "[locale]" suffix) to the raw value. Files read later
 * override what earlier files said.
 */
class LuConfigContents
{
public:
    using EntryMap = QMap<QString, QString>;

    EntryMap &group(const QString &name);
    const EntryMap *findGroup(const QString &name) const;
    QStringList groupList() const { return m_order; }
    void clear();

private:
    QHash<QString, EntryMap> m_groups;
    QStringList m_order;
};

#endif
