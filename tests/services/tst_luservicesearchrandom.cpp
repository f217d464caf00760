// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "lumirova.h"
#include "lurandomcases.h"
#include "lusearchindex.h"
#include "luservicesearch.h"
#include "luservicesearch_p.h"
#include "lutestfixture.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <optional>
#include <tuple>

/*
 * Searches in random worlds of desktop files against a plain scan: every application's texts
 * taken from the files as written, folded by a table of the few characters the worlds are
 * made of, and ranked by trying each rule on each field in turn.
 */
namespace {

// One desktop file: where it lies under applications/ and its keys in the order written.
struct DesktopFile {
    QString path; // "tira3.desktop" or "acme/tira3.desktop"
    // Lookups in valueOf() take the first pair with a key, and build() writes the pairs in this
    // order. The generator adds a key at most once per file.
    QList<std::pair<QString, QString>> keys;
};
using World = QList<DesktopFile>;

// ---- The reference ----

// What each character of the worlds and queries folds to: a letter without its accent and
// in lower case, any space a space.
QString foldedChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')
        return QString(c);
    if (u >= 'A' && u <= 'Z')
        return QString(QChar(u - 'A' + 'a'));
    // Tab and no-break space become the plain space here, so referenceFold() can split on that one
    // character.
    if (u == ' ' || u == '\t' || u == 0x00a0)
        return QStringLiteral(" ");
    if (u > ' ' && u < 0x7f) // punctuation of the other keys: "/usr/bin/", "%F", "LUMO;XFCE;"
        return QString(c);
    // The accent vanishes, so "e" followed by U+0301 folds to "e", just as the single character
    // "é" does.
    if (u == 0x0301) // a combining acute accent
        return QString();
    // One character turns into two letters, which is why the function returns a string and why a
    // folded text can be longer than its source.
    if (u == 0xfb01) // the ligature fi
        return QStringLiteral("fi");
    static const struct {
        char16_t from;
        char to;
    } accented[] = {
        {u'à', 'a'}, {u'â', 'a'}, {u'ä', 'a'}, {u'À', 'a'}, {u'Â', 'a'}, {u'Ä', 'a'}, {u'é', 'e'}, {u'è', 'e'},
        {u'ê', 'e'}, {u'ë', 'e'}, {u'É', 'e'}, {u'È', 'e'}, {u'Ê', 'e'}, {u'Ë', 'e'}, {u'ï', 'i'}, {u'î', 'i'},
        {u'Ï', 'i'}, {u'Î', 'i'}, {u'ô', 'o'}, {u'ö', 'o'}, {u'Ô', 'o'}, {u'Ö', 'o'}, {u'ñ', 'n'}, {u'Ñ', 'n'},
    };
    for (const auto &a : accented) {
        if (a.from == u)
            return QString(QLatin1Char(a.to));
    }
    // A character without a rule stops the test instead of passing unfolded. Whoever lets the
    // generator write a new character has to give it a rule above.
    qFatal("the worlds hold no character U+%04x", unsigned(u));
    return QString();
}

