// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUOFFEREXPLAINER_H
#define LUOFFEREXPLAINER_H

#include "luservice.h"
#include "luservice_export.h"

#include <QList>
#include <QString>
#include <QStringList>

/**
 * Why the applications for a MIME type come in the order they do, and why others do not come
 * at all. The sources are read and the offers collected as a build collects them, in memory,
 * with every step noted: the order is the one the database gives, by construction.
 *
 * A call reads every desktop file and MIME application list, as a full build does (about a
 * second at 20,000 files), and writes nothing. Any thread may call it.
 */
class LUSERVICE_EXPORT LuOfferExplainer
{
public:
    /** An application offered for the type. */
    struct Offered {
        LuService::Ptr service;  ///< The application.
        int rank = 0;            ///< 1 for the preferred one.
        int level = 0;           ///< 0: for the type itself; 1: through a parent type; and so on.
        QString parentType;      ///< The parent type it came through, for a level above 0.
        int preference = 0;      ///< The preference that orders offers of one level.
        /**
         * Every step that offered it, raised its preference, removed it or brought it back, in
         * order ("from …", "removed by …"); last, for an application that names the type but
         * gets it through a parent type it names too, why.
         */
        QStringList sources;
        QString placement;       ///< Why it comes after the one before it.
    };

    /** A candidate that is not offered, and why. */
    struct NotOffered {
        QString id;     ///< The storage id, or the desktop file.
        QString reason; ///< Why, naming the file and line where one is to blame.
    };

    /** The explanation for one type. */
    struct Explanation {
        QString type;                 ///< The type explained: the canonical name of what was asked.
        bool known = false;           ///< Whether the MIME database knows the type (or it is a URL scheme).
        QList<Offered> offered;       ///< In the order of LuApplicationTrader::queryByMimeType().
        QList<NotOffered> notOffered; ///< The candidates left out.
    };

    /** The explanation for @p mimeType (a name or an alias). */
    static Explanation explain(const QString &mimeType);
    /** The explanations for @p mimeTypes, from one reading of the sources. */
    static QList<Explanation> explain(const QStringList &mimeTypes);
};

#endif
