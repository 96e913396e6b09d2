/*
 * Exercises the category store of the data module against a throwaway database. Each test builds a
 * TestDb, opens a TmvlabDm on its path, calls store() to add, insert, rename or delete rows of the
 * type table, then reads the table back through TestDb::rows as "a|b|c" strings. Id arguments
 * arrive as text and must parse as a 32-bit integer, or InputError is thrown and no row changes.
 * Subtree deletion works as one unit: FailingStatements, attached after ensureOpen, makes the nth
 * statement fail, and the test checks that the DbError leaves every row in place. A default TestDb
 * already holds row 1 under parent 0, while TestDb(false) starts without it.
 */
#include "store/documentstore.h"
#include "failingstatements.h"
#include "testdb.h"

#include <QTest>

using mv::InputError;
using mvtest::TestDb;

// Each private slot is one QtTest case; a slot with a _data twin runs once per row added there and
// reads the columns with QFETCH.
class TestCategoryStore : public QObject
{
    Q_OBJECT
private slots:
    void namesStoredExactly_data();
    void namesStoredExactly();
    void idTexts_data();
    void idTexts();
    void newIdsAreLargestPlusOne();
    void renameTouchesOnlyTheNamedRow();
    void deleteSubtree_data();
    void deleteSubtree();
    void failedSecondDeletionKeepsEverything();
    void subtreeLargerThanOneInList();
};

void TestCategoryStore::namesStoredExactly_data()
{
    // The rows hold quotes, text shaped like an SQL statement, LIKE wildcards with a backslash,
    // CJK text with blanks, a character beyond the BMP and blanks only; each must be read back
    // unchanged.
    QTest::addColumn<QString>("name");
    QTest::newRow("quote") << QStringLiteral("O'Brien's notes");
    QTest::newRow("statement text") << QStringLiteral("x'); delete from type; --");
    QTest::newRow("wildcards") << QStringLiteral("100% _done_ \\path");
    QTest::newRow("chinese with blanks and dash") << QStringLiteral("读书 笔记-2026");
    // fromUcs4 is needed because the emoji lies outside the Basic Multilingual Plane and takes a
    // surrogate pair in QString.
    QTest::newRow("outside code page") << QString::fromUcs4(U"表情\U0001F600");
    QTest::newRow("blanks only") << QStringLiteral("   ");
}

void TestCategoryStore::namesStoredExactly()
{
    QFETCH(QString, name);
    TestDb db;
    TmvlabDm dm(db.path());
    // With only row 1 present, the new id is 1 + 1 = 2, returned as text.
    QCOMPARE(dm.store().addCategory("1", name), QStringLiteral("2"));
    QCOMPARE(db.rows("select id, parentid, typename from type order by id"),
             (QStringList{"1|0|我的资料", "2|1|" + name}));
    // Doubling the name checks that rename writes the exact text too, and the read limited to id 2
    // shows the row it changed.
    dm.store().renameCategory("2", name + name);
    QCOMPARE(db.rows("select typename from type where id=2"), QStringList{name + name});
}

void TestCategoryStore::idTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("top level") << "0"
                               << "0";
    QTest::newRow("unknown parent") << "42"
                                    << "42";
    QTest::newRow("negative") << "-5"
                              << "-5";
    // Accepted text is normalised as a number, so "007" is stored as parent 7.
    QTest::newRow("leading zeros") << "007"
                                   << "7";
    // 2147483647 is the largest 32-bit signed value and is accepted; one more is refused.
    QTest::newRow("largest") << "2147483647"
                             << "2147483647";
    // An empty stored column marks a refused row, so empty id text is expected to be refused as
    // well.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("word") << "abc"
                          << "";
    QTest::newRow("statement text") << "1); delete from type; --"
                                    << "";
    QTest::newRow("or clause") << "1 or 1=1"
                               << "";
    QTest::newRow("beyond 32 bits") << "2147483648"
                                    << "";
    // Together with the rows around it: a leading blank, a plus sign and a decimal point are
    // refused, so only an optional minus followed by digits gets through.
    QTest::newRow("blank around") << " 3"
                                  << "";
    QTest::newRow("plus sign") << "+3"
                               << "";
    QTest::newRow("fraction") << "3.0"
                              << "";
}

