// SPDX-License-Identifier: LGPL-2.1-or-later
// Shows the application menu as a tree, and the applications that match what is typed into the
// search box. With --print [TEXT] it prints the tree (for TEXT: the matches) and exits.
#include <LuService/LuServiceGroup>
#include <LuService/LuServiceSearch>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

static QTreeWidgetItem *addItem(QTreeWidgetItem *parent, const QString &text, const QString &icon)
{
    auto *item = new QTreeWidgetItem(parent, {text});
    item->setIcon(0, QIcon::fromTheme(icon));
    return item;
}

// The menu lists only what it shows: no hidden, NoDisplay or empty entries.
static void addMenu(QTreeWidgetItem *parent, const LuServiceGroup::Ptr &group)
{
    for (const LuMenuEntry &entry : group->menuEntries()) {
        if (const LuServiceGroup::Ptr menu = entry.group())
            addMenu(addItem(parent, menu->caption(), menu->icon()), menu);
        else if (const LuService::Ptr application = entry.service())
            addItem(parent, application->name(), application->icon())->setToolTip(0, application->comment());
    }
}

static void print(const QTreeWidgetItem *parent, int depth)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        std::printf("%*s%s\n", 2 * depth, "", qPrintable(parent->child(i)->text(0)));
        print(parent->child(i), depth + 1);
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search applications"));
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(search);
    layout->addWidget(tree);

    const auto show = [tree](const QString &text) {
        tree->clear();
        const LuServiceGroup::Ptr root = LuServiceGroup::root();
        if (text.isEmpty() && root)
            addMenu(tree->invisibleRootItem(), root);
        for (const LuService::Ptr &application : LuServiceSearch::search(text)) // none for no text
            addItem(tree->invisibleRootItem(), application->name(), application->icon());
    };
    QObject::connect(search, &QLineEdit::textChanged, tree, show);
    show(QString());

    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--print")) {
        search->setText(arguments.value(2));
        print(tree->invisibleRootItem(), 0);
        return tree->topLevelItemCount() == 0 ? 1 : 0;
    }
    window.resize(360, 520);
    window.show();
    return app.exec();
}
