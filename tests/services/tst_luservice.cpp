// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ludesktopfile.h"
#include "lumirova.h"
#include "lunamedentry.h"
#include "luservice.h"
#include "luservice_p.h"
#include "lutestbuilder.h"
#include "lutestbytes.h"
#include "lutestfixture.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QTest>

namespace {

// Writes records as a builder does, into a section of a byte array, and reads them back.
class RecordStream
{
public:
    // Saves the records through a service factory. The tests ask a record for its offset() after
    // this, as its place in these bytes; saving a record in another stream gives it the place it
    // has there.
    explicit RecordStream(const LuService::List &records)
    {
        LuTestBuilder builder;
        auto *factory = new LuNamedFactory(FactoryService, &builder);
        for (const LuService::Ptr &record : records)
            factory->addEntry(record);
        QBuffer out(&m_bytes);
        out.open(QIODevice::WriteOnly);
        QDataStream s(&out);
        // The readers below set the same version; with another, strings and variants could be laid
        // out differently.
        s.setVersion(QDataStream::Qt_5_3);
        // Four bytes ahead of the factory's data, which therefore starts at 4: the tests look up
        // its header fields at 4 plus their own offset.
        s << qint32(0);
        factory->save(s);
    }
    const QByteArray &bytes() const { return m_bytes; }
    // The record stored at offset, read the way the service factory reads it.
    LuService::Ptr read(int offset) const
    {
        // The buffer is gone when the record is returned, so what the tests ask of the record
        // later is answered without its device.
        QBuffer buffer;
        buffer.setData(m_bytes);
        buffer.open(QIODevice::ReadOnly);
        return readFrom(&buffer, offset);
    }
    // The same through a file, as the database is read when it cannot be mapped.
    LuService::Ptr readFromFile(int offset) const
    {
        QTemporaryFile file;
        // A file that cannot be written gives a null record, which the caller has to check for.
        // The file is removed on return, as the buffer above is.
        if (!file.open() || file.write(m_bytes) != m_bytes.size())
            return {};
        return readFrom(&file, offset);
    }
    // Takes the type off the stream first, so that the record's constructor starts right behind
    // it, at the path. Any type but a service gives null.
    static LuService::Ptr readFrom(QIODevice *device, int offset)
    {
        QDataStream s(device);
        s.setVersion(QDataStream::Qt_5_3);
        s.device()->seek(offset);
        qint32 type = 0;
        s >> type;
        return type == EntryService ? LuService::Ptr(new LuService(s, offset)) : LuService::Ptr();
    }
    // The bytes of the record stored at offset, up to the next record or the entry list.
    QByteArray recordBytes(int offset, int end) const { return m_bytes.mid(offset, end - offset); }

private:
    QByteArray m_bytes;
};

// Sets values unlike those of a plain record, such as Terminal=true and AllowDefault=false, so
// that a field lost on the way shows. It also has a repeated MIME type, a separator among the
// actions and an action with a key of its own.
const QByteArray fullDesktopFile = "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Editor\nName[de]=Bearbeiter\n"
                                   "GenericName=Text Editor\nGenericName[de]=Texteditor\n"
                                   "Comment=Edits text\n"
                                   "Exec=editor %U\nIcon=accessories-text-editor\n"
                                   "Terminal=true\nTerminalOptions=--hold\nPath=/work\n"
                                   "Keywords=text;plain;\nX-LUMO-Keywords=notes memo\n"
                                   "X-LUMO-FormFactors=desktop tablet\n"
                                   "Categories=Utility;TextEditor;\n"
                                   "MimeType=text/plain;text/x-csrc;text/plain;\n"
                                   "AllowDefault=false\nNoDisplay=false\nX-Flatpak-RenamedFrom=old.desktop;older.desktop;\n"
                                   "Actions=new-window;_SEPARATOR_;\n"
                                   "[Desktop Action new-window]\nName=New Window\nExec=editor --new\nIcon=window-new\nX-Extra=1\n";

} // namespace

// Each test starts in a fresh environment. The German locale decides which of the translated names
// a record takes from its file.
class TestLuService : public QObject
{
    Q_OBJECT

    LuTestFixture m_env{LuTestFixture::FailOnWarning, {{"LC_ALL", "de_DE.UTF-8"}}};

