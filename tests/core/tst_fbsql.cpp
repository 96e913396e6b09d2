/*
 * Qt Test cases for the database layer, each run against a fresh database from TestDb and mostly
 * through a TmvlabDm, whose IBDatabaseMV connection and IBQueryTemp query are the ones the program
 * uses. Every write goes through runUnit. The tests show it commits its whole body or nothing,
 * while an execute outside it is refused and a plain read outside it leaves no transaction open.
 * Results are checked two ways: through Query, and through TestDb::rows, whose rows the tests read
 * as fields joined by '|'. The two helpers read one value, and ask the engine how many
 * transactions it still keeps old record versions for.
 */
#include "store/UnitDM.h"
#include "db/fbsql.h"
#include "text/gbkcodec.h"
#include "store/schema.h"
#include "failingstatements.h"
#include "testdb.h"

#include <QDate>
#include <QElapsedTimer>

#include <QFile>
#include <QTest>

#include <atomic>
#include <thread>

using mv::db::DbError;
using mv::db::Query;
using mvtest::TestDb;

// Each private slot is one test case. A slot with a _data twin runs once per row the twin adds,
// and QFETCH reads that row's columns.
class TestFbSql : public QObject
{
    Q_OBJECT
private slots:
    void parseNamedParams_data();
    void parseNamedParams();
    void textIsStoredAsExactGbkBytes();
    void parametersRoundTrip_data();
    void parametersRoundTrip();
    void overlongTextParameterRefused_data();
    void overlongTextParameterRefused();
    void fieldsByNameAndPositionWithNulls();
    void errorsCarryTheClientText();
    void failedOpenRetriesOnNextStatement();
    void unitCommitsTogetherOrNotAtAll();
    void injectedFaults();
    void queryClosedWhenTextReloaded();
    void schemaMatchesWhatTheProgramRelyOn();
    void cancelOperationStopsARunningStatement();
    void readsSeeOtherConnectionsCommitsAndHoldNothing();
    void queryLeftOpenIsLetGoOnceTheProgramWaits();
    void changeOutsideAUnitIsRefused();
    void oldVersionsStayCollectableAcrossARun();
};

namespace {
// Opens a select on the given connection and returns the first column of its first row as text.
// The Query is destroyed on return, which lets tests check that such a read leaves no transaction
// open.
QString scalar(mv::db::Connection &c, const QString &sql)
{
    Query q(c);
    q.setSql(sql);
    q.open();
    return q.field(0);
}

// The transactions the engine must keep the old record versions for: from
// the oldest snapshot still in use to the next transaction to start. Asked
// on a connection of its own, closed again at once.
qint64 snapshotGap(const QString &path)
{
    mv::db::Connection c(path, TmvlabDm::UserName, TmvlabDm::Password);
    Query q(c);
    q.setSql(QStringLiteral("select mon$next_transaction - mon$oldest_snapshot from mon$database"));
    q.open();
    return q.field(0).toLongLong();
}
} // namespace

// Names come back upper-cased, in order of appearance. A colon inside a quoted string or a comment
// is left alone, and a doubled quote does not end the string. A name used twice is listed twice,
// so :x and :X give two placeholders, both named X.
void TestFbSql::parseNamedParams_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("insert") << QByteArray("insert into d(id,t)  values(:id,:title)")
                            << QByteArray("insert into d(id,t)  values(?,?)") << QStringList{"ID", "TITLE"};
    QTest::newRow("quoted colon stays") << QByteArray("select ':x' from t where a=:a")
                                        << QByteArray("select ':x' from t where a=?") << QStringList{"A"};
    QTest::newRow("doubled quote") << QByteArray("select 'it''s :no' from t where b = :b")
                                   << QByteArray("select 'it''s :no' from t where b = ?") << QStringList{"B"};
    QTest::newRow("comments") << QByteArray("select 1 -- :c\nfrom t /* :d */ where e=:e")
                              << QByteArray("select 1 -- :c\nfrom t /* :d */ where e=?") << QStringList{"E"};
    QTest::newRow("repeated") << QByteArray("select * from t where a=:x or b=:X")
                              << QByteArray("select * from t where a=? or b=?") << QStringList{"X", "X"};
}

