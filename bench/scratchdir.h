// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef SCRATCHDIR_H
#define SCRATCHDIR_H

#include <QString>
#include <QTemporaryDir>

/*
 * The temporary directory a benchmark writes its data set into, and points the XDG variables
 * at. One that cannot be made ends the program: its empty path would put the data set into
 * the machine's own directories.
 */
class ScratchDir
{
public:
    ScratchDir();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

#endif
