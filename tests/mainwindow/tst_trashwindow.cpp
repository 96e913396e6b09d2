// The trash window over a real database: what was deleted is listed (a
// document alone, a category with its subtree), "恢复" puts the chosen entry
// back whole, and "清空回收站" empties it only after its question is answered.
#include "dialogs.h"
#include "store/UnitDM.h"
#include "store/versions.h"
#include "testdb.h"
#include "trashwindow.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace mvtest;

namespace {
// Snapshot queries, ordered by id so that row lists from before and after can be compared
// directly.
const char *const Types = "select id, parentid, typename from type order by id";
const char *const Docs = "select id, typeid, title from documents order by id";
} // namespace

class TestTrashWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deletionsListed();
    void restorePutsTheSubtreeBackWithItsDocuments();
    void restoreWithoutAPlaceSaysWhy();
    void emptyOnlyAfterTheQuestion_data();
    void emptyOnlyAfterTheQuestion();

private:
    QTreeWidget *list(mv::TrashWindow &w) const { return w.findChild<QTreeWidget *>(QStringLiteral("TrashList")); }
    QPushButton *button(mv::TrashWindow &w, const char *name) const
    {
        return w.findChild<QPushButton *>(QLatin1String(name));
    }
    // Flattens each top-level row to column 0, a bar, then column 1, e.g. "文章|alone", the form the
    // expected lists use.
    QStringList rows(mv::TrashWindow &w) const
    {
        QStringList r;
        for (int i = 0; i < list(w)->topLevelItemCount(); ++i)
            r << list(w)->topLevelItem(i)->text(0) + QLatin1Char('|') + list(w)->topLevelItem(i)->text(1);
        return r;
    }
    // Selects the row whose name starts with name.
    void choose(mv::TrashWindow &w, const QString &name)
    {
        // The loop does not stop at the first match, so the last row whose name starts with name
        // ends up selected.
        for (int i = 0; i < list(w)->topLevelItemCount(); ++i)
            if (list(w)->topLevelItem(i)->text(1).startsWith(name))
                list(w)->setCurrentItem(list(w)->topLevelItem(i));
        QVERIFY(list(w)->currentItem() && list(w)->currentItem()->text(1).startsWith(name));
    }

    // Each test builds a new database here and drops it in cleanup, so no test sees another's
    // restores or emptying.
    std::unique_ptr<TestDb> db_;
    std::unique_ptr<TmvlabDm> dm_;
    // Taken before anything is deleted, so a full restore must bring the tables back to exactly
    // these rows.
    QStringList types_;
    QStringList docs_;
    QStringList live_; // the categories left after the deletions
};

void TestTrashWindow::initTestCase() { mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0")); }

// Deletion happens here, after the snapshots and through the store, so each test starts with the
// same two trash entries.
void TestTrashWindow::init()
{
    // 1 ─ 2 Child ─ 3 Grandchild with a document in each, and one alone in
    // 7 Other under 1.
    db_ = std::make_unique<TestDb>();
    db_->exec({"insert into type(id,parentid,typename) values(2,1,'Child')",
               "insert into type(id,parentid,typename) values(3,2,'Grandchild')",
               "insert into type(id,parentid,typename) values(7,1,'Other')",
               "insert into documents(id,title,typeid,content) values(4,'in child',2,'<p>c</p>')",
               "insert into documents(id,title,typeid,content) values(5,'in grandchild',3,'<p>g</p>')",
               "insert into documents(id,title,typeid,content) values(6,'alone',7,'<p>a</p>')"});
    types_ = db_->rows(Types);
    docs_ = db_->rows(Docs);
    dm_ = std::make_unique<TmvlabDm>(db_->path());
    dm_->store().deleteDocument("6");
    // The true flag takes documents 4 and 5 along with categories 2 and 3, which is why the row
    // reads 2 categories and 2 articles.
    dm_->store().deleteCategorySubtree("2", true);
    // Categories 1 and 7 remain, and emptying the trash must not touch them.
    live_ = db_->rows(Types);
}

void TestTrashWindow::cleanup()
{
    // The data model was opened on the test database's path, so it goes first.
    dm_.reset();
    db_.reset();
}

void TestTrashWindow::deletionsListed()
{
    mv::DialogRecorder recorder;
    // An empty callable for the main window's chosen category; the restore here never needs one.
    mv::TrashWindow w(*dm_, {});
    QCOMPARE(rows(w), (QStringList{"类别|Child（2 个类别，2 篇文章）", "文章|alone"}));
    QVERIFY(!list(w)->topLevelItem(0)->text(2).isEmpty());
    QVERIFY(recorder.boxes().isEmpty());
    // With MV_SCREENSHOT_DIR set, the window is saved there as a picture.
    if (const QString pictures = qEnvironmentVariable("MV_SCREENSHOT_DIR"); !pictures.isEmpty()) {
        w.show();
        QTest::qWait(300);
        w.grab().save(pictures + QStringLiteral("/trash.png"));
    }
}

void TestTrashWindow::restorePutsTheSubtreeBackWithItsDocuments()
{
    mv::DialogRecorder recorder;
    mv::TrashWindow w(*dm_, {});
    choose(w, QStringLiteral("Child"));
    button(w, "TrashRestore")->click();
    QCOMPARE(recorder.lines(), QStringList{});
    QCOMPARE(db_->rows(Types), types_);
    QStringList docs = docs_;
    // Documents are ordered by id (4, 5, 6), so index 2 is document 6, which was deleted on its
    // own and is not part of Child's subtree.
    docs.removeAt(2); // "alone" is still in the trash
    QCOMPARE(db_->rows(Docs), docs);
    QCOMPARE(rows(w), QStringList{"文章|alone"});

    // No row is chosen again; the one remaining row is restored, after which the documents match
    // the full snapshot.
    button(w, "TrashRestore")->click();
    QCOMPARE(db_->rows(Docs), docs_);
    QCOMPARE(rows(w), QStringList{});
}

void TestTrashWindow::restoreWithoutAPlaceSaysWhy()
{
    // The document's category is gone and none is chosen in the main window.
    dm_->store().deleteCategorySubtree("7", false);
    mv::DialogRecorder recorder;
    mv::TrashWindow w(*dm_, [] { return QString(); });
    choose(w, QStringLiteral("alone"));
    button(w, "TrashRestore")->click();
    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().front().kind, mv::Dialogs::Kind::Error);
    // The failed restore leaves document 6 absent from the table and still listed in the trash.
    QVERIFY(db_->rows("select id from documents where id=6").isEmpty());
    QVERIFY(rows(w).contains(QStringLiteral("文章|alone")));
}

void TestTrashWindow::emptyOnlyAfterTheQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestTrashWindow::emptyOnlyAfterTheQuestion()
{
    QFETCH(bool, yes);
    mv::DialogRecorder recorder;
    // The answer is queued before the click, so the question box the click raises receives it.
    recorder.answerNext(yes);
    mv::TrashWindow w(*dm_, {});
    const QStringList before = rows(w);
    button(w, "TrashEmpty")->click();
    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().front().kind, mv::Dialogs::Kind::Question);
    QCOMPARE(rows(w), yes ? QStringList{} : before);
    // Reads the trash straight from the store rather than the window, so an emptied list that was
    // not really emptied would fail here.
    const mv::TrashContents t = mv::Versions(dm_->store(), dm_->IBDatabaseMV).trash();
    QCOMPARE(t.documents.empty() && t.categories.empty(), yes);
    // What was live stays.
    QCOMPARE(db_->rows(Types), live_);
}

QTEST_MAIN(TestTrashWindow)
#include "tst_trashwindow.moc"
