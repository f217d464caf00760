#include "luservicesearch.h"

#include "lumirova.h"
#include "lumirova_p.h"
#include "luservicefactory.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr QChar separator(0x1f); // between the fields of one application's text

// One application as searches see it: every searched field folded, in one string, with where
// the name, the name as written and the keywords (generic names included) end.
struct Indexed {
    int offset = 0; // the record's position in the database
    QString text;   // name, name as written, generic names and keywords, comment, id, program
    int nameEnd = 0;
    int untranslatedEnd = 0;
    int keywordsEnd = 0;
    QByteArray utf8; // the text again, for the scan of every field: half the bytes, byte search
    QString storageId;
    quint64 letters = 0;     // which of a-z and 0-9 occur in the text, see lettersOf()
    quint64 nameLetters = 0; // ... in the name
    bool hidden = false;
};

// A bit for each of a-z and 0-9 that occurs in @p text: a text that lacks one of the query's
// letters holds neither the query nor its letters in order, which one AND tells. Other
// characters set no bit and so never reject.
quint64 lettersOf(QStringView text)
{
    quint64 letters = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            letters |= quint64(1) << (u - 'a');
        else if (u >= '0' && u <= '9')
            letters |= quint64(1) << (26 + u - '0');
    }
    return letters;
}

struct SearchIndex {
    quint64 identity = 0; // of the database the texts were read from
    QList<Indexed> entries;
};

thread_local SearchIndex t_index;

// The program an Exec line runs, without its directory: what people type for "vim" or "gimp".
QString programOf(const QString &exec)
{
    QString program = exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    program.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    return program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
}

Indexed indexedOf(const LuService &service)
{
    Indexed entry;
    entry.offset = service.offset();
    entry.storageId = service.storageId();
    entry.hidden = !service.isApplication() || service.noDisplay();
    const auto add = [&entry](const QString &field) {
        if (!entry.text.isEmpty())
            entry.text += separator;
        entry.text += LuServiceSearch::fold(field);
    };
    add(service.name());
    entry.nameEnd = int(entry.text.size());
    add(service.untranslatedName());
    entry.untranslatedEnd = int(entry.text.size());
    add(service.genericName());
    add(service.untranslatedGenericName());
    const QStringList keywords = service.keywords();
    for (const QString &keyword : keywords)
        add(keyword);
    entry.keywordsEnd = int(entry.text.size());
    add(service.comment());
    QString id = service.menuId();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    add(id);
    add(programOf(service.exec()));
    entry.utf8 = entry.text.toUtf8();
    entry.letters = lettersOf(entry.text);
    entry.nameLetters = lettersOf(QStringView(entry.text).first(entry.nameEnd));
    return entry;
}

// Whether @p needle occurs in @p haystack: the first byte found with memchr, which scans many
// bytes at a time, then compared. Folded text holds a given letter rarely enough that this beats
// a general search for the short texts people type.
bool containsBytes(QByteArrayView haystack, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    const char *at = haystack.data();
    const char *const end = haystack.data() + haystack.size();
    while (end - at >= needle.size()) {
        at = static_cast<const char *>(std::memchr(at, needle.front(), size_t(end - at - needle.size() + 1)));
        if (!at)
            return false;
        if (std::memcmp(at, needle.data(), size_t(needle.size())) == 0)
            return true;
        ++at;
    }
    return false;
}