void TestCategoryStore::idTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    TestDb db;
    TmvlabDm dm(db.path());
    // Refused text must make add, rename and subtree delete each throw InputError, and afterwards
    // the table still holds only row 1.
    if (stored.isEmpty()) {
        try {
            dm.store().addCategory(text, "n");
            QFAIL("accepted");
        } catch (const InputError &e) {
            // The message must quote the bad text; for empty text it must contain a pair of
            // typographic quotes so the empty value is still visible.
            QVERIFY(e.message().contains(text.isEmpty() ? QStringLiteral("“”") : text));
        }
        QVERIFY_THROWS_EXCEPTION(InputError, dm.store().renameCategory(text, "n"));
        QVERIFY_THROWS_EXCEPTION(InputError, dm.store().deleteCategorySubtree(text, true));
        QCOMPARE(db.rows("select id, parentid, typename from type"), QStringList{"1|0|我的资料"});
    } else {
        dm.store().addCategory(text, "n");
        // Accepted text becomes row 2's parentid in its normalised form, even for a parent such as
        // 42 that has no row.
        QCOMPARE(db.rows("select parentid from type where id=2"), QStringList{stored});
    }
}

void TestCategoryStore::newIdsAreLargestPlusOne()
{
    // TestDb(false) skips the seeded row, so the first added id is 1.
    TestDb db(false);
    TmvlabDm dm(db.path());
    QCOMPARE(dm.store().addCategory("0", "a"), QStringLiteral("1"));
    // insertCategory takes an explicit id; with ids 1 and 7 present the next added id is the
    // maximum 7 plus 1, giving 8 rather than 3 from the row count.
    dm.store().insertCategory("7", "0", "b");
    QCOMPARE(dm.store().addCategory("1", "c"), QStringLiteral("8"));
}

void TestCategoryStore::renameTouchesOnlyTheNamedRow()
{
    TestDb db;
    db.exec({"insert into type(id,parentid,typename) values(2,1,'two')"});
    TmvlabDm dm(db.path());
    dm.store().renameCategory("2", "新名");
    dm.store().renameCategory("99", "nobody"); // no row: nothing changes, no error
    QCOMPARE(db.rows("select id, typename from type order by id"), (QStringList{"1|我的资料", "2|新名"}));
}

void TestCategoryStore::deleteSubtree_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("withDocuments");
    // The expected list is the subtree ids joined by commas, the given root first.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("typesLeft");
    QTest::addColumn<QStringList>("docsLeft");
    // 1 > 2 > 3 > 4 (three levels below 1... and 5 beside 3), 6 elsewhere
    QTest::newRow("three levels, documents too")
        << "2" << true << "2,3,4,5" << QStringList{"1", "6"} << QStringList{"10", "60"};
    // With documents kept, documents 20, 40 and 50 stay although their categories are gone.
    QTest::newRow("three levels, documents kept")
        << "2" << false << "2,3,4,5" << QStringList{"1", "6"} << QStringList{"10", "20", "40", "50", "60"};
    // Deleting leaf 4 removes only that category, and document 40 goes with it because
    // withDocuments is true.
    QTest::newRow("leaf") << "4" << true << "4" << QStringList{"1", "2", "3", "5", "6"}
                          << QStringList{"10", "20", "50", "60"};
}

void TestCategoryStore::deleteSubtree()
{
    QFETCH(QString, id);
    QFETCH(bool, withDocuments);
    QFETCH(QString, list);
    QFETCH(QStringList, typesLeft);
    QFETCH(QStringList, docsLeft);
    TestDb db;
    db.exec({"insert into type(id,parentid,typename) values(2,1,'b')",
             "insert into type(id,parentid,typename) values(3,2,'c')",
             "insert into type(id,parentid,typename) values(4,3,'d')",
             "insert into type(id,parentid,typename) values(5,2,'e')",
             "insert into type(id,parentid,typename) values(6,0,'f')"});
    // Category 3 gets no document, so the subtree holds a category with nothing to delete; each
    // document id is its category id times ten.
    for (int t : {1, 2, 4, 5, 6})
        db.exec({QStringLiteral("insert into documents(id,title,typeid) values(%1,'t',%2)").arg(t * 10).arg(t)});
    TmvlabDm dm(db.path());
    QCOMPARE(dm.store().deleteCategorySubtree(id, withDocuments), list);
    QCOMPARE(db.rows("select id from type order by id"), typesLeft);
    QCOMPARE(db.rows("select id from documents order by id"), docsLeft);
}

