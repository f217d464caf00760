// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmimetypefactory.h"

#include <QDataStream>
#include <QIODevice>

// Turns relative paths of MIME definition files into entries without opening them, and adds scheme
// handler types on request. Both kinds gather in builderEntries() until save() writes the section,
// so entries must be added before then.
LuBuildMimeTypeFactory::LuBuildMimeTypeFactory(LuMirova *database)
    : LuMimeTypeFactory(database)
{
    addResource(ResourceSpec("xdgdata-mime", QStringLiteral("mime"), QStringLiteral("*.xml")));
}

LuBuildMimeTypeFactory::~LuBuildMimeTypeFactory() = default;

LuMirovaEntry *LuBuildMimeTypeFactory::createEntryFromFile(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    // Files directly in "mime" (mime.cache, globs2) and the source packages define no single type.
    if (slash < 0 || file.left(slash) == QLatin1String("packages"))
        return nullptr;
    // The last dot counts, since subtypes may contain dots: application/vnd.ms-excel.xml yields
    // application/vnd.ms-excel.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return nullptr;
    return new MimeTypeEntry(file, file.left(dot));
}

LuMirovaEntry *LuBuildMimeTypeFactory::createEntry(int) const
{
    return nullptr;
}

LuMirovaEntry::List LuBuildMimeTypeFactory::allEntries() const
{
    return builderEntries() ? builderEntries()->values() : LuMirovaEntry::List();
}

void LuBuildMimeTypeFactory::save(QDataStream &stream)
{
    LuMirovaFactory::save(stream);
    stream << qint32(0);
    const qint64 end = stream.device()->pos();
    saveHeader(stream);
    // Back to the end of the section, past the header just rewritten, because the next factory's
    // section starts at the device's current position.
    stream.device()->seek(end);
}

LuMimeTypeFactory::MimeTypeEntry::Ptr LuBuildMimeTypeFactory::addSchemeHandlerEntry(const QString &name)
{
    // value() gives a null pointer for an unknown name, which then serves as both path and type
    // name.
    MimeTypeEntry::Ptr entry(static_cast<MimeTypeEntry *>(builderEntries()->value(name).data()));
    if (!entry)
        entry = MimeTypeEntry::Ptr(new MimeTypeEntry(name, name));
    addEntry(entry);
    return entry;
}
