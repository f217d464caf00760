// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luofferworld.h"

#include "lubuildmirova.h"
#include "lubuildmirova_p.h"
#include "lubuildservicefactory.h"
#include "lumimetypefactory.h"
#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicefactory.h"
#include "lutestbuilder.h"
#include "lutestenvironment.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace {

// Types with aliases (text/x-c, text/xml, text/x-markdown), ancestors one and two levels up,
// a type with two parents, the root of every type, an unknown type, a name in other letter
// case, and URL schemes, one of them with a prefix in the wrong case.
const QStringList s_types{
    QStringLiteral("text/plain"),       QStringLiteral("text/x-csrc"),      QStringLiteral("text/x-c"),
    QStringLiteral("text/x-c++src"),    QStringLiteral("text/x-chdr"),      QStringLiteral("text/markdown"),
    QStringLiteral("text/x-markdown"),  QStringLiteral("application/xml"),  QStringLiteral("text/xml"),
    QStringLiteral("image/svg+xml"),    QStringLiteral("application/x-shellscript"), QStringLiteral("image/png"),
    QStringLiteral("application/octet-stream"), QStringLiteral("no/such-type"), QStringLiteral("Text/Plain"),
    QStringLiteral("x-scheme-handler/http"), QStringLiteral("x-scheme-handler/mailto"), QStringLiteral("X-Scheme-Handler/http"),
};
// The last two ids carry a prefix with a dash. "ghost.desktop", which random() also puts into
// lists, must stay out of here, so that it names a file no world has.
const QStringList s_ids{QStringLiteral("a.desktop"), QStringLiteral("b.desktop"), QStringLiteral("c.desktop"),
                        QStringLiteral("d.desktop"), QStringLiteral("vendor-a.desktop"), QStringLiteral("acme-b.desktop")};
// addLists() picks these by index: 0 and 2 add, 1 and 3 remove, 4 holds the defaults. A new order
// here would change the model's rules.
const QStringList s_groups{QStringLiteral("Added Associations"), QStringLiteral("Removed Associations"),
                           QStringLiteral("Added LUMO Service Associations"), QStringLiteral("Removed LUMO Service Associations"),
                           QStringLiteral("Default Applications")};
// An empty value counts as LUMO in shownHere(), but brings no desktop-named list file into
// listFiles(). XFCE has no list place of its own, so under it only the plain mimeapps.list files
// count.
const QStringList s_desktops{QString(), QStringLiteral("LUMO"), QStringLiteral("GNOME:LUMO"), QStringLiteral("XFCE")};
const QStringList s_showIn{QStringLiteral("GNOME;"), QStringLiteral("LUMO;"), QStringLiteral("XFCE;LUMO;")};

const QString s_schemePrefix = QStringLiteral("x-scheme-handler/");

// The level is 0 for an offer made for the type itself and grows by one with each step of
// inheritance.
struct Offer {
    QString id;
    int preference = 0;
    int level = 0;
};

// The rules, applied one step at a time to plain lists.
class Model
{
public:
    explicit Model(const LuOfferWorld &world) : m_world(world) {}

    // The order matters. Every later step asks installed(); lists come after the own types because
    // a removal must be able to take those away; inheritance comes last because it hands on what
    // the lists left and respects what they removed. The members only fill up, so a Model is good
    // for one run.
    LuOfferWorld::Offers run()
    {
        installCopies();
        addOwnTypes();
        addLists();
        inheritAll();
        return sorted();
    }

private:
    // The MIME database's answers, asked once per name and run: it does not change meanwhile.
    static QString canonical(const QString &name)
    {
        // Resolves aliases, so that two names of one type share one list of offers. The empty
        // answer for an unknown name is kept as well, and callers test for it.
        static QHash<QString, QString> names;
        const auto known = names.constFind(name);
        return known != names.constEnd() ? *known : *names.insert(name, QMimeDatabase().mimeTypeForName(name).name());
    }
    static QStringList parentsOf(const QString &type)
    {
        static QHash<QString, QStringList> parents;
        const auto known = parents.constFind(type);
        return known != parents.constEnd() ? *known : *parents.insert(type, QMimeDatabase().mimeTypeForName(type).parentMimeTypes());
    }
    static const QStringList &allTypes()
    {
        static const QStringList names = [] {
            QStringList all;
            for (const QMimeType &type : QMimeDatabase().allMimeTypes())
                all << type.name();
            return all;
        }();
        return names;
    }
    // The type a list's key files its offers under; empty for an unknown type.
    QString listType(const QString &key) const { return key.startsWith(s_schemePrefix) ? key : canonical(key); }

