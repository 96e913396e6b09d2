// Where the run's database is, and what is made of a path someone names:
// every kind of file that cannot serve is told apart, and looking at it
// leaves it and its folder as they were.

#include "store/databaselocation.h"
#include "db/fbsql.h"
#include "readonlyfolder.h"
#include "filemode.h"
#include "testdb.h"
#include "store/schema.h"
#include "store/UnitDM.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using mv::DatabaseLocation;
using mvtest::folderSnapshot;
using State = DatabaseLocation::State;
using Source = DatabaseLocation::Source;

// Checks how DatabaseLocation picks the database path for a run and how it classifies whatever
// sits at a path. choose is driven by a table of whether a file exists beside the program and
// whether a path was named, with the working folder switched to a temporary root so relative names
// resolve there. inspect is driven by Fixture functions that each build one kind of content in an
// empty folder of its own. State, detail text, refusal message and a before and after folder
// snapshot are then compared. Read-only places and create, which makes folders, schema and one
// category, have their own cases.
Q_DECLARE_METATYPE(DatabaseLocation::State)
Q_DECLARE_METATYPE(DatabaseLocation::Source)

namespace {

// QVERIFY and QCOMPARE return from this helper only, not from the calling test function, so a
// failed write is recorded but the caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Builds a database with the program's user name and password but only the given statements, so
// its tables can differ from the real schema.
void makeDatabase(const QString &path, const QStringList &statements)
{
    mv::db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password, statements);
}

// Puts something at path (in an empty folder of its own) for one case.
using Fixture = std::function<void(const QString &path)>;

} // namespace

// Registered so a Fixture can be stored in a data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Fixture)

class TestDatabaseLocation : public QObject
{
    Q_OBJECT

private slots:
    // Each expected path is joined onto the temporary root. For the last row the working folder is
    // the root, so program/../x.fdb ends as root/x.fdb after cleanPath.
    void choose_data()
    {
        QTest::addColumn<bool>("besideExists");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("expected"); // relative to program/, userdata/ or the working folder

        // Nothing beside the program and no name: the user data folder is chosen even though it
        // does not exist yet.
        QTest::newRow("nothing anywhere: the user's folder")
            << false << QString() << Source::UserData << QStringLiteral("userdata/mvlabnew.fdb");
        QTest::newRow("a file beside the program")
            << true << QString() << Source::BesideProgram << QStringLiteral("program/mvlabnew.fdb");
        // A named path wins even when a file exists beside the program.
        QTest::newRow("named, over one beside the program")
            << true << QStringLiteral("elsewhere/other.fdb") << Source::Requested
            << QStringLiteral("elsewhere/other.fdb");
        QTest::newRow("named with dots, made absolute")
            << false << QStringLiteral("program/../x.fdb") << Source::Requested << QStringLiteral("x.fdb");
    }

