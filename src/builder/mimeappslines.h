// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MIMEAPPSLINES_H
#define MIMEAPPSLINES_H


#include <QHash>
#include <QString>

/*
 * Where each key of a MIME application list stands, from one reading of the file: explanations
 * and checks name a line for every finding, and a list may hold hundreds of thousands of them.
 */
class MimeAppsLines
{
public:
    /** Reads @p file once; a file that cannot be read has no lines. */
    explicit MimeAppsLines(const QString &file);

    /**
     * The line of @p key in the group @p group, from 1; 0 when not there. Of a key written
     * several times, in one group or in repeated groups of that name, the last: its value is
     * the one read.
     */
    int lineOf(const QString &group, const QString &key) const;

private:
    QHash<QString, QHash<QString, int>> m_lines; // by group, then key
};

#endif