bool inOrder(QStringView pattern, QStringView text)
{
    qsizetype matched = 0;
    for (qsizetype i = 0; i < text.size() && matched < pattern.size(); ++i) {
        if (text.at(i) == pattern.at(matched))
            ++matched;
    }
    return matched == pattern.size();
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// The best of a whole word and a word start of @p query in @p field, if either occurs.
std::optional<LuServiceSearch::Rank> wordRank(QStringView field, QStringView query, LuServiceSearch::Rank word,
                                              LuServiceSearch::Rank prefix)
{
    std::optional<LuServiceSearch::Rank> best;
    for (qsizetype at = field.indexOf(query); at >= 0; at = field.indexOf(query, at + 1)) {
        if (at > 0 && isWordChar(field.at(at - 1)))
            continue;
        const qsizetype end = at + query.size();
        if (end == field.size() || !isWordChar(field.at(end)))
            return word;
        best = prefix;
    }
    return best;
}

std::optional<LuServiceSearch::Rank> rankOf(const Indexed &entry, QStringView query, QByteArrayView queryUtf8,
                                            quint64 queryLetters)
{
    if ((entry.letters & queryLetters) != queryLetters)
        return std::nullopt;
    const QStringView text(entry.text);
    // Most applications hold the text nowhere: a byte search tells that fastest.
    if (!containsBytes(entry.utf8, queryUtf8)) {
        // Only the letters in order remain, and only for a name.
        const QStringView name = text.first(entry.nameEnd);
        if (query.size() >= 2 && (entry.nameLetters & queryLetters) == queryLetters && inOrder(query, name))
            return LuServiceSearch::Subsequence;
        return std::nullopt;
    }
    const QStringView names = text.first(entry.untranslatedEnd);
    if (const auto rank = wordRank(names, query, LuServiceSearch::NameWord, LuServiceSearch::NamePrefix))
        return rank;
    const QStringView keywords = text.sliced(entry.untranslatedEnd, entry.keywordsEnd - entry.untranslatedEnd);
    if (wordRank(keywords, query, LuServiceSearch::Keyword, LuServiceSearch::Keyword))
        return LuServiceSearch::Keyword;
    return LuServiceSearch::Substring;
}

// The folded texts of the calling thread's database, read again when it is another one.
const QList<Indexed> *indexOfDatabase(LuServiceFactory **factory)
{
    LuMirova *handle = LuMirova::self();
    handle->ensureCacheValid();
    LuMirovaPrivate *d = LuMirovaPrivate::get(handle);
    *factory = d->serviceFactory();
    if (!*factory || d->identity == 0) {
        t_index = SearchIndex();
        return nullptr;
    }
    if (t_index.identity != d->identity) {
        SearchIndex index;
        index.identity = d->identity;
        const LuService::List services = (*factory)->allServices();
        index.entries.reserve(services.size());
        for (const LuService::Ptr &service : services)
            index.entries.append(indexedOf(*service));
        t_index = std::move(index);
    }
    return &t_index.entries;
}

} // namespace

QString LuServiceSearch::fold(const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
    // Decomposed, an accented letter is its base letter and a mark, which is dropped.
    const QString decomposed = ascii ? text : text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    bool space = false;
    for (QChar c : decomposed) {
        // A control character (the fields' own separator among them) parts words as a space does.
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            space = !folded.isEmpty();
            continue;
        }
        if (!ascii && c.category() == QChar::Mark_NonSpacing)
            continue;
        if (space)
            folded += QLatin1Char(' ');
        space = false;
        folded += c;
    }
    return folded.toCaseFolded();
}

QList<LuServiceSearch::Match> LuServiceSearch::find(const QString &text, bool includeHidden)
{
    // A lookup that meets damage rebuilds the file and answers again from the new one.
    return LuMirovaPrivate::answerSoundly([&]() -> QList<Match> {
        const QString query = fold(text);
        LuServiceFactory *factory = nullptr;
        const QList<Indexed> *entries = query.isEmpty() ? nullptr : indexOfDatabase(&factory);
        if (!entries)
            return {};
        struct Hit {
            const Indexed *entry;
            Rank rank;
        };
        std::vector<Hit> hits;
        const quint64 queryLetters = lettersOf(query);
        const QByteArray queryUtf8 = query.toUtf8();
        for (const Indexed &entry : *entries) {
            if (entry.hidden && !includeHidden)
                continue;
            if (const auto rank = rankOf(entry, query, queryUtf8, queryLetters))
                hits.push_back({&entry, *rank});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            const QStringView nameA = QStringView(a.entry->text).first(a.entry->nameEnd);
            const QStringView nameB = QStringView(b.entry->text).first(b.entry->nameEnd);
            if (const int order = nameA.compare(nameB))
                return order < 0;
            return a.entry->storageId < b.entry->storageId;
        });
        QList<Match> matches;
        matches.reserve(qsizetype(hits.size()));
        for (const Hit &hit : hits) {
            LuService::Ptr service(static_cast<LuService *>(factory->createEntry(hit.entry->offset)));
            if (service)
                matches.append({service, hit.rank});
        }
        return matches;
    });
}

LuService::List LuServiceSearch::search(const QString &text, bool includeHidden)
{
    LuService::List services;
    const QList<Match> matches = find(text, includeHidden);
    for (const Match &match : matches)
        services.append(match.service);
    return services;
}
