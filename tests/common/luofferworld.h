// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUOFFERWORLD_H
#define LUOFFERWORLD_H

#include <QList>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class LuTestEnvironment;

/*
 * A small world of applications and MIME application lists, and what the offers for every type
 * must be in it, computed by a plain reading of the rules: the applications' own types with the
 * ancestor skip, the lists in their file and group order with their preferences, removals (alias
 * keys resolved) that a later added group undoes, inheritance with levels, OnlyShowIn and
 * NotShowIn, the user's copies that shadow the system's, Hidden, and URL scheme handlers. Ties
 * go to the more important data directory, then to the desktop id.
 *
 * The model is slow on purpose: lists and linear searches, no marks, no indices. It is the
 * reference the builder's offer collection is compared with.
 */
class LuOfferWorld
{
public:
    /** A desktop file in the user's (0) or the system's (1) applications directory. */
    struct Copy {
        QString id;
        int dir = 0;
        QStringList mimeTypes; // as its MimeType key lists them
        bool hidden = false;
        QString onlyShowIn;
        QString notShowIn;
    };
    struct Entry {
        QString key;
        QStringList ids;
    };
    struct Group {
        QString name;
        QList<Entry> entries;
    };
    /** A list file at one of the places listPlaces() names. */
    struct ListFile {
        int place = 0;
        QList<Group> groups;
    };

    QString desktops; // XDG_CURRENT_DESKTOP
    QList<Copy> copies;
    QList<ListFile> lists;

    /** Where a list file may be: a directory (0 user configuration, 1 system configuration, 2 user applications, 3 system applications) and a name. */
    static const QList<std::pair<int, QString>> &listPlaces();
    /** The id a list uses for a desktop file outside every applications directory. */
    static QString outsideId() { return QStringLiteral("@outside@"); }

    /** A world drawn by @p pick, which answers a number below its bound. */
    static LuOfferWorld random(const std::function<quint32(quint32)> &pick);
    /** Removes every file a world may have written into @p env. */
    static void clear(LuTestEnvironment &env);
    /** Writes the world's files into @p env and sets XDG_CURRENT_DESKTOP. */
    void write(LuTestEnvironment &env) const;
    /** The world's files as text, for a failure message. */
    QString describe() const;
    /** Every world one step smaller than this one: a piece dropped or a key made plain. */
    QList<LuOfferWorld> smaller() const;

    /**
     * "id:preference:level" for each offer of a type, in the stored order, by the type's name in
     * lower case as the database keeps it; types without offers are left out.
     */
    using Offers = QHash<QString, QStringList>;
    /** What the offers must be, by the rules. */
    Offers expected() const;
    /** What the builder collects in memory in the environment the world was written to. */
    static Offers collected();
    /**
     * What a database built there and read back gives for @p types, as "id:level": offers read
     * back carry no preference.
     */
    static Offers stored(const QStringList &types);
    /** @p offers as stored() gives them. */
    static Offers withoutPreferences(const Offers &offers);
    /** The first type where @p a and @p b differ, with both answers; empty when they agree. */
    static QString difference(const Offers &a, const Offers &b);
};

#endif
