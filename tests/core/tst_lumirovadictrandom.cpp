// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovadict.h"
#include "lunamedentry.h"
#include "lurandomcases.h"
#include "lutestbuilder.h"
#include "lutestfixture.h"

#include <QBuffer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>

#include <functional>
#include <optional>
#include <memory>

namespace {

// One random case: the keys a dictionary is saved with, and the keys it is asked for besides
// them (most of them absent).
struct DictCase {
    QStringList keys;
    QStringList probes;
};

// Code units that the dictionary's hash confuses (it mixes a unit's low byte only), non-ASCII
// letters, a surrogate pair and the separators of real names.
const char16_t s_units[] = {u'a', u'b', u'c', u'x', u'z', u'A', u'0', u'9', u'.', u'-', u'/', u'_', u' ', u';',
                            u'é', u'ß', u'ø', u'š', u'ő', u'ā', u'Ā', u'ɡ', u'日', u'本', u'€', 0xD83D, 0xDE00};
const char *const s_prefixes[] = {"", "org.example.", "org.example.Text", "vendor-", "acme-", "application/", "text/x-", "old-"};
const char *const s_suffixes[] = {"", ".desktop", "-editor", "/", "2"};

QString randomUnits(QRandomGenerator &rng, int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(QChar(s_units[rng.bounded(int(std::size(s_units)))]));
    return text;
}

QString randomKey(QRandomGenerator &rng)
{
    const int kind = rng.bounded(100);
    if (kind < 2)
        return QString();
    if (kind < 6)
        return randomUnits(rng, 200 + rng.bounded(600)); // longer than any name the builder sees
    return QLatin1String(s_prefixes[rng.bounded(int(std::size(s_prefixes)))]) + randomUnits(rng, rng.bounded(8))
        + QLatin1String(s_suffixes[rng.bounded(int(std::size(s_suffixes)))]);
}

// @p key with one unit changed to another that the hash cannot tell from it (same low byte,
// or same low byte modulo 29): the two share a slot whatever positions are chosen.
QString twinOf(QRandomGenerator &rng, QString key)
{
    if (key.isEmpty())
        return key;
    const int at = rng.bounded(int(key.size()));
    const char16_t unit = key[at].unicode();
    key[at] = QChar(char16_t(rng.bounded(2) ? unit ^ 0x100 : ((unit & 0xFF) < 29 ? unit + 29 : unit - 29)));
    return key;
}

// A key near @p key: a twin, one unit dropped or added, a prefix or an extension.
QString nearKey(QRandomGenerator &rng, QString key)
{
    const int at = key.isEmpty() ? 0 : rng.bounded(int(key.size()));
    switch (rng.bounded(5)) {
    case 0: return twinOf(rng, key);
    case 1: return key.remove(at, 1);
    case 2: return key.insert(at, QChar(s_units[rng.bounded(int(std::size(s_units)))]));
    case 3: return key.left(at);
    default: return key + randomUnits(rng, 1 + rng.bounded(3));
    }
}

DictCase randomCase(QRandomGenerator &rng)
{
    DictCase c;
    const int size = rng.bounded(10) == 0 ? rng.bounded(400) : rng.bounded(24);
    QSet<QString> seen;
    for (int i = 0; i < size; ++i) {
        const QString key = !c.keys.isEmpty() && rng.bounded(4) == 0 ? twinOf(rng, c.keys.at(rng.bounded(int(c.keys.size()))))
                                                                   : randomKey(rng);
        if (!seen.contains(key)) {
            seen.insert(key);
            c.keys.append(key);
        }
    }
    const int probes = 8 + size / 2;
    for (int i = 0; i < probes; ++i)
        c.probes.append(c.keys.isEmpty() || rng.bounded(3) == 0 ? randomKey(rng)
                                                                : nearKey(rng, c.keys.at(rng.bounded(int(c.keys.size())))));
    return c;
}

// A key as a C++ literal would write it, so that it can be pasted into a test.
QString quoted(const QString &key)
{
    QString text;
    for (QChar unit : key)
        text += unit.unicode() >= 0x20 && unit.unicode() < 0x7f && unit != u'"' && unit != u'\\'
            ? QString(unit) : QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString quoted(const QStringList &keys)
{
    QStringList shown;
    for (const QString &key : keys)
        shown.append(quoted(key));
    return QLatin1Char('{') + shown.join(QLatin1String(", ")) + QLatin1Char('}');
}

// The saved dictionary as the database holds it: a factory section of one entry per key.
struct SavedDict {
    QByteArray bytes;
    QHash<QString, int> offsetOf; // the reference: where the writer put each key's entry
    QHash<int, QString> keyAt;
};

SavedDict saveDict(const QStringList &keys)
{
    SavedDict saved;
    QList<LuMirovaEntry::Ptr> entries;
    LuTestBuilder builder;
    auto *factory = new LuNamedFactory(FactoryMimeType, &builder);
    for (int i = 0; i < keys.size(); ++i) {
        entries.append(LuMirovaEntry::Ptr(new LuNamedEntry(keys[i], i)));
        factory->addEntry(entries.last());
    }
    QBuffer buffer(&saved.bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream s(&buffer);
    s.setVersion(QDataStream::Qt_5_3);
    s << qint32(0); // position 0 designates nothing
    factory->save(s);
    for (const LuMirovaEntry::Ptr &entry : std::as_const(entries)) {
        saved.offsetOf.insert(entry->name(), entry->offset());
        saved.keyAt.insert(entry->offset(), entry->name());
    }
    return saved;
}

// The first difference between the saved dictionary's answers and the reference's, or empty.
QString difference(const DictCase &c)
{
    const SavedDict saved = saveDict(c.keys);
    QByteArray bytes = saved.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    s.setVersion(QDataStream::Qt_5_3);
    s.device()->seek(4);
    qint32 dictOffset = 0;
    s >> dictOffset;
    const LuMirovaDict dict(&s, dictOffset);

    // What a factory's lookup makes of a candidate: the entry there, if its own key is the key.
    const auto lookUp = [&](const QString &key, int candidate) -> int {
        if (candidate == 0)
            return 0;
        if (!buffer.seek(candidate))
            return -1;
        qint32 type = 0;
        s >> type;
        const LuNamedEntry entry(s, candidate);
        return entry.name() == key ? candidate : 0;
    };
    const auto check = [&](const QString &key) -> QString {
        // An empty key is never added, so it is absent like any other.
        const int expected = key.isEmpty() ? 0 : saved.offsetOf.value(key, 0);
        const int candidate = dict.find_string(key);
        if (candidate != 0 && !saved.keyAt.contains(candidate))
            return QStringLiteral("%1 answered %2, where no entry begins").arg(quoted(key)).arg(candidate);
        if (lookUp(key, candidate) != expected)
            return QStringLiteral("%1: candidate %2 (%3), expected %4").arg(quoted(key)).arg(candidate).arg(quoted(saved.keyAt.value(candidate))).arg(expected);
        QList<int> all = dict.findMultiString(key);
        for (int found : std::as_const(all)) {
            if (!saved.keyAt.contains(found))
                return QStringLiteral("%1: findMultiString answered %2, where no entry begins").arg(quoted(key)).arg(found);
        }
        all.removeIf([&](int found) { return lookUp(key, found) == 0; });
        const QList<int> expectedAll = expected ? QList<int>{expected} : QList<int>();
        // Compared by hand: Qt's operator== hands memcmp the null data of an empty list.
        if (all.size() != expectedAll.size() || !std::equal(all.cbegin(), all.cend(), expectedAll.cbegin()))
            return QStringLiteral("%1: findMultiString kept %2 entries with its key, expected %3").arg(quoted(key)).arg(all.size()).arg(expectedAll.size());
        return QString();
    };
    for (const QString &key : c.keys + c.probes) {
        const QString diff = check(key);
        if (!diff.isEmpty())
            return diff;
    }
    return QString();
}

// Drops runs of items, halving the run length, while @p fails holds.
void shrinkList(QStringList &items, const std::function<bool(const QStringList &)> &fails)
{
    for (qsizetype run = qMax<qsizetype>(1, items.size() / 2); run >= 1; run /= 2) {
        for (qsizetype at = 0; at < items.size();) {
            QStringList fewer = items;
            fewer.remove(at, qMin(run, items.size() - at));
            if (fails(fewer))
                items = fewer;
            else
                at += run;
        }
    }
}

// The units of every key and probe at the positions @p kept lists, the keys kept distinct.
std::optional<DictCase> keepingUnits(const DictCase &c, const QStringList &kept)
{
    const auto cut = [&](const QString &key) {
        QString shorter;
        for (const QString &at : kept) {
            if (at.toInt() < key.size())
                shorter.append(key.at(at.toInt()));
        }
        return shorter;
    };
    DictCase t;
    for (const QString &key : c.keys)
        t.keys.append(cut(key));
    for (const QString &probe : c.probes)
        t.probes.append(cut(probe));
    if (QSet<QString>(t.keys.cbegin(), t.keys.cend()).size() != t.keys.size())
        return std::nullopt;
    return t;
}

// Fewer keys and probes, then the same units dropped from all of them (twins stay twins),
// then shorter single keys, as long as the difference stays.
DictCase shrink(DictCase c)
{
    const auto fails = [](const DictCase &t) { return !difference(t).isEmpty(); };
    shrinkList(c.keys, [&](const QStringList &keys) { return fails({keys, c.probes}); });
    shrinkList(c.probes, [&](const QStringList &probes) { return fails({c.keys, probes}); });
    qsizetype longest = 0;
    for (const QString &key : c.keys + c.probes)
        longest = qMax(longest, key.size());
    QStringList positions;
    for (qsizetype at = 0; at < longest; ++at)
        positions.append(QString::number(at));
    shrinkList(positions, [&](const QStringList &kept) {
        const std::optional<DictCase> t = keepingUnits(c, kept);
        return t && fails(*t);
    });
    c = *keepingUnits(c, positions);
    for (QStringList *list : {&c.keys, &c.probes}) {
        for (qsizetype i = 0; i < list->size(); ++i) {
            QStringList units;
            for (QChar unit : list->at(i))
                units.append(unit);
            shrinkList(units, [&](const QStringList &shorter) {
                DictCase t = c;
                QStringList &edited = list == &c.keys ? t.keys : t.probes;
                edited[i] = shorter.join(QString());
                if (list == &c.keys && t.keys.count(edited[i]) > 1)
                    return false; // the keys stay distinct
                return fails(t);
            });
            (*list)[i] = units.join(QString());
        }
    }
    return c;
}


} // namespace

// Saved dictionaries against a hash of the same keys: every key finds its own entry, and no
// other key finds one whose key it is.
class TestLuMirovaDictRandom : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_env.setUp()); }
    void cleanupTestCase() { m_env.tearDown(); }

    void answersAsAHash()
    {
        const quint32 seed = LuRandomCases::seed();
        QRandomGenerator rng(seed);
        const int cases = LuRandomCases::count(3000);
        for (int n = 0; n < cases; ++n) {
            const DictCase c = randomCase(rng);
            if (difference(c).isEmpty())
                continue;
            const DictCase small = shrink(c);
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2: %3\nkeys %4\nprobes %5")
                                 .arg(seed).arg(n).arg(difference(small), quoted(small.keys), quoted(small.probes))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaDictRandom)
#include "tst_lumirovadictrandom.moc"
