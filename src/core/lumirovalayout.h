// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef LUMIROVALAYOUT_H
#define LUMIROVALAYOUT_H

#include "lumirovatype.h"

#include <QDataStream>
#include <QList>
#include <QString>

/*
 * Where the sections of an open database lie, read from the factory table and the section
 * headers (see lumirova_p.h and LuMirovaFactory for the layout), and checked as a whole when
 * the file is opened: every section starts after the one before and before the end of the
 * file; in each, the records, the entry list, the dictionaries and the offer list follow one
 * another as the builder writes them, each inside its section. A file cut short, or a header
 * position pointing elsewhere, fails here before any lookup reads it.
 *
 * The check reads the table, the section headers, the entry list counts and the dictionary
 * headers: a few hundred bytes, whatever the size of the file. The answers afterwards
 * (holdsRecord(), holdsOffers()) cost a short scan of the sections. Owned by one handle and
 * used on its thread.
 */
class LuMirovaLayout
{
public:
    /** Reads the layout from @p s, whose device is the whole database. False when it cannot be right. */
    bool read(QDataStream &s);
    /** What was wrong with the layout, for the log; empty after a successful read(). */
    QString problem() const { return m_problem; }
    /** Whether @p position is inside the records of section @p id, where an entry may begin. */
    bool holdsRecord(LuMirovaFactoryId id, qint64 position) const;
    /** Whether @p position is inside the service section's offer list. */
    bool holdsOffers(qint64 position) const;
    /** Forgets the layout (no position is then held anywhere). */
    void clear();

private:
    struct Section {
        qint32 id = 0;
        qint64 start = 0;
        qint64 end = 0;
        qint64 firstEntry = 0;
        qint64 entryList = 0;
    };
    bool fail(const QString &why);
    bool readSection(QDataStream &s, Section &section);
    bool readExtraParts(QDataStream &s, const Section &section, qint64 mainDictEnd);
    bool endsWithStampTerminator(QDataStream &s, qint64 stampsAt, qint64 end);
    bool dictionaryFits(QDataStream &s, qint64 at, qint64 limit, qint64 *end);
    const Section *sectionOf(qint32 id) const;

    QList<Section> m_sections;
    qint64 m_offersStart = 0;
    qint64 m_offersEnd = 0;
    QString m_problem;
};

#endif
