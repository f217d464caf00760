// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovacursor.h"
#include "lurandomcases.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Text the builder can have written, unit by unit: no NUL, and every surrogate in a pair.
bool referenceSound(const QList<char16_t> &units)
{
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t unit = units.at(i);
        const bool high = unit >= 0xd800 && unit <= 0xdbff;
        const bool low = unit >= 0xdc00 && unit <= 0xdfff;
        if (unit == 0 || low)
            return false;
        if (high && (i + 1 == units.size() || units.at(i + 1) < 0xdc00 || units.at(i + 1) > 0xdfff))
            return false;
        if (high)
            ++i;
    }
    return true;
}

// Whether a cursor that requires sound text passes the string of @p units in its stream form.
bool cursorPasses(const QList<char16_t> &units)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(2 * units.size()), bytes.data());
    for (char16_t unit : units) {
        bytes += char(unit >> 8);
        bytes += char(unit & 0xff);
    }
    LuMirovaCursor in{QByteArrayView(bytes)};
    in.requireSoundText();
    in.skipString();
    return in.ok();
}

QString shown(const QList<char16_t> &units)
{
    QStringList out;
    for (char16_t unit : units)
        out << QString::number(unit, 16);
    return out.join(u' ');
}

} // namespace

// The text check of a cursor, which passes plain units four at a time, against a check unit by unit.
class TestLuMirovaSoundText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textIsCheckedAsUnitByUnit()
    {
        // Mostly plain units (some with a byte of 0x00 or 0xd8, some next to the surrogates'
        // range), now and then one that matters: a NUL, surrogates at their range's edges and
        // inside it, alone or in pairs that may straddle four units.
        static const char16_t plain[] = {u'a', u'Z', 0x00d8, 0xd800 - 0x100, 0x0100, 0xd7ff, 0xe000, 0xffff, 0x6587, 0x8000, 0x0001};
        static const char16_t odd[] = {0x0000, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xd9a0, 0xdd11};
        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(30000);
        for (int n = 0; n < cases; ++n) {
            QList<char16_t> units;
            const int length = rng.bounded(rng.bounded(4) == 0 ? 120 : 40);
            const int oddness = rng.bounded(1, 200);
            for (int i = 0; i < length; ++i) {
                if (rng.bounded(oddness) == 0)
                    units << odd[rng.bounded(int(std::size(odd)))];
                else if (rng.bounded(30) == 0)
                    units << char16_t(0xd800 + rng.bounded(0x400)) << char16_t(0xdc00 + rng.bounded(0x400));
                else
                    units << plain[rng.bounded(int(std::size(plain)))];
            }
            if (cursorPasses(units) == referenceSound(units))
                continue;
            for (qsizetype i = units.size() - 1; i >= 0; --i) { // the shortest text that still differs
                QList<char16_t> shorter = units;
                shorter.removeAt(i);
                if (cursorPasses(shorter) != referenceSound(shorter))
                    units = shorter;
            }
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2: [%3] %4 by the cursor")
                                 .arg(LuRandomCases::seed()).arg(n).arg(shown(units))
                                 .arg(cursorPasses(units) ? QLatin1String("passes") : QLatin1String("fails"))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaSoundText)
#include "tst_lumirovasoundtext.moc"