void TestFbSql::parseNamedParams()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, names);
    // Each named parameter becomes a '?' in text, and names lines up with those placeholders one
    // to one.
    const mv::db::ParsedSql p = mv::db::parseNamedParams(sql);
    QCOMPARE(p.text, text);
    QCOMPARE(p.names, names);
}

void TestFbSql::textIsStoredAsExactGbkBytes()
{
    TestDb db;
    {
        // The inner scope destroys dm before the check, so the row is read back after the
        // program's connection is gone.
        TmvlabDm dm(db.path());
        dm.runUnit([&] {
            Query q(dm.IBDatabaseMV);
            q.setSql(
                QStringLiteral("insert into documents(id,title,content,typeid)  values(:id,:title,:content,:typeid)"));
            q.setParam("id", "1");
            q.setParam("title", QStringLiteral("中文€"));
            q.setParam("content", QStringLiteral("中文"));
            q.setParam("typeid", "1");
            q.execute();
        });
    }
    // Read the stored bytes one by one on the server side, not through our codec.
    const QStringList r =
        db.rows(QStringLiteral("select octet_length(title), ascii_val(substring(title from 1 for 1)), "
                               "ascii_val(substring(title from 2 for 1)),"
                               " ascii_val(substring(title from 3 for 1)), ascii_val(substring(title from 4 for 1)),"
                               " ascii_val(substring(title from 5 for 1)), octet_length(content) from documents"));
    // Title is 5 bytes: two Chinese characters at two bytes each plus the euro at one. Its five
    // byte values follow, then content at 4 bytes. A codec storing UTF-8 would give different
    // lengths.
    QCOMPARE(r, QStringList{"5|214|208|206|196|128|4"});
}

// Rows cover text that looks like SQL but must travel as a bound value, Chinese text, characters
// outside code page 936 that need four-byte forms, a null string, and a content over 3 MB.
void TestFbSql::parametersRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes and wildcards") << QStringLiteral("it's 100% \"_x_\" \\ -- /* */ ; drop table type");
    QTest::newRow("chinese") << QStringLiteral("学而时习之，不亦说乎？");
    QTest::newRow("outside code page") << QString::fromUcs4(U"emoji \U0001F600 rare \U00020000 \u0100");
    QTest::newRow("empty") << QString();
    QString big;
    // Appends whole lines until the string reaches 3*1024*1024 UTF-16 units, so it can overshoot
    // by up to one line.
    while (big.size() < 3 * 1024 * 1024)
        big += QStringLiteral("<P>段落 paragraph 段落</P>\n");
    QTest::newRow("3 MB blob") << big;
}

void TestFbSql::parametersRoundTrip()
{
    QFETCH(QString, text);
    TestDb db;
    TmvlabDm dm(db.path());
    dm.runUnit([&] {
        Query q(dm.IBDatabaseMV);
        q.setSql(QStringLiteral("insert into documents(id,title,content,typeid)  values(:id,:title,:content,:typeid)"));
        q.setParam("id", "7");
        // Title gets only the first 30 UTF-16 units and content the whole text, so both columns
        // take the same characters.
        q.setParam("title", text.left(30));
        q.setParam("content", text);
        q.setParam("typeid", "1");
        q.execute();
    });
    Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select * from documents where id=7"));
    q.open();
    // Exactly one row comes back: not eof after open, eof after one next. Field names match
    // regardless of case.
    QVERIFY(!q.eof());
    QCOMPARE(q.field("content"), text);
    QCOMPARE(q.field("TITLE"), text.left(30));
    q.next();
    QVERIFY(q.eof());
}

void TestFbSql::overlongTextParameterRefused_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("past what a text holds") << 40000;
    // Its length in two bytes would read 10: once the first 10 bytes were stored.
    QTest::newRow("past 64 KB") << 65546;
}

void TestFbSql::overlongTextParameterRefused()
{
    QFETCH(int, bytes);
    TestDb db;
    TmvlabDm dm(db.path());
    try {
        dm.runUnit([&] {
            Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("insert into type(id,parentid,typename) values(2,1,:typename)"));
            // A Latin-1 'x' encodes to one byte, so the string's length is the byte count the row
            // names.
            q.setParam("typename", QString(bytes, QLatin1Char('x')));
            q.execute();
        });
        QFAIL("an overlong text was accepted");
    } catch (const DbError &e) {
        // The refusal must come as a DbError carrying the client's own overlong-text wording.
        QVERIFY2(e.message().contains(QStringLiteral("太长")), qPrintable(e.message()));
    }
    // Only the seed row remains: neither the text nor a cut-down copy was written. That cut is the
    // case the 65546 row guards against, since 65546 − 65536 leaves 10.
    QCOMPARE(db.rows(QStringLiteral("select count(*) from type")), QStringList{"1"});
}

