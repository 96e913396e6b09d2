// The document store: each write is one unit, and its listeners hear of it
// only once it is committed. Links the core alone (see CMakeLists.txt: the
// executable is checked to need no Qt Gui or Widgets).

#include "store/UnitDM.h"
#include "store/documentstore.h"
#include "db/fbsql.h"
#include "failingstatements.h"
#include "testdb.h"

#include <QTest>

#include <functional>

using mvtest::TestDb;

namespace {

// Records every notice as one line.
class Recorder : public mv::StoreListener
{
public:
    // Notices in the order they arrive, so a test can check both which notices came and their
    // sequence.
    QStringList heard;
    void documentWritten(const QString &id) override { heard << "written " + id; }
    void documentDeleted(const QString &id) override { heard << "deleted " + id; }
    void categoryDocumentsDeleted(const QStringList &typeIds) override
    {
        // Joins the category ids with commas, so a subtree delete covering 2 and 3 is recorded as
        // "emptied 2,3".
        heard << "emptied " + typeIds.join(QLatin1Char(','));
    }
    void categoriesChanged() override { heard << QStringLiteral("categories"); }
};

using Write = std::function<void(mv::DocumentStore &)>;

} // namespace
// Registers the std::function alias with Qt's meta-type system, so it can be a QTest data column
// and be read back by QFETCH.
Q_DECLARE_METATYPE(Write)

class TestDocumentStore : public QObject
{
    Q_OBJECT

