// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumimetypespelling.h"

#include <QHash>
#include <QMimeDatabase>

// Restores the MIME database's own spelling of lower-cased type names, leaving alone scheme
// handler names and names the database already knows.
QStringList LuMimeTypeSpelling::spelled(QStringList names)
{
    const QMimeDatabase mimeDatabase;
    QHash<QString, QString> spellings; // by lower-case name, made on the first name that needs it
    for (QString &name : names) {
        if (name.startsWith(QLatin1String("x-scheme-handler/")) || mimeDatabase.mimeTypeForName(name).isValid())
            continue;
        if (spellings.isEmpty()) {
            const QList<QMimeType> types = mimeDatabase.allMimeTypes();
            for (const QMimeType &type : types)
                spellings.insert(type.name().toLower(), type.name());
        }
        // "text/x-imelody" becomes "text/x-iMelody"; a name that is in no spelling known here
        // falls back to itself, so the list keeps its length and order.
        name = spellings.value(name, name);
    }
    return names;
}
