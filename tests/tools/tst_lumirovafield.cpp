// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovacommon.h"
#include "lurandomcases.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The escape of a field of lumirova's text output, as plainly as it can be written.
QString referenceField(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

QString quoted(const QString &text)
{
    QString out;
    for (QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7f ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out;
}

} // namespace

// The fields of the tool's lines, escaped or passed as they are, against a character-by-character escape.
class TestLumirovaField : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsEscapeAsTheReference()
    {
        static const char16_t units[] = {u'a', u'Z', u' ', u'.', u'\\', u'\n', u'\t', u'\r', u'n', u't', u'é', u'日', 0xD83D, 0xDE00, 0};
        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(20000);
        for (int n = 0; n < cases; ++n) {
            QString text;
            for (int i = rng.bounded(rng.bounded(8) == 0 ? 200 : 12); i > 0; --i)
                text += QChar(units[rng.bounded(int(std::size(units)))]);
            if (LumirovaCommon::field(text) == referenceField(text))
                continue;
            for (qsizetype i = text.size() - 1; i >= 0; --i) { // the shortest text that still differs
                const QString shorter = QString(text).remove(i, 1);
                if (LumirovaCommon::field(shorter) != referenceField(shorter))
                    text = shorter;
            }
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2: \"%3\" escapes to \"%4\", expected \"%5\"")
                                 .arg(LuRandomCases::seed()).arg(n)
                                 .arg(quoted(text), quoted(LumirovaCommon::field(text)), quoted(referenceField(text)))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLumirovaField)
#include "tst_lumirovafield.moc"
