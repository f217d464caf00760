// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUSEARCHTEXT_H
#define LUSEARCHTEXT_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class LuService;

/*
 * One application as searches see it: every searched field folded (LuServiceSearch::fold), in
 * one string, with where the name, the name as written and the keywords (generic names
 * included) end. Searches rank a View: the builder's index file gives them over its mapping
 * (LuSearchIndex), and a database without a usable index gives them over texts folded from
 * its records, kept in LuSearchText values. Immutable once made; any thread.
 */
class LuSearchText
{
public:
    /** The fields of one application's text, over storage someone else keeps. */
    struct View {
        qint32 offset = 0;  ///< the record's position in the database
        QStringView text;   ///< name, name as written, generic names and keywords, comment, id, program
        QByteArrayView utf8; ///< the text again in UTF-8, for the scan of every field
        qint32 nameEnd = 0;
        qint32 untranslatedEnd = 0;
        qint32 keywordsEnd = 0;
        QStringView storageId;
        quint64 letters = 0;     ///< lettersOf() the text
        quint64 nameLetters = 0; ///< lettersOf() the name
        bool hidden = false;     ///< not an application, or NoDisplay
    };

    /** The folded texts of @p service; reads each searched field of the record once. */
    static LuSearchText of(const LuService &service);
    /**
     * A bit for each of a-z and 0-9 that occurs in @p text: a text that lacks one of the
     * query's letters holds neither the query nor its letters in order, which one AND tells.
     * Other characters set no bit and so never reject.
     */
    static quint64 lettersOf(QStringView text);

    /** This text's fields; valid while this value lives. */
    View view() const;

private:
    View m_view; // its text, utf8 and storageId point into the members below
    QString m_text;
    QByteArray m_utf8;
    QString m_storageId;
};

#endif
