// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirovainterface.h"
#include "lubuildservicefactory.h"
#include "lurandomcases.h"
#include "lutestbuilder.h"
#include "lutestenvironment.h"
#include "vfoldermenu.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Stands for the build driver: the record of each desktop file.
class RecordMaker : public LuBuildMirovaInterface
{
public:
    // A file that does not give a valid service yields a null record, so only valid desktop files
    // get one.
    LuMirovaEntry::Ptr createService(const QString &path) override
    {
        LuService::Ptr service(new LuService(path));
        return service->isValid() ? LuMirovaEntry::Ptr(service) : LuMirovaEntry::Ptr();
    }
};

// The pool is small so that applications and rules, which both draw from it, share categories
// often. The names hold no character that XML would need escaped, which ruleXml() relies on.
const char *const s_categories[] = {"Utility", "Game", "Network", "Office", "Graphics", "AudioVideo", "X-LUMO-Tool"};

struct App {
    QString menuId; // "sub-" for those below the subdirectory
    QStringList categories;
};

// A rule over categories: a category alone, And with a Not, Or of two, Not alone; or All.
struct Rule {
    // randomCase() casts a drawn number to this type, so the order matters: All must stay last for
    // a draw below 4 to leave it out.
    enum Kind { Category, AndNot, Or, Not, All } kind = Category;
    QString a;
    // Read only by AndNot and Or, though randomCase() draws it for the other kinds too.
    QString b;
};

struct Menu {
    QString name;
    bool onlyUnallocated = false;
    Rule rule;
};

struct Case {
    std::vector<App> apps;
    std::vector<Menu> menus;
};

QString randomCategory(QRandomGenerator &rng)
{
    return QLatin1String(s_categories[rng.bounded(int(std::size(s_categories)))]);
}

// The same seed gives the same case only while the draws keep their number and order, so a draw
// added here changes what an already reported seed stands for.
Case randomCase(QRandomGenerator &rng)
{
    Case c;
    // One case in eight is large, with 150 to 399 applications; the others have 1 to 60. There is
    // at least one either way.
    const int apps = rng.bounded(8) == 0 ? 150 + rng.bounded(250) : 1 + rng.bounded(60);
    for (int i = 0; i < apps; ++i) {
        App app;
        // The running number keeps the ids distinct, which the sets keyed by id in the reference
        // need.
        app.menuId = (rng.bounded(4) == 0 ? QStringLiteral("sub-") : QString()) + QStringLiteral("acme-app%1.desktop").arg(i);
        // Up to three draws with repeats dropped, so an application may end with no category at
        // all; then only Not and All rules match it.
        const int count = rng.bounded(4);
        for (int k = 0; k < count; ++k) {
            const QString category = randomCategory(rng);
            if (!app.categories.contains(category))
                app.categories.append(category);
        }
        c.apps.push_back(app);
    }
    const int menus = 1 + rng.bounded(5);
    for (int m = 0; m < menus; ++m) {
        Menu menu;
        menu.name = QStringLiteral("M%1").arg(m);
        menu.onlyUnallocated = rng.bounded(3) == 0;
        // All is drawn only for a menu limited to unallocated applications. In an ordinary menu it
        // would allocate everything and leave the limited menus empty.
        menu.rule.kind = Rule::Kind(rng.bounded(menu.onlyUnallocated ? 5 : 4));
        menu.rule.a = randomCategory(rng);
        menu.rule.b = randomCategory(rng);
        c.menus.push_back(menu);
    }
    return c;
}

QByteArray ruleXml(const Rule &rule)
{
    const QByteArray a = "<Category>" + rule.a.toUtf8() + "</Category>";
    const QByteArray b = "<Category>" + rule.b.toUtf8() + "</Category>";
    switch (rule.kind) {
    case Rule::Category: return a;
    case Rule::AndNot: return "<And>" + a + "<Not>" + b + "</Not></And>";
    case Rule::Or: return "<Or>" + a + b + "</Or>";
    case Rule::Not: return "<Not>" + a + "</Not>";
    case Rule::All: return "<All/>";
    }
    // Reached only for a value outside the enumeration, since the switch returns for each kind.
    return QByteArray();
}

