// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menulayout.h"

#include "luservicelog.h"
#include "menuelement.h"
#include "menunode.h"

// Turns the layout elements of a finished menu tree into lists of short code strings, one list per
// node. The walk goes from the root down and carries the inherited default list with it, so a menu
// without a usable layout of its own takes the nearest default at or above it. The nodes only
// point at their layout elements, so the merged definition must still be alive while the codes are
// assigned.
MenuLayout::MenuLayout(const QString &menuFile)
    : m_menuFile(menuFile)
{
}

void MenuLayout::assign(MenuNode *root) const
{
    assign(root, {QStringLiteral(":M"), QStringLiteral(":F")});
}

void MenuLayout::assign(MenuNode *node, QStringList defaultCodes) const
{
    // The list is passed by value, so a default set here reaches this menu and those below it but
    // not its siblings.
    if (node->defaultLayoutElement)
        defaultCodes = codesOf(*node->defaultLayoutElement);
    node->layoutCodes = defaultCodes;
    if (node->layoutElement) {
        const QStringList own = codesOf(*node->layoutElement);
        // A layout holding nothing but a Merge of unknown type gives no codes at all; the
        // inherited ones then stay.
        if (!own.isEmpty())
            node->layoutCodes = own;
    }
    for (const auto &child : node->childMenus)
        assign(child.get(), defaultCodes);
}

QStringList MenuLayout::codesOf(const MenuElement &element) const
{
    QStringList codes;
    if (element.tag() == QLatin1String("DefaultLayout")) {
        const QString options = optionCodesOf(element);
        if (!options.isEmpty())
            codes << options;
    }
    bool merged = false;
    // The call stands first in the condition: with merged in front, the items after the first
    // Merge would be skipped.
    for (const MenuElement *item : element.childElements())
        merged = appendCodesOf(*item, codes) || merged;
    // A Layout with just a Separator in it ends up as :S, :M, :F.
    if (!merged) {
        codes << QStringLiteral(":M") << QStringLiteral(":F");
        qCWarning(LU_MIROVA).noquote()
            << QStringLiteral("The menu spec file (%1) contains a Layout or DefaultLayout tag without the mandatory Merge tag inside. Please fix it.")
                   .arg(m_menuFile);
    }
    return codes;
}

bool MenuLayout::appendCodesOf(const MenuElement &item, QStringList &codes) const
{
    const QString &tag = item.tag();
    if (tag == QLatin1String("Separator")) {
        codes << QStringLiteral(":S");
    } else if (tag == QLatin1String("Filename")) {
        codes << item.text();
    } else if (tag == QLatin1String("Menuname")) {
        codes << QLatin1Char('/') + item.text();
        const QString options = optionCodesOf(item);
        if (!options.isEmpty())
            codes << options;
    } else if (tag == QLatin1String("Merge")) {
        const QString type = item.attribute(QStringLiteral("type"));
        if (type == QLatin1String("menus"))
            codes << QStringLiteral(":M");
        else if (type == QLatin1String("files"))
            codes << QStringLiteral(":F");
        else if (type == QLatin1String("all"))
            codes << QStringLiteral(":A");
        return true;
    }
    return false;
}

// Each recognised attribute adds a word, and :O goes in front only when there is one. With
// show_empty true, inline false and inline_limit 4 the result is ":OME NI IL[4] ", trailing space
// included. A missing or non-numeric limit adds nothing.
QString MenuLayout::optionCodesOf(const MenuElement &element)
{
    QString words;
    const auto choose = [&](const char *attribute, const char *yes, const char *no, const char *complaint) {
        const QString value = element.attribute(QLatin1String(attribute));
        if (value == QLatin1String("true"))
            words += QLatin1String(yes);
        else if (value == QLatin1String("false"))
            words += QLatin1String(no);
        else if (!value.isEmpty() && complaint)
            qCDebug(LU_MIROVA) << complaint << value;
    };
    choose("show_empty", "ME ", "NME ", nullptr);
    choose("inline", "I ", "NI ", " Error in parsing inline attribute :");
    bool ok = false;
    const int limit = element.attribute(QStringLiteral("inline_limit")).toInt(&ok);
    if (ok)
        words += QStringLiteral("IL[%1] ").arg(limit);
    choose("inline_header", "IH ", "NIH ", " Error in parsing of inline_header attribute :");
    if (element.attribute(QStringLiteral("inline_alias")) == QLatin1String("true"))
        words += QLatin1String("IA");
    return words.isEmpty() ? words : QLatin1String(":O") + words;
}
