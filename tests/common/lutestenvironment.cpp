// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestenvironment.h"

#include "lumirova.h"
#include "lumirovarebuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

// Builds a private directory tree for a test and points the process's environment variables into
// it. The constructor sets HOME first, because the user directories derive from it, and then
// creates the directories. setVariable() records what it replaces in m_saved, from which the
// destructor restores it. The write helpers abort the program through qFatal() on failure, so that
// a test does not run on with incomplete files.
LuTestEnvironment::LuTestEnvironment()
{
    // Every place below is made from the directory's path: without one they would be the
    // machine's own /usr/share, /etc/xdg and /home, which the tests write and remove in.
    if (!m_dir.isValid())
        qFatal("cannot create the test's temporary directory: %s", qPrintable(m_dir.errorString()));
    QStandardPaths::setTestModeEnabled(true);
    setVariable("HOME", home().toLocal8Bit());
    setVariable("XDG_CONFIG_HOME", (home() + QLatin1String("/.config")).toLocal8Bit());
    setVariable("XDG_DATA_HOME", (home() + QLatin1String("/.local/share")).toLocal8Bit());
    setVariable("XDG_CACHE_HOME", (home() + QLatin1String("/.cache")).toLocal8Bit());
    setVariable("XDG_CONFIG_DIRS", systemConfigDir().toLocal8Bit());
    setVariable("XDG_DATA_DIRS", systemDataDir().toLocal8Bit());
    setVariable("XDG_CURRENT_DESKTOP", QByteArray());
    setVariable("XDG_MENU_PREFIX", QByteArray());
    QDir().mkpath(systemConfigDir());
    QDir().mkpath(systemDataDir());
    QDir().mkpath(userConfigDir());
    QDir().mkpath(userDataDir());
    QFile::link(QStringLiteral("/usr/share/mime"), systemDataDir() + QLatin1String("/mime"));
}

LuTestEnvironment::~LuTestEnvironment()
{
    // A rebuild that the test's lookups started on the worker builds in this directory: it
    // ends before the directory and the variables go.
    LuMirovaRebuilder::wait(-1);
    // Closes the database while its file still exists: the directory is removed after this body,
    // when m_dir is destroyed.
    LuMirova::clearCaches();
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // The flag tells a variable that was set but empty from one that was not set at all.
        if (it->first)
            qputenv(it.key().constData(), it->second);
        else
            qunsetenv(it.key().constData());
    }
}

QString LuTestEnvironment::home() const
{
    return m_dir.path() + QLatin1String("/home");
}

QString LuTestEnvironment::userConfigDir() const
{
    // In test mode Qt derives this from HOME and ignores XDG_CONFIG_HOME, so it is not the .config
    // directory named in the constructor.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString LuTestEnvironment::userDataDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString LuTestEnvironment::systemConfigDir() const
{
    return m_dir.path() + QLatin1String("/etc/xdg");
}

QString LuTestEnvironment::systemDataDir() const
{
    return m_dir.path() + QLatin1String("/usr/share");
}

QString LuTestEnvironment::userApplicationsDir() const
{
    return userDataDir() + QLatin1String("/applications");
}

QString LuTestEnvironment::systemApplicationsDir() const
{
    return systemDataDir() + QLatin1String("/applications");
}

QString LuTestEnvironment::userMimeAppsList() const
{
    return userConfigDir() + QLatin1String("/mimeapps.list");
}

QString LuTestEnvironment::userMenuFile() const
{
    return userConfigDir() + QLatin1String("/menus/applications.menu");
}

QString LuTestEnvironment::binDir() const
{
    return m_dir.path() + QLatin1String("/bin");
}

QString LuTestEnvironment::writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Truncated first and filled afterwards, so another process may find the file empty for a
    // moment and has to wait for its contents.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        qFatal("cannot write the test file %s", qPrintable(path));
    return path;
}

QByteArray LuTestEnvironment::readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like one without contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString LuTestEnvironment::writeApplication(const QString &path, const QByteArray &name, const QByteArray &keys)
{
    return writeFile(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=run\n" + keys);
}

QString LuTestEnvironment::writeProgram(const QString &path, const QByteArray &script)
{
    writeFile(path, script);
    // Replaces the whole mode: read, write and execute for the owner, nothing for others.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qFatal("cannot make %s executable", qPrintable(path));
    return path;
}

void LuTestEnvironment::setModificationTime(const QString &path, const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // Access and modification time get the same value, split into seconds and nanoseconds: 1500 ms
    // gives 1 s and 500000000 ns. The split holds for times from 1970 on. The flag 0 follows a
    // symbolic link to its target.
    const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", qPrintable(path));
}

void LuTestEnvironment::useTestDatabase()
{
    // The variable changes before the caches are cleared, so that the next lookup opens the new
    // path.
    setVariable("LUMOMIROVA", databasePath().toLocal8Bit());
    LuMirova::clearCaches();
}

QString LuTestEnvironment::databasePath() const
{
    return m_dir.path() + QLatin1String("/test.db");
}

QProcessEnvironment LuTestEnvironment::toolEnvironment(const QString &database) const
{
    // Includes what setVariable() has put into this process; the insertions below change only the
    // copy.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMOMIROVA"), database);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), userConfigDir());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), userDataDir());
    return environment;
}

void LuTestEnvironment::setDatabaseStrategy(const QByteArray &strategy) const
{
    // The file is named after the running application, so the application name must be set by now.
    // Earlier settings in it are replaced.
    writeFile(userConfigDir() + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1String("rc"),
              "[LuMirova]\nstrategy=" + strategy + "\n");
}

void LuTestEnvironment::setVariable(const char *name, const QByteArray &value)
{
    // Only the first call for a name saves: after changes from a to b to c, the destructor brings
    // back a.
    if (!m_saved.contains(name))
        m_saved.insert(name, {qEnvironmentVariableIsSet(name), qgetenv(name)});
    // A null value unsets the variable, while an empty one that is not null sets it to nothing.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
