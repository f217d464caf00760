// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lubuildmirova.h"
#include "lumirovacursor.h"
#include "lumirovamapping.h"
#include "lurandomcases.h"
#include "luservice.h"
#include "luservice_p.h"
#include "lutestenvironment.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// The items of a stored record in stream order, as the builder writes them.
enum Kind { String, Int8, StringList, VariantMap, Actions };
const Kind s_kinds[] = {String, String, String, String, Int8, String, String, String, Int8, VariantMap, String, Int8,
                        String, StringList, String, StringList, String, Actions, StringList, String, String, StringList};
static_assert(std::size(s_kinds) == LuServicePrivate::ItemCount);

// The bytes of @p bytes from @p from on; none past its end (a cut may end the file before it).
QByteArrayView tail(QByteArrayView bytes, qint64 from)
{
    return from <= bytes.size() ? bytes.sliced(from) : QByteArrayView();
}

void walk(LuMirovaCursor &in, Kind kind)
{
    switch (kind) {
    case String: in.skipString(); return;
    case Int8: in.readInt8(); return;
    case StringList: in.skipStringList(); return;
    case VariantMap: in.skipVariantMap(); return;
    case Actions:
        for (quint32 n = in.readUInt32(); n > 0 && in.ok(); --n) {
            for (int field = 0; field < 4; ++field)
                in.skipString();
            in.skipVariant();
            in.readInt8();
        }
        return;
    }
}

// Where the walk of the items after the path ends, or -1 when one of them is not sound: the
// plain reference, a walk of the layout and then one more with the text checked.
qint64 itemsEnd(QByteArrayView items, bool checkText)
{
    LuMirovaCursor in(items);
    if (checkText)
        in.requireSoundText();
    for (Kind kind : s_kinds)
        walk(in, kind);
    return in.ok() ? in.position() : -1;
}

// What the record at @p offset of @p bytes should be found to be: damaged when its path or an
// item cannot be read or its text is not sound, else by its own fields, as a record that was
// never checked decodes them.
bool expectedImpossible(const QByteArray &bytes, const std::shared_ptr<const LuMirovaMapping> &mapping, int offset)
{
    LuMirovaCursor entry(tail(bytes, offset + 4));
    const QString path = entry.readString();
    if (!entry.ok() || !LuMirovaCursor::isSoundText(path))
        return true;
    const QByteArrayView items = tail(bytes, offset + 4 + entry.position());
    if (itemsEnd(items, false) < 0 || itemsEnd(items, true) < 0)
        return true;
    const std::unique_ptr<LuService> unchecked(LuServicePrivate::fromMapping(mapping, offset));
    const LuServicePrivate *d = LuServicePrivate::get(unchecked.get());
    return (d->type() != QLatin1String("Application") && d->type() != QLatin1String("Service")) || d->name().isEmpty()
        || !d->storageId().endsWith(QLatin1String(".desktop"));
}

// Every item of a record as text, to compare a checked record's reads with an unchecked one's.
QStringList fieldsOf(const LuService *service)
{
    const LuServicePrivate *d = LuServicePrivate::get(service);
    QStringList actions;
    for (const LuServiceAction &action : d->actions(service))
        actions << action.name() + QLatin1Char('=') + action.exec();
    return {d->type(), d->name(), d->exec(), d->icon(), QString::number(d->terminal()), d->terminalOptions(),
            d->workingDirectory(), d->comment(), QString::number(d->allowAsDefault()), d->desktopEntryName(),
            d->keywords().join(u'|'), d->genericName(), d->categories().join(u'|'), d->menuId(), actions.join(u'|'),
            d->formFactors().join(u'|'), d->untranslatedName(), d->untranslatedGenericName(), d->rawMimeTypes().join(u'|')};
}

// One change of the database's bytes: a byte, a UTF-16 unit, or the end of the file moved.
struct Change {
    enum What { Byte, Unit, Cut } what;
    qint64 at;
    quint16 value;
};

QByteArray changed(QByteArray bytes, const QList<Change> &changes)
{
    for (const Change &c : changes) {
        if (c.what == Change::Cut && c.at < bytes.size())
            bytes.truncate(c.at);
        else if (c.what == Change::Byte && c.at < bytes.size())
            bytes[c.at] = char(c.value);
        else if (c.what == Change::Unit && c.at + 1 < bytes.size()) {
            bytes[c.at] = char(c.value >> 8);
            bytes[c.at + 1] = char(c.value & 0xff);
        }
    }
    return bytes;
}

QString shown(const QList<Change> &changes)
{
    static const char *const names[] = {"byte", "unit", "cut"};
    QStringList out;
    for (const Change &c : changes)
        out << QStringLiteral("%1 at %2 = 0x%3").arg(QLatin1String(names[c.what])).arg(c.at).arg(c.value, 0, 16);
    return out.join(QLatin1String(", "));
}

} // namespace

