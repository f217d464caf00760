// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luofferworld.h"
#include "lurandomcases.h"
#include "lutestenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

// The builder's offers in random small worlds against a plain reading of the rules: every type
// of every world, in memory, and every few worlds also through a database written and read.
class TestOfferModel : public QObject
{
    Q_OBJECT

    // What differs in @p world; empty when the builder agrees with the model.
    static QString check(const LuOfferWorld &world, bool throughDatabase)
    {
        LuTestEnvironment env;
        world.write(env);
        const LuOfferWorld::Offers expected = world.expected();
        const LuOfferWorld::Offers collected = LuOfferWorld::collected();
        QString difference = LuOfferWorld::difference(expected, collected);
        if (difference.isEmpty() && throughDatabase) {
            env.useTestDatabase();
            const QStringList types = expected.keys() + collected.keys();
            difference = LuOfferWorld::difference(LuOfferWorld::withoutPreferences(expected), LuOfferWorld::stored(types));
        }
        return difference;
    }

    // Drops pieces of the world while it still differs.
    static LuOfferWorld shrink(LuOfferWorld world, bool throughDatabase)
    {
        for (bool smaller = true; smaller;) {
            smaller = false;
            const QList<LuOfferWorld> candidates = world.smaller();
            for (const LuOfferWorld &candidate : candidates) {
                if (!check(candidate, throughDatabase).isEmpty()) {
                    world = candidate;
                    smaller = true;
                    break;
                }
            }
        }
        return world;
    }

    // Checks the worlds of @p worlds whose index leaves @p slice over @p slices; the first
    // difference, shrunk, or an empty string.
    static QString checkSlice(int worlds, int slice, int slices, quint32 seed)
    {
        for (int i = slice; i < worlds; i += slices) {
            // A seed per world: a world is drawn alike in whichever process checks it.
            std::seed_seq sequence{seed, quint32(i)};
            std::mt19937 random(sequence);
            const auto pick = [&](quint32 bound) { return quint32(random() % bound); };
            const LuOfferWorld world = LuOfferWorld::random(pick);
            const bool throughDatabase = i % 20 == 0;
            if (check(world, throughDatabase).isEmpty())
                continue;
            const LuOfferWorld shrunk = shrink(world, throughDatabase);
            return QStringLiteral("world %1 of seed %2 differs%3 at\n%4\nShrunk world:\n%5")
                .arg(i)
                .arg(seed)
                .arg(throughDatabase ? QStringLiteral(" (through the database)") : QString(), check(shrunk, throughDatabase),
                     shrunk.describe());
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Every world is built twice or more: the builder's notes would drown a difference.
        QLoggingCategory::setFilterRules(QStringLiteral("lx.service.*=false"));
    }

    // The worlds are shared among processes of this test, one a processor: each world costs
    // a build, and the environment a build reads is the process's own.
    void randomWorlds()
    {
        const int count = LuRandomCases::count(2000);
        const quint32 seed = LuRandomCases::seed();
        const QByteArray slice = qgetenv("LUSERVICE_OFFER_SLICE");
        if (!slice.isEmpty()) {
            const QString difference = checkSlice(count, slice.split('/').at(0).toInt(), slice.split('/').at(1).toInt(), seed);
            std::fputs(difference.toUtf8().constData(), stdout);
            std::exit(difference.isEmpty() ? 0 : 1);
        }
        QElapsedTimer timer;
        timer.start();
        const int slices = std::max(1, QThread::idealThreadCount());
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < slices; ++i) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LUSERVICE_OFFER_SLICE"), QStringLiteral("%1/%2").arg(i).arg(slices));
            child->setProcessEnvironment(environment);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("randomWorlds")});
            children.push_back(std::move(child));
        }
        QString failure;
        for (const auto &child : children) {
            QVERIFY(child->waitForFinished(-1));
            const QString output = QString::fromUtf8(child->readAllStandardOutput());
            const int separator = output.indexOf(QLatin1String("world "));
            if (failure.isEmpty() && (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0))
                failure = separator < 0 ? QStringLiteral("a checking process failed:\n") + output : output.mid(separator);
        }
        if (!failure.isEmpty())
            QFAIL(qPrintable(failure));
        qInfo("%d worlds of seed %u in %.1f s on %d processes", count, seed, double(timer.elapsed()) / 1000, slices);
    }
};

QTEST_GUILESS_MAIN(TestOfferModel)
#include "tst_offermodel.moc"
