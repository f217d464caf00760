// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludatabasedevice.h"
#include "lurandomcases.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One step of a stream: a write of @c length bytes made from @c seed at the position, or a
// seek back to @c length (a header filled in after what follows it).
struct Step {
    bool seek = false;
    qint64 length = 0;
    quint32 seed = 0;
};
using Steps = std::vector<Step>;

QByteArray bytesOf(const Step &step)
{
    std::vector<quint32> words(size_t(step.length / 4 + 1));
    QRandomGenerator(step.seed).fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), step.length);
}

// What the steps leave in a file, written the plain way: into one array.
QByteArray reference(const Steps &steps)
{
    QByteArray file;
    qint64 pos = 0;
    for (const Step &step : steps) {
        if (step.seek) {
            pos = step.length;
            continue;
        }
        const QByteArray bytes = bytesOf(step);
        if (pos + bytes.size() > file.size())
            file.resize(pos + bytes.size());
        std::memcpy(file.data() + pos, bytes.constData(), size_t(bytes.size()));
        pos += bytes.size();
    }
    return file;
}

// What the device leaves in a file at @p path; empty with @p ok false when a write or seek failed.
QByteArray throughDevice(const QString &path, const Steps &steps, bool *ok)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    *ok = fd >= 0;
    {
        LuDatabaseDevice device(fd, qint64(1) << 31);
        for (const Step &step : steps) {
            if (step.seek)
                *ok = device.seek(step.length) && *ok;
            else
                *ok = device.write(bytesOf(step)) == step.length && *ok;
        }
        *ok = device.finish() && *ok;
    }
    ::close(fd);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lengths of every scale the device meets: single integers, records, whole sections larger
// than its buffer, and the lengths at its buffer's edges.
qint64 randomLength(QRandomGenerator &rng)
{
    const int kind = rng.bounded(100);
    if (kind < 55)
        return rng.bounded(64);
    if (kind < 80)
        return rng.bounded(70000);
    if (kind < 90)
        return (qint64(1) << 16) * (1 + rng.bounded(16)) + rng.bounded(3) - 1;
    if (kind < 98)
        return rng.bounded(300000);
    return rng.bounded(2500000);
}

Steps randomSteps(QRandomGenerator &rng)
{
    Steps steps;
    qint64 size = 0;
    qint64 pos = 0;
    const int count = 1 + rng.bounded(10);
    for (int i = 0; i < count; ++i) {
        Step step;
        step.seek = size > 0 && rng.bounded(100) < 30;
        if (step.seek) // anywhere, or just before the end, where the pending bytes are
            step.length = rng.bounded(2) ? qint64(rng.bounded(quint32(size + 1))) : qMax<qint64>(0, size - rng.bounded(100));
        else
            step.length = randomLength(rng);
        step.seed = rng.generate();
        pos = step.seek ? step.length : pos + step.length;
        size = qMax(size, pos);
        steps.push_back(step);
    }
    return steps;
}

// Whether every seek of @p steps goes to a written position, as the device requires.
bool seeksStayInside(const Steps &steps)
{
    qint64 size = 0;
    qint64 pos = 0;
    for (const Step &step : steps) {
        if (step.seek && step.length > size)
            return false;
        pos = step.seek ? step.length : pos + step.length;
        size = qMax(size, pos);
    }
    return true;
}

QString describe(const Steps &steps)
{
    QStringList parts;
    for (const Step &step : steps)
        parts.append(step.seek ? QStringLiteral("seek %1").arg(step.length)
                               : QStringLiteral("write %1 (seed %2)").arg(step.length).arg(step.seed));
    return parts.join(QLatin1String(", "));
}

} // namespace

class tst_LuDatabaseDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The device against one array on random streams of writes and seeks; a failing stream is
    // shrunk (steps dropped, writes shortened) before it is printed.
    void sameBytesAsOneArray()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("database"));
        const auto differs = [&](const Steps &steps) {
            bool ok = false;
            const QByteArray written = throughDevice(path, steps, &ok);
            return !ok || written != reference(steps);
        };
        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(2000);
        for (int c = 0; c < cases; ++c) {
            Steps steps = randomSteps(rng);
            if (!differs(steps))
                continue;
            for (bool shrunk = true; shrunk;) {
                shrunk = false;
                for (size_t i = 0; i < steps.size() && !shrunk; ++i) {
                    Steps fewer = steps;
                    fewer.erase(fewer.begin() + qsizetype(i));
                    Steps shorter = steps;
                    shorter[i].length /= 2;
                    if (seeksStayInside(fewer) && differs(fewer))
                        steps = fewer;
                    else if (!steps[i].seek && steps[i].length > 0 && seeksStayInside(shorter) && differs(shorter))
                        steps = shorter;
                    else
                        continue;
                    shrunk = true;
                }
            }
            QFAIL(qPrintable(QStringLiteral("case %1 differs: %2").arg(c).arg(describe(steps))));
        }
    }

    // A stream that would pass the limit is refused with EFBIG, and so is what follows.
    void refusesWhatPassesTheLimit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("database"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        {
            LuDatabaseDevice device(fd, 3 << 20);
            QCOMPARE(device.write(QByteArray(2 << 20, 'a')), qint64(2 << 20));
            QCOMPARE(device.write(QByteArray(2 << 20, 'b')), qint64(-1));
            QCOMPARE(device.error(), EFBIG);
            QCOMPARE(device.write(QByteArray(16, 'c')), qint64(-1));
            QVERIFY(!device.finish());
            QCOMPARE(device.error(), EFBIG);
        }
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(tst_LuDatabaseDevice)
#include "tst_ludatabasedevice.moc"
