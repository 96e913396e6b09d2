// The database a start settles on, and what the user sees on the way: the
// first start makes the user's own database silently, a named file that is
// missing is made only when the user agrees, and one that cannot serve ends
// the run with one message, before any window, leaving it as it was.

#include "store/UnitDM.h"
#include "databasechoice.h"
#include "store/databaselocation.h"
#include "dialogs.h"
#include "db/fbsql.h"
#include "store/schema.h"
#include "settledatabase.h"
#include "singleinstance.h"
#include "startup.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using mv::DatabaseLocation;
using mvtest::folderSnapshot;

namespace {

// Opens the file through the data module and counts its DOCUMENTS rows: 0 for a freshly made
// database, 1 after the insert below.
int documentCount(const QString &path)
{
    TmvlabDm dm(path);
    mv::db::Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select count(*) from DOCUMENTS"));
    q.open();
    return q.field(0).toInt();
}

using Fixture = std::function<void(const QString &path)>;

} // namespace

// Lets a std::function fixture be a QTest data column.
Q_DECLARE_METATYPE(Fixture)

class TestDatabaseChoice : public QObject
{
    Q_OBJECT

private slots:
    // Error boxes carry this title as their caption, which namedFile() compares.
    void initTestCase() { mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0")); }

    void firstStartMakesTheUserDatabaseThenKeepsIt()
    {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("bin"));
        const QString userData = root.filePath(QStringLiteral("home/.local/share/mvlab"));
        QVERIFY(QDir().mkpath(program));
        mv::DialogRecorder boxes;

        // No file is named and the program folder holds no database, so the user's own is made in
        // userData.
        const mv::DatabaseChoiceResult first = mv::chooseDatabase(program, userData, {});
        QCOMPARE(first.path, QDir(userData).filePath(QStringLiteral("mvlabnew.fdb")));
        QCOMPARE(DatabaseLocation::inspect(first.path).state, DatabaseLocation::State::Usable);
        QCOMPARE(documentCount(first.path), 0);
        QVERIFY(boxes.lines().isEmpty());
        // Nothing may be written beside the program.
        QVERIFY(folderSnapshot(program).isEmpty());

        {
            // The data module goes at the closing brace, so the file is closed before the choice
            // runs again.
            TmvlabDm dm(first.path);
            dm.runUnit([&] {
                mv::db::Query q(dm.IBDatabaseMV);
                q.setSql(QStringLiteral("insert into documents(id,title,content,typeid) values(1,'a','b',1)"));
                q.execute();
            });
        }
        // The count of 1 shows the second start kept the same file instead of making it anew.
        const mv::DatabaseChoiceResult again = mv::chooseDatabase(program, userData, {});
        QCOMPARE(again.path, first.path);
        QCOMPARE(documentCount(again.path), 1);
        QVERIFY(boxes.lines().isEmpty());
    }

    void databaseBesideTheProgramIsUsedAsItIs()
    {
        QTemporaryDir root;
        const QString beside = root.filePath(QStringLiteral("mvlabnew.fdb"));
        mv::createSchemaDatabase(beside);
        const QString userData = root.filePath(QStringLiteral("userdata"));
        mv::DialogRecorder boxes;

        // A database beside the program wins; the user's data folder is then never made.
        QCOMPARE(mv::chooseDatabase(root.path(), userData, {}).path, beside);
        QVERIFY(boxes.lines().isEmpty());
        QVERIFY(!QFileInfo::exists(userData));
    }