// The case's own directory is the only AppDir, and the root has no Include, so applications can
// appear only in the submenus.
QByteArray menuXml(const Case &c, const QString &appDir)
{
    QByteArray body = "<AppDir>" + appDir.toUtf8() + "</AppDir>";
    for (const Menu &menu : c.menus) {
        body += "<Menu><Name>" + menu.name.toUtf8() + "</Name>" + (menu.onlyUnallocated ? "<OnlyUnallocated/>" : "")
            + "<Include>" + ruleXml(menu.rule) + "</Include></Menu>";
    }
    return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
           "<Menu><Name>Applications</Name>" + body + "</Menu>\n";
}

// The reference: each rule as a plain filter over the applications it sees, every menu that
// takes any application first, then those that take what no earlier rule allocated.
QSet<QString> matching(const Rule &rule, const std::vector<const App *> &seen)
{
    QSet<QString> ids;
    for (const App *app : seen) {
        const bool hasA = app->categories.contains(rule.a);
        const bool hasB = app->categories.contains(rule.b);
        // An application in Game and Office fails "Game and not Office" but passes "Game or
        // Office". The last branch, true, stands for All.
        const bool match = rule.kind == Rule::Category ? hasA
            : rule.kind == Rule::AndNot                ? hasA && !hasB
            : rule.kind == Rule::Or                    ? hasA || hasB
            : rule.kind == Rule::Not                   ? !hasA
                                                       : true;
        if (match)
            ids.insert(app->menuId);
    }
    return ids;
}

