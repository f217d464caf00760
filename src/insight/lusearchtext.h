// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSEARCHTEXT_H
#define LUSEARCHTEXT_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <numeric>
#include <vector>

class LuService;

/*
 * One application as searches see it: every searched field folded (LuServiceSearch::fold), in
 * one UTF-8 string, with where the name, the name as written and the keywords (generic names
 * included) end, and its place in the order of answers. Searches rank a View: the builder's
 * index file gives them over its mapping (LuSearchIndex), and a database without a usable
 * index gives them over texts folded from its records, kept in LuSearchText values. Immutable
 * once made, but for its place; any thread.
 */
class LuSearchText
{
public:
    /** The fields of one application's text, over storage someone else keeps. */
    struct View {
        qint32 offset = 0; ///< the record's position in the database
        /**
         * UTF-8: the name, the name as written, generic names and keywords, comment, id and
         * program, parted by a control character; a field that another field before it holds
         * whole is left out, since it could only match where that one does.
         */
        QByteArrayView text;
        qint32 nameEnd = 0; ///< in bytes, as the two below
        qint32 untranslatedEnd = 0;
        qint32 keywordsEnd = 0;
        QStringView storageId;
        quint64 letters = 0;     ///< lettersOf() the text
        quint64 nameLetters = 0; ///< lettersOf() the name
        quint32 order = 0;       ///< place among all applications by folded name, then storage id
        bool hidden = false;     ///< not an application, or NoDisplay

        QByteArrayView name() const { return text.first(nameEnd); }
    };

    /** What orders answers of the same rank: the folded name, then the storage id. */
    struct OrderKey {
        QString name;
        QString storageId;
    };

    /** The searched fields of one application, as written. */
    struct Fields {
        QString name;
        QString untranslatedName;
        QStringList keywords; ///< the generic names first
        QStringList others;   ///< the comment, the id and the program
    };

    /** The folded texts of @p service; reads each searched field of the record once. */
    static LuSearchText of(const LuService &service);
    /** of(), but at offset 0: reads nothing of the record that saving it sets. */
    static LuSearchText unplaced(const LuService &service);
    /** The folded texts of @p fields, at offset 0, without an id, shown. */
    static LuSearchText ofFields(const Fields &fields);
    /**
     * A bit for each of a-z and 0-9 that occurs in @p utf8: a text that lacks one of the
     * query's letters holds neither the query nor its letters in order, which one AND tells.
     * Other characters set no bit and so never reject.
     */
    static quint64 lettersOf(QByteArrayView utf8);
    /**
     * The place of each of @p keys in the order of answers of one rank: by name, then by
     * storage id, each compared as QString compares them; equal keys in the order given.
     */
    static std::vector<quint32> placesOf(const std::vector<OrderKey> &keys);
    /**
     * placesOf() of @p count keys given by @p nameOf(i) and @p storageIdOf(i), which the sort
     * asks for again and again: for keys that are not kept as OrderKey values. A storage id is
     * asked for only where two names tie.
     */
    template<typename NameOf, typename StorageIdOf>
    static std::vector<quint32> placesOf(size_t count, NameOf nameOf, StorageIdOf storageIdOf)
    {
        std::vector<quint32> sorted(count);
        std::iota(sorted.begin(), sorted.end(), 0u);
        std::stable_sort(sorted.begin(), sorted.end(), [&](quint32 a, quint32 b) {
            if (const int order = QStringView(nameOf(a)).compare(QStringView(nameOf(b))))
                return order < 0;
            return storageIdOf(a) < storageIdOf(b);
        });
        std::vector<quint32> places(count);
        for (size_t place = 0; place < sorted.size(); ++place)
            places[sorted[place]] = quint32(place);
        return places;
    }
    /** Gives each of @p texts its place among them (placesOf()). */
    static void order(std::vector<LuSearchText> &texts);

    /** This text's fields; valid while this value lives. */
    View view() const;
    /** What places this text among others. */
    OrderKey orderKey() const;

private:
    View m_view; // its text and storageId point into the members below
    QByteArray m_text;
    QString m_storageId;
};

#endif
