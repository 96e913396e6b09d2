// The editor's find bar over a stored document on the real editing surface:
// hits shown for a search result once the document is in, the keys that
// open it, step through the matches and close it, and a document that no
// find changes. One editor serves every case (the surface is slow to start).
#include "UnitTemp.h"
#include "dialogs.h"
#include "editordriver.h"
#include "findbar.h"
#include "store/UnitDM.h"
#include "testdb.h"
#include "uHtmlEdit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace mvtest;

namespace {
// "apple" three times in three cases, "苹果" three times.
const char *const Body = "<body><p>Apple 苹果</p><p>a pie of apple</p><p>APPLE 苹果，苹果</p></body>";
} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void hitsWaitForTheDocument();
    void showHits_data();
    void showHits();
    void keysStepThroughTheMatches();
    void ctrlFAndF3OpenTheBarWithFocusInItsField();
    void escapeInTheBarClosesOnlyTheBar();
    void findingLeavesTheDocumentAlone();

private:
    // The surface's own widget (or one inside it) has the focus.
    bool surfaceFocused() const
    {
        QWidget *f = QApplication::focusWidget();
        return f && (f == ed_->HtmlEdit1 || ed_->HtmlEdit1->isAncestorOf(f));
    }
    void waitFor(int matches, int active)
    {
        QTRY_COMPARE_WITH_TIMEOUT(bar()->matches(), matches, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(bar()->activeMatch(), active, 15000);
    }
    mv::FindBar *bar() const { return ed_->findBar(); }

    std::unique_ptr<TestDb> db_;
    std::unique_ptr<TmvlabDm> dm_;
    std::unique_ptr<TfmTemp> ed_;
};

void TestFindBar::initTestCase()
{
    mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0"));
    db_ = std::make_unique<TestDb>();
    db_->exec({"insert into type(id,parentid,typename) values(3,1,'Books')",
               QStringLiteral("insert into documents(id,title,typeid,content) values(5,'水果',3,'%1')")
                   .arg(QString::fromUtf8(Body))});
    dm_ = std::make_unique<TmvlabDm>(db_->path());
    ed_ = std::make_unique<TfmTemp>(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    // As the main window does after opening a search result: at once,
    // while the document is still being written to the surface.
    ed_->showHits(QStringLiteral("apple"));
    ed_->show();
    QVERIFY(QTest::qWaitForWindowExposed(ed_.get()));
}

void TestFindBar::cleanupTestCase()
{
    ed_->EndAsCancelled();
    ed_.reset();
    dm_.reset();
    db_.reset();
}

void TestFindBar::cleanup()
{
    bar()->closeBar();
    bar()->field()->clear();
}

void TestFindBar::hitsWaitForTheDocument()
{
    QVERIFY(bar()->isVisible());
    waitFor(3, 1);
    QCOMPARE(bar()->text(), QStringLiteral("apple"));
    QCOMPARE(bar()->countLabel()->text(), QStringLiteral("第 1 个，共 3 个"));
}

void TestFindBar::showHits_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("matches");
    QTest::addColumn<QString>("label");
    QTest::newRow("case does not count") << "aPPle"
                                         << "aPPle" << 3 << "第 1 个，共 3 个";
    QTest::newRow("chinese") << "苹果"
                             << "苹果" << 3 << "第 1 个，共 3 个";
    QTest::newRow("phrase") << "pie of"
                            << "pie of" << 1 << "第 1 个，共 1 个";
    QTest::newRow("first word with hits") << "香蕉 pie 苹果"
                                          << "pie" << 1 << "第 1 个，共 1 个";
    QTest::newRow("full-width blank") << "香蕉　苹果"
                                      << "苹果" << 3 << "第 1 个，共 3 个";
    QTest::newRow("no word has hits") << "香蕉 梨"
                                      << "香蕉 梨" << 0 << "找不到";
    QTest::newRow("one word, no hit") << "香蕉"
                                      << "香蕉" << 0 << "找不到";
}