    // Walks upwards level by level through canonical names. The type itself is not compared at the
    // start, only what its parents lead to, and the list of seen names keeps a type reached by two
    // ways from being searched twice.
    bool isAncestor(const QString &ancestor, const QString &type) const
    {
        QStringList pending{type};
        QStringList seen;
        while (!pending.isEmpty()) {
            const QStringList parents = parentsOf(pending.takeFirst());
            for (const QString &parent : parents) {
                const QString name = canonical(parent);
                if (name == ancestor)
                    return true;
                if (!seen.contains(name)) {
                    seen << name;
                    pending << name;
                }
            }
        }
        return false;
    }

    // The copy in the more important directory wins, and a hidden one takes its id away.
    void installCopies()
    {
        for (const LuOfferWorld::Copy &copy : m_world.copies) {
            // The search covers hidden copies too. With a hidden user copy (0) and a visible
            // system copy (1) of one id, the system copy is shadowed and the user copy is hidden,
            // so the id is not installed at all.
            const bool shadowed = std::any_of(m_world.copies.begin(), m_world.copies.end(), [&](const LuOfferWorld::Copy &other) {
                return other.id == copy.id && other.dir < copy.dir;
            });
            if (!shadowed && !copy.hidden)
                m_installed << copy;
        }
    }
    // Null for an id without a visible copy, which is how lists skip unknown ids. The pointer
    // leads into m_installed, which must not change after installCopies().
    const LuOfferWorld::Copy *installed(const QString &id) const
    {
        for (const LuOfferWorld::Copy &copy : m_installed) {
            if (copy.id == id)
                return &copy;
        }
        return nullptr;
    }

    bool shownHere(const LuOfferWorld::Copy &copy) const
    {
        // No desktop named is this library's own; OnlyShowIn, when there, decides alone.
        QStringList here = m_world.desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (here.isEmpty())
            here << QStringLiteral("LUMO");
        // One common name is enough. Under GNOME:LUMO, "XFCE;LUMO;" matches through LUMO, and
        // "GNOME;" matches through GNOME.
        const auto named = [&](const QString &list) {
            const QStringList names = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
            return std::any_of(names.begin(), names.end(), [&](const QString &name) { return here.contains(name); });
        };
        if (!copy.onlyShowIn.isEmpty())
            return named(copy.onlyShowIn);
        return !named(copy.notShowIn);
    }

    // Keeps one offer per id and type. A repeated id can raise the preference, but the level stays
    // that of the first offer: an own offer 1:0 that meets an inherited one of preference 1050 and
    // level 1 becomes 1050:0.
    void add(const QString &type, const QString &id, int preference, int level)
    {
        QList<Offer> &list = m_offers[type];
        for (Offer &offer : list) {
            if (offer.id == id) {
                offer.preference = std::max(offer.preference, preference);
                return;
            }
        }
        list.append({id, preference, level});
    }
    void remove(const QString &type, const QString &id)
    {
        // The mark outlives the removal. A later add() can bring the offer back for this type, but
        // inherit() still refuses to take the id from a parent. The list may end up empty here,
        // which sorted() allows for.
        m_removed[type] << id;
        m_offers[type].removeIf([&](const Offer &offer) { return offer.id == id; });
    }

    void addOwnTypes()
    {
        for (const LuOfferWorld::Copy &copy : std::as_const(m_installed)) {
            // OnlyShowIn and NotShowIn hold back only the types an application names itself.
            // addGroup() asks just whether the id is installed, so a list file can still offer it.
            if (!shownHere(copy))
                continue;
            for (const QString &type : copy.mimeTypes) {
                const QString name = canonical(type);
                // A type the MIME database does not know is dropped, unless it is a URL scheme,
                // which is filed as spelled. The prefix test minds letter case, so
                // "X-Scheme-Handler/http" is no scheme here.
                if (name.isEmpty()) {
                    if (type.startsWith(s_schemePrefix))
                        add(type, copy.id, 1, 0);
                    continue;
                }
                // Another listed type that is an ancestor of this one brings it by inheritance.
                const bool ancestorListed = std::any_of(copy.mimeTypes.begin(), copy.mimeTypes.end(), [&](const QString &other) {
                    const QString otherName = canonical(other);
                    // Two aliases of one type have the same canonical name and must not cancel
                    // each other; add() merges them. For "text/plain;text/x-csrc" only text/plain
                    // gets a direct offer, and text/x-csrc receives it at level 1.
                    return other != type && !otherName.isEmpty() && otherName != name && isAncestor(otherName, name);
                });
                if (!ancestorListed)
                    add(name, copy.id, 1, 0);
            }
        }
    }