void TestCategoryStore::failedSecondDeletionKeepsEverything()
{
    TestDb db;
    db.exec({"insert into type(id,parentid,typename) values(2,1,'b')",
             "insert into documents(id,title,typeid) values(1,'t',2)"});
    TmvlabDm dm(db.path());
    // The connection is opened before FailingStatements attaches, so the statements it counts are
    // the store's own.
    dm.IBDatabaseMV.ensureOpen();
    // statements: the subtree query, the document deletion, then the category deletion fails
    mvtest::FailingStatements faults(dm.IBDatabaseMV);
    faults.failOnStatement(3);
    QVERIFY_THROWS_EXCEPTION(mv::db::DbError, dm.store().deleteCategorySubtree("1", true));
    // The document deletion had already run before the failure, yet document 1 and category 2 are
    // both still there, so the two deletions stand or fall together.
    QCOMPARE(db.rows("select id from type order by id"), (QStringList{"1", "2"}));
    QCOMPARE(db.rows("select id from documents"), QStringList{"1"});
    // and the same run can still delete afterwards
    dm.store().deleteCategorySubtree("2", true);
    QCOMPARE(db.rows("select id from type"), QStringList{"1"});
}

// Firebird refuses an IN list of more than 1,500 values: a subtree of 2,000
// categories could not be deleted at all. It goes in slices, still as one
// unit: a slice that fails keeps everything.
void TestCategoryStore::subtreeLargerThanOneInList()
{
    TestDb db;
    QStringList s;
    // Ids 2 to 9 hang under 1 and every later id under id / 10, so each id up to 2001 descends
    // from 1, for example 2001 → 200 → 20 → 2 → 1.
    for (int id = 2; id <= 2001; ++id)
        s << QStringLiteral("insert into type(id,parentid,typename) values(%1,%2,'c')")
                 .arg(id)
                 .arg(id < 10 ? 1 : id / 10);
    // Every fourth id from 1 to 2001 gets a document: (2001 − 1) / 4 + 1 = 501 documents inside
    // the subtree.
    for (int id = 1; id <= 2001; id += 4)
        s << QStringLiteral("insert into documents(id,title,typeid) values(%1,'t',%1)").arg(id);
    // Category 3000 and its document lie outside the subtree and must survive both calls.
    s << "insert into type(id,parentid,typename) values(3000,0,'other')"
      << "insert into documents(id,title,typeid) values(3000,'t',3000)";
    db.exec(s);
    TmvlabDm dm(db.path());
    dm.IBDatabaseMV.ensureOpen();
    // the subtree query and two slices of documents go through, the third slice fails
    mvtest::FailingStatements faults(dm.IBDatabaseMV);
    faults.failOnStatement(4);
    QVERIFY_THROWS_EXCEPTION(mv::db::DbError, dm.store().deleteCategorySubtree("1", true));
    // 2002 is the 2001 subtree rows plus 3000, and 502 is 501 plus one, so the failed third slice
    // removed nothing.
    QCOMPARE(db.rows("select count(*) from type"), QStringList{"2002"});
    QCOMPARE(db.rows("select count(*) from documents"), QStringList{"502"});

    // 2001 ids joined by commas contain 2000 commas, so the whole subtree is reported.
    QCOMPARE(dm.store().deleteCategorySubtree("1", true).count(QLatin1Char(',')), 2000);
    QCOMPARE(db.rows("select id from type"), QStringList{"3000"});
    QCOMPARE(db.rows("select id from documents"), QStringList{"3000"});
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since none of them shows a window.
QTEST_GUILESS_MAIN(TestCategoryStore)
#include "tst_categorystore.moc"