// Characters are mapped first and spaces tidied afterwards, so tabs and no-break spaces count as
// separators too. Runs collapse and the ends are trimmed: "  É \t b" gives "e b". A text of
// nothing but spaces gives an empty string, which referenceFind() answers with no match.
QString referenceFold(const QString &text)
{
    QString mapped;
    for (QChar c : text)
        mapped += foldedChar(c);
    return mapped.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Meant for folded text, where letters are already lower case and bare. Anything else ends a word,
// so "b2-ten" holds the words "b2" and "ten".
bool isWordChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The values run from worst to best, because occurrence() and referenceRank() compare them with
// std::max and >=.
enum Occurrence { Nowhere, Inside, WordStart, WholeWord };

// The best way @p query occurs in @p field, trying every position.
Occurrence occurrence(const QString &field, const QString &query)
{
    Occurrence best = Nowhere;
    // The loop goes on after a hit, since a later position can be better. A query longer than the
    // field never enters it and stays Nowhere. An empty query would match everywhere;
    // referenceFind() turns it away beforehand.
    for (qsizetype at = 0; at + query.size() <= field.size(); ++at) {
        if (field.mid(at, query.size()) != query)
            continue;
        const bool starts = at == 0 || !isWordChar(field.at(at - 1));
        const bool ends = at + query.size() == field.size() || !isWordChar(field.at(at + query.size()));
        // For "ten" in "tent-ten", position 0 is a WordStart because a "t" follows, and position 5
        // is a WholeWord, which wins. Only the two edges of the query are judged, so it may itself
        // hold spaces or hyphens.
        best = std::max(best, starts && ends ? WholeWord : starts ? WordStart : Inside);
    }
    return best;
}

// Takes each letter of the query at the first place it appears, which is enough to decide the
// question: "bt" is in order in "beta", "tb" is not.
bool lettersInOrder(const QString &query, const QString &text)
{
    qsizetype next = 0;
    for (QChar c : text) {
        if (next < query.size() && c == query.at(next))
            ++next;
    }
    return next == query.size();
}

// An application as the reference sees it, read straight from its file's keys.
struct Application {
    QString id;
    // A hidden application is still found when hidden ones are asked for, unlike a file with
    // Hidden=true, which yields no Application.
    bool hidden = false;
    // Folded from the translation, or from the file's name where that is empty. It serves the sort
    // order and the letters-in-order rule, which looks at no other field.
    QString name;
    QStringList names;    // the name, translated and as written
    QStringList keywords; // the generic names and the keywords
    QStringList others;   // the comment, the id and the program
};

// The locales of the test, best first: LC_ALL=fr_FR.UTF-8.
const char *const locales[] = {"fr_FR", "fr"};

// Tells a missing key from an empty value, a difference that translatedValue() and the OnlyShowIn
// test depend on.
std::optional<QString> valueOf(const DesktopFile &file, const QString &key)
{
    for (const auto &[k, v] : file.keys) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

// A translation counts only beside the key as written, as the reader takes its fields; the
// name alone is read translated whether or not it is there as written.
QString translatedValue(const DesktopFile &file, const QString &key)
{
    if (key != QLatin1String("Name") && !valueOf(file, key))
        return QString();
    // The first locale that has the key wins even with an empty value: "Name[fr_FR]=" beats a
    // filled "Name[fr]", and the file's name then stands in for the name.
    for (const char *locale : locales) {
        if (const auto value = valueOf(file, key + QLatin1Char('[') + QLatin1String(locale) + QLatin1Char(']')))
            return *value;
    }
    return valueOf(file, key).value_or(QString());
}

// Compares whole items, so the empty item after a final ";" matches nothing. The name must agree
// with XDG_CURRENT_DESKTOP in the test's environment.
bool listsTheDesktop(const QString &list)
{
    return list.split(QLatin1Char(';')).contains(QLatin1String("LUMO"));
}

// Null for a file with Hidden=true: it describes no application at all.
std::optional<Application> applicationOf(const DesktopFile &file)
{
    if (valueOf(file, QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    Application app;
    // The directory becomes part of the id: "acme/tira3.desktop" gives "acme-tira3". sizeof counts
    // the terminating null, hence the 1 taken off.
    app.id = file.path.chopped(int(sizeof(".desktop") - 1)).replace(QLatin1Char('/'), QLatin1Char('-'));
    const auto onlyShowIn = valueOf(file, QStringLiteral("OnlyShowIn"));
    const auto notShowIn = valueOf(file, QStringLiteral("NotShowIn"));
    // OnlyShowIn decides alone when it is present, and NotShowIn is then not looked at. An empty
    // OnlyShowIn names no desktop and so hides the application.
    const bool shown = onlyShowIn ? listsTheDesktop(*onlyShowIn) : !(notShowIn && listsTheDesktop(*notShowIn));
    const QString type = valueOf(file, QStringLiteral("Type")).value_or(QString());
    // A missing or empty Type counts as an application. A Service is merely hidden, so it can
    // still be found with the hidden ones.
    app.hidden = !(type.isEmpty() || type == QLatin1String("Application"))
        || valueOf(file, QStringLiteral("NoDisplay")) == QLatin1String("true") || !shown;

    QString name = translatedValue(file, QStringLiteral("Name"));
    if (name.isEmpty()) // the file's name stands in
        name = file.path.section(QLatin1Char('/'), -1).chopped(int(sizeof(".desktop") - 1));
    app.name = referenceFold(name);
    // The name as written stays searchable beside its translation. It is empty when the key is
    // missing, and an empty field cannot match, since the query is never empty.
    app.names << app.name << referenceFold(valueOf(file, QStringLiteral("Name")).value_or(QString()));
    app.keywords << referenceFold(translatedValue(file, QStringLiteral("GenericName")))
                 << referenceFold(valueOf(file, QStringLiteral("GenericName")).value_or(QString()));
    // Keywords are separated by semicolons, X-LUMO-Keywords by spaces. The split comes before the
    // folding, so a no-break space stays inside its keyword and folds to a space there. The empty
    // items do no harm.
    for (const QString &keyword : translatedValue(file, QStringLiteral("Keywords")).split(QLatin1Char(';')))
        app.keywords << referenceFold(keyword);
    for (const QString &keyword : translatedValue(file, QStringLiteral("X-LUMO-Keywords")).split(QLatin1Char(' ')))
        app.keywords << referenceFold(keyword);
    // The program is the first word of the command, unquoted, without its directory.
    QString program = translatedValue(file, QStringLiteral("Exec")).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    // The generator puts no space inside a program or its directory, so splitting before unquoting
    // is enough: "/usr/bin/ten" in quotes with %F after it leaves /usr/bin/ten here, and "ten"
    // below.
    program.remove(QLatin1Char('"'));
    app.others << referenceFold(translatedValue(file, QStringLiteral("Comment"))) << referenceFold(app.id)
               << referenceFold(program.section(QLatin1Char('/'), -1));
    return app;
}

// Tries the rules from best to worst and returns at the first that holds. Expects @p query folded
// and not empty.
std::optional<LuServiceSearch::Rank> referenceRank(const Application &app, const QString &query)
{
    // Both names are looked at before deciding, so a whole word in the name as written beats a
    // mere word start in the translated one.
    Occurrence inNames = Nowhere;
    for (const QString &field : app.names)
        inNames = std::max(inNames, occurrence(field, query));
    if (inNames == WholeWord)
        return LuServiceSearch::NameWord;
    if (inNames == WordStart)
        return LuServiceSearch::NamePrefix;
    // A keyword has to match from the start of a word. A match inside one falls through to
    // Substring.
    for (const QString &field : app.keywords) {
        if (occurrence(field, query) >= WordStart)
            return LuServiceSearch::Keyword;
    }
    // The other texts count here alone, so even a whole word of the comment ranks no higher than
    // Substring.
    for (const QStringList &fields : {app.names, app.keywords, app.others}) {
        for (const QString &field : fields) {
            if (field.contains(query))
                return LuServiceSearch::Substring;
        }
    }
    // One letter "in order" would be any name holding it.
    if (query.size() >= 2 && lettersInOrder(query, app.name))
        return LuServiceSearch::Subsequence;
    return std::nullopt;
}

// "id:rank" for each match, best first: by rank, then folded name, then id.
QStringList referenceFind(const World &world, const QString &text, bool all)
{
    const QString query = referenceFold(text);
    if (query.isEmpty())
        return {};
    // Tuples compare member by member, which gives the wanted order without a comparison function.
    // It relies on Rank growing from best to worst.
    QList<std::tuple<int, QString, QString>> hits;
    for (const DesktopFile &file : world) {
        const std::optional<Application> app = applicationOf(file);
        // Hidden=true drops the file even when @p all is set; the other ways of hiding give way to
        // it.
        if (!app || (app->hidden && !all))
            continue;
        if (const auto rank = referenceRank(*app, query))
            hits.append({int(*rank), app->name, app->id});
    }
    std::sort(hits.begin(), hits.end());
    QStringList list;
    for (const auto &[rank, name, id] : hits)
        list << id + QLatin1Char(':') + QString::number(rank);
    return list;
}

// Gives the answer of the search in the form of referenceFind(), order included, so the two lists
// can be compared directly. The 8 characters chopped off are ".desktop".
QStringList found(const QString &text, bool all)
{
    QStringList list;
    for (const LuServiceSearch::Match &match : LuServiceSearch::find(text, all ? LuServiceSearch::IncludeHidden : LuServiceSearch::ShownOnly))
        list << match.service->menuId().chopped(8) + QLatin1Char(':') + QString::number(match.rank);
    return list;
}

// ---- Random worlds and queries ----

// Few letters, so that names share words, prefixes and letters often.
const char16_t letters[] = u"aeinortb2";

// Everything is drawn from the one random sequence, so adding, dropping or moving a draw changes
// what a given seed yields from there on.
struct Generator {
    QRandomGenerator random;

    bool chance(int percent) { return int(random.bounded(100)) < percent; }
    // Each entry is equally likely, so a table repeats an entry to have it drawn more often.
    template<typename T, size_t N>
    T pick(const T (&items)[N])
    {
        return items[random.bounded(quint32(N))];
    }

    QString letter()
    {
        // The first column is the plain letter to look up, the other three are what may replace
        // it. The last row ends with the plain "n" to fill its third place.
        static const char16_t accents[][4] = {
            {u'a', u'à', u'â', u'À'}, {u'e', u'é', u'ê', u'É'}, {u'i', u'ï', u'î', u'Ï'},
            {u'o', u'ô', u'ö', u'Ö'}, {u'n', u'ñ', u'Ñ', u'n'},
        };
        if (chance(3))
            return QString(QChar(0xfb01));
        // The array ends with a null character, which the 1 taken off keeps out of the draw: 10
        // elements, 9 letters.
        const QChar plain(letters[random.bounded(quint32(sizeof(letters) / sizeof(*letters) - 1))]);
        // Letters without a row, such as "r" or "2", leave the loop unchanged and go on to the
        // draws below.
        if (chance(12)) {
            for (const auto &forms : accents) {
                if (forms[0] == plain.unicode())
                    return QString(QChar(forms[1 + random.bounded(3)]));
            }
        }
        if (chance(3))
            return QString(plain) + QChar(0x0301);
        return chance(12) ? QString(plain.toUpper()) : QString(plain);
    }
    QString word(int most = 5)
    {
        QString w;
        // bounded(most) gives 0 to most - 1, so a word has 1 to @p most letters and is never
        // empty. It can have more characters, as a combining accent comes on top of its letter.
        for (int n = 1 + int(random.bounded(most)); n > 0; --n)
            w += letter();
        return w;
    }
    // Gives one to @p most words: words(1) is a single word, words(3) has up to three.
    QString words(int most)
    {
        // Half of the draws are a plain space. The hyphen parts words but survives folding, while
        // the double space and the no-break space must both fold to one space.
        static const char16_t *const separators[] = {u" ", u" ", u" ", u"-", u"  ", u"\u00a0"};
        QString text = word();
        for (int n = int(random.bounded(most)); n > 0; --n)
            text += QString::fromUtf16(pick(separators)) + word();
        return text;
    }
    QString desktops()
    {
        QStringList list;
        for (const char *desktop : {"LUMO", "XFCE", "GNOME"}) {
            if (chance(40))
                list << QLatin1String(desktop);
        }
        // An empty list stays an empty value. Otherwise about half of the lists end in a
        // semicolon, as both spellings have to be read alike.
        return list.join(QLatin1Char(';')) + (list.isEmpty() || chance(50) ? QString() : QStringLiteral(";"));
    }

    DesktopFile desktopFile(int index)
    {
        DesktopFile file;
        QString base;
        // Only the first seven letters are drawn, which leaves out the digit. The index that
        // follows is therefore the file's whole number, and no two files of a world share an id.
        for (int n = 1 + int(random.bounded(4)); n > 0; --n)
            base += QChar(letters[random.bounded(7)]);
        file.path = (chance(25) ? QStringLiteral("acme/") : QString()) + base + QString::number(index) + QLatin1String(".desktop");
        const auto add = [&file](const QString &key, const QString &value) { file.keys.append({key, value}); };
        // Added without condition, so a file has at least one key for query() to pick from.
        add(QStringLiteral("Type"), chance(92) ? QStringLiteral("Application") : QStringLiteral("Service"));
        if (chance(95))
            add(QStringLiteral("Name"), words(2));
        // "de" is not among the test's locales, so its names must be ignored. A few translations
        // are empty, to meet the case where the file's name stands in.
        for (const char *locale : {"fr", "fr_FR", "de"}) {
            if (chance(15))
                add(QLatin1String("Name[%1]").arg(QLatin1String(locale)), chance(5) ? QString() : words(2));
        }
        if (chance(40))
            add(QStringLiteral("GenericName"), words(1));
        // Drawn apart from the plain key, so a translation can stand alone. translatedValue() then
        // gives nothing; the same goes for Keywords[fr] and Comment[fr].
        if (chance(15))
            add(QStringLiteral("GenericName[fr]"), words(1));
        if (chance(40)) {
            QStringList keywords;
            for (int n = 1 + int(random.bounded(3)); n > 0; --n)
                keywords << words(1);
            add(QStringLiteral("Keywords"), keywords.join(QLatin1Char(';')) + (chance(70) ? QStringLiteral(";") : QString()));
        }
        if (chance(15))
            add(QStringLiteral("Keywords[fr]"), words(1) + QLatin1Char(';') + word() + QLatin1Char(';'));
        if (chance(15))
            add(QStringLiteral("X-LUMO-Keywords"), words(2));
        if (chance(40))
            add(QStringLiteral("Comment"), words(3));
        if (chance(15))
            add(QStringLiteral("Comment[fr]"), words(3));
        if (chance(90)) {
            static const char16_t *const directories[] = {u"", u"", u"/usr/bin/", u"/opt/acme-tools/"};
            static const char16_t *const arguments[] = {u"", u" %F", u" %U", u" --new-window %f"};
            // The quotes enclose directory and program but not the arguments. Without a quote the
            // string is empty and adds nothing on either side.
            const QString quote = chance(15) ? QStringLiteral("\"") : QString();
            add(QStringLiteral("Exec"), quote + QString::fromUtf16(pick(directories)) + word(6) + quote
                    + QString::fromUtf16(pick(arguments)));
        }
        // The value "false" is written as well, since the mere presence of the key must not hide
        // the application.
        if (chance(15))
            add(QStringLiteral("NoDisplay"), chance(70) ? QStringLiteral("true") : QStringLiteral("false"));
        // Drawn independently of NotShowIn, so some files carry both and show which one decides.
        if (chance(12))
            add(QStringLiteral("OnlyShowIn"), desktops());
        if (chance(12))
            add(QStringLiteral("NotShowIn"), desktops());
        if (chance(4))
            add(QStringLiteral("Hidden"), QStringLiteral("true"));
        return file;
    }

    // Makes 2 to 13 files. The loop's index goes into their names and keeps them apart.
    World world()
    {
        World files;
        for (int n = 2 + int(random.bounded(12)), i = 0; i < n; ++i)
            files.append(desktopFile(i));
        return files;
    }

    // A text as people type it: a piece of a name or of another field, a few letters,
    // nothing but spaces, in another case or with other accents.
    QString query(const World &world)
    {
        // Needs a world with at least one file and a file with at least one key, which world() and
        // desktopFile() provide.
        const DesktopFile &file = world.at(random.bounded(int(world.size())));
        const QString value = file.keys.value(random.bounded(int(file.keys.size()))).second;
        QString text;
        switch (random.bounded(8)) {
        case 0:
        case 1:
        case 2: {
            // The piece is cut from the raw value, so it may begin inside a word or part a letter
            // from its combining accent. An empty value has no position to draw, hence the 0.
            const int from = value.isEmpty() ? 0 : int(random.bounded(int(value.size())));
            text = value.mid(from, 1 + int(random.bounded(6)));
            break;
        }
        case 3:
            // A position past the last word gives an empty text, one more case in which nothing
            // may be found.
            text = value.split(QLatin1Char(' ')).value(int(random.bounded(3)));
            break;
        case 4:
            // Keeps about a third of the characters in their order, the kind of text that the
            // Subsequence rule is there for.
            for (QChar c : value) {
                if (chance(35))
                    text += c;
            }
            break;
        case 5:
            text = word(3);
            break;
        case 6:
            text = chance(50) ? QString() : QString(1 + int(random.bounded(3)), QLatin1Char(' '));
            break;
        default:
            text = words(1);
            break;
        }
        if (chance(15))
            text = text.toUpper();
        // The added spaces and the tab fold away, so the answer must be the same as without them.
        if (chance(15))
            text = QLatin1Char(' ') + text + QStringLiteral("\t ");
        if (chance(10))
            text.replace(QLatin1Char('e'), QStringLiteral("É"));
        return text;
    }
};

// @p text with its tabs, odd spaces and combining accents spelled out, so that it can be typed again.
QString visible(const QString &text)
{
    QString shown;
    for (QChar c : text) {
        if ((c.unicode() >= ' ' && c.unicode() < 0x7f) || (c.unicode() >= 0x80 && c.isLetter()))
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

// Lists the files with their keys, so that a failing world can be laid out again by hand from the
// message.
QString printed(const World &world)
{
    QString text;
    for (const DesktopFile &file : world) {
        text += QLatin1String("  applications/") + file.path + QLatin1Char('\n');
        for (const auto &[key, value] : file.keys)
            text += QLatin1String("    ") + key + QLatin1Char('=') + visible(value) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Each world is written as desktop files and built, then searched by find() and by the reference.
// The environment below has to agree with the reference: LC_ALL with the table of locales,
// XDG_CURRENT_DESKTOP with listsTheDesktop(). A change to one needs a change to the other.
class TestLuServiceSearchRandom : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase, {{"XDG_CURRENT_DESKTOP", "LUMO"}, {"LANGUAGE", QByteArray()}, {"LC_ALL", "fr_FR.UTF-8"}}};

    // Odd worlds are searched without the builder's index, through the texts folded from the
    // records, so that both sources meet the reference.
    bool m_withoutIndex = false;
    QString m_buildError; // of the last build()

    bool build(const World &world)
    {
        const QString applications = m_env->userDataDir() + QLatin1String("/applications");
        // The files of the world before have to go first, or the search would find applications
        // that the reference does not know.
        QDir(applications).removeRecursively();
        for (const DesktopFile &file : world) {
            QByteArray contents = "[Desktop Entry]\n";
            for (const auto &[key, value] : file.keys)
                contents += key.toUtf8() + '=' + value.toUtf8() + '\n';
            LuTestEnvironment::writeFile(applications + QLatin1Char('/') + file.path, contents);
        }
        LuBuildMirova builder;
        const bool built = builder.recreate(false);
        m_buildError = builder.errorString();
        // Only the index goes; the database just built stays, and the search has to take its texts
        // from the records.
        if (m_withoutIndex)
            QFile::remove(LuSearchIndex::indexPath(LuMirova::absoluteFilePath()));
        // Comes last, once files, database and index are in their final state, so that no answer
        // stems from the world before.
        LuMirova::clearCaches();
        return built;
    }

    // Whether the search and the reference disagree on @p world, built already.
    static bool differ(const World &world, const QString &text, bool all)
    {
        return found(text, all) != referenceFind(world, text, all);
    }
    // A world that cannot be built counts as no difference, so shrink() does not follow a build
    // failure instead of the mismatch it was given.
    bool differAfterBuilding(const World &world, const QString &text, bool all)
    {
        return build(world) && differ(world, text, all);
    }

    // Drops desktop files, then keys, then letters of the text while the answers still differ.
    void shrink(World &world, QString &text, bool all)
    {
        // Repeats until a whole round removes nothing, because a key or letter dropped late can
        // make a file superfluous that was needed before. It ends, since every accepted step makes
        // the world or the text smaller.
        for (bool smaller = true; smaller;) {
            smaller = false;
            // Runs from the back, so a removal does not shift the entries still to be tried. The
            // loops over keys and letters do the same.
            for (qsizetype i = world.size() - 1; i >= 0; --i) {
                World fewer = world;
                fewer.removeAt(i);
                if (differAfterBuilding(fewer, text, all)) {
                    world = fewer;
                    smaller = true;
                }
            }
            for (qsizetype i = world.size() - 1; i >= 0; --i) {
                for (qsizetype k = world.at(i).keys.size() - 1; k >= 0; --k) {
                    World fewer = world;
                    fewer[i].keys.removeAt(k);
                    if (differAfterBuilding(fewer, text, all)) {
                        world = fewer;
                        smaller = true;
                    }
                }
            }
            // The last trial may have been rejected, and its files would still be lying there.
            // Dropping letters changes no file, so the loop below compares without building again.
            build(world);
            for (qsizetype i = text.size() - 1; i >= 0; --i) {
                const QString shorter = QString(text).remove(i, 1);
                if (differ(world, shorter, all)) {
                    text = shorter;
                    smaller = true;
                }
            }
        }
        build(world);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Points Qt's standard paths at test locations instead of those of the user who runs the
        // test.
        QStandardPaths::setTestModeEnabled(true);
        // Every world is filed under the built-in menu, and the note saying so would bury the output.
        QLoggingCategory::setFilterRules(QStringLiteral("lx.service.mirova.info=false"));
    }
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void againstAPlainScan()
    {
        // Printed on failure, so that the same run can be repeated.
        const quint32 seed = LuRandomCases::seed();
        const int queries = LuRandomCases::count(4000);
        constexpr int queriesPerWorld = 50;
        Generator generate{QRandomGenerator(seed)};
        // The inner loop advances the count of queries, this one the worlds. For 4000 queries at
        // 50 to a world that makes 80 worlds, half of them without the index.
        for (int done = 0, worldIndex = 0; done < queries; ++worldIndex) {
            World world = generate.world();
            m_withoutIndex = worldIndex % 2 == 1;
            QVERIFY2(build(world), qPrintable(m_buildError));
            // Its result does not matter: a search has to run on this world before readsIndex() is
            // asked about it.
            found(QStringLiteral("a"), true);
            // Without this check both halves of the worlds could read the same source, and the
            // test would pass without having tried the other.
            QCOMPARE(LuServiceSearchPrivate::readsIndex(), !m_withoutIndex);
            for (int q = 0; q < queriesPerWorld && done < queries; ++q, ++done) {
                QString text = generate.query(world);
                for (bool all : {false, true}) {
                    if (!differ(world, text, all))
                        continue;
                    // Changes the loop's own world and text, which is fine as QFAIL leaves the
                    // function right after. The message shows the shrunken case; seed and world
                    // number lead back to the full one.
                    shrink(world, text, all);
                    // The texts go into a single arg() call, which fills its markers in one pass,
                    // so a "%" with a digit inside a query or value is not taken for a marker.
                    QFAIL(qPrintable(QStringLiteral("seed %1, world %2 (%8): find(\"%3\", %4)\n  found    %5\n  expected %6\n"
                                                    "in the desktop files\n%7")
                                         .arg(seed)
                                         .arg(worldIndex)
                                         .arg(visible(text), all ? QStringLiteral("true") : QStringLiteral("false"),
                                              found(text, all).join(QLatin1Char(' ')),
                                              referenceFind(world, text, all).join(QLatin1Char(' ')), printed(world),
                                              m_withoutIndex ? QStringLiteral("texts folded from the records")
                                                             : QStringLiteral("the index file"))));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLuServiceSearchRandom)
#include "tst_luservicesearchrandom.moc"
