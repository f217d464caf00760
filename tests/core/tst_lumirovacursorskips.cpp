// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lumirovacursor.h"
#include "lumirovawriter.h"
#include "lurandomcases.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>

namespace {

// Bytes behind a device that is no buffer: a cursor on it takes the plain path, item by item.
class PlainDevice : public QIODevice
{
public:
    explicit PlainDevice(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_bytes.size() - pos());
        if (count > 0) // a read of nothing may come with no buffer
            std::memcpy(data, m_bytes.constData() + pos(), count);
        return qMax<qint64>(count, 0);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
};

enum Form { Map, List, Variant, FormCount };

// What a skip of @p form over @p bytes finds: the end of the item, or -1 when it is not sound.
template<typename Skip>
qint64 skipEnd(LuMirovaCursor &in, bool checkText, Skip skip)
{
    if (checkText)
        in.requireSoundText();
    skip(in);
    return in.ok() ? in.position() : -1;
}

qint64 skipped(LuMirovaCursor &in, Form form, bool checkText)
{
    return skipEnd(in, checkText, [form](LuMirovaCursor &cursor) {
        switch (form) {
        case Map: cursor.skipVariantMap(); return;
        case List: cursor.skipStringList(); return;
        case Variant:
        case FormCount: cursor.skipVariant(); return;
        }
    });
}

qint64 inMemory(const QByteArray &bytes, Form form, bool checkText)
{
    LuMirovaCursor in{QByteArrayView(bytes)};
    return skipped(in, form, checkText);
}

qint64 itemByItem(const QByteArray &bytes, Form form, bool checkText)
{
    PlainDevice device(bytes);
    QDataStream s(&device);
    LuMirovaCursor in(s);
    return skipped(in, form, checkText);
}

bool differs(const QByteArray &bytes, Form form, bool checkText)
{
    return inMemory(bytes, form, checkText) != itemByItem(bytes, form, checkText);
}

class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_rng(seed)
    {
    }

    QString text()
    {
        static const char16_t odd[] = {0x0000, 0xd800, 0xdbff, 0xdc00, 0xdfff};
        QString out;
        const int length = m_rng.bounded(m_rng.bounded(5) == 0 ? 40 : 12);
        for (int i = 0; i < length; ++i) {
            if (m_rng.bounded(60) == 0)
                out += QChar(odd[m_rng.bounded(int(std::size(odd)))]);
            else
                out += QChar(char16_t(m_rng.bounded(5) == 0 ? 0x100 + m_rng.bounded(0xd000) : 'a' + m_rng.bounded(26)));
        }
        return m_rng.bounded(30) == 0 ? QString() : out;
    }
    QStringList texts()
    {
        QStringList list;
        for (int n = m_rng.bounded(5); n > 0; --n)
            list << text();
        return list;
    }
    // Values nested up to past the depth the cursor accepts.
    QVariant value(int depth)
    {
        switch (m_rng.bounded(depth > 6 ? 7 : 10)) {
        case 0: return QVariant(m_rng.bounded(2) == 1);
        case 1: return QVariant(int(m_rng.generate()));
        case 2: return QVariant(qint64(m_rng.generate64()));
        case 3: return QVariant(m_rng.generateDouble());
        case 4: return QVariant(text().toUtf8());
        case 5: return QVariant(texts());
        case 6: return QVariant(text());
        case 7: return QVariant(map(depth + 1));
        case 8: {
            QVariantList list;
            for (int n = m_rng.bounded(4); n > 0; --n)
                list << value(depth + 1);
            return QVariant(list);
        }
        default: return QVariant();
        }
    }
    QVariantMap map(int depth)
    {
        QVariantMap out;
        for (int n = m_rng.bounded(6); n > 0; --n)
            out.insert(text(), m_rng.bounded(3) == 0 ? value(depth) : QVariant(text()));
        return out;
    }
    QByteArray bytesOf(Form form)
    {
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_3);
        LuMirovaWriter out(s);
        switch (form) {
        case Map: out << map(0); break;
        case List: out << texts(); break;
        case Variant:
        case FormCount: out << value(0); break;
        }
        return bytes;
    }
    // Damage as a file meets it: a byte changed, a count or length made large, the end cut off.
    void damage(QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        switch (m_rng.bounded(4)) {
        case 0: bytes[m_rng.bounded(bytes.size())] = char(m_rng.generate()); break;
        case 1: {
            const int at = m_rng.bounded(bytes.size());
            const quint32 length = m_rng.bounded(2) ? m_rng.generate() : quint32(m_rng.bounded(64));
            char be[4];
            qToBigEndian(length, be);
            for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = be[i];
            break;
        }
        case 2: bytes.truncate(m_rng.bounded(bytes.size())); break;
        default: break; // sound
        }
    }
    Form form() { return Form(m_rng.bounded(int(FormCount))); }
    bool coin() { return m_rng.bounded(2) == 1; }

private:
    QRandomGenerator m_rng;
};

// The shortest bytes, one byte taken out at a time, on which the two skips still differ.
QByteArray shrunk(QByteArray bytes, Form form, bool checkText)
{
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        QByteArray shorter = bytes;
        shorter.remove(i, 1);
        if (differs(shorter, form, checkText))
            bytes = shorter;
    }
    return bytes;
}

} // namespace

// The skips of a cursor over memory, which keep their position in registers, against the plain
// path of a cursor on a device, item by item: sound, damaged and cut stream forms of maps,
// string lists and variants, with the text checked and not.
class TestLuMirovaCursorSkips : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void skipsInMemoryAsItemByItem()
    {
        Generator generate(LuRandomCases::seed());
        const int cases = LuRandomCases::count(20000);
        int sound = 0;
        for (int n = 0; n < cases; ++n) {
            const Form form = generate.form();
            const bool checkText = generate.coin();
            QByteArray bytes = generate.bytesOf(form);
            generate.damage(bytes);
            if (itemByItem(bytes, form, checkText) >= 0)
                ++sound;
            if (!differs(bytes, form, checkText))
                continue;
            const QByteArray input = shrunk(bytes, form, checkText);
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2, form %3, text %4checked: %5 in memory, %6 item by item for %7")
                                 .arg(LuRandomCases::seed()).arg(n).arg(int(form))
                                 .arg(checkText ? QString() : QStringLiteral("un"))
                                 .arg(inMemory(input, form, checkText)).arg(itemByItem(input, form, checkText))
                                 .arg(QString::fromLatin1(input.toHex(' ')))));
        }
        // Both outcomes must be common, or the comparison says little.
        QVERIFY2(sound > cases / 5 && sound < cases * 4 / 5, qPrintable(QString::number(sound)));
    }
};

QTEST_GUILESS_MAIN(TestLuMirovaCursorSkips)
#include "tst_lumirovacursorskips.moc"
