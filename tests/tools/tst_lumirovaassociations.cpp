// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lutestfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// lumirova add, remove, unset and list, run as a user runs them: a process of its own on a
// private home, which builds its database when it finds the lists changed.
class TestLumirovaAssociations : public QObject
{
    Q_OBJECT

    LuTestFixture m_env;

    struct Run {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    QString userList() const { return m_env->userMimeAppsList(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_env->toolEnvironment(m_env->databasePath());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        return environment;
    }
    Run run(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(LUMIROVA), arguments);
        Run result;
        if (!process.waitForFinished(60000))
            return result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    void writeApp(const char *id, const QByteArray &name, const QByteArray &types) const
    {
        LuTestEnvironment::writeFile(m_env->userDataDir() + QLatin1String("/applications/") + QLatin1String(id),
                                     "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %f\nMimeType=" + types + "\n");
    }
    // The ids `lumirova mime TYPE` prints, most preferred first.
    QByteArray offers(const QString &type) const
    {
        QByteArrayList ids;
        for (const QByteArray &line : run({QStringLiteral("mime"), type}).out.split('\n')) {
            if (!line.isEmpty())
                ids << line.split('\t').first();
        }
        return ids.join(' ');
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_env.setUp());
        writeApp("acme-editor.desktop", "Text Editor", "text/plain;");
        writeApp("acme-viewer.desktop", "Image Viewer", "image/png;image/jpeg;");
        writeApp("acme-ide.desktop", "IDE", "text/x-csrc;");
        LuTestEnvironment::writeFile(userList(), "# chosen by hand\n[Default Applications]\nimage/png=acme-viewer.desktop;\n\n"
                                                 "[Acme Settings]\nkept=yes\n");
    }
    void cleanup() { m_env.tearDown(); }