    // 1 Top > 2 Child > 3 Grandchild, 4 Other; documents 1 (in 2), 2 (in 3), 5 (in 4).
    static void fill(TestDb &db)
    {
        // Type 1 is not inserted here: the expected type rows show "1|0|我的资料" already present
        // before fill runs. Documents get ids 1, 2 and 5, so the largest id is 5 and a new
        // document gets 6.
        db.exec({"insert into type values (2, 1, 'Child')", "insert into type values (3, 2, 'Grandchild')",
                 "insert into type values (4, 0, 'Other')",
                 "insert into documents(id,title,content,typeid) values (1, 'one', '<p>1</p>', 2)",
                 "insert into documents(id,title,content,typeid) values (2, 'two', '<p>2</p>', 3)",
                 "insert into documents(id,title,content,typeid) values (5, 'five', '<p>5</p>', 4)"});
    }

private slots:
    // Each row gives a write to run on a freshly filled database, the notices both listeners must
    // hear, a query, and the rows that query must return afterwards, with fields joined by '|'.
    void unitsAndTheirNotices_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("rows");
        // Both queries order by id, so the comparison does not depend on the order rows are stored
        // in.
        const QString docs = QStringLiteral("select id, title, typeid from documents order by id");
        const QString types = QStringLiteral("select id, parentid, typename from type order by id");
        // The largest document id is 5, so 5 + 1 gives "6". The id comes back as a string.
        QTest::newRow("insert takes the largest id plus one")
            << Write([](mv::DocumentStore &s) { QCOMPARE(s.insertDocument("新的", "4", "<p>x</p>"), QString("6")); })
            << QStringList{"written 6"} << docs << QStringList{"1|one|2", "2|two|3", "5|five|4", "6|新的|4"};
        // No document has id 3, so the preferred id is used as given.
        QTest::newRow("insert under a free id it is given") << Write([](mv::DocumentStore &s) {
            QCOMPARE(s.insertDocumentPreferringId("3", "三", "4", "<p>3</p>"), QString("3"));
        }) << QStringList{"written 3"} << docs << QStringList{"1|one|2", "2|two|3", "3|三|4", "5|five|4"};
        // Id 2 is already a document, so the store falls back to the largest id plus one, 6, as a
        // plain insert would.
        QTest::newRow("insert under a taken id takes the largest plus one") << Write([](mv::DocumentStore &s) {
            QCOMPARE(s.insertDocumentPreferringId("2", "又二", "4", "<p>2</p>"), QString("6"));
        }) << QStringList{"written 6"} << docs << QStringList{"1|one|2", "2|two|3", "5|five|4", "6|又二|4"};
        // Changes the title and moves document 2 from category 3 to category 4.
        QTest::newRow("update") << Write(
            [](mv::DocumentStore &s) { QVERIFY(s.updateDocument("2", "二", "4", "<p>2</p>")); })
                                << QStringList{"written 2"} << docs << QStringList{"1|one|2", "2|二|4", "5|five|4"};
        // Nothing was stored, so nothing is told.
        QTest::newRow("update of a missing row")
            << Write([](mv::DocumentStore &s) { QVERIFY(!s.updateDocument("9", "x", "4", "")); }) << QStringList{}
            << docs << QStringList{"1|one|2", "2|two|3", "5|five|4"};
        QTest::newRow("delete") << Write([](mv::DocumentStore &s) { s.deleteDocument("1"); })
                                << QStringList{"deleted 1"} << docs << QStringList{"2|two|3", "5|five|4"};
        // Type ids run from 1 to 4, so the new category gets 5, with parent 4.
        QTest::newRow("add category") << Write([](mv::DocumentStore &s) { QCOMPARE(s.addCategory("4", "新"), "5"); })
                                      << QStringList{"categories"} << types
                                      << QStringList{"1|0|我的资料", "2|1|Child", "3|2|Grandchild", "4|0|Other",
                                                     "5|4|新"};
        // Only the name changes; the parent of type 3 stays 2.
        QTest::newRow("rename category") << Write([](mv::DocumentStore &s) { s.renameCategory("3", "孙"); })
                                         << QStringList{"categories"} << types
                                         << QStringList{"1|0|我的资料", "2|1|Child", "3|2|孙", "4|0|Other"};
        // Category 2 and its child 3 go, with documents 1 and 2. The return value lists the
        // removed ids joined by commas. Listeners hear the documents emptied before the categories
        // changed.
        QTest::newRow("subtree with its documents")
            << Write([](mv::DocumentStore &s) { QCOMPARE(s.deleteCategorySubtree("2", true), "2,3"); })
            << QStringList{"emptied 2,3", "categories"} << docs << QStringList{"5|five|4"};
        // Removes 1 and everything below it, so only type 4 is left. No "emptied" notice is
        // expected, and only the type table is checked.
        QTest::newRow("subtree without its documents")
            << Write([](mv::DocumentStore &s) { QCOMPARE(s.deleteCategorySubtree("1", false), "1,2,3"); })
            << QStringList{"categories"} << types << QStringList{"4|0|Other"};
    }

    // Each row gets its own TestDb and data module, so every write starts from the same filled
    // state. With two listeners, the test checks that each registered listener gets the same
    // notices.
    void unitsAndTheirNotices()
    {
        QFETCH(Write, write);
        QFETCH(QStringList, heard);
        QFETCH(QString, sql);
        QFETCH(QStringList, rows);
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        Recorder first, second;
        dm.store().addListener(&first);
        dm.store().addListener(&second);
        write(dm.store());
        QCOMPARE(first.heard, heard);
        QCOMPARE(second.heard, heard);
        // Reads through the fixture, not the store, so the rows show what reached the database
        // file.
        QCOMPARE(db.rows(sql), rows);
    }

    // Each statement of each unit in turn fails: the file keeps what it had
    // and no listener hears of a change that did not happen.
    void aFailingUnitNotifiesNothing_data()
    {
        // The number of statements the write runs, so that each one can be made to fail in turn.
        QTest::addColumn<Write>("write");
        QTest::addColumn<int>("statements");
        QTest::newRow("insert") << Write([](mv::DocumentStore &s) { s.insertDocument("t", "4", "c"); }) << 2;
        QTest::newRow("insert under an id")
            << Write([](mv::DocumentStore &s) { s.insertDocumentPreferringId("1", "t", "4", "c"); }) << 3;
        QTest::newRow("update") << Write([](mv::DocumentStore &s) { s.updateDocument("1", "t", "4", "c"); }) << 2;
        QTest::newRow("delete") << Write([](mv::DocumentStore &s) { s.deleteDocument("1"); }) << 1;
        QTest::newRow("add category") << Write([](mv::DocumentStore &s) { s.addCategory("1", "n"); }) << 2;
        QTest::newRow("subtree") << Write([](mv::DocumentStore &s) { s.deleteCategorySubtree("1", true); }) << 3;
    }

    // For a write with 2 statements there are three rounds: statement 1 fails, statement 2 fails,
    // then the commit fails. Each round builds a new data module, so no failure state carries over
    // from the round before.
    void aFailingUnitNotifiesNothing()
    {
        QFETCH(Write, write);
        QFETCH(int, statements);
        TestDb db;
        fill(db);
        // One snapshot covers both tables. Each row is tagged 'd' or 't', so a document row cannot
        // be mistaken for a type row.
        const QString everything = QStringLiteral("select 'd', id, title, typeid from documents union all "
                                                  "select 't', id, parentid, typename from type");
        // Taken once before the rounds. Every round must leave the file exactly as this snapshot
        // shows.
        const QStringList before = db.rows(everything);
        for (int n = 1; n <= statements + 1; ++n) {
            TmvlabDm dm(db.path());
            Recorder listener;
            dm.store().addListener(&listener);
            mvtest::FailingStatements faults(dm.IBDatabaseMV);
            // The last round fails the commit instead.
            if (n <= statements)
                faults.failOnStatement(n);
            else
                faults.failOnCommit(1);
            // The failure must reach the caller as a DbError, not be swallowed by the store.
            QVERIFY_THROWS_EXCEPTION(mv::db::DbError, write(dm.store()));
            // On failure, the message shows what was heard.
            QVERIFY2(listener.heard.isEmpty(), qPrintable(listener.heard.join(';')));
            QCOMPARE(db.rows(everything), before);
        }
    }

    // Refused before anything reaches the database: nothing told either.
    void idsThatAreNotNumbersAreRefused()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        Recorder listener;
        dm.store().addListener(&listener);
        // InputError, not DbError: the id is refused before any statement is built.
        QVERIFY_THROWS_EXCEPTION(mv::InputError, dm.store().deleteDocument("1 or 1=1"));
        QVERIFY_THROWS_EXCEPTION(mv::InputError, dm.store().updateDocument("1;", "t", "4", "c"));
        // Even a read with a non-numeric id throws.
        QVERIFY_THROWS_EXCEPTION(mv::InputError, dm.store().document("x"));
        QVERIFY(listener.heard.isEmpty());
        // Still 3 (documents 1, 2 and 5), so the refused delete removed nothing.
        QCOMPARE(db.rows("select count(*) from documents"), QStringList{"3"});
    }

    void readsWhatTheWindowsShow()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        // A missing document gives an empty optional rather than an exception.
        const std::optional<mv::StoredDocument> d = dm.store().document("2");
        QVERIFY(d);
        QCOMPARE(d->title, QStringLiteral("two"));
        QCOMPARE(d->typeId, QStringLiteral("3"));
        QCOMPARE(d->content, QStringLiteral("<p>2</p>"));
        // fill sets no date, so the value comes from the database. Only its ISO format is checked.
        QVERIFY(QDate::fromString(d->date, Qt::ISODate).isValid());
        QVERIFY(!dm.store().document("7"));
        // A number no row can have is no document, not an error.
        QVERIFY(!dm.store().document("99999999999"));
        // An update with such an id returns false, as a missing row does, rather than throwing.
        QVERIFY(!dm.store().updateDocument("99999999999", "t", "4", "c"));
        QCOMPARE(dm.store().categoryName("3"), QStringLiteral("Grandchild"));
        // categoryName gives an empty string for an unknown id, and also for a non-numeric one.
        // Unlike document("x"), it does not throw.
        QCOMPARE(dm.store().categoryName("99"), QString());
        QCOMPARE(dm.store().categoryName("3 or 1=1"), QString());
    }

    // A listener that leaves while being told does not stop the others.
    void aListenerMayLeaveWhileTold()
    {
        // No fill: category 1 is already present in a new TestDb.
        TestDb db;
        TmvlabDm dm(db.path());
        // Removes itself on its first categoriesChanged, so the second addCategory never reaches
        // it. Notifying must cope with the listener list shrinking mid-loop.
        struct Leaver : Recorder {
            mv::DocumentStore *store = nullptr;
            void categoriesChanged() override
            {
                store->removeListener(this);
                heard << "left";
            }
        } leaver;
        leaver.store = &dm.store();
        Recorder stays;
        dm.store().addListener(&leaver);
        dm.store().addListener(&stays);
        dm.store().addCategory("1", "a");
        dm.store().addCategory("1", "b");
        // Only "left", because this override replaces the recording of "categories".
        QCOMPARE(leaver.heard, QStringList{"left"});
        // Registered after the leaver, yet it still hears both changes.
        QCOMPARE(stays.heard, (QStringList{"categories", "categories"}));
    }
};

// Creates a QCoreApplication only, matching an executable that links no Qt Gui.
QTEST_GUILESS_MAIN(TestDocumentStore)
#include "tst_documentstore.moc"
