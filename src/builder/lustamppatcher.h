// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSTAMPPATCHER_H
#define LUSTAMPPATCHER_H

#include "ludatabasepatch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

class LuBuildServiceFactory;

/** Stamps of the timestamp table: ((resource type, path), stamp). */
using StampChanges = QList<std::pair<std::pair<QByteArray, QString>, quint32>>;

class LuMirovaMapping;
class LuMirovaPrivate;

/*
 * A rebuild of a database whose sources changed only in their stamps: desktop files touched,
 * or rewritten with what they held. Every record, dictionary, offer and group would then be
 * written as the database being replaced holds it, so the new file is that file's bytes with
 * its header (the build stamp, the stamps of the user's own files) and the changed values of
 * its timestamp table replaced, which costs a copy rather than a build.
 *
 * The caller decides that nothing else changed (directories, lists, menu files, the
 * environment); this class checks what it can see in the file: that each changed file is the
 * desktop file of one of its services, whose record read anew is byte for byte the stored
 * one, and that the header keeps its length. Any doubt declines the patch, and the caller
 * builds as usual. One object per rebuild, on the building thread.
 */
class LuStampPatcher
{
public:
    /** A patch of the database that @p current, the calling thread's handle, has mapped. */
    explicit LuStampPatcher(LuMirovaPrivate *current);
    ~LuStampPatcher();
    Q_DISABLE_COPY(LuStampPatcher)

    /** Whether the database is mapped, with a factory table and a timestamp table. */
    bool isPatchable() const { return m_ctimeTable >= 0; }
    /**
     * Whether each of @p paths (relative to the applications directories) is the desktop file
     * of a service of the database whose record @p reader reads anew as the bytes stored: a
     * reading of each on several threads.
     */
    bool recordsUnchanged(const QStringList &paths, LuBuildServiceFactory *reader) const;
    /**
     * Takes @p fields as the global header's fields after the factory table, as the builder
     * writes them. False when they are not as long as the old ones.
     */
    bool replaceHeaderFields(const QByteArray &fields);
    /**
     * Takes @p stamps (resource type, path, stamp) as the new values of those keys of the
     * timestamp table. False when the table lacks any of them.
     */
    bool replaceStamps(const StampChanges &stamps);
    /** See LuDatabasePatch::Outcome; Damaged too when the file has no checksum index of its build. */
    LuDatabasePatch::Outcome write(int fd);
    /** The size and CRC-32C of what write() wrote. */
    qint64 size() const;
    quint32 crc() const { return m_patch.newCrc(); }
    /** The system's error of a failed write(). */
    int error() const { return m_patch.error(); }

private:
    void readLayout();

    LuMirovaPrivate *m_current;
    std::shared_ptr<const LuMirovaMapping> m_mapping;
    LuDatabasePatch m_patch;
    qint64 m_fieldsStart = -1; // where the header's fields after the factory table start
    qint64 m_headerEnd = -1; // where the first section starts
    qint64 m_ctimeTable = -1; // where the stored timestamp table starts
};

#endif
