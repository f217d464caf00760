// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef DESKTOPCORPUS_H
#define DESKTOPCORPUS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <random>

/*
 * Deterministic generator of realistic desktop entry files: reverse-DNS and plain ids, some in
 * vendor subdirectories, Name/GenericName/Comment/Keywords with ten translations, Exec with
 * field codes, registered categories, one to ten MIME types of the machine's shared MIME
 * database, one or two actions, and a few NoDisplay, OnlyShowIn and TryExec entries.
 */
class DesktopCorpus
{
public:
    explicit DesktopCorpus(quint32 seed = 20261222);

    struct File {
        QString relativePath; // below an "applications" directory
        QByteArray contents;
        QString program; // what Exec and TryExec run
    };
    File next();

    // Writes count files below dir; returns the absolute paths.
    QStringList writeTo(const QString &dir, int count);
    // The menu ids and programs of the files written so far.
    const QStringList &menuIds() const { return m_menuIds; }
    const QStringList &programs() const { return m_programs; }
    // Writes a "mimeapps.list" that gives `types` MIME types a default and two added
    // applications each, and removes one association, drawing on the files written so far.
    bool writeMimeAppsList(const QString &path, int types) const;
    // Writes an "applications.menu" of a dozen category sub-menus and an "Other" menu of what
    // they leave, to path.
    static bool writeCategoryMenu(const QString &path);

private:
    quint32 pick(quint32 n) { return m_random() % n; }
    QByteArray translated(const char *key, const QByteArray &text);

    std::mt19937 m_random;
    QStringList m_mimeTypes;
    QStringList m_menuIds;
    QStringList m_programs;
    int m_serial = 0;
};

#endif
