// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUDESKTOPFILESCAN_H
#define LUDESKTOPFILESCAN_H

#include <QList>
#include <QString>

/*
 * Every desktop file of the applications directories, most important directory first and in
 * name order within one, with the menu id it gives and the more important copy that shadows it.
 * What the doctor and the explainer report on; a listing, no file is read.
 */
class LuDesktopFileScan
{
public:
    struct Copy {
        QString file;
        QString id;         // the menu id: the path below the directory, "/" turned into "-"
        QString shadowedBy; // the more important copy of the same id; empty for the one that counts
        bool userCopy = false; // in the user's own applications directory
    };

    static QList<Copy> copies();
};

#endif
