// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENUELEMENT_H
#define MENUELEMENT_H

#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

/*
 * One element of a menu definition, or a run of its text (an element without a tag), with the
 * element's attributes and its children in document order. The merging rewrites these trees in
 * place; the walks then only read them.
 */
class MenuElement
{
public:
    using Children = std::vector<std::unique_ptr<MenuElement>>;

    /** An element named @p tag; an empty @p tag makes a run of the text @p text. */
    explicit MenuElement(const QString &tag, const QString &text = QString());
    Q_DISABLE_COPY_MOVE(MenuElement)

    bool isText() const { return m_tag.isEmpty(); }
    const QString &tag() const { return m_tag; }
    /** The text of every run below this element, in document order. */
    QString text() const;

    QString attribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;
    /** Sets @p name, replacing its value if it is there and appending it otherwise. */
    void setAttribute(const QString &name, const QString &value);
    const QList<std::pair<QString, QString>> &attributes() const { return m_attributes; }

    Children &children() { return m_children; }
    const Children &children() const { return m_children; }
    void appendChild(std::unique_ptr<MenuElement> child) { m_children.push_back(std::move(child)); }
    /** The child elements, runs of text left out. */
    std::vector<const MenuElement *> childElements() const;
    /** The first child element named @p tag, or null. */
    const MenuElement *firstChild(const QString &tag) const;
    /** The text of the last child element named @p tag, or an empty string. */
    QString lastChildText(const QString &tag) const;
    /** Whether this element or one below it is named one of @p tags. */
    bool containsTag(const QStringList &tags) const;
    /** Sets @p name to @p value on this element and every element below it named one of @p tags. */
    void stamp(const QStringList &tags, const QString &name, const QString &value);

private:
    void appendText(QString &text) const;

    QString m_tag;
    QString m_text;
    QList<std::pair<QString, QString>> m_attributes;
    Children m_children;
};

#endif
