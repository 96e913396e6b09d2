// Versions and the trash: the database keeps a document's old rows whoever
// writes it, a restore goes back through the store (and is itself kept), a
// category deletion comes back whole, and pruning keeps what its rule says.

#include "store/UnitDM.h"
#include "store/documentstore.h"
#include "store/schema.h"
#include "store/versions.h"
#include "store/versionschema.h"
#include "text/textdiff.h"
#include "db/fbsql.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using mvtest::TestDb;

namespace {

using Write = std::function<void(mv::DocumentStore &, const QString &path)>;

// Each row reads as DOC_ID|TITLE|CONTENT|WHY, as the expected lists spell them. They are ordered
// by VERSION_ID, so the lists also check the order in which versions were kept. CONTENT is cast to
// varchar(100) so the rows compare as plain text. In these tests WHY is U for an update and D for
// a deletion.
const QString VersionRows = QStringLiteral("select DOC_ID, TITLE, cast(CONTENT as varchar(100)), WHY from MV_VERSIONS"
                                           " order by VERSION_ID");
// Ordered by id so that a snapshot taken before a deletion can be compared whole with the table
// after a restore.
const QString Types = QStringLiteral("select id, parentid, typename from type order by id");
// DATE is quoted as a column name and included, so a restored document must also bring back its
// date to equal the snapshot.
const QString Docs = QStringLiteral("select id, title, typeid, \"DATE\", cast(content as varchar(100)) from documents"
                                    " order by id");

// 1 top > 2 Child > 3 Grandchild, 4 Other; documents 1 (in 2), 2 (in 3), 5 (in 4).
void fill(TestDb &db)
{
    // Type 1 is not inserted here and is used as the top parent. Document 5 sits in category 4,
    // outside the subtree of 2, so deleting that subtree must leave it alone.
    db.exec({"insert into type values (2, 1, 'Child')", "insert into type values (3, 2, 'Grandchild')",
             "insert into type values (4, 0, 'Other')",
             "insert into documents(id,title,content,typeid) values (1, 'one', '<p>1</p>', 2)",
             "insert into documents(id,title,content,typeid) values (2, 'two', '<p>2</p>', 3)",
             "insert into documents(id,title,content,typeid) values (5, 'five', '<p>5</p>', 4)"});
}

} // namespace
// Lets QTest::addColumn<Write> and QFETCH carry the std::function through the data rows.
Q_DECLARE_METATYPE(Write)

