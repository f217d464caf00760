// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menuelement.h"

#include <QStringList>

#include <algorithm>

// Holds a menu definition as a tree in which each element owns its children and text is kept as
// children without a tag. Lookups by tag search the direct children, while text(), containsTag()
// and stamp() walk the whole subtree recursively. These walks follow each child pointer unchecked,
// so a tree must have no empty slots left when it is walked.
MenuElement::MenuElement(const QString &tag, const QString &text)
    : m_tag(tag)
    , m_text(text)
{
}

QString MenuElement::text() const
{
    if (isText())
        return m_text;
    QString text;
    appendText(text);
    return text;
}

void MenuElement::appendText(QString &text) const
{
    for (const auto &child : m_children) {
        if (child->isText())
            text += child->m_text;
        else
            child->appendText(text);
    }
}

// An absent attribute and one with an empty value both give an empty string; hasAttribute() tells
// them apart.
QString MenuElement::attribute(const QString &name) const
{
    for (const auto &[key, value] : m_attributes) {
        if (key == name)
            return value;
    }
    return QString();
}

bool MenuElement::hasAttribute(const QString &name) const
{
    return std::any_of(m_attributes.cbegin(), m_attributes.cend(), [&](const auto &attribute) { return attribute.first == name; });
}

void MenuElement::setAttribute(const QString &name, const QString &value)
{
    for (auto &attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    m_attributes.append({name, value});
}

// The pointers refer to elements this tree still owns, so they hold only until a child is removed
// or the tree is destroyed.
std::vector<const MenuElement *> MenuElement::childElements() const
{
    std::vector<const MenuElement *> elements;
    elements.reserve(m_children.size());
    for (const auto &child : m_children) {
        if (!child->isText())
            elements.push_back(child.get());
    }
    return elements;
}

const MenuElement *MenuElement::firstChild(const QString &tag) const
{
    for (const auto &child : m_children) {
        if (child->m_tag == tag)
            return child.get();
    }
    return nullptr;
}

QString MenuElement::lastChildText(const QString &tag) const
{
    // Searched from the back, so that a later element overrides an earlier one of the same name.
    for (auto it = m_children.crbegin(); it != m_children.crend(); ++it) {
        if ((*it)->m_tag == tag)
            return (*it)->text();
    }
    return QString();
}

bool MenuElement::containsTag(const QStringList &tags) const
{
    if (tags.contains(m_tag))
        return true;
    return std::any_of(m_children.cbegin(), m_children.cend(), [&](const auto &child) { return child->containsTag(tags); });
}

// An existing value is replaced, so stamping a subtree again leaves the latest value.
void MenuElement::stamp(const QStringList &tags, const QString &name, const QString &value)
{
    if (isText())
        return;
    if (tags.contains(m_tag))
        setAttribute(name, value);
    for (const auto &child : m_children)
        child->stamp(tags, name, value);
}
