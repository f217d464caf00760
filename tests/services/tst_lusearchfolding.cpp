// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopentryreader.h"
#include "lurandomcases.h"
#include "lusearchfolding.h"
#include "lusearchindex.h"
#include "lusearchtext.h"
#include "luservice.h"
#include "luservice_p.h"
#include "lutestfixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

/*
 * The index a build writes while it saves its database, its texts folded in batches on
 * threads of their own and some taken from an earlier index, against a plain reference: each
 * application's text folded from its record on its own, and the places of all of them sorted
 * at once.
 */
namespace {

// Names of the same few words, so that many tie and the storage ids order them; accents,
// a ligature, a dotted capital and a letter above U+FFFF, which folding and ordering treat
// apart.
QString randomWords(QRandomGenerator &rng)
{
    static const QStringList words = {QStringLiteral("Paint"), QStringLiteral("pâté"), QStringLiteral("ﬁle"),
                                      QStringLiteral("İmage"), QStringLiteral("Straße"), QStringLiteral("\U0001D49Crt"),
                                      QStringLiteral("\uE000pua"), QStringLiteral("draw"), QStringLiteral("Ω")};
    QStringList picked;
    for (int i = 1 + rng.bounded(3); i > 0; --i)
        picked << words.at(rng.bounded(words.size()));
    return picked.join(QLatin1Char(' '));
}

QByteArray randomEntry(QRandomGenerator &rng)
{
    QByteArray entry = "[Desktop Entry]\nType=" + QByteArray(rng.bounded(8) == 0 ? "Service" : "Application")
        + "\nName=" + randomWords(rng).toUtf8() + "\nExec=/usr/bin/" + randomWords(rng).toUtf8().replace(' ', '-') + " %F\n";
    if (rng.bounded(2))
        entry += "GenericName=" + randomWords(rng).toUtf8() + "\n";
    if (rng.bounded(2))
        entry += "Keywords=" + randomWords(rng).toUtf8() + ";" + randomWords(rng).toUtf8() + ";\n";
    if (rng.bounded(2))
        entry += "Comment=" + randomWords(rng).toUtf8() + "\n";
    if (rng.bounded(6) == 0)
        entry += "NoDisplay=true\n";
    return entry;
}

// What the index holds of one application, and what the reference says it should.
struct Row {
    QByteArray text;
    qint32 nameEnd, untranslatedEnd, keywordsEnd;
    quint64 letters, nameLetters;
    bool hidden;
    QString storageId;
    qint32 offset;
    quint32 order;
    bool operator==(const Row &o) const
    {
        return text == o.text && nameEnd == o.nameEnd && untranslatedEnd == o.untranslatedEnd && keywordsEnd == o.keywordsEnd
            && letters == o.letters && nameLetters == o.nameLetters && hidden == o.hidden && storageId == o.storageId
            && offset == o.offset && order == o.order;
    }
};

Row rowOf(const LuSearchText::View &view)
{
    return {view.text.toByteArray(), view.nameEnd, view.untranslatedEnd, view.keywordsEnd, view.letters, view.nameLetters,
            view.hidden, view.storageId.toString(), view.offset, view.order};
}

QList<Row> reference(const QList<const LuService *> &services)
{
    std::vector<LuSearchText> texts;
    for (const LuService *service : services)
        texts.push_back(LuSearchText::of(LuService(*service)));
    LuSearchText::order(texts);
    QList<Row> rows;
    for (const LuSearchText &text : texts)
        rows.append(rowOf(text.view()));
    return rows;
}

} // namespace

