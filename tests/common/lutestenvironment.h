// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUTESTENVIRONMENT_H
#define LUTESTENVIRONMENT_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

/*
 * A private home for one test: HOME and the XDG_* variables point into a temporary directory,
 * with one system data and one system configuration directory beside the user's, and the
 * machine's shared MIME database linked into the system data directory. No desktop and no menu
 * prefix of the session's leak in. The variables are restored when the object goes away.
 */
class LuTestEnvironment
{
public:
    LuTestEnvironment();
    ~LuTestEnvironment();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const;
    QString userConfigDir() const; // the writable configuration location in Qt's test mode
    QString userDataDir() const;   // the writable data location in Qt's test mode
    QString systemConfigDir() const;
    QString systemDataDir() const;
    QString userApplicationsDir() const;   // "applications" of the user's data
    QString systemApplicationsDir() const; // "applications" of the system's data
    QString userMimeAppsList() const;      // the user's mimeapps.list
    QString userMenuFile() const;          // the user's menus/applications.menu
    QString binDir() const;                // where the test's own programs go

    // Writes a file (creating its directories) and returns its path.
    static QString writeFile(const QString &path, const QByteArray &contents);
    static QByteArray readFile(const QString &path);
    // Writes the desktop file of an application called @p name (Type, Name, "Exec=run", then
    // @p keys) as @p path and returns the path.
    static QString writeApplication(const QString &path, const QByteArray &name, const QByteArray &keys = {});
    // Writes @p script as the program @p path, executable by its owner, and returns the path.
    static QString writeProgram(const QString &path, const QByteArray &script);
    // Sets the modification time of a file or directory.
    static void setModificationTime(const QString &path, const QDateTime &time);

    void setVariable(const char *name, const QByteArray &value);
    // The environment of a tool of ours started from the test: this process's, with the user's
    // writable directories named (the tool is not in Qt's test mode) and @p database as its
    // database.
    QProcessEnvironment toolEnvironment(const QString &database) const;
    // Sets the read strategy ("mmap", "file", ...) in the calling program's configuration.
    void setDatabaseStrategy(const QByteArray &strategy) const;

    // Points the library's database at databasePath() (LUMOMIROVA) and closes what the calling
    // thread had open; the environment closes it again when it goes away.
    void useTestDatabase();
    QString databasePath() const;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, std::pair<bool, QByteArray>> m_saved;
};

#endif
