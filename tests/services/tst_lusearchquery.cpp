// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lurandomcases.h"
#include "lusearchquery.h"
#include "lusearchtext.h"
#include "luservicesearch.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

/*
 * The ranking of an application's UTF-8 text, its fields each kept once, against a plain
 * ranking of the UTF-16 fields as folded, every one of them kept: on random fields of letters
 * and numbers of one to four UTF-8 bytes, marks, symbols and spaces, and queries cut from them
 * (halves of surrogate pairs among them, which UTF-8 spells as a question mark), letters picked in order, or typed anew.
 */
namespace {

using Rank = LuServiceSearch::Rank;
using Fields = LuSearchText::Fields;

// ---- The reference ----

QString joined(const QStringList &fields)
{
    QStringList folded;
    for (const QString &field : fields)
        folded << LuServiceSearch::fold(field);
    return folded.join(QChar(0x1f));
}

// The best of a whole word and a word start of @p query in @p field, trying every position;
// a word is parted by any unit that is not a letter or number.
std::optional<Rank> referenceWordRank(const QString &field, const QString &query, Rank word, Rank prefix)
{
    std::optional<Rank> best;
    for (qsizetype at = 0; at + query.size() <= field.size(); ++at) {
        if (field.mid(at, query.size()) != query)
            continue;
        if (at > 0 && field.at(at - 1).isLetterOrNumber())
            continue;
        const qsizetype end = at + query.size();
        if (end == field.size() || !field.at(end).isLetterOrNumber())
            return word;
        best = prefix;
    }
    return best;
}

bool referenceInOrder(const QString &query, const QString &name)
{
    qsizetype next = 0;
    for (QChar c : name) {
        if (next < query.size() && c == query.at(next))
            ++next;
    }
    return next == query.size();
}

// As searches ranked the UTF-16 texts: found in the UTF-8 of the whole text, then ranked by
// the names and the keywords; else its letters in order in the name.
std::optional<Rank> referenceRank(const Fields &fields, const QString &query)
{
    const QString names = joined({fields.name, fields.untranslatedName});
    const QString keywords = joined(fields.keywords);
    const QString all = joined(QStringList{fields.name, fields.untranslatedName} + fields.keywords + fields.others);
    if (!all.toUtf8().contains(query.toUtf8())) {
        if (query.size() >= 2 && referenceInOrder(query, LuServiceSearch::fold(fields.name)))
            return LuServiceSearch::Subsequence;
        return std::nullopt;
    }
    if (const auto rank = referenceWordRank(names, query, LuServiceSearch::NameWord, LuServiceSearch::NamePrefix))
        return rank;
    if (referenceWordRank(keywords, query, LuServiceSearch::Keyword, LuServiceSearch::Keyword))
        return LuServiceSearch::Keyword;
    return LuServiceSearch::Substring;
}

std::optional<Rank> fastRank(const Fields &fields, const QString &query)
{
    const LuSearchText text = LuSearchText::ofFields(fields);
    const LuSearchText::View view = text.view();
    const LuSearchQuery folded(query);
    if ((view.letters & folded.letters()) != folded.letters())
        return std::nullopt; // as the scan rejects it
    return folded.rankOf(view);
}

// ---- Random fields and queries ----

// Letters and numbers of one to four bytes, others that are neither, and spaces; each
// unchanged by folding, but for the capital, which folds to a letter of the same length.
const char32_t alphabet[] = {
    U'a', U'b', U'e', U'1', U'A', U' ', U'-', U'?',
    0x00f8,  // ø, a letter of two bytes
    0x0434,  // д
    0x00b7,  // middle dot: neither, two bytes
    0x0663,  // Arabic-Indic three: a number
    0x4e2d,  // 中, three bytes
    0x2014,  // em dash: neither, three bytes
    0xe000,  // private use: neither, above the surrogates
    0xfffd,  // the replacement character
    0x10428, // Deseret: a letter of four bytes, two surrogates in UTF-16
    0x20000, // CJK: a letter of four bytes
    0x1f600, // an emoji: four bytes, neither
    0x0301,  // a combining accent, which folding drops
};

struct Generator {
    QRandomGenerator random;