void TestFbSql::fieldsByNameAndPositionWithNulls()
{
    TestDb db;
    // Written through TestDb, outside the program's parameter code. Title is set null and content
    // and date are left out.
    db.exec({QStringLiteral("insert into documents(id,title,typeid) values(3,null,2)")});
    TmvlabDm dm(db.path());
    Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("select * from documents"));
    q.open();
    // select * returns the columns in table order ID, TITLE, DATE, TYPEID, CONTENT, as the schema
    // test pins. Hence five fields, and DATE at position 2.
    QCOMPARE(q.fieldCount(), 5);
    QCOMPARE(q.fieldName(2), QStringLiteral("DATE"));
    QCOMPARE(q.field(0), QStringLiteral("3"));
    QCOMPARE(q.field("typeid"), QStringLiteral("2"));
    QVERIFY(q.isNull("title"));
    // A null reads as QString(), so isNull is the way to tell null from stored text.
    QCOMPARE(q.field("title"), QString());
    QVERIFY(q.isNull("content"));
    // The database fills the date itself.
    QCOMPARE(q.field("date"), QDate::currentDate().toString(Qt::ISODate));
    // An unknown column name throws instead of returning empty text.
    QVERIFY_THROWS_EXCEPTION(DbError, q.field("nosuch"));
}

void TestFbSql::errorsCarryTheClientText()
{
    TestDb db;
    TmvlabDm dm(db.path());
    // The quote in '%it's%' ends the string early, so the statement cannot be parsed and open
    // throws.
    dm.IBQueryTemp.setSql(QStringLiteral("select * from documents where  content like '%it's%'"));
    try {
        dm.IBQueryTemp.open();
        QFAIL("a broken statement was accepted");
    } catch (const DbError &e) {
        // The message must carry the server's own parser text, not a generic one.
        QVERIFY2(e.message().contains(QStringLiteral("Token unknown")), qPrintable(e.message()));
    }
    // The connection goes on after a failed statement.
    dm.IBQueryTemp.setSql(QStringLiteral("select count(*) from TYPE"));
    dm.IBQueryTemp.open();
    QCOMPARE(dm.IBQueryTemp.field(0), QStringLiteral("1"));
}

void TestFbSql::failedOpenRetriesOnNextStatement()
{
    TestDb db;
    // With the file renamed away, any attach fails. Constructing dm below still succeeds, so
    // construction does not attach.
    const QString moved = db.path() + QStringLiteral(".away");
    QVERIFY(QFile::rename(db.path(), moved));
    TmvlabDm dm(db.path());
    dm.IBQueryTemp.setSql(QStringLiteral("select count(*) from TYPE"));
    QVERIFY_THROWS_EXCEPTION(DbError, dm.IBQueryTemp.open());
    // The failed open leaves the connection detached rather than half-open.
    QVERIFY(!dm.IBDatabaseMV.connected());
    QVERIFY(QFile::rename(moved, db.path()));
    // The next statement attaches again by itself; nothing calls a reconnect.
    dm.IBQueryTemp.open();
    QVERIFY(dm.IBDatabaseMV.connected());
    QCOMPARE(dm.IBQueryTemp.field(0), QStringLiteral("1"));
}

