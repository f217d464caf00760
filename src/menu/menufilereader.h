// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUFILEREADER_H
#define MENUFILEREADER_H

#include "menuelement.h"

#include <QString>

#include <memory>

class QXmlStreamReader;

/*
 * Reads one menu definition file into a tree of elements, refusing what no real menu is: a file
 * that is not a regular file, one larger than 4 MiB, one whose elements nest deeper than 256
 * levels. The tree holds the elements, their attributes (those a DTD of the file defaults
 * included) and their text; comments, processing instructions, unresolved entity references
 * and runs of nothing but spaces outside CDATA sections are left out.
 */
class MenuFileReader
{
public:
    /** The root element of @p path, or null when the file is empty or cannot be used. */
    std::unique_ptr<MenuElement> read(const QString &path);
    /** Why the last read() gave no element; empty after one that did. */
    const QString &refusal() const { return m_refusal; }

private:
    std::unique_ptr<MenuElement> parse(const QByteArray &text, const QString &path);
    /** Reads the tokens before the root element; false on an error, which is set then. */
    bool readProlog(QXmlStreamReader &reader);
    std::unique_ptr<MenuElement> readBody(QXmlStreamReader &reader, const QString &path);
    void refuseParse(const QXmlStreamReader &reader, const QString &path, const QString &message);

    QString m_refusal;
};

#endif