// The check a record passes before it is used, one walk that also finds its items, against a
// walk of the layout and one of its text, on records damaged at random.
class TestLuServiceRecordCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("lx.*=false"));
    }
    void cleanupTestCase() { QLoggingCategory::setFilterRules(QString()); }

    void checkedRecordsAnswerAsUncheckedOnes()
    {
        LuTestEnvironment env;
        QVERIFY(env.isValid());
        env.useTestDatabase();
        const QString apps = env.userDataDir() + QLatin1String("/applications/");
        for (const char *name : {"acme-editor", "old-viewer"}) {
            LuTestEnvironment::writeFile(apps + QLatin1String(name) + QLatin1String(".desktop"),
                                         "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\nName[ja]=編集😀\n"
                                         "GenericName=Text\nComment=Edits text\nComment[fr]=Édite\nExec=acme-edit %F\nIcon=acme\nPath=/srv/acme\n"
                                         "Keywords=text;notes;\nCategories=Utility;TextEditor;\nMimeType=text/plain;image/png;\n"
                                         "X-Acme-Level=3\nActions=new;\n\n[Desktop Action new]\nName=New\nName[de]=Neu\n"
                                         "Exec=acme-edit --new\n");
        }
        QVERIFY(LuBuildMirova().recreate(false));
        const QByteArray database = LuTestEnvironment::readFile(env.databasePath());
        QList<int> offsets;
        QList<qint64> spans; // each record's bytes, and a few after them
        for (const char *id : {"acme-editor.desktop", "old-viewer.desktop"}) {
            const LuService::Ptr service = LuService::serviceByMenuId(QLatin1String(id));
            QVERIFY(service);
            offsets << service->offset();
            LuMirovaCursor entry(tail(database, service->offset() + 4));
            entry.readString();
            const qint64 end = itemsEnd(tail(database, service->offset() + 4 + entry.position()), true);
            QVERIFY(entry.ok() && end > 0);
            spans << 4 + entry.position() + end + 8;
        }

        const QString copy = env.root() + QLatin1String("/damaged");
        const auto differs = [&](const QList<Change> &changes, int offset) -> QString {
            const QByteArray bytes = changed(database, changes);
            LuTestEnvironment::writeFile(copy, bytes);
            const std::shared_ptr<const LuMirovaMapping> mapping = LuMirovaMapping::open(copy);
            if (!mapping)
                return QStringLiteral("no mapping");
            const std::unique_ptr<LuService> checked(LuServicePrivate::fromMapping(mapping, offset));
            const bool impossible = LuServicePrivate::get(checked.get())->holdsImpossibleValues();
            if (impossible != expectedImpossible(bytes, mapping, offset))
                return QStringLiteral("found %1").arg(impossible ? QLatin1String("impossible") : QLatin1String("sound"));
            if (impossible)
                return QString();
            const std::unique_ptr<LuService> unchecked(LuServicePrivate::fromMapping(mapping, offset));
            const QStringList got = fieldsOf(checked.get());
            const QStringList expected = fieldsOf(unchecked.get());
            return got == expected ? QString() : QStringLiteral("read %1, unchecked %2").arg(got.join(u'/'), expected.join(u'/'));
        };

        QRandomGenerator rng(LuRandomCases::seed());
        const int cases = LuRandomCases::count(3000);
        static const quint16 units[] = {0x0000, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xd7ff, 0xe000, 0x00d8, 0x0041};
        for (int n = 0; n < cases; ++n) {
            const int record = rng.bounded(int(offsets.size()));
            const int offset = offsets.at(record);
            const qint64 span = qMin<qint64>(database.size() - offset, spans.at(record));
            QList<Change> changes;
            for (int i = rng.bounded(1, 4); i > 0; --i) {
                const qint64 at = offset + rng.bounded(qint64(span));
                switch (rng.bounded(10)) {
                case 0: changes << Change{Change::Cut, at, 0}; break;
                case 1: case 2: case 3: changes << Change{Change::Byte, at, quint16(rng.bounded(256))}; break;
                default: changes << Change{Change::Unit, at, units[rng.bounded(int(std::size(units)))]};
                }
            }
            QString difference = differs(changes, offset);
            if (difference.isEmpty())
                continue;
            for (qsizetype i = changes.size() - 1; i >= 0; --i) { // the fewest changes that still differ
                QList<Change> fewer = changes;
                fewer.removeAt(i);
                const QString still = differs(fewer, offset);
                if (!still.isEmpty()) {
                    changes = fewer;
                    difference = still;
                }
            }
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2, record at %3, %4: %5")
                                 .arg(LuRandomCases::seed()).arg(n).arg(offset).arg(shown(changes), difference)));
        }
    }
};

QTEST_GUILESS_MAIN(TestLuServiceRecordCheck)
#include "tst_luservicerecordcheck.moc"