    // The list files, the most important first.
    QList<const LuOfferWorld::ListFile *> listFiles() const
    {
        // The directory weighs more than the file name. For GNOME:LUMO the names are
        // gnome-mimeapps.list, lumo-mimeapps.list and mimeapps.list, and all three are looked for
        // in directory 0 before directory 1 is tried.
        QStringList names;
        for (const QString &desktop : m_world.desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            names << desktop.toLower() + QLatin1String("-mimeapps.list");
        names << QStringLiteral("mimeapps.list");
        // These point into the world's own lists, so the world must outlive the model and stay
        // unchanged while it runs.
        QList<const LuOfferWorld::ListFile *> files;
        for (int dir = 0; dir < 4; ++dir) {
            for (const QString &name : std::as_const(names)) {
                for (const LuOfferWorld::ListFile &file : m_world.lists) {
                    if (LuOfferWorld::listPlaces().at(file.place) == std::make_pair(dir, name))
                        files << &file;
                }
            }
        }
        return files;
    }
    void addLists()
    {
        const QList<const LuOfferWorld::ListFile *> files = listFiles();
        int base = 1000;
        // Goes from the least important file to the most important, so that a later file can
        // outbid, remove or restore what an earlier one did. With two files the lesser adds from
        // 1000 and sets defaults from 1025, the greater from 1050 and 1075. All of these lie far
        // above the 1 of an application's own types.
        for (auto it = files.crbegin(); it != files.crend(); ++it, base += 50) {
            const bool general = LuOfferWorld::listPlaces().at((*it)->place).second == QLatin1String("mimeapps.list");
            // A file named after a desktop contributes nothing but its defaults. In a general file
            // the groups are applied in this fixed order, whatever their order in the text: an id
            // both added and removed under the first two groups is gone, but the defaults, coming
            // last, can offer it again.
            if (general) {
                addGroup(**it, s_groups.at(0), base);
                removeGroup(**it, s_groups.at(1));
                addGroup(**it, s_groups.at(2), base);
                removeGroup(**it, s_groups.at(3));
            }
            addGroup(**it, s_groups.at(4), base + 25);
        }
    }
    static const LuOfferWorld::Group *group(const LuOfferWorld::ListFile &file, const QString &name)
    {
        for (const LuOfferWorld::Group &group : file.groups) {
            if (group.name == name)
                return &group;
        }
        return nullptr;
    }
    // Each entry of the group @p name of @p file whose key names a type, with that type.
    template<typename Visit>
    void forEachEntry(const LuOfferWorld::ListFile &file, const QString &name, Visit visit) const
    {
        const LuOfferWorld::Group *found = group(file, name);
        // A missing group is treated as one without entries. Entries whose key resolves to no type
        // are passed over, and two alias keys reach the visitor as the same type.
        for (const LuOfferWorld::Entry &entry : found ? found->entries : QList<LuOfferWorld::Entry>()) {
            const QString type = listType(entry.key);
            if (!type.isEmpty())
                visit(type, entry.ids);
        }
    }
    void addGroup(const LuOfferWorld::ListFile &file, const QString &name, int base)
    {
        forEachEntry(file, name, [&](const QString &type, const QStringList &ids) {
            int preference = base;
            // Numbers fall by one for each id that is found. From base 1050, the ids a, outside,
            // ghost, b give a 1050, spend 1049 on the outside file, spend nothing on the ghost,
            // and give b 1048.
            for (const QString &id : ids) {
                if (id == LuOfferWorld::outsideId()) {
                    --preference; // found, but no service of the database: no offer
                } else if (installed(id)) {
                    add(type, id, preference, 0);
                    --preference;
                }
            }
        });
    }
    void removeGroup(const LuOfferWorld::ListFile &file, const QString &name)
    {
        forEachEntry(file, name, [&](const QString &type, const QStringList &ids) {
            for (const QString &id : ids) {
                // An id that is not installed leaves no mark either, so m_removed holds installed
                // ids only.
                if (installed(id))
                    remove(type, id);
            }
        });
    }

    void inheritAll()
    {
        // One set serves the whole walk, so each type inherits once, however many of its
        // descendants ask for it first.
        QSet<QString> visited;
        for (const QString &type : allTypes())
            inherit(type, visited);
    }
    void inherit(const QString &type, QSet<QString> &visited)
    {
        if (visited.contains(type))
            return;
        // Marked before the parents are visited, so that a cycle among the types would not recurse
        // without end.
        visited << type;
        const QStringList parents = parentsOf(type);
        for (const QString &parentName : parents) {
            const QString parent = canonical(parentName);
            // The parent must be complete before its offers are copied. That is how an offer at
            // level 0 reaches a child at level 1 and the child's child at level 2.
            inherit(parent, visited);
            // Taken by value, because add() may insert a new type into m_offers and move the lists
            // stored there.
            const QList<Offer> inherited = m_offers.value(parent);
            for (const Offer &offer : inherited) {
                // A removed id stops at this type and does not reach its descendants through it,
                // though they may still get it from another parent. If two parents bring one id,
                // add() keeps the first level and the higher preference.
                if (!m_removed.value(type).contains(offer.id))
                    add(type, offer.id, offer.preference, offer.level + 1);
            }
        }
    }

    LuOfferWorld::Offers sorted() const
    {
        LuOfferWorld::Offers result;
        for (auto it = m_offers.cbegin(); it != m_offers.cend(); ++it) {
            QList<Offer> list = it.value();
            if (list.isEmpty())
                continue;
            std::sort(list.begin(), list.end(), [&](const Offer &a, const Offer &b) {
                // installed() cannot be null here, because every caller of add() passes an
                // installed id or one inherited from such an offer. A new caller has to keep to
                // that.
                const int dirA = installed(a.id)->dir, dirB = installed(b.id)->dir;
                // The level comes before the preference, so an own offer 1:0 stands ahead of an
                // inherited 1050:1. Ids are unique within a type, which leaves no ties and makes
                // the result independent of the order of insertion.
                return std::make_tuple(a.level, -a.preference, dirA, a.id) < std::make_tuple(b.level, -b.preference, dirB, b.id);
            });
            QStringList &out = result[it.key().toLower()];
            for (const Offer &offer : list)
                out << QStringLiteral("%1:%2:%3").arg(offer.id).arg(offer.preference).arg(offer.level);
        }
        return result;
    }

    const LuOfferWorld &m_world;
    QList<LuOfferWorld::Copy> m_installed;
    QHash<QString, QList<Offer>> m_offers;
    QHash<QString, QStringList> m_removed;
};

QString listPath(const LuTestEnvironment &env, int place)
{
    const auto &[dir, name] = LuOfferWorld::listPlaces().at(place);
    // The order must match the directory numbers of listPlaces(), which index this array.
    const QString dirs[] = {env.userConfigDir(), env.systemConfigDir(), env.userDataDir() + QLatin1String("/applications"),
                            env.systemDataDir() + QLatin1String("/applications")};
    return dirs[dir] + QLatin1Char('/') + name;
}

QString copyPath(const LuTestEnvironment &env, const LuOfferWorld::Copy &copy)
{
    return (copy.dir == 0 ? env.userDataDir() : env.systemDataDir()) + QLatin1String("/applications/") + copy.id;
}

QString outsidePath(const LuTestEnvironment &env)
{
    // Outside both applications directories on purpose: a list can name this file by its path, but
    // it is no copy of the world.
    return env.root() + QLatin1String("/elsewhere/outside.desktop");
}

QByteArray desktopFile(const LuOfferWorld::Copy &copy)
{
    QByteArray text = "[Desktop Entry]\nType=Application\nName=" + copy.id.toUtf8() + "\nExec=true\n";
    if (!copy.mimeTypes.isEmpty())
        text += "MimeType=" + copy.mimeTypes.join(QLatin1Char(';')).toUtf8() + ";\n";
    if (copy.hidden)
        text += "Hidden=true\n";
    // The values drawn for the two show keys already end in a semicolon, unlike the joined MIME
    // types above, so none is added.
    if (!copy.onlyShowIn.isEmpty())
        text += "OnlyShowIn=" + copy.onlyShowIn.toUtf8() + "\n";
    if (!copy.notShowIn.isEmpty())
        text += "NotShowIn=" + copy.notShowIn.toUtf8() + "\n";
    return text;
}

QByteArray listFile(const LuOfferWorld::ListFile &file, const QString &outside)
{
    QByteArray text;
    for (const LuOfferWorld::Group &group : file.groups) {
        text += '[' + group.name.toUtf8() + "]\n";
        for (const LuOfferWorld::Entry &entry : group.entries) {
            QStringList ids = entry.ids;
            // Worlds carry a placeholder, because the real path depends on the environment.
            // write() passes that path and describe() a fixed one, which keeps failure messages
            // the same between environments.
            ids.replaceInStrings(LuOfferWorld::outsideId(), outside);
            text += entry.key.toUtf8() + '=' + ids.join(QLatin1Char(';')).toUtf8() + ";\n";
        }
    }
    return text;
}

// Must give the same "id:preference:level" text as the model's sorted(), since the two are
// compared as strings.
QStringList offerStrings(const LuServiceOffer::List &offers)
{
    QStringList out;
    for (const LuServiceOffer &offer : offers)
        out << QStringLiteral("%1:%2:%3").arg(offer.service()->storageId()).arg(offer.preference()).arg(offer.mimeTypeInheritanceLevel());
    return out;
}

} // namespace

