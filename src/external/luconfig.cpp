// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luconfig.h"
#include "luconfig_p.h"

#include "luconfigparser.h"
#include "lulocalecandidates.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

// Reads configuration files into one merged set of groups and holds persistent writes back until
// sync(). Construction first works out the list of files and then parses it from least to most
// important, so a value read later replaces an earlier one. A write changes the merged contents at
// once and, when persistent, also joins a pending list. sync() hands that list to the writer and,
// after success, empties it and reads the files again; the destructor calls sync() for whatever is
// left.
QString applicationSettingsName()
{
    const QString app = QCoreApplication::applicationName();
    return app.isEmpty() ? QString() : app + QLatin1String("rc");
}

// Existing files of that name in the location's directories, least important first.
QStringList cascade(QStandardPaths::StandardLocation location, const QString &name)
{
    QStringList files = QStandardPaths::locateAll(location, name);
    // locateAll() lists the user's own directory first; reversed, that file is parsed last and its
    // values win.
    std::reverse(files.begin(), files.end());
    return files;
}

} // namespace

// The locale candidates are taken once, here; reparseConfiguration() does not refresh them.
LuConfigPrivate::LuConfigPrivate(const QString &file, LuConfig::OpenFlags openFlags,
                                 QStandardPaths::StandardLocation type)
    : name(file)
    , flags(openFlags)
    , location(type)
    , locales(LuLocaleCandidates::forProcess())
{
    locateFiles();
    readFiles();
}

void LuConfigPrivate::locateFiles()
{
    readOrder.clear();
    if (flags & LuConfig::IncludeGlobals)
        readOrder += cascade(QStandardPaths::GenericConfigLocation, QStringLiteral("lumoglobals"));
    // With no name only the globals are read and writeFile stays empty, which sync() reports as an
    // error once changes are pending.
    if (name.isEmpty())
        return;
    // An absolute path is both read and written, and CascadeConfig has no effect on it.
    if (QDir::isAbsolutePath(name)) {
        writeFile = name;
        readOrder.append(name);
        return;
    }
    writeFile = QStandardPaths::writableLocation(location) + QLatin1Char('/') + name;
    if (flags & LuConfig::CascadeConfig) {
        readOrder += cascade(location, name);
    } else {
        // locate() returns the most important match, so without a user's file this reads a system
        // one, while writes still go to the user's.
        const QString found = QStandardPaths::locate(location, name);
        if (!found.isEmpty())
            readOrder.append(found);
    }
}

void LuConfigPrivate::readFiles()
{
    contents.clear();
    for (const QString &file : std::as_const(readOrder))
        LuConfigParser::parseFile(file, contents);
}

void LuConfigPrivate::applyPending()
{
    // Replayed in the order of writing, so the later of two changes to one key stands.
    for (const LuConfigWriter::Change &change : std::as_const(pending))
        contents.group(change.group).insert(change.key, change.rawValue);
}

LuConfig::LuConfig(const QString &file, OpenFlags mode, QStandardPaths::StandardLocation type)
    : LuConfig(file, mode, type, ApplicationSettings)
{
}

LuConfig::LuConfig(const QString &file, OpenFlags mode, QStandardPaths::StandardLocation type, EmptyName emptyName)
    : d(std::make_unique<LuConfigPrivate>(file.isEmpty() && emptyName == ApplicationSettings ? applicationSettingsName() : file,
                                          mode, type))
{
}

LuConfig::~LuConfig()
{
    // The result is dropped here; a caller who must know about a failed write calls sync()
    // beforehand.
    sync();
}

QString LuConfig::name() const
{
    return d->name;
}

QString LuConfig::writableFilePath() const
{
    return d->writeFile;
}

QStandardPaths::StandardLocation LuConfig::locationType() const
{
    return d->location;
}

// Values written without Persistent are not in the pending list, so they are gone after this, as
// they are after a sync() that wrote something.
void LuConfig::reparseConfiguration()
{
    d->locateFiles();
    d->readFiles();
    d->applyPending();
}

QStringList LuConfig::groupList() const
{
    return d->contents.groupList();
}

bool LuConfig::hasGroup(const QString &name) const
{
    return d->contents.findGroup(name) != nullptr;
}

bool LuConfig::sync()
{
    d->m_error.clear();
    if (d->pending.isEmpty())
        return true;
    if (d->writeFile.isEmpty()) {
        d->m_error = QStringLiteral("%1 has no file to write to").arg(d->name);
        return false;
    }
    // On failure the pending list is kept, so the next sync() tries the same changes again.
    if (!LuConfigWriter::write(d->writeFile, d->pending, &d->m_error))
        return false;
    // Emptied before the re-read, which would otherwise lay these changes over what the file now
    // says.
    d->pending.clear();
    reparseConfiguration();
    return true;
}

QString LuConfig::errorString() const
{
    return d->m_error;
}

const QMap<QString, QString> *LuConfig::entriesOf(const QString &group) const
{
    return d->contents.findGroup(group);
}

const QStringList &LuConfig::localeCandidates() const
{
    return d->locales;
}

void LuConfig::putEntry(const QString &group, const QString &key, const QString &rawValue,
                        WriteConfigFlags flags)
{
    d->contents.group(group).insert(key, rawValue);
    if (flags & Persistent)
        d->pending.append({group, key, rawValue});
}
