// SPDX-License-Identifier: LGPL-2.1-or-later
#include "menurules.h"

#include "menuapplications.h"
#include "menuelement.h"

namespace {

// Evaluates the rule elements of a menu as set operations on services and files the results into
// the node's included and excluded sets. evaluate() picks the operation by tag and recurses
// through the And, Or and Not helpers, which return new sets and leave the node alone; only
// applyRule() changes it. Sets are matched on the menu id of each service.
void intersect(MenuNode::ServiceSet &a, const MenuNode::ServiceSet &b)
{
    a.removeIf([&](const auto &entry) { return !b.contains(entry.value()->menuId()); });
}

} // namespace

MenuRules::MenuRules(MenuApplications &applications)
    : m_applications(applications)
{
}

// Order matters, as a later rule overrides an earlier one: an Include of a followed by an Exclude
// of a leaves a excluded. Rules of nested menus are not touched here.
void MenuRules::apply(const MenuElement &menuElement, MenuNode &node)
{
    for (const MenuElement *e : menuElement.childElements()) {
        const bool include = e->tag() == QLatin1String("Include");
        if (!include && e->tag() != QLatin1String("Exclude"))
            continue;
        for (const MenuElement *rule : e->childElements())
            applyRule(*rule, include, node);
    }
}

// Each result is added to one set and removed from the other, so that an application does not
// stand in both. An Exclude does not take back an allocation made by an earlier Include.
void MenuRules::applyRule(const MenuElement &rule, bool include, MenuNode &node)
{
    const MenuNode::ServiceSet set = evaluate(rule);
    if (include) {
        MenuNode::unite(node.included, set);
        MenuNode::subtract(node.excluded, set);
        m_applications.markAllocated(set);
    } else {
        MenuNode::subtract(node.included, set);
        MenuNode::unite(node.excluded, set);
    }
}

// An unknown tag, or a Filename that finds no service, gives an empty set and so matches nothing.
MenuNode::ServiceSet MenuRules::evaluate(const MenuElement &element) const
{
    const QString &tag = element.tag();
    if (tag == QLatin1String("And"))
        return evaluateAnd(element);
    if (tag == QLatin1String("Or"))
        return evaluateOr(element);
    if (tag == QLatin1String("Not"))
        return evaluateNot(element);
    if (tag == QLatin1String("Category"))
        return m_applications.inCategory(element.text());
    if (tag == QLatin1String("All"))
        return m_applications.all();
    MenuNode::ServiceSet result;
    if (tag == QLatin1String("Filename")) {
        const QString menuId = element.text();
        if (const LuService::Ptr service = m_applications.find(menuId))
            result.insert(menuId, service);
    }
    return result;
}

// The first operand, narrowed by each further one; a <Not> operand takes its own operands away.
MenuNode::ServiceSet MenuRules::evaluateAnd(const MenuElement &element) const
{
    const std::vector<const MenuElement *> operands = element.childElements();
    if (operands.empty())
        return {};
    // A Not in first place is evaluated in full, since there is nothing yet to subtract from.
    MenuNode::ServiceSet result = evaluate(*operands.front());
    for (auto it = operands.cbegin() + 1; it != operands.cend(); ++it) {
        if ((*it)->tag() != QLatin1String("Not")) {
            intersect(result, evaluate(**it));
            continue;
        }
        // Subtracting directly saves building the set of everything else: {a, b} and a Not
        // matching b leave {a}.
        for (const MenuElement *negated : (*it)->childElements())
            MenuNode::subtract(result, evaluate(*negated));
    }
    return result;
}

MenuNode::ServiceSet MenuRules::evaluateOr(const MenuElement &element) const
{
    MenuNode::ServiceSet result;
    for (const MenuElement *operand : element.childElements())
        MenuNode::unite(result, evaluate(*operand));
    return result;
}

// Several operands are taken away one after another, leaving what none of them matches; without
// operands everything remains.
MenuNode::ServiceSet MenuRules::evaluateNot(const MenuElement &element) const
{
    MenuNode::ServiceSet result = m_applications.all();
    for (const MenuElement *operand : element.childElements())
        MenuNode::subtract(result, evaluate(*operand));
    return result;
}