class TestVersions : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a way of writing with the version rows it must leave. A kept row always holds
    // the values from before the write.
    void keptByEveryWriter_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("versions");

        // The title and content both change, but the single kept row is the old one: "five" and
        // "<p>5</p>".
        QTest::newRow("the store's update") << Write([](mv::DocumentStore &s, const QString &) {
            QVERIFY(s.updateDocument("5", "FIVE", "4", "<p>new</p>"));
        }) << QStringList{"5|five|<p>5</p>|U"};
        QTest::newRow("an update that changes nothing keeps nothing")
            << Write([](mv::DocumentStore &s, const QString &) { QVERIFY(s.updateDocument("5", "five", "4", "<p>5</p>")); })
            << QStringList{};
        // Only the category changes here, yet a version is still kept, so the category counts as a
        // change.
        QTest::newRow("a move to another category")
            << Write([](mv::DocumentStore &s, const QString &) { QVERIFY(s.updateDocument("5", "five", "2", "<p>5</p>")); })
            << QStringList{"5|five|<p>5</p>|U"};
        QTest::newRow("the store's deletion")
            << Write([](mv::DocumentStore &s, const QString &) { s.deleteDocument("1"); }) << QStringList{"1|one|<p>1</p>|D"};
        // Each raw statement keeps its own row. The title update keeps "<p>x</p>" because the
        // content update before it already took effect.
        QTest::newRow("another program's statements") << Write([](mv::DocumentStore &, const QString &path) {
            mvtest::execOn(path, {"update documents set content='<p>x</p>' where id=5",
                                  "update documents set title='y' where id=5", "delete from documents where id=2"});
        }) << QStringList{"5|five|<p>5</p>|U", "5|five|<p>x</p>|U", "2|two|<p>2</p>|D"};
        // Documents 1 and 2 lie inside category 2 and its child 3, so both are kept as deletions.
        // Document 5 in category 4 leaves nothing.
        QTest::newRow("a subtree deleted with its documents") << Write([](mv::DocumentStore &s, const QString &) {
            s.deleteCategorySubtree("2", true);
        }) << QStringList{"1|one|<p>1</p>|D", "2|two|<p>2</p>|D"};
    }

    void keptByEveryWriter()
    {
        QFETCH(Write, write);
        QFETCH(QStringList, versions);
        TestDb db;
        fill(db);
        {
            // The block ends dm's lifetime before the versions table is read back through db.
            TmvlabDm dm(db.path());
            write(dm.store(), db.path());
        }
        QCOMPARE(db.rows(VersionRows), versions);
    }

    // list returns the newest version first, so list[0] is the second draft and list[1] the
    // original.
    void versionRestoredAndTheRestoreKept()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        mv::Versions versions(dm.store(), dm.IBDatabaseMV);
        QVERIFY(dm.store().updateDocument("5", "五", "4", "<p>第二稿</p>"));
        QVERIFY(dm.store().updateDocument("5", "五", "4", "<p>第三稿</p>"));

        std::vector<mv::VersionInfo> list = versions.list("5");
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0].title, QStringLiteral("五"));
        QCOMPARE(list[1].title, QStringLiteral("five"));
        // "<p>5</p>" is 8 long both in characters and in UTF-8 bytes, so this check holds for
        // either way of measuring.
        QCOMPARE(list[1].size, qint64(8));
        QVERIFY(list[0].keptAt.isValid());
        QCOMPARE(versions.read(list[0].id)->content, QStringLiteral("<p>第二稿</p>"));

        // The restore goes through the store's update. The third draft it replaces is therefore
        // kept as the newest version, which is why the list grows from 2 to 3.
        QVERIFY(versions.restore("5", list[1].id));
        QCOMPARE(dm.store().document("5")->content, QStringLiteral("<p>5</p>"));
        QCOMPARE(dm.store().document("5")->title, QStringLiteral("five"));
        // What the restore replaced is a version too: the restore is undone.
        list = versions.list("5");
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(versions.read(list[0].id)->content, QStringLiteral("<p>第三稿</p>"));
        QVERIFY(versions.restore("5", list[0].id));
        QCOMPARE(dm.store().document("5")->content, QStringLiteral("<p>第三稿</p>"));

        // Another document's version is not restored over this one.
        dm.store().deleteDocument("1");
        // Document 1's deletion left a version, but it belongs to document 1, so restoring it onto
        // 5 must fail. An id with no version fails too.
        QVERIFY(!versions.restore("5", versions.list("1").front().id));
        QVERIFY(!versions.restore("5", 999999));
    }

    void documentRestoredFromTheTrash()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        mv::Versions versions(dm.store(), dm.IBDatabaseMV);
        const QStringList before = db.rows(Docs);
        // A document deletion appears in the trash under the versionId of its kept row. A plain
        // document deletion adds no category entry.
        dm.store().deleteDocument("5");
        mv::TrashContents t = versions.trash();
        QCOMPARE(t.documents.size(), size_t(1));
        QCOMPARE(t.documents[0].documentId, QStringLiteral("5"));
        QCOMPARE(t.documents[0].title, QStringLiteral("five"));
        QVERIFY(t.categories.empty());

        QCOMPARE(versions.restoreDocument(t.documents[0].versionId), QStringLiteral("5"));
        QCOMPARE(db.rows(Docs), before);
        QVERIFY(versions.trash().documents.empty());
        // Once restored, the trash entry is gone, so a second restore of the same version is
        // refused with an InputError.
        QVERIFY_THROWS_EXCEPTION(mv::InputError, versions.restoreDocument(t.documents[0].versionId));

        // Its id taken meanwhile and its category gone: a new id, the category chosen.
        dm.store().deleteDocument("5");
        dm.store().insertDocument("taken", "4", "<p>t</p>"); // takes no id 5: the largest is 2
        // A raw insert inside a unit takes id 5 directly, so the deleted document's id is occupied
        // when it is restored.
        dm.IBDatabaseMV.runUnit([&] {
            mv::db::Query q(dm.IBDatabaseMV);
            q.setSql("insert into documents(id,title,content,typeid) values (5, 'other', '', 1)");
            q.execute();
        });
        dm.store().deleteCategorySubtree("4", false);
        const qint64 v = versions.trash().documents.at(0).versionId;
        // Category 4 was deleted, so with no category given there is nowhere to put the document.
        // Given category 2, it gets a fresh id instead of the taken 5.
        QVERIFY_THROWS_EXCEPTION(mv::InputError, versions.restoreDocument(v));
        const QString id = versions.restoreDocument(v, "2");
        QCOMPARE(id, QStringLiteral("6"));
        QCOMPARE(db.rows("select title, typeid from documents where id=6"), QStringList{"five|2"});
    }

    void subtreeRestoredWhole()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        mv::Versions versions(dm.store(), dm.IBDatabaseMV);
        const QStringList types = db.rows(Types);
        const QStringList docs = db.rows(Docs);
        // This deletion is counted in t.documents. Documents 1 and 2, deleted with the subtree,
        // are not counted there but in the batch's documents count.
        dm.store().deleteDocument("5"); // a deletion of its own, listed apart
        dm.store().deleteCategorySubtree("2", true);

        const mv::TrashContents t = versions.trash();
        QCOMPARE(t.documents.size(), size_t(1));
        QCOMPARE(t.categories.size(), size_t(1));
        QCOMPARE(t.categories[0].id, QStringLiteral("2"));
        QCOMPARE(t.categories[0].name, QStringLiteral("Child"));
        // The batch counts category 2 and its child 3, plus documents 1 and 2 from those
        // categories.
        QCOMPARE(t.categories[0].categories, 2);
        QCOMPARE(t.categories[0].documents, 2);

        // Restoring the batch returns the id of its root category. Restoring document 5 separately
        // then brings both tables back to their snapshots.
        QCOMPARE(versions.restoreCategories(t.categories[0].batch), QStringLiteral("2"));
        versions.restoreDocument(t.documents[0].versionId);
        QCOMPARE(db.rows(Types), types);
        QCOMPARE(db.rows(Docs), docs);
        QVERIFY(versions.trash().categories.empty());
        QVERIFY(versions.trash().documents.empty());
    }

    void subtreeRestoredUnderAChosenParent()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        mv::Versions versions(dm.store(), dm.IBDatabaseMV);
        // These two deletions make two batches. The later test reads index 1 as the earlier batch,
        // the one of category 3, as the id check confirms.
        dm.store().deleteCategorySubtree("3", true);
        dm.store().deleteCategorySubtree("2", false);
        // The grandchild's old id taken by another category.
        dm.store().insertCategory("3", "4", "Taken");
        const mv::TrashContents t = versions.trash();
        QCOMPARE(t.categories.size(), size_t(2));
        const qint64 grandchild = t.categories[1].batch;
        QCOMPARE(t.categories[1].id, QStringLiteral("3"));
        // The grandchild's parent 2 is itself in the trash, so it cannot go back without a parent
        // being chosen. Under 4 it takes the next id, 5, because 3 is taken. Its document 2
        // follows it to the new id.
        QVERIFY_THROWS_EXCEPTION(mv::InputError, versions.restoreCategories(grandchild));
        QCOMPARE(versions.restoreCategories(grandchild, "4"), QStringLiteral("5"));
        QCOMPARE(db.rows("select id, parentid, typename from type where id=5"), QStringList{"5|4|Grandchild"});
        QCOMPARE(db.rows("select id, typeid from documents where id=2"), QStringList{"2|5"});
    }

    void trashEmptied()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        mv::Versions versions(dm.store(), dm.IBDatabaseMV);
        // This gives document 1 an update version too, so the test shows that emptying the trash
        // also drops a deleted document's update rows.
        QVERIFY(dm.store().updateDocument("1", "one", "2", "<p>one</p>"));
        QVERIFY(dm.store().updateDocument("5", "five", "4", "<p>five</p>"));
        dm.store().deleteCategorySubtree("2", true);
        versions.emptyTrash();
        QVERIFY(versions.trash().documents.empty());
        QVERIFY(versions.trash().categories.empty());
        // The deleted documents' history goes with them; a living one's stays.
        QCOMPARE(db.rows("select DOC_ID, WHY from MV_VERSIONS"), QStringList{"5|U"});
        QCOMPARE(db.rows("select count(*) from MV_TRASH_TYPES"), QStringList{"0"});
    }

    // Each row lists the ages of one document's versions and which of them the rule prunes.
    void pruneRule_data()
    {
        QTest::addColumn<QList<double>>("ages"); // days before now, one document
        QTest::addColumn<QList<int>>("pruned"); // indexes into ages

        QTest::newRow("the last week kept whole") << QList<double>{0.1, 0.2, 3, 6.9} << QList<int>{};
        // 10.1, 10.2 and 10.3 fall on one day, so only 10.1, the newest, stays. 11.2 is on another
        // day and stays as well.
        QTest::newRow("one a day after a week")
            << QList<double>{10.1, 10.2, 10.3, 11.2} << QList<int>{1, 2}; // newest of the day stays
        // At 70 and 71 days both versions are past sixty days and share a month, so 71 goes. 100
        // is alone in its month and stays.
        QTest::newRow("one a month after sixty days") << QList<double>{70, 71, 100} << QList<int>{1};
        QTest::newRow("the last week does not count against a day") << QList<double>{6.5, 7.5} << QList<int>{};
    }

    void pruneRule()
    {
        QFETCH(QList<double>, ages);
        QFETCH(QList<int>, pruned);
        // A fixed now makes the ages independent of when the test runs.
        const QDateTime now(QDate(2024, 6, 15), QTime(12, 0));
        std::vector<mv::KeptVersion> kept;
        for (int i = 0; i < ages.size(); ++i)
            kept.push_back({i, QStringLiteral("7"), now.addSecs(qint64(-ages[i] * 86400))});
        // A second document's versions at the same times stay its own.
        std::vector<mv::KeptVersion> both = kept;
        for (int i = 0; i < ages.size(); ++i)
            both.push_back({100 + i, QStringLiteral("8"), kept[size_t(i)].keptAt});
        // Document 8's versions are given ids offset by 100, so the expected list is the pruned
        // indexes followed by the same indexes plus 100. The result is sorted because its order is
        // not checked.
        const std::vector<qint64> pruning = mv::versionsToPrune(both, now);
        QList<qint64> got(pruning.begin(), pruning.end());
        std::sort(got.begin(), got.end());
        QList<qint64> expected;
        for (int i : pruned)
            expected.push_back(i);
        for (int i : pruned)
            expected.push_back(100 + i);
        QCOMPARE(got, expected);
    }

    void pruneInTheDatabase()
    {
        TestDb db;
        fill(db);
        TmvlabDm dm(db.path());
        mv::Versions versions(dm.store(), dm.IBDatabaseMV);
        // Three updates at nearly one moment. Once aged together, the rule keeps only one of them.
        for (int i = 0; i < 3; ++i)
            QVERIFY(dm.store().updateDocument("5", "five", "4", QStringLiteral("<p>%1</p>").arg(i)));
        dm.store().deleteDocument("1");
        dm.store().deleteCategorySubtree("3", true);
        // Two versions and the category deletion made long ago.
        db.exec({"update MV_VERSIONS set KEPT_AT = dateadd(-100 day to current_timestamp) where DOC_ID=5",
                 "update MV_VERSIONS set KEPT_AT = dateadd(-100 day to current_timestamp) where DOC_ID=2",
                 "update MV_TRASH_TYPES set KEPT_AT = dateadd(-100 day to current_timestamp)"});
        QCOMPARE(versions.prune(QDateTime::currentDateTime()), 2);
        // Document 1's deletion was not aged and stays. Document 2's deletion and category 3's
        // batch were both aged, and both are gone from the trash.
        QCOMPARE(db.rows("select DOC_ID, WHY from MV_VERSIONS order by VERSION_ID"), (QStringList{"5|U", "1|D"}));
        QCOMPARE(versions.trash().documents.size(), size_t(1));
        QVERIFY(versions.trash().categories.empty());
    }

    void differenceMarked_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("marked");
        // The difference works on single characters: only the changed characters are wrapped in
        // del or ins, and the shared rest is left plain.
        QTest::newRow("the same") << "春天的会议" << "春天的会议" << "春天的会议";
        QTest::newRow("a word replaced") << "春天的会议记录" << "秋天的会议记录" << "<del>春</del><ins>秋</ins>天的会议记录";
        // Added text keeps its line break, shown as <br> inside the ins mark.
        QTest::newRow("added at the end, a line break") << "a" << "a\nb" << "a<ins><br>b</ins>";
        // The text is HTML-escaped before it is marked, so "<b>" shows as deleted text and not as
        // a tag.
        QTest::newRow("markup in the text is text") << "x<b>" << "x" << "x<del>&lt;b&gt;</del>";
        // The character is marked as a whole pair of UTF-16 units, never split between its two
        // halves.
        QTest::newRow("a character beyond the basic plane") << QString::fromUtf8("\xF0\xA0\x80\x80" "a")
                                                           << QString::fromUtf8("\xF0\xA0\x80\x81" "a")
                                                           << QString::fromUtf8("<del>\xF0\xA0\x80\x80</del><ins>\xF0\xA0\x80\x81</ins>" "a");
        QTest::newRow("from nothing") << "" << "新" << "<ins>新</ins>";
    }

    void differenceMarked()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, marked);
        QCOMPARE(mv::markedDifference(before, after), marked);
    }

    void olderDatabaseGetsThemAtOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.fdb"));
        QStringList s = mv::schemaStatements();
        // Keeps the schema statements up to the first versions statement, making a database as it
        // was before versions existed.
        s = s.mid(0, s.indexOf(mv::versionStatements().first()));
        mv::db::createDatabase(path, TmvlabDm::UserName, TmvlabDm::Password, s);
        mvtest::execOn(path, {"insert into documents(id,title,content,typeid) values (1, 'one', 'a', 1)"});
        {
            TmvlabDm dm(path);
            QVERIFY(!mv::hasVersions(dm.IBDatabaseMV));
            mv::ensureVersions(dm.IBDatabaseMV);
            // A second call on a database that already has versions must change nothing and must
            // not fail.
            mv::ensureVersions(dm.IBDatabaseMV); // all there: nothing more
            QVERIFY(mv::hasVersions(dm.IBDatabaseMV));
        }
        // Opened again, its new triggers pass the check for foreign code, and keep versions.
        TmvlabDm dm(path);
        QVERIFY(dm.store().updateDocument("1", "one", "1", "b"));
        QCOMPARE(mvtest::rowsOf(path, VersionRows), QStringList{"1|one|a|U"});
    }
};

QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"