void TestFbSql::unitCommitsTogetherOrNotAtAll()
{
    TestDb db;
    {
        TmvlabDm dm(db.path());
        // The first delete succeeds and the second throws on a missing table. runUnit must pass
        // the DbError on after undoing both.
        QVERIFY_THROWS_EXCEPTION(DbError, dm.runUnit([&] {
            Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("delete from type where id in(1)"));
            q.execute();
            q.setSql(QStringLiteral("delete from nosuchtable"));
            q.execute();
        }));
        // Not visible in this run either: the group was undone.
        QCOMPARE(db.rows(QStringLiteral("select count(*) from type")).value(0), QStringLiteral("1"));
        dm.runUnit([&] {
            Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("insert into type(id,parentid,typename) values(2,1,'b')"));
            q.execute();
        });
        // Committed at once: another connection sees it while this one is still open.
        dm.IBQueryTemp.setSql(QStringLiteral("select count(*) from type"));
        dm.IBQueryTemp.open();
        QCOMPARE(dm.IBQueryTemp.field(0), QStringLiteral("2"));
    }
    // After dm is destroyed, the seed row and the committed row 2 are both in the file.
    QCOMPARE(db.rows(QStringLiteral("select id from type order by id")), (QStringList{"1", "2"}));
}

void TestFbSql::injectedFaults()
{
    TestDb db;
    TmvlabDm dm(db.path());
    auto insert = [&](int id) {
        dm.runUnit([&] {
            Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("insert into type(id,parentid,typename) values(%1,0,'x')").arg(id));
            q.execute();
        });
    };
    // Counts as the test expects them to play out. With statement failure at 2, the first insert
    // passes and the second throws, so 2 is stored and 3 is not. With commit failure at 1, the
    // next commit throws and 4 is rolled back. 5 then goes in normally, so both failures fired
    // once and left the connection usable.
    mvtest::FailingStatements faults(dm.IBDatabaseMV);
    faults.failOnStatement(2);
    insert(2);
    QVERIFY_THROWS_EXCEPTION(DbError, insert(3));
    faults.failOnCommit(1);
    QVERIFY_THROWS_EXCEPTION(DbError, insert(4));
    insert(5);
    QCOMPARE(db.rows(QStringLiteral("select id from type order by id")), (QStringList{"1", "2", "5"}));
}

void TestFbSql::queryClosedWhenTextReloaded()
{
    TestDb db;
    TmvlabDm dm(db.path());
    dm.IBQueryTemp.setSql(QStringLiteral("select * from type"));
    dm.IBQueryTemp.open();
    QVERIFY(dm.IBQueryTemp.active());
    // Replacing the text of an active query closes it, so the open below runs the new statement
    // instead of reading on in the old cursor.
    dm.IBQueryTemp.setSql(QStringLiteral("select max(id) from type"));
    QVERIFY(!dm.IBQueryTemp.active());
    dm.IBQueryTemp.open();
    QCOMPARE(dm.IBQueryTemp.field(0), QStringLiteral("1"));
}

void TestFbSql::schemaMatchesWhatTheProgramRelyOn()
{
    TestDb db;
    // Column order of TYPE, the quoted DATE column, types and lengths.
    const QStringList cols = db.rows(QStringLiteral(
        "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_length,"
        " coalesce(f.rdb$field_sub_type, 0) from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
        "rf.rdb$field_source"
        " where rf.rdb$relation_name in ('DOCUMENTS', 'TYPE') order by rf.rdb$relation_name, rf.rdb$field_position"));
    // Each row is relation|field|type code|length in bytes|sub-type, in column order. coalesce
    // turns a missing sub-type into 0 so every row compares the same way.
    QCOMPARE(cols,
             (QStringList{"DOCUMENTS|ID|8|4|0", "DOCUMENTS|TITLE|37|100|0", "DOCUMENTS|DATE|12|4|0",
                          "DOCUMENTS|TYPEID|8|4|0", "DOCUMENTS|CONTENT|261|8|1", "TYPE|ID|8|4|0", "TYPE|PARENTID|8|4|0",
                          "TYPE|TYPENAME|37|200|0"}));
    // The change log's counter and the file's tag; the log's triggers and
    // those that announce committed changes to other programs: nothing else
    // generates values or acts on a write, but the versions' keeping.
    QCOMPARE(db.rows(QStringLiteral(
                 "select trim(rdb$generator_name) from rdb$generators where rdb$system_flag = 0 order by 1")),
             (QStringList{"MV_CHANGE_SEQ", "MV_DATABASE_TAG", "MV_VERSION_SEQ"}));
    // Ordered by trigger name (column 2), which is why the DOCUMENTS trigger MV_VERSIONS_BUD comes
    // after the TYPE triggers.
    QCOMPARE(db.rows(QStringLiteral("select trim(rdb$relation_name), trim(rdb$trigger_name) from rdb$triggers"
                                    " where rdb$system_flag = 0 order by 2")),
             (QStringList{"DOCUMENTS|MV_CHANGE_LOG_AD", "DOCUMENTS|MV_CHANGE_LOG_AI", "DOCUMENTS|MV_CHANGE_LOG_AU",
                          "DOCUMENTS|MV_DOCUMENTS_CHANGED", "TYPE|MV_TRASH_TYPES_BD", "TYPE|MV_TYPE_CHANGED",
                          "DOCUMENTS|MV_VERSIONS_BUD"}));
    // No foreign keys at all.
    QCOMPARE(db.rows(QStringLiteral(
                         "select count(*) from rdb$relation_constraints where rdb$constraint_type = 'FOREIGN KEY'"))
                 .value(0),
             "0");
    // Only indexes whose names start with IX_ are listed, ordered by table.
    QCOMPARE(db.rows(QStringLiteral(
                 "select trim(rdb$relation_name), trim(rdb$index_name) from rdb$indices where rdb$system_flag = 0"
                 " and rdb$index_name starting with 'IX_' order by 1")),
             (QStringList{"DOCUMENTS|IX_DOCUMENTS_TYPEID", "MV_VERSIONS|IX_MV_VERSIONS_DOC", "TYPE|IX_TYPE_PARENTID"}));
    // A fresh file carries just the top category: id 1 under parent 0.
    QCOMPARE(db.rows(QStringLiteral("select id, parentid from type")), QStringList{"1|0"});
    // The maker never overwrites a file.
    QVERIFY_THROWS_EXCEPTION(DbError, mv::createSchemaDatabase(db.path()));
}