// Gives the text outline() should give for the same case. With app 0 in Game, app 1 in Office, M0
// taking Game, and M1 limited to unallocated and taking All, it is
// Applications{}[M0{acme-app0.desktop} M1{acme-app1.desktop}].
QString referenceOutline(const Case &c)
{
    std::vector<const App *> all;
    for (const App &app : c.apps)
        all.push_back(&app);
    // Indexed like the menus, so the two passes can fill it out of order and the outline still
    // lists the menus in file order.
    std::vector<QSet<QString>> included(c.menus.size());
    QSet<QString> allocated;
    for (size_t m = 0; m < c.menus.size(); ++m) {
        if (!c.menus[m].onlyUnallocated) {
            included[m] = matching(c.menus[m].rule, all);
            allocated += included[m];
        }
    }
    // Settled before the second pass and not changed by it, so two limited menus may both take the
    // same application.
    std::vector<const App *> unallocated;
    for (const App *app : all) {
        if (!allocated.contains(app->menuId))
            unallocated.push_back(app);
    }
    for (size_t m = 0; m < c.menus.size(); ++m) {
        if (c.menus[m].onlyUnallocated)
            included[m] = matching(c.menus[m].rule, unallocated);
    }
    QStringList children;
    for (size_t m = 0; m < c.menus.size(); ++m) {
        // A set has no fixed order, so the ids are sorted here as outline() sorts its own.
        QStringList ids(included[m].cbegin(), included[m].cend());
        ids.sort();
        children.append(c.menus[m].name + QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    return QLatin1String("Applications{}[") + children.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// Children keep the order of the tree, so a menu in the wrong place counts as a difference too,
// and a menu without applications still shows as empty braces.
QString outline(const MenuNode *node)
{
    QStringList ids = node->included.keys();
    ids.sort();
    QString text = node->menuName + QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}');
    QStringList children;
    for (const auto &child : node->childMenus)
        children << outline(child.get());
    if (!children.isEmpty())
        text += QLatin1Char('[') + children.join(QLatin1Char(' ')) + QLatin1Char(']');
    return text;
}

QString described(const Case &c)
{
    QStringList apps;
    for (const App &app : c.apps)
        apps.append(app.menuId + QLatin1Char('=') + app.categories.join(QLatin1Char(';')));
    // APPS replaces the temporary directory. Passing both texts to one arg() call keeps a percent
    // sign in the first from being taken as a placeholder.
    return QStringLiteral("apps %1\nmenu %2").arg(apps.join(QLatin1Char(' ')), QString::fromUtf8(menuXml(c, QStringLiteral("APPS"))));
}

} // namespace

// The menu step's filing of applications into categories and its allocation, on random menus
// and applications, against a plain evaluation of the same rules.
class TestMenuCategoryFiling : public QObject
{
    Q_OBJECT

    std::unique_ptr<LuTestEnvironment> m_env;
    // Numbers the directories, so a build does not see desktop files written for an earlier case
    // or shrinking step.
    int m_built = 0;

    // The tree the menu step builds for @p c, from desktop files of a directory of its own.
    QString built(const Case &c)
    {
        const QString dir = m_env->root() + QStringLiteral("/apps%1").arg(m_built++);
        for (const App &app : c.apps) {
            // A file in a subdirectory gets an id with a dash for the slash: sub-acme-app3.desktop
            // is written as sub/acme-app3.desktop.
            QString file = app.menuId;
            if (file.startsWith(QLatin1String("sub-")))
                file = QLatin1String("sub/") + file.mid(4);
            LuTestEnvironment::writeFile(dir + QLatin1Char('/') + file, "[Desktop Entry]\nType=Application\nName=A\nExec=run\nCategories="
                                                                            + app.categories.join(QLatin1Char(';')).toUtf8() + ";\n");
        }
        LuTestEnvironment::writeFile(m_env->userConfigDir() + QLatin1String("/menus/applications.menu"), menuXml(c, dir));
        // Builder and records are declared before the menu step that uses them, so they outlive
        // it, and the outline is plain text by the time all three go.
        LuTestBuilder builder;
        RecordMaker records;
        VFolderMenu folders(builder.addServiceSections({}), &records);
        return outline(folders.buildMenuTree(QStringLiteral("applications.menu")));
    }
    bool differs(const Case &c) { return built(c) != referenceOutline(c); }

    // Expects a case that differs, and returns one that still does. Only applications are removed;
    // the menus stay as drawn.
    Case shrunk(Case c)
    {
        // Ten applications are tried in runs of 5, 2 and 1; halving 1 gives 0 and ends the loop.
        for (size_t run = std::max<size_t>(1, c.apps.size() / 2); run >= 1; run /= 2) {
            for (size_t at = 0; at < c.apps.size();) {
                Case fewer = c;
                fewer.apps.erase(fewer.apps.begin() + qsizetype(at), fewer.apps.begin() + qsizetype(std::min(c.apps.size(), at + run)));
                // After a removal the position stays, because the next applications have moved
                // into it. The check for an empty list comes first and spares a build.
                if (!fewer.apps.empty() && differs(fewer))
                    c = fewer;
                else
                    at += run;
            }
        }
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<LuTestEnvironment>();
        QVERIFY(m_env->isValid());
        // Emptied so that a prefix from the session does not change which root menu file is looked
        // for.
        m_env->setVariable("XDG_MENU_PREFIX", QByteArray());
    }
    void cleanupTestCase() { m_env.reset(); }

    void filingAgainstPlainRules()
    {
        const quint32 seed = LuRandomCases::seed();
        QRandomGenerator rng(seed);
        const int cases = LuRandomCases::count(300);
        for (int n = 0; n < cases; ++n) {
            const Case c = randomCase(rng);
            if (!differs(c))
                continue;
            const Case small = shrunk(c);
            // QFAIL leaves the function, so the first differing case ends the test. The seed and
            // case number allow a replay, and the shrunk case is built once more for the message.
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2:\n%3\nbuilt     %4\nreference %5")
                                 .arg(seed).arg(n).arg(described(small), built(small), referenceOutline(small))));
        }
    }
};

QTEST_GUILESS_MAIN(TestMenuCategoryFiling)
#include "tst_menucategoryfiling.moc"
