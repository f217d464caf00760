// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUCONFIG_P_H
#define LUCONFIG_P_H

#include "luconfig.h"
#include "luconfigcontents.h"
#include "luconfigwriter.h"

// Holds the state behind a LuConfig: the files in readOrder are parsed into contents, and pending
// keeps persistent changes until sync() has written them, so that they can be laid over contents
// again after a re-read.
class LuConfigPrivate
{
public:
    LuConfigPrivate(const QString &file, LuConfig::OpenFlags flags, QStandardPaths::StandardLocation type);

    void locateFiles();
    void readFiles();
    void applyPending();

    QString name;
    LuConfig::OpenFlags flags = LuConfig::SimpleConfig;
    QStandardPaths::StandardLocation location = QStandardPaths::GenericConfigLocation;
    QString writeFile;
    QStringList readOrder; // least important first
    QStringList locales;
    LuConfigContents contents;
    QList<LuConfigWriter::Change> pending;
    QString m_error; // why the last sync() failed
};

#endif