class TestLuSearchFolding : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::TestDatabase};
    QList<LuService::Ptr> m_pool; // records as a build reads them, and records made by hand

    QString databasePath(const char *name) const { return m_env->root() + QLatin1Char('/') + QLatin1String(name); }

    // One case: @p services written through a folding on @p threads threads, those of @p taken
    // from an earlier index of them in another order. Empty when the index reads as the
    // reference; else what differs.
    QString differenceOf(const QList<const LuService *> &services, const QList<bool> &taken, int threads, quint32 seed)
    {
        QRandomGenerator rng(seed);
        for (const LuService *service : services)
            LuServicePrivate::get(service)->offset = qint32(rng.bounded(1 << 30));
        QList<const LuService *> shuffled = services;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const QString earlier = databasePath("earlier");
        const QString current = databasePath("current");
        LuTestEnvironment::writeFile(earlier, "e");
        LuTestEnvironment::writeFile(current, "current");
        QString error;
        const std::unique_ptr<LuSearchFolding> earlierFolding = LuSearchIndex::startWriting(earlier, shuffled, nullptr, {}, threads);
        if (!LuSearchIndex::finishWriting(*earlierFolding, 1, shuffled, earlier, &error))
            return QStringLiteral("the earlier index was not written: ") + error;
        LuSearchIndex previous;
        if (!previous.open(earlier, 1))
            return QStringLiteral("the earlier index does not open");
        QList<qsizetype> fromPrevious(services.size(), -1);
        for (qsizetype i = 0; i < services.size(); ++i) {
            if (taken.at(i))
                fromPrevious[i] = shuffled.indexOf(services.at(i));
        }
        {
            const std::unique_ptr<LuSearchFolding> folding = LuSearchIndex::startWriting(current, services, &previous, fromPrevious, threads);
            // Saving moves the records meanwhile: the index takes their positions as they are at the end.
            for (const LuService *service : services)
                LuServicePrivate::get(service)->offset += 8;
            if (!LuSearchIndex::finishWriting(*folding, 2, services, current, &error))
                return QStringLiteral("not written: ") + error;
        }
        LuSearchIndex written;
        if (!written.open(current, 2) || written.size() != services.size())
            return QStringLiteral("the index does not open, or holds another count");
        const QList<Row> expected = reference(services);
        for (qsizetype i = 0; i < services.size(); ++i) {
            const Row row = rowOf(written.at(i));
            if (!(row == expected.at(i)))
                return QStringLiteral("application %1 (%2): text %3, order %4, offset %5; expected %6, order %7, offset %8")
                    .arg(i)
                    .arg(services.at(i)->storageId(), QString::fromUtf8(row.text))
                    .arg(row.order)
                    .arg(row.offset)
                    .arg(QString::fromUtf8(expected.at(i).text))
                    .arg(expected.at(i).order)
                    .arg(expected.at(i).offset);
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp());
        QRandomGenerator rng(LuRandomCases::seed());
        const LuDesktopEntryReader reader;
        for (int i = 0; i < 900; ++i) { // compacted, as a build keeps the records it read
            const QString path = m_env->userApplicationsDir() + QStringLiteral("/acme-%1.desktop").arg(i);
            LuTestEnvironment::writeFile(path, randomEntry(rng));
            const std::unique_ptr<LuService> read(reader.read(path));
            QVERIFY2(read && read->isValid(), qPrintable(path));
            LuService::Ptr compacted(LuServicePrivate::compacted(read.get()));
            compacted->setMenuId(QStringLiteral("acme-%1.desktop").arg(i));
            m_pool.append(compacted);
        }
        for (int i = 0; i < 100; ++i) { // decoded, as a record made by hand is
            LuService::Ptr service(new LuService(randomWords(rng), QStringLiteral("tool %1").arg(i), QString()));
            service->setMenuId(QStringLiteral("old-hand%1.desktop").arg(i));
            m_pool.append(service);
        }
        QVERIFY(LuServicePrivate::get(m_pool.first())->isStored());
        QVERIFY(!LuServicePrivate::get(m_pool.last())->isStored());
    }
    void cleanupTestCase() { m_env.tearDown(); }

    // Counts around the batches of 256 and across the threads, records of both kinds.
    void foldingWritesWhatPlainFoldingGives()
    {
        QRandomGenerator rng(LuRandomCases::seed() + 1);
        const int cases = LuRandomCases::count(300);
        for (int c = 0; c < cases; ++c) {
            QList<const LuService *> services;
            QList<LuService::Ptr> pool = m_pool;
            std::shuffle(pool.begin(), pool.end(), rng);
            const qsizetype count = rng.bounded(4) == 0 ? 200 + rng.bounded(800) : rng.bounded(40);
            QList<bool> taken;
            for (qsizetype i = 0; i < count; ++i) {
                services.append(pool.at(i).data());
                taken.append(rng.bounded(3) == 0);
            }
            const int threads = 1 + rng.bounded(4);
            const quint32 seed = rng.generate();
            if (differenceOf(services, taken, threads, seed).isEmpty())
                continue;
            // Shrunk: applications left out while the index still differs.
            for (qsizetype i = services.size() - 1; i >= 0; --i) {
                QList<const LuService *> fewer = services;
                QList<bool> fewerTaken = taken;
                fewer.removeAt(i);
                fewerTaken.removeAt(i);
                if (!differenceOf(fewer, fewerTaken, threads, seed).isEmpty()) {
                    services = fewer;
                    taken = fewerTaken;
                }
            }
            QStringList ids;
            for (qsizetype i = 0; i < services.size(); ++i)
                ids << services.at(i)->storageId() + (taken.at(i) ? QStringLiteral(" (earlier)") : QString());
            QFAIL(qPrintable(QStringLiteral("case %1, %2 threads, applications %3: %4")
                                 .arg(c)
                                 .arg(threads)
                                 .arg(ids.join(QStringLiteral(", ")), differenceOf(services, taken, threads, seed))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLuSearchFolding)
#include "tst_lusearchfolding.moc"