    // Each write prints the types it wrote, and the next command answers from a database built
    // with it.
    void writesReachTheAnswers()
    {
        QCOMPARE(offers(QStringLiteral("text/x-csrc")), QByteArray("acme-ide.desktop acme-editor.desktop"));
        // APP as set-default takes it: a display name, a desktop id.
        Run add = run({QStringLiteral("add"), QStringLiteral("text/plain"), QStringLiteral("image viewer")});
        QCOMPARE(add.status, 0);
        QCOMPARE(add.out, QByteArray("text/plain\tacme-viewer.desktop\n"));
        QCOMPARE(LuTestEnvironment::readFile(userList()),
                 QByteArray("# chosen by hand\n[Default Applications]\nimage/png=acme-viewer.desktop;\n\n[Acme Settings]\nkept=yes\n\n"
                            "[Added Associations]\ntext/plain=acme-viewer.desktop;\n"));
        QCOMPARE(offers(QStringLiteral("text/plain")), QByteArray("acme-viewer.desktop acme-editor.desktop"));

        const Run remove = run({QStringLiteral("remove"), QStringLiteral("text/x-csrc"), QStringLiteral("acme-editor.desktop")});
        QCOMPARE(remove.status, 0);
        QCOMPARE(remove.out, QByteArray("text/x-csrc\tacme-editor.desktop\n"));
        QVERIFY(LuTestEnvironment::readFile(userList()).endsWith("\n[Removed Associations]\ntext/x-csrc=acme-editor.desktop;\n"));
        // The viewer, added for text/plain above, comes through it.
        QCOMPARE(offers(QStringLiteral("text/x-csrc")), QByteArray("acme-ide.desktop acme-viewer.desktop"));

        // A file stands for its type.
        const QString notes = LuTestEnvironment::writeFile(m_env->root() + QLatin1String("/hello.c"), "int main(void) { return 0; }\n");
        const Run unset = run({QStringLiteral("unset"), notes});
        QCOMPARE(unset.status, 0);
        QCOMPARE(unset.out, QByteArray("text/x-csrc\n"));
        QVERIFY(!LuTestEnvironment::readFile(userList()).contains("text/x-csrc="));
        QCOMPARE(offers(QStringLiteral("text/x-csrc")), QByteArray("acme-ide.desktop acme-viewer.desktop acme-editor.desktop"));

        // A wildcard: each type of the application's key under it.
        const Run images = run({QStringLiteral("remove"), QStringLiteral("image/*"), QStringLiteral("acme-viewer.desktop")});
        QCOMPARE(images.status, 0);
        QCOMPARE(images.out, QByteArray("image/png\tacme-viewer.desktop\nimage/jpeg\tacme-viewer.desktop\n"));
        QCOMPARE(offers(QStringLiteral("image/png")), QByteArray());
        QCOMPARE(run({QStringLiteral("default"), QStringLiteral("image/jpeg")}).status, 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("add: an unknown type") << QStringList{"add", "not-a/type", "acme-editor.desktop"} << 2
                                              << QByteArray("lumirova: unknown MIME type not-a/type\n");
        QTest::newRow("add: two types in one") << QStringList{"add", "text/plain,image/png", "acme-editor.desktop"} << 2
                                               << QByteArray("lumirova: text/plain,image/png is no MIME type, file, extension or URL (one type at a time)\n");
        QTest::newRow("add: no such application") << QStringList{"add", "text/plain", "acme-none.desktop"} << 2
                                                  << QByteArray("lumirova: no application acme-none.desktop\n");
        QTest::newRow("add: a wildcard the application declares nothing of")
            << QStringList{"add", "audio/*", "acme-editor.desktop"} << 2
            << QByteArray("lumirova: acme-editor.desktop declares no type of audio/* in its MimeType key\n");
        QTest::newRow("remove: no such application") << QStringList{"remove", "text/plain", "Nobody"} << 2
                                                     << QByteArray("lumirova: no application Nobody\n");
        QTest::newRow("remove: no application given") << QStringList{"remove", "text/plain"} << 2
                                                      << QByteArray("lumirova: remove: wrong number of arguments; usage: lumirova remove TYPE APP\n");
        QTest::newRow("unset: a wildcard") << QStringList{"unset", "image/*"} << 2
                                           << QByteArray("lumirova: image/* names no single type; unset each type on its own\n");
        QTest::newRow("unset: an unknown type") << QStringList{"unset", "not-a/type"} << 2 << QByteArray("lumirova: unknown MIME type not-a/type\n");
        QTest::newRow("unset: no type given") << QStringList{"unset"} << 2
                                              << QByteArray("lumirova: unset: no TYPE given; usage: lumirova unset TYPE\n");
        QTest::newRow("list: an argument") << QStringList{"list", "text/plain"} << 2
                                           << QByteArray("lumirova: list: wrong number of arguments; usage: lumirova list\n");
        QTest::newRow("add: an option of another command") << QStringList{"add", "text/plain", "acme-editor.desktop", "--json"} << 2
                                                           << QByteArray("lumirova: add takes no --json; see lumirova add --help\n");
    }
    // A refused write says why in one line and leaves the list as it was.
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        const QByteArray before = LuTestEnvironment::readFile(userList());
        const Run refused = run(arguments);
        QCOMPARE(refused.status, status);
        QCOMPARE(refused.err, error);
        QCOMPARE(refused.out, QByteArray());
        QCOMPARE(LuTestEnvironment::readFile(userList()), before);
    }

