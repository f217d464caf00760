// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lusearchtext.h"

#include "luservice.h"
#include "luservicesearch.h"

namespace {

constexpr QChar separator(0x1f); // between the fields of one application's text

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
    LuSearchText entry;
    View &view = entry.m_view;
    view.offset = service.offset();
    entry.m_storageId = service.storageId();
    view.hidden = !service.isApplication() || service.noDisplay();
    QString &text = entry.m_text;
    const auto add = [&text](const QString &field) {
        if (!text.isEmpty())
            text += separator;
        text += LuServiceSearch::fold(field);
    };
    add(service.name());
    view.nameEnd = qint32(text.size());
    add(service.untranslatedName());
    view.untranslatedEnd = qint32(text.size());
    add(service.genericName());
    add(service.untranslatedGenericName());
    const QStringList keywords = service.keywords();
    for (const QString &keyword : keywords)
        add(keyword);
    view.keywordsEnd = qint32(text.size());
    add(service.comment());
    QString id = service.menuId();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    add(id);
    add(programOf(service.exec()));
    entry.m_utf8 = text.toUtf8();
    view.letters = lettersOf(text);
    view.nameLetters = lettersOf(QStringView(text).first(view.nameEnd));
    return entry;
}

quint64 LuSearchText::lettersOf(QStringView text)
{
    quint64 letters = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            letters |= quint64(1) << (u - 'a');
        else if (u >= '0' && u <= '9')
            letters |= quint64(1) << (26 + u - '0');
    }
    return letters;
}

LuSearchText::View LuSearchText::view() const
{
    View view = m_view;
    view.text = m_text;
    view.utf8 = m_utf8;
    view.storageId = m_storageId;
    return view;
}