const QList<std::pair<int, QString>> &LuOfferWorld::listPlaces()
{
    // ListFile::place is an index into this list. A new place also changes what random() draws
    // from the same numbers, and a new directory number needs a path in listPath(), a label in
    // describe() and a wider loop in listFiles().
    static const QList<std::pair<int, QString>> places{
        {0, QStringLiteral("mimeapps.list")}, {0, QStringLiteral("lumo-mimeapps.list")}, {0, QStringLiteral("gnome-mimeapps.list")},
        {1, QStringLiteral("mimeapps.list")}, {1, QStringLiteral("lumo-mimeapps.list")}, {2, QStringLiteral("mimeapps.list")},
        {3, QStringLiteral("mimeapps.list")},
    };
    return places;
}

// Every choice goes through pick, so the same answers give the same world again. Adding or moving
// a call changes all that is drawn after it.
LuOfferWorld LuOfferWorld::random(const std::function<quint32(quint32)> &pick)
{
    const auto chance = [&](quint32 in) { return pick(in) == 0; };
    const auto anyOf = [&](const QStringList &list) { return list.at(int(pick(quint32(list.size())))); };
    LuOfferWorld world;
    world.desktops = anyOf(s_desktops);
    for (const QString &id : s_ids) {
        const quint32 where = pick(4); // none, the user's, the system's, both
        for (int dir = 0; dir < 2; ++dir) {
            // Bit 0 stands for the user's directory and bit 1 for the system's: 2 gives a system
            // copy only, 3 gives both, and 0 leaves the id without a file.
            if (!(where & (1u << dir)))
                continue;
            Copy copy{id, dir, {}, chance(8), QString(), QString()};
            // Draws none to four types and may repeat one, as the list of types is not used up.
            // The keys of a group below are taken out as they are drawn, so no key stands twice in
            // it.
            for (quint32 n = pick(5); n > 0; --n)
                copy.mimeTypes << anyOf(s_types);
            if (chance(6))
                copy.onlyShowIn = anyOf(s_showIn);
            if (chance(6))
                copy.notShowIn = anyOf(s_showIn);
            world.copies << copy;
        }
    }
    for (int place = 0; place < listPlaces().size(); ++place) {
        if (!chance(2))
            continue;
        ListFile file{place, {}};
        QStringList names = s_groups;
        while (!names.isEmpty()) {
            const QString name = names.takeAt(int(pick(quint32(names.size())))); // any order in the file
            if (chance(2))
                continue;
            Group group{name, {}};
            QStringList keys = s_types;
            for (quint32 n = 1 + pick(3); n > 0; --n) {
                Entry entry{keys.takeAt(int(pick(quint32(keys.size())))), {}};
                for (quint32 m = 1 + pick(4); m > 0; --m) {
                    // With six ids the bound is 8: 0 to 5 choose an id, 6 the ghost and 7 the
                    // outside file. An id may come up more than once in an entry.
                    const quint32 which = pick(quint32(s_ids.size()) + 2);
                    entry.ids << (which < quint32(s_ids.size()) ? s_ids.at(int(which))
                                  : which == quint32(s_ids.size()) ? QStringLiteral("ghost.desktop") : outsideId());
                }
                group.entries << entry;
            }
            file.groups << group;
        }
        world.lists << file;
    }
    return world;
}