    // Each type with an application, in the tool's columns and in JSON, as "mime" answers it.
    void list()
    {
        const Run text = run({QStringLiteral("list")});
        QCOMPARE(text.status, 0);
        const Run json = run({QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(json.status, 0);
        const QJsonArray types = QJsonDocument::fromJson(json.out).array();
        QByteArrayList lines = text.out.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), types.size());
        QByteArrayList typeNames;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArrayList fields = lines.at(i).split('\t');
            QCOMPARE(fields.size(), 3);
            const QJsonObject object = types.at(i).toObject();
            QCOMPARE(QString::fromUtf8(fields.at(0)), object.value(QStringLiteral("type")).toString());
            QCOMPARE(QString::fromUtf8(fields.at(1)), object.value(QStringLiteral("default")).toString());
            QStringList applications;
            for (const QJsonValue &id : object.value(QStringLiteral("applications")).toArray())
                applications << id.toString();
            QCOMPARE(QString::fromUtf8(fields.at(2)), applications.join(QLatin1Char(';')));
            QCOMPARE(applications.first(), object.value(QStringLiteral("default")).toString());
            typeNames << fields.at(0);
        }
        for (const char *type : {"text/plain", "text/x-csrc", "image/png", "image/jpeg"}) {
            const qsizetype at = typeNames.indexOf(type);
            QVERIFY2(at >= 0, type);
            QCOMPARE(lines.at(at).split('\t').at(2), offers(QLatin1String(type)).replace(' ', ';'));
        }
        QVERIFY(!typeNames.contains("audio/flac"));
        QVERIFY(std::is_sorted(typeNames.cbegin(), typeNames.cend()));

        // Without any application: an empty answer, and still JSON.
        QVERIFY(QDir(m_env->userDataDir() + QLatin1String("/applications")).removeRecursively());
        const Run none = run({QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(none.status, 1);
        QCOMPARE(QJsonDocument::fromJson(none.out).array(), QJsonArray());
        QCOMPARE(none.err, QByteArray("lumirova: no application opens any type\n"));
    }

    // Writers that add to the same type at once each keep their addition: the list is read
    // again under its lock for each edit.
    void concurrentAddsKeepEach()
    {
        constexpr int writers = 8;
        for (int i = 0; i < writers; ++i)
            writeApp(QByteArray("acme-app" + QByteArray::number(i) + ".desktop").constData(), "App " + QByteArray::number(i), "image/gif;");
        QCOMPARE(run({QStringLiteral("rebuild")}).status, 0);
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < writers; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment());
            process->start(QStringLiteral(LUMIROVA), {QStringLiteral("add"), QStringLiteral("text/plain"),
                                                      QStringLiteral("acme-app%1.desktop").arg(i)});
            processes.push_back(std::move(process));
        }
        for (const auto &process : processes) {
            QVERIFY(process->waitForFinished(60000));
            QCOMPARE(process->exitCode(), 0);
        }
        const QByteArray written = LuTestEnvironment::readFile(userList());
        QVERIFY2(written.startsWith("# chosen by hand\n[Default Applications]\nimage/png=acme-viewer.desktop;\n\n[Acme Settings]\nkept=yes\n"),
                 written.constData());
        for (int i = 0; i < writers; ++i)
            QVERIFY2(written.contains("acme-app" + QByteArray::number(i) + ".desktop;"), written.constData());
    }

    // The manual and the completions come from the tool's table: the new commands are in both.
    void documented()
    {
        const QByteArray manual = run({QStringLiteral("--manual")}).out;
        const QByteArrayList commands = run({QStringLiteral("--complete-words"), QStringLiteral("command")}).out.split('\n');
        for (const char *synopsis : {"add TYPE APP", "remove TYPE APP", "unset TYPE", "list"}) {
            QVERIFY2(manual.contains(synopsis), synopsis);
            QVERIFY2(commands.contains(QByteArray(synopsis).split(' ').first()), synopsis);
        }
        // The completion of "lumirova add " asks for the types, then for the desktop ids.
        QVERIFY(run({QStringLiteral("--completion"), QStringLiteral("bash")}).out.contains(
            "    add)\n        [ $position -eq 1 ] && kind=type\n        [ $position -ge 2 ] && kind=app\n"));
        QCOMPARE(run({QStringLiteral("unset"), QStringLiteral("--help")}).out,
                 QByteArray("Usage: lumirova unset TYPE\nForgets the user's choices for TYPE: its default, added and removed "
                            "associations in the user's mimeapps.list; prints the type.\n"));
    }
};

QTEST_GUILESS_MAIN(TestLumirovaAssociations)
#include "tst_lumirovaassociations.moc"
