// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUFORMERIDS_H
#define LUFORMERIDS_H

#include <QHash>
#include <QString>

class LuServiceFactory;

/*
 * The storage ids applications had before they were renamed (X-Flatpak-RenamedFrom), each with
 * the application that has it now. Learning them reads every service record: a tenth of a
 * second at 20,000 applications. They belong to the file, not to the handle that read it, so
 * they are kept per database file for every handle of the process; the rebuild learns them for
 * the file it commits, and the first lookup of a renamed id after the switch costs nothing.
 */
class LuFormerIds
{
public:
    /** Former id -> storage id of the database @p factory reads, learnt once per file. */
    static QHash<QString, QString> of(const LuServiceFactory *factory, quint64 fileIdentity);

private:
    static QHash<QString, QString> learn(const LuServiceFactory *factory);
};

#endif