// Needed between two worlds in one environment, because write() only writes its own files and
// would leave the earlier world's copies and lists to be found. The loop is there for the
// configuration directories; the lists among the applications go with their directories.
void LuOfferWorld::clear(LuTestEnvironment &env)
{
    QDir(env.userDataDir() + QLatin1String("/applications")).removeRecursively();
    QDir(env.systemDataDir() + QLatin1String("/applications")).removeRecursively();
    for (int place = 0; place < listPlaces().size(); ++place)
        QFile::remove(listPath(env, place));
}

void LuOfferWorld::write(LuTestEnvironment &env) const
{
    env.setVariable("XDG_CURRENT_DESKTOP", desktops.isEmpty() ? QByteArray() : desktops.toUtf8());
    for (const Copy &copy : copies)
        LuTestEnvironment::writeFile(copyPath(env, copy), desktopFile(copy));
    // Written for every world, whether a list names it or not. It claims text/plain, yet the model
    // expects no offer from it.
    LuTestEnvironment::writeFile(outsidePath(env), "[Desktop Entry]\nType=Application\nName=Outside\nExec=true\nMimeType=text/plain;\n");
    for (const ListFile &file : lists)
        LuTestEnvironment::writeFile(listPath(env, file.place), listFile(file, outsidePath(env)));
}

