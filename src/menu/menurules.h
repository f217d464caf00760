// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MENURULES_H
#define MENURULES_H

#include "menunode.h"

class MenuApplications;
class MenuElement;

/*
 * The <Include> and <Exclude> rules of a menu (<And>, <Or>, <Not>, <Category>, <Filename>,
 * <All>), evaluated over the applications its walk sees.
 */
class MenuRules
{
public:
    explicit MenuRules(MenuApplications &applications);

    /** Files into @p node what the rules of @p menuElement include and exclude, in their order. */
    void apply(const MenuElement &menuElement, MenuNode &node);
    /** The applications that the rule @p element matches. */
    MenuNode::ServiceSet evaluate(const MenuElement &element) const;

private:
    MenuNode::ServiceSet evaluateAnd(const MenuElement &element) const;
    MenuNode::ServiceSet evaluateOr(const MenuElement &element) const;
    MenuNode::ServiceSet evaluateNot(const MenuElement &element) const;
    void applyRule(const MenuElement &rule, bool include, MenuNode &node);

    MenuApplications &m_applications;
};

#endif
