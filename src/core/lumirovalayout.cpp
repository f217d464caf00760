// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovalayout.h"

#include "lumirovareader.h"

#include <QIODevice>

namespace {

constexpr int maxSections = 16; // the builder writes four

// A position read from the file, checked to lie in [from, to] before it is used.
bool within(qint64 position, qint64 from, qint64 to)
{
    return position >= from && position <= to;
}

} // namespace

bool LuMirovaLayout::fail(const QString &why)
{
    m_problem = why;
    m_sections.clear();
    return false;
}

void LuMirovaLayout::clear()
{
    m_sections.clear();
    m_offersStart = m_offersEnd = 0;
    m_problem.clear();
}

bool LuMirovaLayout::read(QDataStream &s)
{
    clear();
    const qint64 size = s.device() ? s.device()->size() : 0;
    if (!LuMirovaReader::seek(s, 4)) // after the version
        return fail(QStringLiteral("no factory table"));
    for (;;) {
        qint32 id = 0;
        qint32 start = 0;
        s >> id;
        if (id == 0)
            break;
        s >> start;
        if (s.status() != QDataStream::Ok || m_sections.size() == maxSections)
            return fail(QStringLiteral("the factory table has no end"));
        m_sections.append({id, start, 0, 0, 0});
    }
    if (s.status() != QDataStream::Ok || m_sections.isEmpty())
        return fail(QStringLiteral("the factory table has no end"));
    // The header follows the table; the sections follow the header, in the table's order.
    qint64 previous = s.device()->pos();
    for (Section &section : m_sections) {
        if (!within(section.start, previous + 1, size - 1))
            return fail(QStringLiteral("section %1 at %2 lies outside the file of %3 bytes, or before the section before it")
                            .arg(section.id).arg(section.start).arg(size));
        previous = section.start;
    }
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        m_sections[i].end = i + 1 < m_sections.size() ? m_sections.at(i + 1).start : size;
        if (!readSection(s, m_sections[i]))
            return false;
    }
    return true;
}

// The common header: the main dictionary's position, the first record's, the entry list's.
// Then come the records, the entry list (a count and as many positions), the main dictionary.
bool LuMirovaLayout::readSection(QDataStream &s, Section &section)
{
    LuMirovaReader::seek(s, section.start);
    qint32 dict = 0, first = 0, list = 0;
    s >> dict >> first >> list;
    if (s.status() != QDataStream::Ok || !within(first, section.start + 12, section.end)
        || !within(list, first, section.end - 4) || !within(dict, list + 4, section.end))
        return fail(QStringLiteral("the header of section %1 points outside it").arg(section.id));
    section.firstEntry = first;
    section.entryList = list;
    LuMirovaReader::seek(s, list);
    qint32 count = 0;
    s >> count;
    if (count < 0 || count > (dict - list - 4) / 4)
        return fail(QStringLiteral("the entry list of section %1 runs past its end").arg(section.id));
    qint64 dictEnd = 0;
    if (!dictionaryFits(s, dict, section.end, &dictEnd))
        return fail(QStringLiteral("the dictionary of section %1 runs past its end").arg(section.id));
    return readExtraParts(s, section, dictEnd);
}

// What a section's own header adds after the common fields, each part checked to lie between
// the main dictionary and the end of the section.
bool LuMirovaLayout::readExtraParts(QDataStream &s, const Section &section, qint64 mainDictEnd)
{
    // A section written by the common code alone (as tests write them) has no fields of its
    // own: the header is as long as the position of the first record says.
    const int ownFields = section.id == FactoryService ? 4 : section.id == FactoryServiceGroup || section.id == FactoryCTime ? 1 : 0;
    if (ownFields == 0 || section.firstEntry < section.start + 12 + 4 * ownFields)
        return true;
    LuMirovaReader::seek(s, section.start + 12);
    if (section.id == FactoryService) {
        qint32 nameDict = 0, pathDict = 0, offers = 0, menuIdDict = 0;
        s >> nameDict >> pathDict >> offers >> menuIdDict;
        qint64 nameEnd = 0, pathEnd = 0, menuIdEnd = 0;
        if (s.status() != QDataStream::Ok || !within(nameDict, mainDictEnd, section.end)
            || !dictionaryFits(s, nameDict, section.end, &nameEnd) || !within(pathDict, nameEnd, section.end)
            || !dictionaryFits(s, pathDict, section.end, &pathEnd) || !within(offers, pathEnd, section.end)
            || !within(menuIdDict, offers, section.end) || !dictionaryFits(s, menuIdDict, section.end, &menuIdEnd))
            return fail(QStringLiteral("the dictionaries or offers of the service section lie outside it"));
        m_offersStart = offers;
        m_offersEnd = menuIdDict;
        return true;
    }
    if (section.id == FactoryServiceGroup || section.id == FactoryCTime) {
        qint32 extra = 0;
        s >> extra;
        qint64 end = 0;
        const bool fits = section.id == FactoryCTime ? within(extra, mainDictEnd, section.end)
                                                     : within(extra, mainDictEnd, section.end) && dictionaryFits(s, extra, section.end, &end);
        if (s.status() != QDataStream::Ok || !fits)
            return fail(QStringLiteral("the index of section %1 lies outside it").arg(section.id));
        if (section.id == FactoryCTime && !endsWithStampTerminator(s, extra, section.end))
            return fail(QStringLiteral("the file ends inside its last section"));
    }
    return true;
}

// The stamps of the source files end the section with a null string and a 0, the last eight
// bytes the builder writes: a file cut anywhere lacks them.
bool LuMirovaLayout::endsWithStampTerminator(QDataStream &s, qint64 stampsAt, qint64 end)
{
    if (end - stampsAt < 8 || !LuMirovaReader::seek(s, end - 8))
        return false;
    quint32 nullString = 0;
    qint32 zero = -1;
    s >> nullString >> zero;
    return s.status() == QDataStream::Ok && nullString == 0xffffffff && zero == 0;
}

// A dictionary: int32 table size, a count and as many int32 hash positions, then the table.
bool LuMirovaLayout::dictionaryFits(QDataStream &s, qint64 at, qint64 limit, qint64 *end)
{
    if (!within(at, 0, limit - 8) || !LuMirovaReader::seek(s, at))
        return false;
    quint32 tableSize = 0;
    quint32 positions = 0;
    s >> tableSize >> positions;
    const qint64 room = (limit - at - 8) / 4;
    if (s.status() != QDataStream::Ok || positions > room || tableSize > room - positions)
        return false;
    *end = at + 8 + 4 * (qint64(positions) + tableSize);
    return true;
}

const LuMirovaLayout::Section *LuMirovaLayout::sectionOf(qint32 id) const
{
    for (const Section &section : m_sections) {
        if (section.id == id)
            return &section;
    }
    return nullptr;
}

bool LuMirovaLayout::holdsRecord(LuMirovaFactoryId id, qint64 position) const
{
    const Section *section = sectionOf(id);
    return section && position >= section->firstEntry && position < section->entryList;
}

bool LuMirovaLayout::holdsOffers(qint64 position) const
{
    return position >= m_offersStart && position < m_offersEnd;
}