QString LuOfferWorld::describe() const
{
    QString text = QStringLiteral("XDG_CURRENT_DESKTOP=%1\n").arg(desktops);
    // The arguments are given in one call, so a percent sign in the file text is not taken for a
    // place to fill.
    for (const Copy &copy : copies)
        text += QStringLiteral("--- %1 applications/%2\n%3").arg(copy.dir == 0 ? QStringLiteral("user") : QStringLiteral("system"), copy.id,
                                                                 QString::fromUtf8(desktopFile(copy)));
    const char *const dirs[] = {"user config", "system config", "user applications", "system applications"};
    for (const ListFile &file : lists)
        text += QStringLiteral("--- %1 %2\n%3")
                    .arg(QLatin1String(dirs[listPlaces().at(file.place).first]), listPlaces().at(file.place).second,
                         QString::fromUtf8(listFile(file, QStringLiteral("/elsewhere/outside.desktop"))));
    return text;
}

QList<LuOfferWorld> LuOfferWorld::smaller() const
{
    QList<LuOfferWorld> out;
    // Each change works on a fresh copy, so indices taken from this world stay valid in it. Every
    // variant has strictly less in it, so a search that keeps taking one must end, at the latest
    // with the empty world, which has no variants. One hidden copy with two types and nothing else
    // gives four.
    const auto variant = [&](const std::function<void(LuOfferWorld &)> &change) {
        LuOfferWorld world = *this;
        change(world);
        out << world;
    };
    if (!desktops.isEmpty())
        variant([](LuOfferWorld &w) { w.desktops.clear(); });
    for (int i = 0; i < copies.size(); ++i) {
        variant([i](LuOfferWorld &w) { w.copies.removeAt(i); });
        for (int t = 0; t < copies.at(i).mimeTypes.size(); ++t)
            variant([i, t](LuOfferWorld &w) { w.copies[i].mimeTypes.removeAt(t); });
        if (copies.at(i).hidden)
            variant([i](LuOfferWorld &w) { w.copies[i].hidden = false; });
        if (!copies.at(i).onlyShowIn.isEmpty())
            variant([i](LuOfferWorld &w) { w.copies[i].onlyShowIn.clear(); });
        if (!copies.at(i).notShowIn.isEmpty())
            variant([i](LuOfferWorld &w) { w.copies[i].notShowIn.clear(); });
    }
    for (int f = 0; f < lists.size(); ++f) {
        variant([f](LuOfferWorld &w) { w.lists.removeAt(f); });
        for (int g = 0; g < lists.at(f).groups.size(); ++g) {
            variant([f, g](LuOfferWorld &w) { w.lists[f].groups.removeAt(g); });
            const QList<Entry> &entries = lists.at(f).groups.at(g).entries;
            for (int e = 0; e < entries.size(); ++e) {
                variant([f, g, e](LuOfferWorld &w) { w.lists[f].groups[g].entries.removeAt(e); });
                // The last id of an entry is not dropped by itself; removing the entry covers that
                // case.
                for (int i = 0; i < entries.at(e).ids.size() && entries.at(e).ids.size() > 1; ++i)
                    variant([f, g, e, i](LuOfferWorld &w) { w.lists[f].groups[g].entries[e].ids.removeAt(i); });
            }
        }
    }
    return out;
}

