// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusearchtext.h"

#include "luservice.h"
#include "luservicesearch.h"

#include <QList>

#include <algorithm>
#include <numeric>

namespace {

constexpr char separator = 0x1f; // between the fields of one application's text

// The program an Exec line runs, without its directory: what people type for "vim" or "gimp".
QString programOf(const QString &exec)
{
    QString program = exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    program.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    return program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

LuSearchText LuSearchText::of(const LuService &service)
{
    LuSearchText entry = unplaced(service);
    entry.m_view.offset = service.offset();
    return entry;
}

LuSearchText LuSearchText::unplaced(const LuService &service)
{
    Fields fields;
    fields.name = service.name();
    fields.untranslatedName = service.untranslatedName();
    fields.keywords << service.genericName() << service.untranslatedGenericName() << service.keywords();
    QString id = service.menuId();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    fields.others << service.comment() << id << programOf(service.exec());
    LuSearchText entry = ofFields(fields);
    entry.m_storageId = service.storageId();
    entry.m_view.hidden = !service.isApplication() || service.noDisplay();
    return entry;
}

LuSearchText LuSearchText::ofFields(const Fields &fields)
{
    LuSearchText entry;
    View &view = entry.m_view;
    QByteArray &text = entry.m_text;
    // A field already there whole matches only where that one does, and ranks no better: the
    // names come first, then the keywords, which rank only below a name, then the rest, which
    // only rank as text anywhere. Leaving it out keeps the index small, and its scan short.
    QList<QByteArray> added;
    const auto add = [&](const QString &field) {
        const QByteArray folded = LuServiceSearch::fold(field).toUtf8();
        if (folded.isEmpty() || added.contains(folded))
            return;
        if (!text.isEmpty())
            text += separator;
        text += folded;
        added.append(folded);
    };
    add(fields.name);
    view.nameEnd = qint32(text.size());
    add(fields.untranslatedName);
    view.untranslatedEnd = qint32(text.size());
    for (const QString &keyword : fields.keywords)
        add(keyword);
    view.keywordsEnd = qint32(text.size());
    for (const QString &other : fields.others)
        add(other);
    view.letters = lettersOf(text);
    view.nameLetters = lettersOf(QByteArrayView(text).first(view.nameEnd));
    return entry;
}

quint64 LuSearchText::lettersOf(QByteArrayView utf8)
{
    // Bytes below 128 are the ASCII characters themselves in UTF-8, and no others are.
    quint64 letters = 0;
    for (char c : utf8) {
        if (c >= 'a' && c <= 'z')
            letters |= quint64(1) << (c - 'a');
        else if (c >= '0' && c <= '9')
            letters |= quint64(1) << (26 + c - '0');
    }
    return letters;
}

std::vector<quint32> LuSearchText::placesOf(const std::vector<OrderKey> &keys)
{
    return placesOf(
        keys.size(), [&keys](size_t i) -> const QString & { return keys[i].name; },
        [&keys](size_t i) -> const QString & { return keys[i].storageId; });
}

void LuSearchText::order(std::vector<LuSearchText> &texts)
{
    std::vector<OrderKey> keys;
    keys.reserve(texts.size());
    for (const LuSearchText &text : texts)
        keys.push_back(text.orderKey());
    const std::vector<quint32> places = placesOf(keys);
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i].m_view.order = places[i];
}

LuSearchText::View LuSearchText::view() const
{
    View view = m_view;
    view.text = m_text;
    view.storageId = m_storageId;
    return view;
}

LuSearchText::OrderKey LuSearchText::orderKey() const
{
    return {QString::fromUtf8(QByteArrayView(m_text).first(m_view.nameEnd)), m_storageId};
}
