// The document list without a window: statement shapes, the two listing
// rules, and the search over stored contents.

#include "store/UnitDM.h"
#include "store/categorytree.h"
#include "listing/documentlisting.h"
#include "listing/documentquery.h"
#include "listing/documentrowsmodel.h"
#include "store/documentstore.h"
#include "text/gbkcodec.h"
#include "dialogs.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"
#include "failingstatements.h"
#include "tasks/backgroundtask.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Tests DocumentQuery and DocumentListing against a real test database, with no window; ids, used
// throughout, collects each row's id in list order. Helpers build insert statements, and
// likePattern and boundaryMatch check the byte-level escaping and the rule that a hit must start
// on a character boundary in the two-byte encoding. The other cases fill TYPE and DOCUMENTS, open
// a category or a search, and compare ids, issued statements and signals. Background searches run
// through a StatementSearch whose statement hook lets a test hold a statement, forcing a search to
// be superseded or closed while it runs.
QStringList ids(const DocumentQuery &q)
{
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.append(q.row(r).id);
    return out;
}

// Doubles each single quote so the text fits inside an SQL string literal, for example it's
// becomes it''s.
QString sql(const QString &s)
{
    QString t = s;
    return t.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// An empty title is replaced by one built from the id. A null content inserts SQL null, not an
// empty string, so document 110 in search has no contents and even the empty search leaves it out.
QString insertDoc(int id, int type, const QString &content, const QString &title = QString())
{
    return QStringLiteral("insert into DOCUMENTS (ID, TITLE, TYPEID, CONTENT) values (%1, '%2', %3, %4)")
        .arg(id)
        .arg(title.isEmpty() ? QStringLiteral("文档%1").arg(id) : title)
        .arg(type)
        .arg(content.isNull() ? QStringLiteral("null") : QLatin1Char('\'') + sql(content) + QLatin1Char('\''));
}

// A character whose second byte is the letter A.
QString charEndingInA() { return mv::GbkCodec::decode(QByteArray("\xB0\x41")); }

} // namespace