LuOfferWorld::Offers LuOfferWorld::expected() const
{
    return Model(*this).run();
}

// Reads the environment as it stands, so write() must have come first.
LuOfferWorld::Offers LuOfferWorld::collected()
{
    LuTestBuilder builder;
    LuBuildServiceFactory *services = builder.collectFromMenuStep();
    Offers result;
    const QStringList types = services->offeredTypes();
    for (const QString &type : types) {
        const QStringList offers = offerStrings(services->sortedOffers(type));
        if (offers.isEmpty())
            continue;
        // The database keeps names in lower case: two entries of one name would be two runs
        // for one type, of which readers find one.
        QStringList &run = result[type.toLower()];
        // The added text never occurs in the model's answer, so a second run for one name shows up
        // as a difference instead of blending into the first.
        if (!run.isEmpty())
            run << QStringLiteral("and a second run under %1:").arg(type);
        run << offers;
    }
    return result;
}

LuOfferWorld::Offers LuOfferWorld::stored(const QStringList &types)
{
    Offers result;
    // A failed build gives an empty result, which compares as different from any world that should
    // have offers.
    if (!LuBuildMirova().recreate(false))
        return result;
    // Comes after the build and before the handle is used, so that the answers come from the new
    // database and not from what an earlier one left in memory.
    LuMirova::clearCaches();
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    LuMirovaPrivate *database = LuMirovaPrivate::get(handle);
    for (const QString &type : types) {
        // A negative offset means that the type has no offers; otherwise both this offset and the
        // type's own position are needed to read them.
        const int run = database->mimeTypeFactory()->offersOffsetFor(type);
        if (run < 0)
            continue;
        const int position = database->mimeTypeFactory()->offsetOfMimeType(type);
        QStringList offers;
        for (const LuServiceOffer &offer : database->serviceFactory()->offers(position, run))
            offers << QStringLiteral("%1:%2").arg(offer.service()->storageId()).arg(offer.mimeTypeInheritanceLevel());
        if (!offers.isEmpty())
            result.insert(type.toLower(), offers);
    }
    return result;
}

LuOfferWorld::Offers LuOfferWorld::withoutPreferences(const Offers &offers)
{
    Offers result;
    for (auto it = offers.cbegin(); it != offers.cend(); ++it) {
        QStringList &out = result[it.key()];
        // Keeps the first and the third part: "a.desktop:1050:0" becomes "a.desktop:0". This
        // relies on ids without a colon.
        for (const QString &offer : it.value())
            out << offer.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + offer.section(QLatin1Char(':'), 2, 2);
    }
    return result;
}

QString LuOfferWorld::difference(const Offers &a, const Offers &b)
{
    if (a == b)
        return QString();
    // Keys of both sides are needed to notice a type that only one of them has; a key found twice
    // does no harm. Sorting makes the reported type the same each time, which the order of a hash
    // would not.
    QStringList types = a.keys() + b.keys();
    std::sort(types.begin(), types.end());
    for (const QString &type : std::as_const(types)) {
        // A missing type reads as an empty list. The message calls the first argument expected and
        // the second built, so callers must pass them in that order.
        if (a.value(type) != b.value(type))
            return QStringLiteral("%1:\n  expected %2\n  built    %3")
                .arg(type, a.value(type).join(QLatin1Char(' ')), b.value(type).join(QLatin1Char(' ')));
    }
    // Reached when the two differ only by types with an empty list, which counts as agreement.
    return QString();
}