    bool chance(int percent) { return int(random.bounded(100)) < percent; }
    QString character()
    {
        // Few letters, so that fields share words and prefixes often.
        const char32_t c = chance(60) ? alphabet[random.bounded(5)] : alphabet[random.bounded(quint32(std::size(alphabet)))];
        return QString::fromUcs4(&c, 1);
    }
    QString field()
    {
        QString text;
        for (int n = int(random.bounded(8)); n > 0; --n)
            text += character();
        return text;
    }
    QStringList someFields(int most)
    {
        QStringList list;
        for (int n = int(random.bounded(most + 1)); n > 0; --n)
            list << field();
        return list;
    }
    Fields fields()
    {
        Fields f;
        f.name = field();
        f.untranslatedName = chance(40) ? f.name : field();
        f.keywords = someFields(4);
        if (chance(30))
            f.keywords << f.name; // as the generic name often is
        f.others = someFields(3);
        if (chance(20))
            f.others << f.keywords.value(0);
        return f;
    }
    // Cut from a folded field by UTF-16 units, so that a pair may be split; letters of the
    // name in order; or typed anew and folded.
    QString query(const Fields &f)
    {
        const QStringList all = QStringList{f.name, f.untranslatedName} + f.keywords + f.others;
        const QString source = LuServiceSearch::fold(all.at(random.bounded(int(all.size()))));
        QString text;
        switch (random.bounded(4)) {
        case 0:
        case 1:
            if (!source.isEmpty()) {
                const int from = int(random.bounded(int(source.size())));
                text = source.mid(from, 1 + int(random.bounded(4)));
            }
            break;
        case 2:
            for (QChar c : LuServiceSearch::fold(f.name)) {
                if (chance(40))
                    text += c;
            }
            break;
        default:
            text = LuServiceSearch::fold(field());
            break;
        }
        return text.isEmpty() ? QStringLiteral("a") : text;
    }
};

QString spelled(const QString &text)
{
    QStringList points;
    for (QChar c : text)
        points << QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return QLatin1Char('"') + points.join(QLatin1Char(' ')) + QLatin1Char('"');
}

QString printed(const Fields &f, const QString &query)
{
    QStringList keywords, others;
    for (const QString &k : f.keywords)
        keywords << spelled(k);
    for (const QString &o : f.others)
        others << spelled(o);
    return QStringLiteral("query %1\n  name %2\n  untranslated %3\n  keywords %4\n  others %5\n")
        .arg(spelled(query), spelled(f.name), spelled(f.untranslatedName), keywords.join(QLatin1Char(' ')),
             others.join(QLatin1Char(' ')));
}

QString rankName(const std::optional<Rank> &rank)
{
    return rank ? QString::number(int(*rank)) : QStringLiteral("none");
}

bool differ(const Fields &f, const QString &query)
{
    return fastRank(f, query) != referenceRank(f, query);
}

// Drops fields, then characters of the fields and of the query, while the ranks still differ.
void shrink(Fields &f, QString &query)
{
    // A field stays well-formed UTF-16, as folded text is; the query may keep half a pair.
    const auto shorterText = [&](QString &text, bool wellFormed) {
        bool smaller = false;
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            const QString saved = text;
            text.remove(i, 1);
            if (!text.isEmpty() && (!wellFormed || text.isValidUtf16()) && differ(f, query))
                smaller = true;
            else
                text = saved;
        }
        return smaller;
    };
    const auto shorterTexts = [&](QString &text) { return shorterText(text, true); };
    const auto fewer = [&](QStringList &list) {
        bool smaller = false;
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const QStringList saved = list;
            list.removeAt(i);
            if (differ(f, query))
                smaller = true;
            else
                list = saved;
        }
        for (QString &item : list)
            smaller = shorterTexts(item) || smaller;
        return smaller;
    };
    for (bool smaller = true; smaller;) {
        smaller = fewer(f.keywords);
        smaller = fewer(f.others) || smaller;
        smaller = shorterTexts(f.name) || smaller;
        smaller = shorterTexts(f.untranslatedName) || smaller;
        smaller = shorterText(query, false) || smaller;
    }
}

} // namespace

class TestLuSearchQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ranksAsThePlainScan()
    {
        const quint32 seed = LuRandomCases::seed();
        Generator generate{QRandomGenerator(seed)};
        for (int n = LuRandomCases::count(20000); n > 0; --n) {
            Fields f = generate.fields();
            QString query = generate.query(f);
            if (!differ(f, query))
                continue;
            shrink(f, query);
            QFAIL(qPrintable(QStringLiteral("seed %1: ranked %2, the plain scan %3\n%4")
                                 .arg(seed)
                                 .arg(rankName(fastRank(f, query)), rankName(referenceRank(f, query)), printed(f, query))));
        }
    }

    // What the random fields reach only by chance.
    void ranksWordsAtEveryWidth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rank");
        QTest::newRow("a letter past U+FFFF parts no word") << QStringLiteral("𐐨ab") << QStringLiteral("ab") << int(LuServiceSearch::NameWord);
        QTest::newRow("a letter of three bytes does") << QStringLiteral("中ab") << QStringLiteral("ab") << int(LuServiceSearch::Substring);
        QTest::newRow("a number of two bytes does") << QStringLiteral("ab٣") << QStringLiteral("ab") << int(LuServiceSearch::NamePrefix);
        QTest::newRow("a symbol above the surrogates parts it") << QStringLiteral("\ue000ab") << QStringLiteral("ab") << int(LuServiceSearch::NameWord);
        // UTF-8 spells the half as a question mark: found in the bytes, it is no word of the name.
        QTest::newRow("half a pair is no question mark") << QStringLiteral("a?") << QStringLiteral("a") + QChar(0xd801)
                                                         << int(LuServiceSearch::Substring);
        QTest::newRow("half a pair, in order") << QStringLiteral("x𐐨") << QStringLiteral("x") + QChar(0xd801) << int(LuServiceSearch::Subsequence);
    }
    void ranksWordsAtEveryWidth()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(int, rank);
        Fields f;
        f.name = name;
        QCOMPARE(rankName(fastRank(f, query)), rankName(Rank(rank)));
        QCOMPARE(rankName(referenceRank(f, query)), rankName(Rank(rank)));
    }
};

QTEST_GUILESS_MAIN(TestLuSearchQuery)
#include "tst_lusearchquery.moc"