void TestFindBar::showHits()
{
    QFETCH(QString, asked);
    QFETCH(QString, found);
    QFETCH(int, matches);
    QFETCH(QString, label);
    ed_->showHits(asked);
    QVERIFY(bar()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(bar()->countLabel()->text(), label, 15000);
    QCOMPARE(bar()->matches(), matches);
    QCOMPARE(bar()->text(), found);
}

void TestFindBar::keysStepThroughTheMatches()
{
    ed_->showHits(QStringLiteral("apple"));
    waitFor(3, 1);
    // F3 and Shift+F3 from the surface, round the end and back.
    ed_->HtmlEdit1->setFocus();
    QVERIFY(surfaceFocused());
    for (int active : {2, 3, 1}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        waitFor(3, active);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    waitFor(3, 3);
    QCOMPARE(bar()->countLabel()->text(), QStringLiteral("第 3 个，共 3 个"));
    // Enter and Shift+Enter in the field.
    bar()->field()->setFocus();
    QTest::keyClick(bar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    waitFor(3, 2);
    QTest::keyClick(bar()->field(), Qt::Key_Return);
    waitFor(3, 3);
    QVERIFY(ed_->isVisible());
}

void TestFindBar::ctrlFAndF3OpenTheBarWithFocusInItsField()
{
    QVERIFY(!bar()->isVisible());
    ed_->HtmlEdit1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar()->field());
    QCOMPARE(bar()->field()->placeholderText(), QStringLiteral("查找"));
    // Typing finds as it goes.
    QTest::keyClicks(bar()->field(), QStringLiteral("pie"));
    QTRY_COMPARE_WITH_TIMEOUT(bar()->countLabel()->text(), QStringLiteral("第 1 个，共 1 个"), 15000);

    bar()->closeBar();
    bar()->field()->clear();
    // F3 with nothing to find asks for it.
    QVERIFY(surfaceFocused());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    QVERIFY(bar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar()->field());
}

void TestFindBar::escapeInTheBarClosesOnlyTheBar()
{
    mv::DialogRecorder boxes;
    // Unsaved work, which an Escape that reached the window would ask about.
    const QString title = ed_->Edit1->text();
    ed_->Edit1->setText(QStringLiteral("改过的标题"));
    ed_->showHits(QStringLiteral("苹果"));
    waitFor(3, 1);
    bar()->field()->setFocus();
    QTest::keyClick(bar()->field(), Qt::Key_Escape);
    QVERIFY(!bar()->isVisible());
    QVERIFY(ed_->isVisible());
    QVERIFY(boxes.lines().isEmpty());
    QCOMPARE(bar()->matches(), 0);
    QVERIFY(bar()->countLabel()->text().isEmpty());
    QVERIFY(surfaceFocused());
    QCOMPARE(ed_->Edit1->text(), QStringLiteral("改过的标题"));

    // Away from the bar, Escape still closes the window as the close box
    // does: the question first.
    boxes.answerNext(mv::Dialogs::Cancel);
    QTest::keyClick(ed_->Edit1, Qt::Key_Escape);
    QCOMPARE(boxes.lines(), QStringList{SaveQuestion});
    QVERIFY(ed_->isVisible());
    ed_->Edit1->setText(title);
}

void TestFindBar::findingLeavesTheDocumentAlone()
{
    // Editable, where a find that wrote marks into the document would show.
    ed_->sbEditClick();
    QVERIFY(!ed_->HtmlEdit1->ReadOnly());
    const QString before = ed_->HtmlEdit1->HTML();
    QVERIFY(before.contains(QStringLiteral("苹果")));
    QVERIFY(!ed_->HasUnsavedChanges());

    ed_->showHits(QStringLiteral("apple"));
    waitFor(3, 1);
    ed_->HtmlEdit1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    waitFor(3, 2);
    QCOMPARE(ed_->HtmlEdit1->HTML(), before);
    QVERIFY(!ed_->HasUnsavedChanges());

    bar()->closeBar();
    QCOMPARE(ed_->HtmlEdit1->HTML(), before);
    QVERIFY(!ed_->HasUnsavedChanges());
    ed_->sbCancelClick();
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