void TestFbSql::cancelOperationStopsARunningStatement()
{
    TestDb db;
    TmvlabDm dm(db.path());
    mv::db::Connection &c = dm.IBDatabaseMV;
    c.ensureOpen();
    // done is atomic because this thread polls it while the worker sets it. error is a plain
    // string read only after join, which orders the worker's write before the read.
    std::atomic<bool> done{false};
    QString error;
    // Billions of rows: it never ends by itself within the test.
    std::thread t([&] {
        try {
            Query q(c);
            // Four copies of rdb$fields crossed: with n rows, count(*) walks n^4 combinations; 500
            // rows would already give 62.5 billion.
            q.setSql(QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d"));
            q.open();
        } catch (const DbError &e) {
            error = e.message();
        }
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Nothing to cancel before the statement has started: ask until it ends.
    while (!done && timer.elapsed() < 60000) {
        QTest::qSleep(50);
        // Called every 50 ms, so a cancel that arrives before the statement starts, and so does
        // nothing, is followed by one that lands.
        c.cancelOperation();
    }
    t.join();
    // The statement must end by cancellation, as the error text shows, and within the 60 s ceiling
    // rather than by the loop giving up.
    QVERIFY2(error.contains(QStringLiteral("cancel")), qPrintable(error));
    QVERIFY(timer.elapsed() < 60000);
    // The connection goes on.
    Query q(c);
    q.setSql(QStringLiteral("select count(*) from rdb$database"));
    q.open();
    QCOMPARE(q.field(0), QStringLiteral("1"));
    // And with nothing running, a cancel does nothing.
    c.cancelOperation();
    Query again(c);
    again.setSql(QStringLiteral("select count(*) from rdb$database"));
    again.open();
    QCOMPARE(again.field(0), QStringLiteral("1"));
}

void TestFbSql::readsSeeOtherConnectionsCommitsAndHoldNothing()
{
    TestDb db;
    TmvlabDm dm(db.path());
    QCOMPARE(scalar(dm.IBDatabaseMV, QStringLiteral("select count(*) from type")), QStringLiteral("1"));
    // A read outside a unit leaves no transaction behind once scalar returns.
    QCOMPARE(dm.IBDatabaseMV.openTransactions(), 0);
    {
        TmvlabDm other(db.path());
        other.runUnit([&] {
            Query q(other.IBDatabaseMV);
            q.setSql(QStringLiteral("insert into type(id,parentid,typename) values(2,1,'from elsewhere')"));
            q.execute();
        });
        // Still attached while the program reads again.
        QCOMPARE(scalar(dm.IBDatabaseMV, QStringLiteral("select typename from type where id=2")),
                 QStringLiteral("from elsewhere"));
    }
    // And a unit reads what was committed before it started.
    dm.runUnit([&] {
        QCOMPARE(scalar(dm.IBDatabaseMV, QStringLiteral("select count(*) from type")), QStringLiteral("2"));
        // Inside a unit the read runs in the unit's one transaction: the count is 1, not 2.
        QCOMPARE(dm.IBDatabaseMV.openTransactions(), 1);
    });
    QCOMPARE(dm.IBDatabaseMV.openTransactions(), 0);
}

void TestFbSql::queryLeftOpenIsLetGoOnceTheProgramWaits()
{
    TestDb db;
    db.exec({QStringLiteral("insert into type(id,parentid,typename) values(2,1,'b')"),
             QStringLiteral("insert into type(id,parentid,typename) values(3,1,'c')")});
    TmvlabDm dm(db.path());
    Query &q = dm.IBQueryTemp;
    q.setSql(QStringLiteral("select id from type order by id"));
    q.open();
    QCOMPARE(q.field(0), QStringLiteral("1"));
    q.next();
    QCOMPARE(q.field(0), QStringLiteral("2"));
    // The open cursor holds one transaction while rows remain.
    QCOMPARE(dm.IBDatabaseMV.openTransactions(), 1);
    // Back in the event loop, as while waiting for the user.
    QTest::qWait(1);
    // Returning to the event loop released the query's transaction and closed the query.
    QCOMPARE(dm.IBDatabaseMV.openTransactions(), 0);
    QVERIFY(!q.active());
    // Going on with it is an error, not a short list.
    QVERIFY_THROWS_EXCEPTION(DbError, q.next());
    // Reopening starts again at the first row.
    q.open();
    QCOMPARE(q.field(0), QStringLiteral("1"));
    // Read to the end, it holds nothing without waiting.
    q.next();
    q.next();
    q.next();
    QVERIFY(q.eof());
    QCOMPARE(dm.IBDatabaseMV.openTransactions(), 0);
}

void TestFbSql::changeOutsideAUnitIsRefused()
{
    TestDb db;
    TmvlabDm dm(db.path());
    Query q(dm.IBDatabaseMV);
    q.setSql(QStringLiteral("insert into type(id,parentid,typename) values(2,1,'stray')"));
    try {
        q.execute();
        QFAIL("a change outside a unit was made");
    } catch (const DbError &e) {
        // Outside runUnit, statements run read-only, and the error names that.
        QVERIFY2(e.message().contains(QStringLiteral("read-only")), qPrintable(e.message()));
    }
    QCOMPARE(dm.IBDatabaseMV.openTransactions(), 0);
    // The insert left no row: only the seed remains.
    QCOMPARE(db.rows(QStringLiteral("select count(*) from type")), QStringList{"1"});
}

void TestFbSql::oldVersionsStayCollectableAcrossARun()
{
    TestDb db;
    TmvlabDm dm(db.path());
    // Taken after dm exists, so whatever dm holds at this point is part of the baseline.
    const qint64 before = snapshotGap(db.path());
    for (int i = 0; i < 40; ++i) {
        // Each turn is one unit plus one read: forty turns make the roughly eighty transactions
        // counted below.
        dm.runUnit([&] {
            Query q(dm.IBDatabaseMV);
            q.setSql(QStringLiteral("update type set typename=:name where id=1"));
            q.setParam(QStringLiteral("name"), QString::number(i));
            q.execute();
        });
        // Each read must already see the value the unit just committed.
        QCOMPARE(scalar(dm.IBDatabaseMV, QStringLiteral("select typename from type")), QString::number(i));
    }
    // A query standing on a row, as a window might leave it.
    dm.IBQueryTemp.setSql(QStringLiteral("select * from type"));
    dm.IBQueryTemp.open();
    // Some eighty transactions have come and gone: none of them holds the
    // oldest snapshot back.
    QVERIFY2(snapshotGap(db.path()) <= before + 2, qPrintable(QString::number(snapshotGap(db.path()))));
}

// QTEST_GUILESS_MAIN provides a QCoreApplication, whose event loop qWait needs when a query left
// open is released.
QTEST_GUILESS_MAIN(TestFbSql)
#include "tst_fbsql.moc"
