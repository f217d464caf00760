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

// Which fast check, the cursor's on stored bytes or isSoundText() on a string, answers other
// than the reference for @p units, and how; empty when both agree with it.
QString disagreement(const QList<char16_t> &units)
{
    const bool sound = referenceSound(units);
    const QLatin1String wrong = sound ? QLatin1String("fails") : QLatin1String("passes");
    if (cursorPasses(units) != sound)
        return wrong + QLatin1String(" by the cursor");
    const QString text(reinterpret_cast<const QChar *>(units.constData()), units.size());
    if (LuMirovaCursor::isSoundText(text) != sound)
        return wrong + QLatin1String(" by isSoundText");
    return QString();
}

QString shown(const QList<char16_t> &units)
{
    QStringList out;
    for (char16_t unit : units)
        out << QString::number(unit, 16);
    return out.join(u' ');
}

} // namespace

// The text checks, which look at many units at once and at pairs only in text that holds a
// surrogate or a NUL, against a check unit by unit; strings of every length from none to past
// a few blocks of eight units, so that the short ones and the last look of a block are tried.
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
            if (disagreement(units).isEmpty())
                continue;
            for (qsizetype i = units.size() - 1; i >= 0; --i) { // the shortest text that still differs
                QList<char16_t> shorter = units;
                shorter.removeAt(i);
                if (!disagreement(shorter).isEmpty())
                    units = shorter;
            }
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2: [%3] %4")
                                 .arg(LuRandomCases::seed()).arg(n).arg(shown(units), disagreement(units))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaSoundText)
#include "tst_lumirovasoundtext.moc"
