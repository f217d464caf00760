#include "lutestbuilder.h"

#include "lunamedentry.h"

#include <QSaveFile>

void LuTestBuilder::addSection(LuMirovaFactoryId id, const QStringList &names)
{
    auto *factory = new LuNamedFactory(id, this);
    for (int i = 0; i < names.size(); ++i)
        factory->addEntry(LuMirovaEntry::Ptr(new LuNamedEntry(names[i], i, QLatin1String("/entries/") + names[i])));
}

bool LuTestBuilder::write(const QString &path)
{
    const std::unique_ptr<QSaveFile> file = openDatabaseFile(path);
    return file && commitDatabaseFile(*file);
}