    void choose()
    {
        QFETCH(bool, besideExists);
        QFETCH(QString, requested);
        QFETCH(Source, source);
        QFETCH(QString, expected);

        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("program")));
        const QString program = root.filePath(QStringLiteral("program"));
        // A one-byte file is enough for this row to choose the file beside the program, so its
        // existence alone decides.
        if (besideExists)
            writeFile(root.filePath(QStringLiteral("program/mvlabnew.fdb")), "x");
        // The working folder is restored right after choose and before any compare, because a
        // failing QCOMPARE returns at once and would leave it changed.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.path()));
        const DatabaseLocation::Choice choice =
            DatabaseLocation::choose(program, root.filePath(QStringLiteral("userdata")), requested);
        QDir::setCurrent(cwd);

        QCOMPARE(choice.source, source);
        // cleanPath removes the dots from the expected value the same way they must be gone from
        // the chosen path.
        QCOMPARE(choice.path, QDir::cleanPath(root.filePath(expected)));
        // Choosing makes nothing.
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("userdata"))));
    }

    void inspect_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<State>("state");
        // Fixtures that leave nothing or one file get no detail check here; for NotADatabase the
        // test below still asks for some detail.
        QTest::addColumn<QString>("detail"); // a part of it; empty: none expected

        // Leaves the place empty, so only the folder exists.
        const auto nothing = [](const QString &) {};
        QTest::newRow("this program's database") << Fixture(mv::createSchemaDatabase) << State::Usable << QString();
        // Deleting every TYPE row inside a unit of work keeps the schema intact, and that alone
        // still counts as Usable.
        QTest::newRow("one without its first category") << Fixture([](const QString &p) {
            mv::createSchemaDatabase(p);
            TmvlabDm dm(p);
            dm.runUnit([&] {
                mv::db::Query q(dm.IBDatabaseMV);
                q.setSql(QStringLiteral("delete from type"));
                q.execute();
            });
        }) << State::Usable << QString();
        QTest::newRow("no file, folder writable") << Fixture(nothing) << State::Missing << QString();
        // The fixture's folder is empty, so rmdir succeeds and leaves the path's parent absent.
        QTest::newRow("folder missing") << Fixture([](const QString &p) { QDir().rmdir(QFileInfo(p).path()); })
                                        << State::FolderMissing << QString();
        QTest::newRow("a folder") << Fixture([](const QString &p) { QDir().mkdir(p); }) << State::NotAFile << QString();
        // A dangling symbolic link counts as not a file rather than as missing.
        QTest::newRow("a link to nowhere")
            << Fixture([](const QString &p) { QFile::link(QStringLiteral("/nonexistent/mvlab.fdb"), p); })
            << State::NotAFile << QString();
        QTest::newRow("empty file") << Fixture([](const QString &p) { writeFile(p, {}); }) << State::NotADatabase
                                    << QString();
        QTest::newRow("text") << Fixture([](const QString &p) { writeFile(p, "<html>not a database</html>\n"); })
                              << State::NotADatabase << QString();
        // A fixed seed gives the same noise on every run, so a failure can be repeated.
        QTest::newRow("64 KB of noise") << Fixture([](const QString &p) {
            QByteArray noise(64 * 1024, '\0');
            QRandomGenerator gen(18);
            for (char &c : noise)
                c = char(gen.bounded(256));
            writeFile(p, noise);
        }) << State::NotADatabase << QString();
        // Neither needed table is there; the detail must carry the expected text naming both
        // DOCUMENTS and TYPE.
        QTest::newRow("a database of other tables") << Fixture([](const QString &p) {
            makeDatabase(p, {QStringLiteral("create table NOTES (ID integer, BODY varchar(10))")});
        }) << State::OtherSchema << QStringLiteral("缺少表 DOCUMENTS，缺少表 TYPE");
        QTest::newRow("DOCUMENTS without CONTENT") << Fixture([](const QString &p) {
            makeDatabase(p,
                         {QStringLiteral("create table DOCUMENTS (ID integer, TITLE varchar(100),"
                                         " \"DATE\" date, TYPEID integer)"),
                          QStringLiteral("create table TYPE (ID integer, PARENTID integer,"
                                         " TYPENAME varchar(200))")});
        }) << State::OtherSchema << QStringLiteral("CONTENT");
        // The same columns as the real TYPE but in another order: column order is part of the
        // check, and the detail names the table.
        QTest::newRow("TYPE's columns in another order") << Fixture([](const QString &p) {
            makeDatabase(p,
                         {QStringLiteral("create table DOCUMENTS (ID integer, TITLE varchar(100),"
                                         " \"DATE\" date, TYPEID integer, CONTENT blob sub_type text)"),
                          QStringLiteral("create table TYPE (TYPENAME varchar(200), ID integer,"
                                         " PARENTID integer)")});
        }) << State::OtherSchema << QStringLiteral("TYPE");
    }

    void inspect()
    {
        QFETCH(Fixture, fixture);
        QFETCH(State, state);
        QFETCH(QString, detail);

        QTemporaryDir root;
        // Each case gets its own subfolder, so the snapshot covers only what the fixture and
        // inspect touch, and the folder-missing fixture can remove it.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("place")));
        const QString path = root.filePath(QStringLiteral("place/mvlab.fdb"));
        fixture(path);
        const QStringList before = folderSnapshot(root.filePath(QStringLiteral("place")));

        const DatabaseLocation::Check check = DatabaseLocation::inspect(path);
        QCOMPARE(check.state, state);
        // An empty expected detail means the detail is not checked at all.
        if (!detail.isEmpty())
            QVERIFY2(check.detail.contains(detail), qPrintable(check.detail));
        if (state == State::NotADatabase)
            QVERIFY(!check.detail.isEmpty()); // the engine's own words, for whoever has to look into it

        // The engine writes its counters into a database it attaches to;
        // everything else is left exactly as it was.
        if (state != State::Usable && state != State::OtherSchema)
            QCOMPARE(folderSnapshot(root.filePath(QStringLiteral("place"))), before);
        else
            QCOMPARE(folderSnapshot(root.filePath(QStringLiteral("place"))).size(), before.size());

        // The message names the place and ends so that the error box adds
        // no full stop.
        const QString message = DatabaseLocation::refusal(path, check);
        // Usable and Missing are not refusals, so their message must be empty.
        if (state == State::Usable || state == State::Missing) {
            QVERIFY(message.isEmpty());
        } else {
            // A missing folder is named by the folder itself; every other refusal names the full
            // path.
            QVERIFY2(message.contains(state == State::FolderMissing ? QFileInfo(path).path() : path),
                     qPrintable(message));
            QVERIFY(message.endsWith(QLatin1Char('!')));
        }
    }

    // A read-only mount (or, for a user other than root, a folder without
    // write permission): a new file cannot be made there, an existing
    // database cannot be used, and neither is touched.
    void readOnlyPlace_data()
    {
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<State>("state");
        // With no file, the folder's lack of write access is what refuses; with a database, the
        // file itself is read-only.
        QTest::newRow("no file yet") << false << State::FolderReadOnly;
        QTest::newRow("a database") << true << State::FileReadOnly;
    }

    void readOnlyPlace()
    {
        QFETCH(bool, withDatabase);
        QFETCH(State, state);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("mvlabnew.fdb"));
        // The database is made before the folder is locked, since nothing can be written there
        // afterwards.
        if (withDatabase)
            mv::createSchemaDatabase(path);
        mvtest::ReadOnlyFolder readOnly(root.path());
        // When the helper cannot make the folder read-only, the case is skipped with its reason
        // instead of failing.
        if (!readOnly.ok())
            QSKIP(qPrintable(readOnly.reason()));
        const QStringList before = folderSnapshot(root.path());

        const DatabaseLocation::Check check = DatabaseLocation::inspect(path);
        QCOMPARE(check.state, state);
        // Unlike the Usable case of inspect, here the snapshot must match exactly: not even the
        // engine's counters may be written.
        QCOMPARE(folderSnapshot(root.path()), before);
        // FileReadOnly names the file; FolderReadOnly names the folder.
        QVERIFY(DatabaseLocation::refusal(path, check).contains(state == State::FileReadOnly ? path : root.path()));
    }

    void createMakesFoldersSchemaAndFirstCategoryOnly()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("share/mvlab/mvlabnew.fdb"));
        {
            // A umask of 022 alone would leave new folders readable by others, so the 0700 checked
            // below must come from create itself; the scope restores the umask before anything
            // else runs.
            const mvtest::Umask usual(022);
            DatabaseLocation::create(path);
        }
        QCOMPARE(DatabaseLocation::inspect(path).state, State::Usable);
        // The folders made for it are the user's alone.
        QCOMPARE(mvtest::modeOf(root.filePath(QStringLiteral("share"))), QStringLiteral("0700"));
        QCOMPARE(mvtest::modeOf(root.filePath(QStringLiteral("share/mvlab"))), QStringLiteral("0700"));

        // Opening the new file with the data module checks what create put in it: one TYPE row and
        // no documents.
        TmvlabDm dm(path);
        mv::db::Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("select ID, PARENTID, TYPENAME from TYPE"));
        q.open();
        QCOMPARE(q.field(0) + QLatin1Char('|') + q.field(1) + QLatin1Char('|') + q.field(2),
                 QStringLiteral("1|0|我的资料"));
        // After that one row the query must be at its end, so create made exactly one category.
        q.next();
        QVERIFY(q.eof());
        q.setSql(QStringLiteral("select count(*) from DOCUMENTS"));
        q.open();
        QCOMPARE(q.field(0), QStringLiteral("0"));
        q.close();
        dm.IBDatabaseMV.close();

        // Never over an existing file.
        const QStringList before = folderSnapshot(QFileInfo(path).path());
        // A second create on the same path throws DbError and leaves the folder's entries exactly
        // as they were.
        QVERIFY_THROWS_EXCEPTION(mv::db::DbError, DatabaseLocation::create(path));
        QCOMPARE(folderSnapshot(QFileInfo(path).path()), before);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseLocation)
#include "tst_databaselocation.moc"
