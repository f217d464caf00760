// SPDX-License-Identifier: LGPL-2.1-or-later
#include "mimeappslines.h"

#include <QFile>

// Reads the list once, line by line, into a map from group and key to line number, which lineOf()
// then looks up.
MimeAppsLines::MimeAppsLines(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QString group;
    bool inGroup = false;
    int line = 0;
    while (!in.atEnd()) {
        const QByteArray text = in.readLine().trimmed();
        ++line;
        if (text.startsWith('[')) {
            const qsizetype end = text.indexOf(']');
            // A heading without a closing bracket gives -1, and the keys below it are skipped
            // until the next proper heading.
            inGroup = end > 0;
            group = QString::fromUtf8(text.mid(1, end - 1));
            continue;
        }
        const qsizetype equals = text.indexOf('=');
        if (inGroup && equals > 0 && !text.startsWith('#'))
            m_lines[group].insert(QString::fromUtf8(text.left(equals).trimmed()), line);
    }
}

int MimeAppsLines::lineOf(const QString &group, const QString &key) const
{
    return m_lines.value(group).value(key, 0);
}