// Most cases build their own TestDb; search keeps one for all its rows.
class TestDocumentQuery : public QObject
{
    Q_OBJECT

private slots:
    // Patterns wrap the text in % and escape %, _ and the escape character # with a #. For example
    // 5%_x becomes %5#%#_x%, while quotes and backslashes pass through unchanged.
    void likePattern_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("pattern");
        // Empty text gives %%, which matches any content.
        QTest::newRow("empty") << QByteArray() << QByteArray("%%");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("%abc%");
        QTest::newRow("wildcards") << QByteArray("5%_x") << QByteArray("%5#%#_x%");
        QTest::newRow("escape char") << QByteArray("a#b") << QByteArray("%a##b%");
        QTest::newRow("quote and backslash") << QByteArray("it's \\n") << QByteArray("%it's \\n%");
        // A two-byte character whose second byte is "_" keeps both bytes, escaped.
        QTest::newRow("trail byte underscore") << QByteArray("\x81\x5F") << QByteArray("%\x81#\x5F%");
    }
    void likePattern()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, pattern);
        QCOMPARE(docsql::likePattern(text), pattern);
    }

    // A byte-level hit can begin inside a multi-byte character. matchesOnCharBoundary must reject
    // such a hit, and still accept a later one that starts on a character boundary.
    void boundaryMatch_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<bool>("hit");
        const QByteArray zhongwen = mv::GbkCodec::encode(QStringLiteral("中文"));
        QTest::newRow("xing inside zhongwen") << zhongwen << mv::GbkCodec::encode(QStringLiteral("形")) << false;
        QTest::newRow("wen in zhongwen") << zhongwen << mv::GbkCodec::encode(QStringLiteral("文")) << true;
        QTest::newRow("letter as second byte") << mv::GbkCodec::encode(charEndingInA()) << QByteArray("A") << false;
        QTest::newRow("letter after the char")
            << mv::GbkCodec::encode(charEndingInA() + QStringLiteral("A")) << QByteArray("A") << true;
        // The first hit is false, a later one is real.
        QTest::newRow("false then real") << mv::GbkCodec::encode(QStringLiteral("中文形"))
                                         << mv::GbkCodec::encode(QStringLiteral("形")) << true;
        // The leading a takes one byte, so four.mid(2, 1) is the second byte of the four-byte
        // character.
        const QByteArray four = mv::GbkCodec::encode(QStringLiteral("a\U0001F600b"));
        QTest::newRow("digit inside four-byte char") << four << four.mid(2, 1) << false;
        QTest::newRow("after four-byte char") << four << QByteArray("b") << true;
        // An empty needle always counts as a hit.
        QTest::newRow("empty needle") << QByteArray("x") << QByteArray() << true;
    }
    void boundaryMatch()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, needle);
        QFETCH(bool, hit);
        QCOMPARE(docsql::matchesOnCharBoundary(content, needle), hit);
    }

    void listingRules()
    {
        mvtest::TestDb db(false);
        // Category 10 has no children, 1 has child 2, and 3 has child 4 but no documents at all.
        QStringList s{
            QStringLiteral("insert into TYPE values (10, 0, '叶子')"),
            QStringLiteral("insert into TYPE values (1, 0, '父类')"),
            QStringLiteral("insert into TYPE values (2, 1, '子类')"),
            QStringLiteral("insert into TYPE values (3, 0, '空类')"),
            QStringLiteral("insert into TYPE values (4, 3, '空子类')"),
        };
        // Inserted out of id order: the list orders by id, not by row order.
        for (int i : {3, 15, 1, 7, 12, 2, 9, 14, 4, 6, 11, 5, 13, 8, 10})
            s.append(insertDoc(i, 10, QStringLiteral("<p>x</p>")));
        // Ids 20 to 31 alternate between category 1 for odd ids and 2 for even ids, so the subtree
        // of 1 holds all twelve.
        for (int i = 20; i < 32; ++i)
            s.append(insertDoc(i, i % 2 ? 1 : 2, QStringLiteral("<p>y</p>")));
        db.exec(s);
        TmvlabDm dm(db.path());
        DocumentQuery q;

        // No sub-categories: the 10 highest ids, highest first.
        q.openCategory(dm, QStringLiteral("10"));
        // Fifteen documents in category 10, and only 15 down to 6 appear.
        QCOMPARE(ids(q), QString("15,14,13,12,11,10,9,8,7,6").split(','));
        // The statement is compared character for character, double space included, so any change
        // in how it is built shows here.
        QCOMPARE(q.lastStatements(),
                 QStringList{QStringLiteral("select first 10 * from documents where  typeid=10 order by id desc")});

        // With sub-categories: every document of the subtree, more than 10.
        q.openCategory(dm, QStringLiteral("1"));
        QCOMPARE(ids(q), QString("31,30,29,28,27,26,25,24,23,22,21,20").split(','));
        QCOMPARE(q.lastStatements(), QStringList{docsql::subtreeStatement(QStringLiteral("1"))});

        // An empty category still leaves the query active, with zero rows.
        q.openCategory(dm, QStringLiteral("3"));
        QVERIFY(q.active());
        QCOMPARE(q.rowCount(), 0);

        // Reopening 10 checks row fields: the default title of id 15, typeid read by column name,
        // and a date although insertDoc sets none.
        q.openCategory(dm, QStringLiteral("10"));
        QCOMPARE(q.row(0).title, QStringLiteral("文档15"));
        QCOMPARE(q.fieldByName(0, QStringLiteral("typeid")), QStringLiteral("10"));
        QVERIFY(!q.row(0).date.isEmpty());
    }

    // Firebird 3 refuses an IN list of more than 1500 values; one statement still lists them all.
    void subtreeLargerThanOneInList()
    {
        mvtest::TestDb db(false);
        QStringList s{QStringLiteral("insert into TYPE values (1, 0, 'root')")};
        // Ids 2 to 50 hang under 1; each later id i hangs under i % 49 + 2, which lies between 2
        // and 50 and so below i, putting all 1,700 in the subtree. For example 1700 % 49 is 34, so
        // its parent is 36.
        for (int i = 2; i <= 1700; ++i)
            s.append(QStringLiteral("insert into TYPE values (%1, %2, 'c')").arg(i).arg(i <= 50 ? 1 : i % 49 + 2));
        s.append(insertDoc(1, 1700, QStringLiteral("a")));
        s.append(insertDoc(2, 1, QStringLiteral("b")));
        s.append(insertDoc(3, 1600, QStringLiteral("c")));
        db.exec(s);
        TmvlabDm dm(db.path());
        DocumentQuery q;
        q.openCategory(dm, QStringLiteral("1"));
        // Documents in the deepest category, in the root and in category 1600 all appear, highest
        // id first.
        QCOMPARE(ids(q), (QStringList{"3", "2", "1"}));
        // A single statement lists them, not one per batch of values.
        QCOMPARE(q.lastStatements().size(), 1);
    }

    // A received file may hold a chain of categories deeper than the
    // engine's recursive statements go (1,024 levels), or a cycle: every
    // document below is listed all the same, newest first, with the index
    // and without, and the subtree can be deleted.
    void deepChainIsListed_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cycle"); // the first category's parent is the last
        QTest::newRow("a chain of 2,000 categories") << 2000 << false;
        QTest::newRow("one level deeper than a statement walks") << SubtreeLevelsPerStatement + 2 << false;
        QTest::newRow("a cycle") << 5 << true;
    }
    void deepChainIsListed()
    {
        QFETCH(int, length);
        QFETCH(bool, cycle);
        mvtest::TestDb db(false);
        QStringList s;
        // Each category's parent is the one before it; the first has parent 0 or, for a cycle, the
        // last.
        for (int id = 1; id <= length; ++id)
            s.append(QStringLiteral("insert into TYPE values (%1, %2, 'c%1')")
                         .arg(id)
                         .arg(id == 1 ? (cycle ? length : 0) : id - 1));
        // One unrelated root category, with one document that must never be listed and must
        // survive the delete.
        s.append(QStringLiteral("insert into TYPE values (%1, 0, 'other')").arg(length + 1));
        // Ids in another order than the depths.
        const QList<int> types{length, 1, length / 2, 2, length - 1};
        QStringList expected;
        // Prepending builds expected as highest id first, 5 down to 1, matching the list order.
        for (int i = 0; i < types.size(); ++i) {
            s.append(insertDoc(i + 1, types[i], QStringLiteral("<p>x</p>")));
            expected.prepend(QString::number(i + 1));
        }
        s.append(insertDoc(types.size() + 1, length + 1, QStringLiteral("<p>x</p>")));
        db.exec(s);
        TmvlabDm dm(db.path());

        DocumentQuery plain;
        plain.openCategory(dm, QStringLiteral("1"));
        QCOMPARE(ids(plain), expected);

        SearchIndexer indexer(dm);
        indexer.start();
        // Waits up to a minute until the indexer has something current, because the indexed query
        // needs it.
        QVERIFY(QTest::qWaitFor([&] { return indexer.current() != nullptr; }, 60000));
        DocumentQuery indexed;
        indexed.setIndexer(&indexer);
        indexed.openCategory(dm, QStringLiteral("1"));
        // Confirms the second listing really came from the index rather than from statements.
        QVERIFY(indexed.answeredFromIndex());
        QCOMPARE(ids(indexed), expected);

        // The result must hold length − 1 commas, one fewer than the number of categories in the
        // chain, cycle included.
        QCOMPARE(dm.store().deleteCategorySubtree(QStringLiteral("1"), true).count(QLatin1Char(',')), length - 1);
        // Only the unrelated category and its one document remain.
        QCOMPARE(db.rows(QStringLiteral("select id from type")), QStringList{QString::number(length + 1)});
        QCOMPARE(db.rows(QStringLiteral("select id from documents")), QStringList{QString::number(types.size() + 1)});
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // Every document with contents is found; 110, whose content is null, is not.
        QTest::newRow("empty lists every content") << "" << QString("101,102,103,104,105,106,107,108,109").split(',');
        QTest::newRow("tag only in markup") << "<table>" << QStringList{"107"};
        // Case matters even inside markup.
        QTest::newRow("wrong case") << "<TABLE>" << QStringList{};
        QTest::newRow("case sensitive word") << "World" << QStringList{"101"};
        QTest::newRow("single quote") << "it's" << QStringList{"103"};
        QTest::newRow("percent is literal") << "100%" << QStringList{"103"};
        QTest::newRow("underscore is literal") << "done_" << QStringList{"103"};
        QTest::newRow("lone percent") << "%" << QStringList{"103"};
        QTest::newRow("backslash") << "\\path" << QStringList{"103"};
        QTest::newRow("escape char itself") << "a#b" << QStringList{"109"};
        // Text full of quotes finds nothing, because it is matched literally and never closes the
        // SQL string.
        QTest::newRow("quote injection") << "' or ''='" << QStringList{};
        QTest::newRow("chinese word") << QStringLiteral("中文") << QStringList{"105"};
        QTest::newRow("second half of a word") << QStringLiteral("文") << QStringList{"105"};
        QTest::newRow("xing is not in zhongwen") << QStringLiteral("形") << QStringList{};
        // 106 holds a character whose second byte is A, yet only 108 is found, since that hit does
        // not start on a character boundary.
        QTest::newRow("letter that is a second byte") << "A" << QStringList{"108"};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        // Static, so the database is filled once and shared by every row of this data-driven test.
        static std::unique_ptr<mvtest::TestDb> db;
        if (!db) {
            db = std::make_unique<mvtest::TestDb>(false);
            db->exec({
                insertDoc(101, 1, QStringLiteral("<p>Hello <b>World</b></p>")),
                insertDoc(102, 1, QStringLiteral("<p>hello world</p>")),
                insertDoc(103, 1, QStringLiteral("<p>it's 100% done_ok C:\\path</p>")),
                insertDoc(104, 1, QStringLiteral("<p>1000 percent, doneXok, C:path</p>")),
                insertDoc(105, 1, QStringLiteral("<p>中文</p>")),
                insertDoc(106, 1, QStringLiteral("<p>") + charEndingInA() + QStringLiteral("</p>")),
                insertDoc(107, 1, QStringLiteral("<table><tr><td>x</td></tr></table>")),
                insertDoc(108, 1, QStringLiteral("<p>A</p>")),
                insertDoc(109, 1, QStringLiteral("<p>a#b</p>")),
                insertDoc(110, 1, QString()),
            });
        }
        TmvlabDm dm(db->path());
        DocumentQuery q;
        q.openSearch(dm, text);
        // Without a StatementSearch the search runs on the caller's thread and has finished by the
        // time openSearch returns.
        QVERIFY(!q.searching());
        const QStringList direct = ids(q);
        QStringList got = direct;
        // Sorted only for the set comparison; the background run below must match the unsorted
        // order.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, found);

        // Off the caller's thread: the list empties at once, then the same
        // rows come in the same order.
        StatementSearch background(db->path());
        DocumentQuery b;
        b.setStatementSearch(&background);
        QSignalSpy done(&b, &DocumentQuery::searchFinished);
        b.openSearch(dm, text);
        QVERIFY(b.searching());
        QCOMPARE(b.rowCount(), 0);
        QVERIFY(done.wait(10000));
        QVERIFY(!b.searching());
        QCOMPARE(ids(b), direct);
        // The background run must also issue the same statements.
        QCOMPARE(b.lastStatements(), q.lastStatements());
    }

    // Only the latest request counts: a search superseded while its
    // statement waits is never shown, nor one overtaken by a listing.
    void backgroundSearchShowsOnlyTheLatest()
    {
        mvtest::TestDb db(false);
        db.exec({insertDoc(1, 1, QStringLiteral("alpha")), insertDoc(2, 1, QStringLiteral("beta")),
                 insertDoc(3, 1, QStringLiteral("alpha beta"))});
        TmvlabDm dm(db.path());
        StatementSearch background(db.path());
        std::mutex m;
        std::condition_variable cv;
        bool hold = true;
        std::atomic<int> entered{0};
        // The hook runs before each background statement. It counts the entry, then blocks until
        // hold is cleared, so the test decides when a statement may go on.
        background.setStatementHook([&] {
            ++entered;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return !hold; });
        });
        // hold is changed under the mutex before notifying, so a waiter cannot check it between
        // the change and the wake-up and miss it.
        auto setHold = [&](bool on) {
            {
                std::lock_guard<std::mutex> lock(m);
                hold = on;
            }
            cv.notify_all();
        };
        DocumentQuery q;
        q.setStatementSearch(&background);
        QSignalSpy done(&q, &DocumentQuery::searchFinished);

        q.openSearch(dm, QStringLiteral("alpha"));
        QTRY_COMPARE(entered.load(), 1); // held before its statement
        // Supersedes the held alpha search. After release only beta's rows, 2 and 3, may arrive,
        // with a single finished signal.
        q.openSearch(dm, QStringLiteral("beta"));
        setHold(false);
        QVERIFY(done.wait(10000));
        QStringList got = ids(q);
        std::sort(got.begin(), got.end());
        QCOMPARE(got, (QStringList{"2", "3"}));
        // Gives a stray second finished signal time to arrive before the count is checked.
        QTest::qWait(300);
        QCOMPARE(done.count(), 1);

        setHold(true);
        entered = 0;
        q.openSearch(dm, QStringLiteral("alpha"));
        QTRY_COMPARE(entered.load(), 1);
        // A listing taking over from a held search ends the searching at once. Releasing that
        // search afterwards must neither signal nor replace the listed rows.
        q.openCategory(dm, QStringLiteral("1"));
        QVERIFY(!q.searching());
        const QStringList listed = ids(q);
        QCOMPARE(listed, (QStringList{"3", "2", "1"}));
        setHold(false);
        QTest::qWait(300);
        QCOMPARE(done.count(), 1);
        QCOMPARE(ids(q), listed);
    }

    // Closing the search does not wait for its statement, which ends in the
    // background and tells nobody.
    void closedSearchDoesNotWaitForItsStatement()
    {
        mvtest::TestDb db(false);
        db.exec({insertDoc(1, 1, QStringLiteral("alpha"))});
        auto background = std::make_unique<StatementSearch>(db.path());
        QSemaphore entered, goOn;
        background->setStatementHook([&] {
            entered.release();
            goOn.acquire();
        });
        QSignalSpy done(background.get(), &StatementSearch::finished);
        background->start(1, QByteArrayLiteral("alpha"));
        QVERIFY(entered.tryAcquire(1, 10000));
        QElapsedTimer closing;
        closing.start();
        // Destroying the search while its statement is still held must return within a second.
        background.reset();
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        goOn.release();
        // Releasing the statement and waiting for every background task shows that it ends on its
        // own. The short wait lets any queued finished signal arrive before it is counted.
        QVERIFY(mv::tasks::waitForAll(10000));
        QTest::qWait(50);
        QCOMPARE(done.count(), 0);
    }

    // The statement's failure is told with the engine's message (the window
    // shows it as an error box); the model itself opens none, and the list
    // stays empty.
    void backgroundSearchFailureIsReported()
    {
        mvtest::TestDb db(false);
        TmvlabDm dm(db.path());
        // Pointed at a file that does not exist, so its statement fails.
        StatementSearch background(db.dir() + QStringLiteral("/missing.fdb"));
        DocumentQuery q;
        q.setStatementSearch(&background);
        QSignalSpy done(&q, &DocumentQuery::searchFinished);
        QSignalSpy failed(&q, &DocumentQuery::searchFailed);
        // Records message boxes so the test can show that the model opened none.
        mv::DialogRecorder boxes;
        q.openSearch(dm, QStringLiteral("x"));
        QVERIFY(done.wait(10000));
        QCOMPARE(boxes.boxes().size(), 0);
        QCOMPARE(failed.size(), 1);
        const QString message = failed[0][0].toString();
        QVERIFY2(message.contains(QStringLiteral("missing.fdb")), qPrintable(message));
        QCOMPARE(q.rowCount(), 0);
        QVERIFY(!q.searching());
    }

    // A listing that succeeded is followed by one that throws: the earlier rows are dropped, not
    // kept.
    void failedOpenLeavesListEmpty()
    {
        mvtest::TestDb db(false);
        db.exec({insertDoc(1, 1, QStringLiteral("x"))});
        TmvlabDm dm(db.path());
        DocumentQuery q;
        q.openSearch(dm, QString());
        QCOMPARE(q.rowCount(), 1);
        mvtest::FailingStatements faults(dm.IBDatabaseMV);
        faults.failOnStatement(1);
        QVERIFY_THROWS_EXCEPTION(mv::db::DbError, q.openSearch(dm, QStringLiteral("x")));
        QCOMPARE(q.rowCount(), 0);
    }

    // The listing alone tells whoever shows its rows of every change, the
    // old rows still there before it and the new ones after, and of nothing
    // else; a table over it follows.
    void listingTellsEachChangeOfItsRows()
    {
        mvtest::TestDb db(false);
        QStringList s{QStringLiteral("insert into TYPE values (10, 0, 'full')"),
                      QStringLiteral("insert into TYPE values (3, 0, 'empty')")};
        for (int i = 1; i <= 12; ++i)
            s.append(insertDoc(i, 10, QStringLiteral("x")));
        db.exec(s);
        TmvlabDm dm(db.path());
        DocumentListing listing;
        DocumentRowsModel table(&listing);
        QStringList events;
        connect(&listing, &DocumentListing::rowsAboutToChange, this,
                [&] { events << QStringLiteral("about %1").arg(listing.size()); });
        connect(&listing, &DocumentListing::rowsChanged, this,
                [&] { events << QStringLiteral("changed %1").arg(listing.size()); });
        QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
        // Returns the collected events and clears them for the next step.
        auto take = [&] { return std::exchange(events, {}); };

        listing.openCategory(dm, QStringLiteral("10"));
        QCOMPARE(take(), (QStringList{"about 0", "changed 10"}));
        QCOMPARE(table.rowCount(), 10);
        QCOMPARE(table.index(0, DocumentRowsModel::Id).data().toString(), QStringLiteral("12"));
        // The column header is the field's name.
        QCOMPARE(table.headerData(DocumentRowsModel::TypeId, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("TYPEID"));

        // A failed open empties the list, and says so.
        QVERIFY_THROWS_EXCEPTION(mv::db::DbError, listing.openCategory(dm, QStringLiteral("1 or 1=1")));
        // The category id 1 or 1=1 is refused with DbError, and the list still announces that it
        // went from 10 rows to 0.
        QCOMPARE(take(), (QStringList{"about 10", "changed 0"}));
        QVERIFY(!listing.active());
        QCOMPARE(table.rowCount(), 0);

        // Closing what is closed changes nothing.
        listing.close();
        QCOMPARE(take(), QStringList{});

        // An empty category is a change all the same: the list is open.
        listing.openCategory(dm, QStringLiteral("3"));
        QCOMPARE(take(), (QStringList{"about 0", "changed 0"}));
        QVERIFY(listing.active());
        listing.close();
        QCOMPARE(take(), (QStringList{"about 0", "changed 0"}));
        QVERIFY(!listing.active());
        // Four resets: the open, the failed open, and the open and close of category 3; the close
        // of a closed list sent none.
        QCOMPARE(resets.count(), 4);

        // A statement search that fails leaves the rows as they are.
        StatementSearch background(db.dir() + QStringLiteral("/missing.fdb"));
        listing.setStatementSearch(&background);
        QSignalSpy done(&listing, &DocumentListing::searchFinished);
        QSignalSpy failed(&listing, &DocumentListing::searchFailed);
        listing.openSearch(dm, QStringLiteral("x"));
        // The search starts, fails, and sends neither a change signal nor a reset, so the empty
        // list stays as it was.
        QVERIFY(listing.searching());
        QVERIFY(done.wait(10000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(take(), QStringList{});
        QCOMPARE(resets.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestDocumentQuery)
#include "tst_documentquery.moc"
