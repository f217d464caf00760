// SPDX-License-Identifier: LGPL-2.1-or-later
#include "luservice.h"
#include "luserviceaction.h"

#include <QBuffer>
#include <QDataStream>
#include <QTest>

// Checks LuServiceAction as a value: an empty one, one whose name marks a separator, one sent
// through QDataStream, one asked for keys of its data, and a copied one. Each slot builds its own
// actions, so nothing passes from one to the next and they can run in any order. separator() runs
// once for each row of separator_data(), which Qt Test pairs with it by name.
class TestLuServiceAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultAction()
    {
        const LuServiceAction action;
        QVERIFY(!action.isSeparator());
        QVERIFY(!action.service());
        QVERIFY(action.name().isNull());
        QVERIFY(!action.noDisplay());
        QVERIFY(!action.property(QStringLiteral("Anything"), QMetaType::QString).isValid());
    }

    void separator_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("separator");
        QTest::newRow("exact") << "_SEPARATOR_" << true;
        // The name must match whole and in case: other casing or one extra character makes it an
        // ordinary action.
        QTest::newRow("lower case") << "_separator_" << false;
        QTest::newRow("longer") << "_SEPARATOR_x" << false;
    }
    void separator()
    {
        QFETCH(QString, name);
        QFETCH(bool, separator);
        // The other fields are filled in, so the row shows that the name alone decides.
        const LuServiceAction action(name, QStringLiteral("text"), QStringLiteral("icon"), QStringLiteral("exec"), true, {});
        QCOMPARE(action.isSeparator(), separator);
    }

    void streamRoundTrip()
    {
        const LuService::Ptr owner(new LuService(QStringLiteral("Owner"), QStringLiteral("owner"), QString()));
        // noDisplay is true here because false is what a default action answers; a value lost in
        // the stream would go unnoticed.
        LuServiceAction action(QStringLiteral("new"), QStringLiteral("New"), QStringLiteral("document-new"),
                               QStringLiteral("owner --new"), true, owner);
        action.setData(QVariantMap{{QStringLiteral("X-Count"), QStringLiteral("42")}, {QStringLiteral("Name[de]"), QStringLiteral("Neu")}});
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Writer and reader must use the same version, as the encoding of the QVariant data
            // can depend on it.
            out.setVersion(QDataStream::Qt_5_3);
            out << action;
        }
        LuServiceAction back;
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        // Catches a reader that takes fewer fields than were written; the status above catches one
        // that wants more.
        QVERIFY(in.atEnd());
        QCOMPARE(back.name(), action.name());
        QCOMPARE(back.text(), action.text());
        QCOMPARE(back.icon(), action.icon());
        QCOMPARE(back.exec(), action.exec());
        QCOMPARE(back.data(), action.data());
        QCOMPARE(back.noDisplay(), true);
        // The owner is not part of the stream, so the action comes back without it.
        QVERIFY(!back.service());
    }

    void property()
    {
        LuServiceAction action;
        action.setData(QVariantMap{{QStringLiteral("X-Count"), QStringLiteral("42")}, {QStringLiteral("X-Word"), QStringLiteral("many")}});
        QCOMPARE(action.property(QStringLiteral("X-Count"), QMetaType::Int), QVariant(42));
        QCOMPARE(action.property(QStringLiteral("X-Count"), QMetaType::QString), QVariant(QStringLiteral("42")));
        QCOMPARE(action.property(QStringLiteral("X-Word"), QMetaType::Int), QVariant(0)); // the type's default
        QVERIFY(!action.property(QStringLiteral("X-Missing"), QMetaType::Int).isValid());
        action.setData(QStringLiteral("not a map"));
        QVERIFY(!action.property(QStringLiteral("X-Count"), QMetaType::Int).isValid());
    }

    void copiesAreIndependent()
    {
        LuServiceAction original(QStringLiteral("a"), QStringLiteral("A"), QString(), QStringLiteral("a"), false, {});
        original.setData(1);
        LuServiceAction copy = original;
        copy.setData(2);
        QCOMPARE(original.data(), QVariant(1));
        QCOMPARE(copy.data(), QVariant(2));
    }
};

QTEST_GUILESS_MAIN(TestLuServiceAction)
#include "tst_luserviceaction.moc"
