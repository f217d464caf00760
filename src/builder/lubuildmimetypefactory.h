// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUBUILDMIMETYPEFACTORY_H
#define LUBUILDMIMETYPEFACTORY_H

#include "lumimetypefactory.h"

/**
 * Fills the MIME type section of a new database: one entry per MIME type definition file of
 * the "mime" data directories (named after the file, whose contents are never read), and one
 * per URL scheme handler pseudo type that an application names.
 */
class LuBuildMimeTypeFactory : public LuMimeTypeFactory
{
public:
    explicit LuBuildMimeTypeFactory(LuMirova *db);
    ~LuBuildMimeTypeFactory() override;

    /** @p file relative to a "mime" directory, such as text/plain.xml; null for other files. */
    LuMirovaEntry *createEntryFromFile(const QString &file) override;
    LuMirovaEntry *createEntry(int offset) const override;
    /** The entries collected so far. */
    LuMirovaEntry::List allEntries() const override;
    /** The section, followed by an int32 0. */
    void save(QDataStream &stream) override;

    /** The entry of a "x-scheme-handler/..." pseudo type, made on first request. */
    MimeTypeEntry::Ptr addSchemeHandlerEntry(const QString &name);
};

#endif
