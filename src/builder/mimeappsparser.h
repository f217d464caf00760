// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MIMEAPPSPARSER_H
#define MIMEAPPSPARSER_H


#include <QString>
#include <QStringList>

class LuBuildServiceFactory;
class LuConfigGroup;
class OfferTable;

/**
 * Reads the MIME application lists ("mimeapps.list" and the desktop-specific
 * "<desktop>-mimeapps.list") into the offer table while a database is built. A more important
 * file hands out higher preferences: 1000 for the least important file, 50 more for each file
 * above it, and 25 more for a file's "Default Applications".
 */
class MimeAppsParser
{
public:
    MimeAppsParser(OfferTable *offerTable, LuBuildServiceFactory *serviceFactory);

    /** The existing list files, most important first, as canonical paths. */
    static QStringList mimeAppsListFiles();
    /** Every path where a list file would be read, most important first, existing or not. */
    static QStringList mimeAppsListCandidates();
    /**
     * The type a list's key stands for: a URL scheme's as written, else the canonical name, an
     * alias standing for its type; empty for a type the MIME database does not know.
     */
    static QString offerTypeOf(const QString &key);

    void parseAll();
    void parseFile(const QString &file, int basePreference);
    void parseAddedGroup(const LuConfigGroup &group, const QString &file, int basePreference);
    void parseRemovedGroup(const LuConfigGroup &group, const QString &file);

private:
    OfferTable *m_offerTable;
    LuBuildServiceFactory *m_serviceFactory;
};

#endif
