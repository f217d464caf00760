#include <LuService/LuServiceGroup>
#include <cstdio>

// Prints a menu folder and everything below it, indented, in the order a menu shows them.
void print(const LuServiceGroup::Ptr &group, int depth)
{
    const LuServiceGroup::EntriesOptions shown = LuServiceGroup::SortedEntries | LuServiceGroup::SkipNoDisplay;
    for (const LuServiceGroup::Ptr &folder : group->groupEntries(shown)) {
        std::printf("%*s%s/\n", 2 * depth, "", qPrintable(folder->caption()));
        print(folder, depth + 1);
    }
    for (const LuService::Ptr &app : group->serviceEntries(shown))
        std::printf("%*s%s\n", 2 * depth, "", qPrintable(app->name()));
}

int main()
{
    if (const LuServiceGroup::Ptr root = LuServiceGroup::root())
        print(root, 0);
}
