// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDESKTOPENTRYREADER_H
#define LUDESKTOPENTRYREADER_H

#include <QString>
#include <QStringList>

#include <sys/stat.h>

class LuDesktopFile;
class LuService;
class LuServicePrivate;

/*
 * Reads a desktop file into a service record, by the desktop entry rules: which keys fill which
 * fields, the translation that suits, what makes a file describe no service (no entry group,
 * Hidden, another Type, a missing TryExec program), the actions and the properties.
 *
 * Two readers of the file feed the same rules. A configuration object, for records made from a
 * file by hand (LuService(path)); and, for the build, a scan of the file's bytes that keeps only
 * what a record stores, in about half the instructions, and stamps the file with the fstat of
 * the descriptor it read. The two give the same record for any file: a differential test and a
 * fuzz target hold them to it.
 */
class LuDesktopEntryReader
{
public:
    /** A reader for the translations of this process's locale, as LuLocaleCandidates gives them now. */
    LuDesktopEntryReader();
    explicit LuDesktopEntryReader(const QStringList &localeCandidates);

    /**
     * The record of the desktop file @p path, absolute, as a build reads it: its actions point
     * at no service, since the database stores them without one. @p status receives the
     * fstat of the file as it was opened, a zero st_mode when it could not be opened. A
     * relative path is read with a configuration object, and stats nothing into @p status.
     * Any thread.
     */
    LuService *read(const QString &path, struct stat *status = nullptr) const;

    /**
     * Fills the record @p d from @p config; with a null @p q the actions point at no service,
     * otherwise at a copy of @p q, whose private part @p d is.
     */
    static void read(LuServicePrivate &d, const LuDesktopFile &config, LuService *q);
    /** The record of @p path read with a configuration object, its actions without a service. */
    static LuService *readWithConfiguration(const QString &path);

private:
    QStringList m_locales;
};

#endif