    void userFolderThatCannotBeMadeEndsTheRun()
    {
        QTemporaryDir root;
        // A plain file named share makes the folder share/mvlab impossible to create.
        const QString blocker = root.filePath(QStringLiteral("share"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly)); // a file where the data folder's parent should be
        f.close();
        mv::DialogRecorder boxes;

        const mv::DatabaseChoiceResult r = mv::chooseDatabase(root.path(), blocker + QStringLiteral("/mvlab"), {});
        QVERIFY(r.path.isEmpty());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, mv::Dialogs::Kind::Error);
        QVERIFY2(boxes.boxes()[0].text.startsWith(QStringLiteral("无法新建数据库文件")),
                 qPrintable(boxes.lines().join('\n')));
        // The failed start leaves root holding only the blocking file.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("share")});
    }

    // One row per state of a named file, with the box it brings and how the run goes on.
    void namedFile_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<bool>("answer"); // to a question, when one is asked
        QTest::addColumn<int>("boxKind"); // Dialogs::Kind of the one box; -1: no box
        QTest::addColumn<QString>("boxText"); // how its text starts
        QTest::addColumn<int>("exitCode"); // -1: the run goes on with the file
        QTest::addColumn<bool>("leftAsItWas"); // the folder and the file, byte for byte

        const int Question = int(mv::Dialogs::Kind::Question);
        const int Error = int(mv::Dialogs::Kind::Error);
        const auto nothing = [](const QString &) {};
        QTest::newRow("this program's database")
            << Fixture(mv::createSchemaDatabase) << true << -1 << QString() << -1 << false;
        QTest::newRow("missing, user agrees")
            << Fixture(nothing) << true << Question << QStringLiteral("数据库文件不存在") << -1 << false;
        QTest::newRow("missing, user declines")
            << Fixture(nothing) << false << Question << QStringLiteral("数据库文件不存在") << 0 << true;
        // Removes the still empty folder place, so the named file's folder is missing.
        QTest::newRow("folder missing") << Fixture([](const QString &p) { QDir().rmdir(QFileInfo(p).path()); }) << true
                                        << Error << QStringLiteral("文件夹不存在") << 1 << true;
        QTest::newRow("not a database") << Fixture([](const QString &p) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some notes\n");
        }) << true << Error << QStringLiteral("无法把这个文件作为数据库打开")
                                        << 1 << true;
        // A valid database without this program's tables: refused with exit code 1, and not
        // compared byte for byte afterwards.
        QTest::newRow("database of another program") << Fixture([](const QString &p) {
            mv::db::createDatabase(p, TmvlabDm::UserName, TmvlabDm::Password,
                                   {QStringLiteral("create table NOTES (ID integer)")});
        }) << true << Error << QStringLiteral("这个数据库不是本程序的数据库")
                                                     << 1 << false;
    }

    void namedFile()
    {
        QFETCH(Fixture, fixture);
        QFETCH(bool, answer);
        QFETCH(int, boxKind);
        QFETCH(QString, boxText);
        QFETCH(int, exitCode);
        QFETCH(bool, leftAsItWas);

        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("place")));
        const QString place = root.filePath(QStringLiteral("place"));
        const QString path = QDir(place).filePath(QStringLiteral("notes.fdb"));
        // The fixture runs before the snapshot, so before holds what the fixture left.
        fixture(path);
        const QStringList before = folderSnapshot(place);
        // Never the one beside the program, nor the user's own.
        const QString program = root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(program));
        // A usable database beside the program, so the named file is shown to take precedence over
        // it.
        mv::createSchemaDatabase(QDir(program).filePath(QStringLiteral("mvlabnew.fdb")));
        const QString userData = root.filePath(QStringLiteral("userdata"));

        mv::DialogRecorder boxes;
        // The answer given to the question box in the rows that ask one.
        boxes.answerNext(answer);
        const mv::DatabaseChoiceResult r = mv::chooseDatabase(program, userData, path);

        if (boxKind < 0) {
            QVERIFY(boxes.lines().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            const mv::Dialogs::Box &b = boxes.boxes()[0];
            QCOMPARE(int(b.kind), boxKind);
            QVERIFY2(b.text.startsWith(boxText), qPrintable(b.text));
            // Each message names the folder of the file.
            QVERIFY2(b.text.contains(QFileInfo(path).path()), qPrintable(b.text));
            // Question boxes carry "新建数据库" as their caption, the others the application title.
            QCOMPARE(b.caption,
                     b.kind == mv::Dialogs::Kind::Question ? QStringLiteral("新建数据库") : mv::applicationTitle());
        }
        if (exitCode < 0) {
            QCOMPARE(r.path, path);
            QCOMPARE(DatabaseLocation::inspect(path).state, DatabaseLocation::State::Usable);
        } else {
            QVERIFY(r.path.isEmpty());
            QCOMPARE(r.exitCode, exitCode);
        }
        if (leftAsItWas)
            QCOMPARE(folderSnapshot(place), before);
        // Naming a file never makes the user's data folder.
        QVERIFY(!QFileInfo::exists(userData));
    }

    // The files taken without asking are looked at all the same: someone
    // else may have put them there.
    void fileTakenWithoutAskingIsRefusedForForeignCode_data()
    {
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("beside the program") << true;
        QTest::newRow("in the user's data folder") << false;
    }

    void fileTakenWithoutAskingIsRefusedForForeignCode()
    {
        QFETCH(bool, besideProgram);
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("bin"));
        const QString userData = root.filePath(QStringLiteral("userdata"));
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(userData));
        const QString path = QDir(besideProgram ? program : userData).filePath(QStringLiteral("mvlabnew.fdb"));
        // This program's schema plus one foreign procedure, MV_OTHER, which the refusal must name.
        mv::db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password,
                               mv::schemaStatements() << QStringLiteral("create procedure MV_OTHER as begin end"));
        mv::DialogRecorder boxes;

        // settleDatabase(), not chooseDatabase(), is where the check for foreign code is made.
        const mv::DatabaseChoiceResult r = mv::settleDatabase(program, userData, {});
        QVERIFY(r.path.isEmpty());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes()[0].text.startsWith(QStringLiteral("这个数据库文件里有不是本程序写的代码")),
                 qPrintable(boxes.boxes()[0].text));
        QVERIFY(boxes.boxes()[0].text.contains(QStringLiteral("存储过程 MV_OTHER")));
    }

    // A refusal ends the run before any window and lets the next start in.
    void refusalEndsBeforeTheWindowsAndFreesTheLock()
    {
        QTemporaryDir runtime;
        // The lock goes into this temporary folder, so the test neither meets nor leaves a lock of
        // a real run.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        QTemporaryDir root;
        mv::DialogRecorder boxes;
        bool windows = false;

        const int code = mv::runStartUp({
            .createWindows = [&] { windows = true; },
            .destroyWindows = [&] { windows = true; },
            .beforeWindows = [&]() -> std::optional<int> {
                // The folder no/ does not exist, so the choice fails with exit code 1.
                const auto r = mv::chooseDatabase(root.path(), root.path(), root.filePath(QStringLiteral("no/x.fdb")));
                return r.path.isEmpty() ? std::optional<int>(r.exitCode) : std::nullopt;
            },
        });
        QCOMPARE(code, 1);
        // Neither createWindows nor destroyWindows ran.
        QVERIFY(!windows);
        QCOMPARE(boxes.boxes().size(), 1);
        // A fresh lock of the same name is acquired, so runStartUp released its own before
        // returning.
        mv::SingleInstanceLock next(QString::fromLatin1(mv::InstanceLockName));
        QCOMPARE(next.acquire(), mv::SingleInstanceLock::Result::Acquired);
    }
};

QTEST_MAIN(TestDatabaseChoice)
#include "tst_databasechoice.moc"