    // Writes and parses the file anew on each call, so that a test can change one record and still
    // get an unchanged one. The menu id is set by hand, as the file is read by its path alone.
    LuService::Ptr fullRecord()
    {
        const QString path = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/apps/org.example.Editor.desktop"),
                                                          fullDesktopFile);
        LuService::Ptr record(new LuService(path));
        record->setMenuId(QStringLiteral("org.example.Editor.desktop"));
        return record;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_env.setUp()); }
    void cleanup() { m_env.tearDown(); }

    void builtByHand()
    {
        const LuService service(QStringLiteral("Terminal"), QStringLiteral("xterm"), QStringLiteral("utilities-terminal"));
        QVERIFY(service.isValid());
        QVERIFY(service.isApplication());
        QCOMPARE(service.name(), QStringLiteral("Terminal"));
        QCOMPARE(service.exec(), QStringLiteral("xterm"));
        QCOMPARE(service.icon(), QStringLiteral("utilities-terminal"));
        QVERIFY(service.entryPath().isEmpty());
        QVERIFY(service.menuId().isEmpty());
        // With neither a menu id nor a path there is nothing to make a storage id from.
        QVERIFY(service.storageId().isEmpty());
        QVERIFY(!service.terminal());
        QVERIFY(LuServicePrivate::get(&service)->allowAsDefault());
        QVERIFY(service.isType(EntryService));
        QVERIFY(service.isType(EntryBase));
        QVERIFY(!service.isType(EntryMimeType));
        QCOMPARE(service.mirovaType(), EntryService);
    }

    void setters()
    {
        LuService::Ptr record = fullRecord();
        const QString path = record->entryPath();
        QCOMPARE(record->storageId(), QStringLiteral("org.example.Editor.desktop"));
        // Without a menu id, the storage id falls back to the path.
        record->setMenuId(QString());
        QCOMPARE(record->storageId(), path);

        // A null command is ignored: the old one stays, and so does the path.
        record->setExec(QString());
        QCOMPARE(record->exec(), QStringLiteral("editor %U"));
        QCOMPARE(record->entryPath(), path);
        record->setExec(QStringLiteral("other"));
        QCOMPARE(record->exec(), QStringLiteral("other"));
        // A real change drops the path, as the record no longer says what its file says.
        QVERIFY(record->entryPath().isNull());

        // Another record, since the first has already lost its path and could not show what this
        // setter does to it.
        LuService::Ptr second = fullRecord();
        second->setWorkingDirectory(QString());
        QCOMPARE(second->entryPath(), path);
        second->setWorkingDirectory(QStringLiteral("/tmp"));
        QCOMPARE(second->workingDirectory(), QStringLiteral("/tmp"));
        QVERIFY(second->entryPath().isNull());

        // The file has Terminal=true and --hold, so both calls change a value.
        second->setTerminal(false);
        second->setTerminalOptions(QStringLiteral("-e"));
        QVERIFY(!second->terminal());
        QCOMPARE(second->terminalOptions(), QStringLiteral("-e"));
        second->setActions({});
        QVERIFY(second->actions().isEmpty());
    }

    void copyHasEveryField()
    {
        const LuService::Ptr record = fullRecord();
        const LuService copy(*record);
        const RecordStream stream({record, LuService::Ptr(new LuService(copy))});
        QCOMPARE(copy.entryPath(), record->entryPath());
        QCOMPARE(LuServicePrivate::get(&copy)->propertyMap(), LuServicePrivate::get(record)->propertyMap());
        QCOMPARE(LuServicePrivate::get(&copy)->rawMimeTypes(), LuServicePrivate::get(record)->rawMimeTypes());
        QCOMPARE(copy.actions().size(), record->actions().size());
    }

    void streamRoundTrip()
    {
        const LuService::Ptr record = fullRecord();
        // A second record gives the first a neighbour, so that its end has to be found and is not
        // simply that of all entries.
        const LuService::Ptr plain(new LuService(QStringLiteral("Plain"), QStringLiteral("plain"), QString()));
        const RecordStream first({record, plain});
        const LuService::Ptr back = first.read(record->offset());
        QVERIFY(back);
        QVERIFY(back->isValid());

        // Written again, the record read back gives the same bytes: all 22 items are equal.
        const RecordStream second({back});
        // The leading four bytes, then eight into the factory's header: there stands the position
        // of the entry list.
        const int end = LuTestBytes::intAt(first.bytes(), 4 + 8); // the entry list ends the entries
        // The order in which the factory saves the two is left open. If plain comes later, the
        // record ends where plain begins; else it is the last and ends at the entry list.
        const QByteArray original = record->offset() < plain->offset()
            ? first.recordBytes(record->offset(), plain->offset())
            : first.recordBytes(record->offset(), end);
        // Here the record is alone, so it ends at the entry list.
        QCOMPARE(second.recordBytes(back->offset(), LuTestBytes::intAt(second.bytes(), 4 + 8)), original);

        // The translation was chosen when the file was read, and the stored name is the German
        // one.
        QCOMPARE(back->name(), QStringLiteral("Bearbeiter"));
        QCOMPARE(back->exec(), QStringLiteral("editor %U"));
        QCOMPARE(back->entryPath(), record->entryPath());
        QCOMPARE(back->storageId(), QStringLiteral("org.example.Editor.desktop"));
        QVERIFY(back->terminal());
        QVERIFY(!LuServicePrivate::get(back)->allowAsDefault());
        QCOMPARE(LuServicePrivate::get(back)->propertyMap(), LuServicePrivate::get(record)->propertyMap());
        // The list has to come back as a list, not as one string with semicolons.
        QCOMPARE(LuServicePrivate::get(back)->propertyMap().value(QStringLiteral("X-Flatpak-RenamedFrom")).metaType().id(),
                 int(QMetaType::QStringList));
        // Read back, a property is found in the stored bytes of the map, key by key.
        const QMap<QString, QVariant> properties = LuServicePrivate::get(record)->propertyMap();
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            QCOMPARE(LuServicePrivate::get(back)->propertyValue(it.key()), it.value());
        QVERIFY(!LuServicePrivate::get(back)->propertyValue(QStringLiteral("X-Absent")).isValid());
        // The same record through a file has to give the same properties and, written again, the
        // same bytes.
        const LuService::Ptr fromFile = first.readFromFile(record->offset());
        QVERIFY(fromFile);
        QCOMPARE(LuServicePrivate::get(fromFile)->propertyMap(), properties);
        const RecordStream third({fromFile});
        QCOMPARE(third.recordBytes(fromFile->offset(), LuTestBytes::intAt(third.bytes(), 4 + 8)), original);
        QCOMPARE(LuServicePrivate::get(back)->rawMimeTypes(), LuServicePrivate::get(record)->rawMimeTypes());
        QCOMPARE(back->keywords(), record->keywords());
        QCOMPARE(back->categories(), record->categories());
        QCOMPARE(LuServicePrivate::get(back)->formFactors(), LuServicePrivate::get(record)->formFactors());

        const QList<LuServiceAction> actions = back->actions();
        // The separator counts as an action of its own beside new-window.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0].name(), QStringLiteral("new-window"));
        // Further keys of an action's group are kept in a map as the action's data.
        QCOMPARE(actions[0].data().toMap().value(QStringLiteral("X-Extra")), QVariant(QStringLiteral("1")));
        QVERIFY(actions[1].isSeparator());
        for (const LuServiceAction &action : actions) {
            const LuService::Ptr owner = action.service();
            QVERIFY(owner);
            // The owner is another object than the record asked, equal in its fields: compare the
            // two by value, not by pointer.
            QVERIFY(owner.data() != back.data());
            QCOMPARE(owner->name(), back->name());
            QCOMPARE(owner->exec(), back->exec());
            QCOMPARE(owner->menuId(), back->menuId());
            QCOMPARE(owner->actions().size(), 2);
        }
    }

    // Holds the stored layout to fixed bytes. A round trip alone would still pass if writer and
    // reader changed together.
    void pinnedBytes()
    {
        const LuService::Ptr record = fullRecord();
        const RecordStream stream({record});
        QDataStream s(stream.bytes());
        s.setVersion(QDataStream::Qt_5_3);
        s.device()->seek(record->offset());
        qint32 type = 0;
        QString path;
        s >> type >> path;
        QCOMPARE(type, int(EntryService));
        const qint64 afterPrefix = s.device()->pos();
        // 26 bytes: the length 0x16, which is 22, in four of them, then the 11 letters of
        // "Application" at two bytes each. The size is given because the literal holds zero bytes.
        QCOMPARE(stream.bytes().mid(afterPrefix, 26), QByteArray::fromHex("00000016") + QByteArray("\0A\0p\0p\0l\0i\0c\0a\0t\0i\0o\0n", 22));
        // Items 1 to 10, then the reserved items 11 and 12.
        QString text;
        qint8 bit = 0;
        QMap<QString, QVariant> properties;
        // Ten items in stored order: four strings, a flag, three strings, a flag and the property
        // map. Each has to be read with its own type, or the position after them is wrong.
        s >> text >> text >> text >> text >> bit >> text >> text >> text >> bit >> properties;
        // A null string is stored as the length ffffffff without any text; the one byte after it
        // is zero.
        QCOMPARE(stream.bytes().mid(s.device()->pos(), 5), QByteArray::fromHex("ffffffff00"));
    }
};

// Runs the slots without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestLuService)
#include "tst_luservice.moc"
