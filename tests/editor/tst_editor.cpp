// The document editor on a real database file and the real editing surface:
// the record buttons and their states, saving, deleting, opening, the
// category picker, pictures, and the formatting toolbar's dialogs and boxes.
#include "UnitTemp.h"
#include "UnitTypeSelect.h"
#include "dialogs.h"
#include "drawnpicture.h"
#include "editordriver.h"
#include "filemode.h"
#include "text/gbkcodec.h"
#include "modalwatch.h"
#include "failingstatements.h"
#include "testdb.h"
#include "typing.h"
#include "uHtmlEdit.h"
#include "treeview.h"
#include "gradientpanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QRegularExpression>

#include <QClipboard>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <csignal>
#include <ibase.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace mvtest;

// Each test slot gets a fresh database and data module from init() and loses both in cleanup().
// QtTest runs the slots in the order declared here and calls each test once per row of its _data
// slot. Editors are built on the stack with a null parent, so each window is destroyed at the end
// of its scope.
class TestEditor : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests. The box lines the tests compare begin with this title as their
    // caption, so it must be set before any editor shows a message.
    void initTestCase() { mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0")); }
    // Runs before every test function and before every data row of one, so no row sees rows or
    // files written by another.
    void init();
    // Runs after every test function and row, even when a check has failed.
    void cleanup();

    // Checks the fixed layout: window and panel sizes, button order and icons, labels, combo
    // boxes, image filters and the picture folder.
    void windowAndControls();
    // Each row names the mode string, the record buttons clicked in turn, the expected record
    // state and the SaveMode left afterwards.
    void stateTable_data();
    void stateTable();
    // Rows give the ids already in the table and the id the next insert must get.
    void saveGivesLargestIdPlusOne_data();
    void saveGivesLargestIdPlusOne();
    void deleteAnsweredBothWaysAndIdComesBack();
    void saveThenEditUpdatesTheSameRow();
    void contentSurvivesSaveAndReopen_data();
    void contentSurvivesSaveAndReopen();
    void centredListReadsBackCentred();
    void cancelKeepsTypedText();
    void deadSurfaceComesBackWithLastBody();
    void surfaceDyingAgainIsGivenUpAndTheEditorStillSavesAndCloses();
    void stalledSurfaceOffersLastBody_data();
    void stalledSurfaceOffersLastBody();
    void openingFailsWithoutWindow_data();
    void openingFailsWithoutWindow();
    void documentTooLargeForSurfaceIsNotOpened_data();
    void documentTooLargeForSurfaceIsNotOpened();
    void failedSaveReportsNoSuccess_data();
    void failedSaveReportsNoSuccess();
    void saveOverAnotherSaveIsRefused_data();
    void saveOverAnotherSaveIsRefused();
    void unchangedTextKeepsItsStoredBytes_data();
    void unchangedTextKeepsItsStoredBytes();
    void titleStopsAtStoredByteLimit_data();
    void titleStopsAtStoredByteLimit();
    void addModeCategoryFromModeString_data();
    void addModeCategoryFromModeString();
    void categoryThroughPicker();
    void missingCategoryRowAndPickerWithoutSelection();
    void pictureKeptBesideDatabase();
    void noCompletionListOutlivesPictureDialog();
    void picturesMoveWithTheDatabase();
    void colourDialogRemembersLastOk();
    void fontSizeIsIndexPlusOne_data();
    void fontSizeIsIndexPlusOne();
    void fontNames_data();
    void fontNames();
    void fontNameAppliedAndNothingAtOpening();
    void clearThenSaveStoresEmptyDocument();
    void closingWithUnsavedChangesAsks_data();
    void closingWithUnsavedChangesAsks();
    void escapeAsksAsTheCloseBoxAndEndAsCancelledAsksNothing();
    void saveAndPrintKeys();
    void printPreviewStartsWithTheTitle();
    void keyboardGoesToTitleOrBody_data();
    void keyboardGoesToTitleOrBody();
    void categoryNameOnlyPicked_data();
    void categoryNameOnlyPicked();

private:
    // Owns the database file. It is created before dm_ and released after it, because dm_ opens
    // the file at db_->path().
    std::unique_ptr<TestDb> db_;
    // The data module every editor in a test is built on. picturesMoveWithTheDatabase resets it
    // and builds it again on a moved file.
    std::unique_ptr<TmvlabDm> dm_;
    // Title and body typed into an open editor, and the body read since by
    // the editor itself.
    static void typeAndLetRead(TfmTemp &ed, const QString &title, const QString &body)
    {
        ed.show();
        ed.Edit1->setText(title);
        typeBody(ed, body);
        // Waits up to 15 s until the editor's own copy of the body holds what was typed. The tests
        // that then kill or stall the page process depend on that copy, because it is all they can
        // save afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(ed.LastReadBody().contains(body), 15000);
    }
    // `where` is appended verbatim, so it must begin with a space, as in " where id=8". The result
    // is the count as text, taken from the first row of the query.
    QString count(const QString &where = QString())
    {
        return db_->rows(QStringLiteral("select count(*) from documents") + where).value(0);
    }
};

void TestEditor::init()
{
    // A new database file for this test or row, with no documents yet.
    db_ = std::make_unique<TestDb>();
    // Categories 3 and 12 sit under parent 1 and category 14 sits under 3. Tests that open by mode
    // string refer to them by these ids, and the picker finds "12 Old recipes" by its id and name.
    db_->exec({"insert into type(id,parentid,typename) values(3,1,'Books')",
               "insert into type(id,parentid,typename) values(12,1,'Old recipes')",
               "insert into type(id,parentid,typename) values(14,3,'读书笔记')"});
    // Built after the rows above are inserted, so the data module opens a file that already holds
    // the categories.
    dm_ = std::make_unique<TmvlabDm>(db_->path());
}

void TestEditor::cleanup()
{
    // Drops any onNextModal handler that never fired, so it cannot answer a dialog of the next
    // test.
    dropModalWatchers();
    // The data module goes first, while the file it has open still exists; db_ then removes the
    // file.
    dm_.reset();
    db_.reset();
}

void TestEditor::windowAndControls()
{
    // A mode string of the form id-word-name. Here it opens a new document in category 14 with the
    // name shown as given.
    TfmTemp ed(nullptr, QStringLiteral("14-Add-读书笔记"), *dm_);
    ed.show();
    // Sizes and pixmaps are compared only once the window has really been exposed on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    QVERIFY(ed.windowTitle().startsWith(QStringLiteral("添加修改文档  TellbyMorvane软件工作室  ")));
    QCOMPARE(ed.size(), QSize(831, 592));
    QCOMPARE(ed.RzPanel1->height(), 53);
    QCOMPARE(ed.findChild<QLabel *>("Image1")->size(), QSize(283, 53));
    // The banner's mark: a light sheet on the dark blue at its left.
    QVERIFY(drawn(ed.findChild<QLabel *>("Image1")->pixmap().toImage(), QRect(8, 6, 44, 44), 200));
    QCOMPARE(ed.RzPanel2->height(), 52);
    QCOMPARE(ed.RzPanel4->height(), 30);
    QCOMPARE(ed.ToolBar1->height(), 31);
    QCOMPARE(ed.RzPanel3->height(), 22);
    QVERIFY(ed.HtmlEdit1->height() > 300);

    const char *record[] = {"sbAdd", "sbEdit", "sbCancel", "sbDel", "sbSave"};
    const QStringList captions{"新增", "编辑", "取消", "删除", "保存"};
    // Starts at -1 so that the first button passes the x check at any x of zero or more. Each
    // later button must then lie strictly right of the one before it.
    int left = -1;
    for (int i = 0; i < 5; ++i) {
        auto *b = ed.findChild<QToolButton *>(record[i]);
        QVERIFY(b);
        QCOMPARE(b->text(), captions[i]);
        QCOMPARE(b->size(), QSize(40, 47));
        QVERIFY(!b->icon().isNull());
        // Drawn from their pictures, grey when disabled.
        QVERIFY2(drawn(b->icon(), 26) && drawn(b->icon(), 26, QIcon::Disabled), record[i]);
        // Comparing the two pixmaps proves the disabled state has a picture of its own and does
        // not merely reuse the normal one.
        QVERIFY2(b->icon().pixmap(26).toImage() != b->icon().pixmap(26, QIcon::Disabled).toImage(), record[i]);
        QVERIFY(b->x() > left);
        left = b->x();
    }
    // Only the first button's place is fixed; the others only have to follow in order.
    QCOMPARE(ed.findChild<QToolButton *>("sbAdd")->x(), 8);

    QCOMPARE(ed.findChild<QLabel *>("Label1")->text(), QStringLiteral("类别     "));
    QCOMPARE(ed.findChild<QLabel *>("Label2")->text(), QStringLiteral("标题 &T    "));
    // The label's buddy makes its mnemonic move the keyboard focus into the title field.
    QCOMPARE(ed.findChild<QLabel *>("Label2")->buddy(), ed.findChild<QLineEdit *>("Edit1"));
    QVERIFY(ed.findChild<QLineEdit *>("Edit1")->width() >= 406);
    QCOMPARE(ed.findChild<QLineEdit *>("Edit2")->width(), 103);
    // The category id field exists but stays hidden; only its name is shown, in Edit2.
    QVERIFY(!ed.findChild<QLineEdit *>("edType")->isVisible());
    QCOMPARE(ed.findChild<QToolButton *>("sbFindType")->text(), QStringLiteral("..."));
    QCOMPARE(ed.findChild<QToolButton *>("sbFindType")->size(), QSize(23, 22));
    QVERIFY(ed.findChild<THtmlEdit *>("HtmlEdit1"));
    QCOMPARE(ed.HtmlEdit1->CharSet(), QStringLiteral("gb2312"));

    // The toolbar buttons are laid out edge to edge at a 27 px pitch. For example, button 3 must
    // start at (3 - 1) * 27 = 54.
    for (int i = 1; i <= 21; ++i) {
        auto *b = ed.findChild<QToolButton *>(QStringLiteral("ToolButton%1").arg(i));
        QVERIFY2(b, qPrintable(QString::number(i)));
        QCOMPARE(b->geometry().topLeft().x(), (i - 1) * 27);
        QCOMPARE(b->size(), QSize(27, 26));
        // These buttons show no caption and no tool tip, only their drawn icon.
        QVERIFY(b->text().isEmpty() && b->toolTip().isEmpty());
        QVERIFY(!b->icon().isNull());
        QVERIFY2(drawn(b->icon(), 20), qPrintable(QString::number(i)));
        QVERIFY(b->isEnabled());
    }
    auto *sizes = ed.findChild<QComboBox *>("cbFontSize");
    QCOMPARE(sizes->count(), 7);
    QCOMPARE(sizes->itemText(0), QStringLiteral("一号"));
    QCOMPARE(sizes->itemText(6), QStringLiteral("七号"));
    // Index 2 is selected at opening, so the third size name is what the box first shows.
    QCOMPARE(sizes->currentIndex(), 2);
    QCOMPARE(sizes->currentText(), QStringLiteral("三号"));
    QCOMPARE(sizes->width(), 57);
    auto *names = ed.findChild<QComboBox *>("cbbFontName");
    QVERIFY(names->isEditable() && sizes->isEditable());
    QCOMPARE(names->currentText(), QString());
    QCOMPARE(names->width(), 100);
    // The name box is 100 px wide, so a 105 px offset leaves a 5 px gap before the size box.
    QCOMPARE(sizes->x() - names->x(), 105);
    QCOMPARE(ed.findChild<QWidget *>("PageScroller2")->width(), 179);
    // The same filter in two spellings: a pipe-separated form, and the "name (patterns)" form that
    // QFileDialog takes as a name filter.
    QCOMPARE(TfmTemp::ImageFilter(), QStringLiteral("图像文件|*.jpg; *.gif; *.bmp"));
    QCOMPARE(TfmTemp::ImageFilterForDialog(), QStringLiteral("图像文件 (*.jpg *.gif *.bmp)"));

    // The picture folder lies beside the database and exists from the start.
    const QString images = QDir(db_->dir()).filePath(QStringLiteral("images"));
    // cleanPath drops the trailing separator, so the folder can be compared with the plain path.
    // The next check then requires that separator on the raw value.
    QCOMPARE(QDir::cleanPath(ed.HtmlEdit1->ImageFolder()), images);
    QVERIFY(ed.HtmlEdit1->ImageFolder().endsWith(QDir::separator()));
    QVERIFY(QFileInfo(images).isDir());
    // The commander must work on the same picture folder as the edit control itself.
    QCOMPARE(ed.HtmlEdit1->Commander()->ImageFolder(), ed.HtmlEdit1->ImageFolder());
}

void TestEditor::stateTable_data()
{
    // Each expected state reads as five digits for sbAdd, sbEdit, sbCancel, sbDel and sbSave in
    // that order (1 for enabled), then R for read-only or W for writable. For example, "11010 R"
    // has add, edit and delete on and cancel and save off.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("saveMode");

    // Entry state: add, edit, delete off; cancel, save on; editable.
    QTest::newRow("opened to add") << "3-Add-Books" << QStringList{} << "00101 W"
                                   << "Add";
    // Opened to edit, the document is first only shown: it is read-only until sbEdit is clicked.
    QTest::newRow("opened to edit") << "5-Edit-none" << QStringList{} << "11010 R"
                                    << "Edit";
    QTest::newRow("edit") << "5-Edit-none" << QStringList{"sbEdit"} << "00101 W"
                          << "Edit";
    QTest::newRow("edit, cancel") << "5-Edit-none" << QStringList{"sbEdit", "sbCancel"} << "11010 R"
                                  << "Edit";
    // sbAdd from an opened document switches SaveMode to Add, and cancelling afterwards does not
    // switch it back.
    QTest::newRow("add from edit") << "5-Edit-none" << QStringList{"sbAdd"} << "00101 W"
                                   << "Add";
    QTest::newRow("add, cancel keeps mode") << "5-Edit-none" << QStringList{"sbAdd", "sbCancel"} << "11010 R"
                                            << "Add";
    // Buttons that are off do nothing.
    QTest::newRow("disabled save") << "5-Edit-none" << QStringList{"sbSave", "sbCancel"} << "11010 R"
                                   << "Edit";
    // Before its first insert an add-mode window has nothing to delete, and
    // editing goes on with the add.
    QTest::newRow("never stored, cancel") << "3-Add-Books" << QStringList{"sbCancel"} << "11000 R"
                                          << "Add";
    QTest::newRow("never stored, edit") << "3-Add-Books" << QStringList{"sbCancel", "sbEdit"} << "00101 W"
                                        << "Add";
    // The mode word is matched case-sensitively. "add" is neither Add nor Edit, so every record
    // button stays off while the body is still writable, and SaveMode keeps the word as given.
    QTest::newRow("unknown mode word") << "3-add-Books" << QStringList{} << "00000 W"
                                       << "add";
}

// Replays the clicks of one row and compares the resulting record state and SaveMode.
void TestEditor::stateTable()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, clicks);
    QFETCH(QString, expected);
    QFETCH(QString, saveMode);
    // Document 5 exists for the Edit rows. Add rows start without a document id, so they never
    // load it.
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'五',3,'<body>x</body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, mode, *dm_);
    ed.show();
    for (const QString &name : clicks)
        ed.findChild<QToolButton *>(name)->click();
    QCOMPARE(recordState(ed), expected);
    QCOMPARE(ed.SaveMode, saveMode);
    // The category picker button stays enabled whatever the record state.
    QCOMPARE(ed.findChild<QToolButton *>("sbFindType")->isEnabled(), true);
    // No state change on its own may show a message box.
    QVERIFY(boxes.lines().isEmpty());
}

void TestEditor::saveGivesLargestIdPlusOne_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expectedId");
    // An empty table gives 1, and 1, 2, 7 gives 8. Gaps below the largest id are never filled.
    QTest::newRow("empty table") << QStringList{} << "1";
    QTest::newRow("after 1, 2, 7") << QStringList{"1", "2", "7"} << "8";
}

void TestEditor::saveGivesLargestIdPlusOne()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expectedId);
    QStringList fill;
    for (const QString &id : existing)
        fill << QStringLiteral("insert into documents(id,title,typeid) values(%1,'old',1)").arg(id);
    // Skipped for the empty-table row, which inserts nothing.
    if (!fill.isEmpty())
        db_->exec(fill);

    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("14-Add-读书笔记"), *dm_);
    ed.show();
    ed.Edit1->setText(QStringLiteral("新文档"));
    typeBody(ed, QStringLiteral("<p>正文</p>"));
    ed.sbSave->click();
    // Added is the success box of an insert. It is the only box the save may show.
    QCOMPARE(boxes.lines(), QStringList{Added});
    QCOMPARE(ed.DocumentId, expectedId);
    // After a successful insert the window returns to the shown state, with delete now possible.
    QCOMPARE(recordState(ed), QStringLiteral("11010 R"));
    // Committed: another connection sees it.
    QCOMPARE(db_->rows("select id, title, typeid from documents where id=" + expectedId),
             QStringList{expectedId + QStringLiteral("|新文档|14")});
    const QString content = db_->rows("select content from documents where id=" + expectedId).value(0);
    QVERIFY2(content.contains(QStringLiteral("<p>正文</p>")), qPrintable(content));
    // The stored content is a whole body element even though only a paragraph was typed.
    QVERIFY(content.startsWith(QStringLiteral("<body")));
}

void TestEditor::deleteAnsweredBothWaysAndIdComesBack()
{
    // Existing ids 1, 2 and 7, so the next save must take 8.
    db_->exec({"insert into documents(id,title,typeid) values(1,'a',1)",
               "insert into documents(id,title,typeid) values(2,'b',1)",
               "insert into documents(id,title,typeid) values(7,'c',1)"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    ed.Edit1->setText(QStringLiteral("eight"));
    ed.sbSave->click();
    QCOMPARE(ed.DocumentId, QStringLiteral("8"));
    boxes.clear();

    // The first delete is declined: only the question appears, and row 8 stays.
    boxes.answerNext(false);
    ed.sbDel->click();
    QCOMPARE(boxes.lines(), QStringList{DeleteQuestion});
    QCOMPARE(count(" where id=8"), QStringLiteral("1"));
    boxes.clear();

    // Accepted: the question, then the Deleted box. Ids 1, 2 and 7 remain, 3 rows in all.
    boxes.answerNext(true);
    ed.sbDel->click();
    QCOMPARE(boxes.lines(), (QStringList{DeleteQuestion, Deleted}));
    QCOMPARE(count(" where id=8"), QStringLiteral("0"));
    QCOMPARE(count(), QStringLiteral("3"));
    // The window stays as it was, still showing the deleted document.
    QCOMPARE(recordState(ed), QStringLiteral("11010 R"));
    QCOMPARE(ed.Edit1->text(), QStringLiteral("eight"));

    // A deleted highest id is given out again.
    boxes.clear();
    // The largest id is 7 again, so a new insert gets 8 once more.
    ed.sbAdd->click();
    ed.Edit1->setText(QStringLiteral("eight again"));
    ed.sbSave->click();
    QCOMPARE(boxes.lines(), QStringList{Added});
    QCOMPARE(ed.DocumentId, QStringLiteral("8"));
    QCOMPARE(db_->rows("select title from documents where id=8"), QStringList{"eight again"});

    // A failing delete shows the error box and no success.
    boxes.clear();
    // Makes a statement of the next delete fail. Only the second box is checked, and it must be
    // the error box; row 8 must survive.
    mvtest::FailingStatements faults(dm_->IBDatabaseMV);
    faults.failOnStatement(1);
    ed.sbDel->click();
    QCOMPARE(boxes.boxes().size(), 2);
    QCOMPARE(boxes.boxes().at(1).kind, mv::Dialogs::Kind::Error);
    QCOMPARE(count(" where id=8"), QStringLiteral("1"));
}

void TestEditor::saveThenEditUpdatesTheSameRow()
{
    // Neighbour row 4 makes the insert take id 5 and must come through the later update untouched.
    db_->exec({"insert into documents(id,title,typeid,content) values(4,'neighbour',1,'<body>n</body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    ed.Edit1->setText(QStringLiteral("first"));
    typeBody(ed, QStringLiteral("<p>one</p>"));
    ed.sbSave->click();
    // The insert gave id 5, and the later sbEdit and save update that same row rather than
    // inserting a new one.
    QCOMPARE(ed.DocumentId, QStringLiteral("5"));

    ed.sbEdit->click();
    QCOMPARE(ed.SaveMode, QStringLiteral("Edit"));
    ed.Edit1->setText(QStringLiteral("second"));
    typeBody(ed, QStringLiteral("<p>two</p>"));
    ed.sbSave->click();
    // One box per save: Added for the insert, then Changed for the update.
    QCOMPARE(boxes.lines(), (QStringList{Added, Changed}));
    QCOMPARE(recordState(ed), QStringLiteral("11010 R"));
    QCOMPARE(count(), QStringLiteral("2"));
    QCOMPARE(db_->rows("select id, title, typeid from documents order by id"),
             (QStringList{"4|neighbour|1", "5|second|3"}));
    QVERIFY(db_->rows("select content from documents where id=5").value(0).contains("<p>two</p>"));

    // A row deleted behind the window is not reported as changed.
    db_->exec({"delete from documents where id=5"});
    // The row was deleted behind the window. The update finds nothing to change, so it shows one
    // box that is not the success text, and no row is inserted.
    boxes.clear();
    ed.sbEdit->click();
    ed.sbSave->click();
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY(boxes.boxes().at(0).text != QStringLiteral("数据已经成功修改!"));
    QCOMPARE(count(), QStringLiteral("1"));
}

void TestEditor::contentSurvivesSaveAndReopen_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    // The rows check Chinese text with full-width punctuation, characters outside code page 936
    // (emoji and an extension Han character), and markup and quotes in the body and title.
    QTest::newRow("chinese") << QStringLiteral("读书笔记一") << QStringLiteral("<p>中文正文，标点“引号”。</p>");
    QTest::newRow("outside code page 936")
        << QStringLiteral("表情😀𠜎") << QStringLiteral("<p>😀 𠜎 ŉ ₿ ﷺ</p><p>€ é ü</p>");
    QTest::newRow("markup and quotes") << QStringLiteral("a'b\"c")
                                       << QStringLiteral("<p><b>粗</b> <i>斜</i> <font color=\"#ff0000\">红</font></p>"
                                                         "<ol><li>一</li><li>二</li></ol>");
}

void TestEditor::contentSurvivesSaveAndReopen()
{
    QFETCH(QString, title);
    QFETCH(QString, body);
    mv::DialogRecorder boxes;
    // The body as the surface shows it before the save. The reopened editor must show exactly
    // this, not the typed source.
    QString shown;
    {
        TfmTemp ed(nullptr, QStringLiteral("14-Add-读书笔记"), *dm_);
        ed.show();
        ed.Edit1->setText(title);
        typeBody(ed, body);
        shown = bodyHtml(ed);
        ed.sbSave->click();
        QCOMPARE(boxes.lines(), QStringList{Added});
    }
    // The table was empty, so the saved document got id 1 and is reopened in Edit mode by that id.
    TfmTemp again(nullptr, QStringLiteral("1-Edit-none"), *dm_);
    again.show();
    QCOMPARE(again.Edit1->text(), title);
    QCOMPARE(again.edType->text(), QStringLiteral("14"));
    QCOMPARE(again.Edit2->text(), QStringLiteral("读书笔记"));
    QCOMPARE(bodyHtml(again), shown);
    // The date field of a new document is today, and that date is stored and read back.
    QCOMPARE(again.DateTimePicker1->date(), QDate::currentDate());
    QCOMPARE(recordState(again), QStringLiteral("11010 R"));
}

void TestEditor::centredListReadsBackCentred()
{
    mv::DialogRecorder boxes;
    // Script that reports the computed text alignment of the first list item, or 'no list' when
    // there is none.
    const QString alignOfItem = QStringLiteral("var li = document.querySelector('li');"
                                               "return li ? getComputedStyle(li).textAlign : 'no list';");
    {
        TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
        ed.show();
        ed.Edit1->setText(QStringLiteral("centred list"));
        typeBody(ed, QStringLiteral("<p id='p'>第一项</p>"));
        selectElement(ed, "p");
        // Centring first and then making a list: the list must keep the centring rather than end
        // up wrapped inside a centred paragraph.
        ed.ToolButtons[18]->click(); // centre
        ed.ToolButtons[20]->click(); // numbered list
        QCOMPARE(js(ed, alignOfItem).toString(), QStringLiteral("center"));
        ed.sbSave->click();
        QCOMPARE(boxes.lines(), QStringList{Added});
    }
    const QString stored = db_->rows("select content from documents").value(0);
    QVERIFY2(stored.contains(QStringLiteral("<ol>")), qPrintable(stored));
    // No list may sit directly inside a paragraph in the stored HTML, in any letter case.
    QVERIFY2(!QRegularExpression(QStringLiteral("<p[^>]*>\\s*<ol"), QRegularExpression::CaseInsensitiveOption)
                  .match(stored)
                  .hasMatch(),
             qPrintable(stored));
    TfmTemp again(nullptr, QStringLiteral("1-Edit-none"), *dm_);
    again.show();
    // The centring must survive the save and a reload, not only the live page.
    QCOMPARE(js(again, alignOfItem).toString(), QStringLiteral("center"));
    QVERIFY(bodyHtml(again).contains(QStringLiteral("第一项")));
}

// Cancel leaves editing without reloading: the typed title and body stay on screen, and the stored
// row stays as it was.
void TestEditor::cancelKeepsTypedText()
{
    db_->exec({"insert into documents(id,title,typeid,content) values(9,'stored',3,'<body><p>stored</p></body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("9-Edit-none"), *dm_);
    ed.show();
    QCOMPARE(bodyHtml(ed), QStringLiteral("<p>stored</p>"));
    ed.sbEdit->click();
    ed.Edit1->setText(QStringLiteral("typed"));
    typeBody(ed, QStringLiteral("<p>typed body</p>"));
    ed.sbCancel->click();
    QCOMPARE(recordState(ed), QStringLiteral("11010 R"));
    QCOMPARE(ed.Edit1->text(), QStringLiteral("typed"));
    QCOMPARE(bodyHtml(ed), QStringLiteral("<p>typed body</p>"));
    QCOMPARE(db_->rows("select title from documents where id=9"), QStringList{"stored"});

    // A later edit and save stores what is still shown, including the text typed before the
    // cancel.
    ed.sbEdit->click();
    ed.sbSave->click();
    QCOMPARE(boxes.lines(), QStringList{Changed});
    QCOMPARE(db_->rows("select title from documents where id=9"), QStringList{"typed"});
    QVERIFY(db_->rows("select content from documents where id=9").value(0).contains("<p>typed body</p>"));
}

// SIGKILL to the page process stands in for a crash. The editor must notice it, tell the user, and
// build a new surface from the last body it read.
void TestEditor::deadSurfaceComesBackWithLastBody()
{
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    // Read now and then while the window is open.
    typeAndLetRead(ed, QStringLiteral("survivor"), QStringLiteral("<p>写了一半的文章</p>"));

    // A pid above zero means a live page process exists to kill.
    const qint64 pid = ed.HtmlEdit1->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // The crash notice arrives asynchronously, so the box is waited for for up to 15 s.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.lines().size(), 1, 15000);
    QVERIFY2(boxes.lines().at(0).startsWith(QStringLiteral("info|Morvane资料系统V1.0|编辑区的显示进程意外结束了。")),
             qPrintable(boxes.lines().at(0)));

    // A new surface, in a process of its own, showing what was last read,
    // still editable, and Save stores it.
    QVERIFY(ed.HtmlEdit1->page()->renderProcessPid() != pid);
    QCOMPARE(bodyHtml(ed), QStringLiteral("<p>写了一半的文章</p>"));
    // The rebuilt surface keeps the editing state, so the user can go on typing and saving.
    QCOMPARE(recordState(ed), QStringLiteral("00101 W"));
    ed.sbSave->click();
    QCOMPARE(boxes.lines().mid(1), QStringList{Added});
    QCOMPARE(db_->rows("select title from documents"), QStringList{"survivor"});
    QVERIFY(db_->rows("select content from documents").value(0).contains(QStringLiteral("<p>写了一半的文章</p>")));
}

// A surface made again that dies before it ever showed the body (a body
// grown past what a page can hold dies as soon as it is shown) is not made
// again and again: the user is told once, Save stores the last body read,
// and the window closes after asking.
void TestEditor::surfaceDyingAgainIsGivenUpAndTheEditorStillSavesAndCloses()
{
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    typeAndLetRead(ed, QStringLiteral("grown"), QStringLiteral("<p>长得太大的正文</p>"));

    // The first crash is handled as in deadSurfaceComesBackWithLastBody. The rebuilt surface is
    // then killed too before it has shown anything.
    const qint64 first = ed.HtmlEdit1->page()->renderProcessPid();
    QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.lines().size(), 1, 15000);
    // A new surface is built after the first crash. Its pid becomes positive only once its process
    // has started.
    QTRY_VERIFY_WITH_TIMEOUT(ed.HtmlEdit1->page()->renderProcessPid() > 0, 15000);
    const qint64 second = ed.HtmlEdit1->page()->renderProcessPid();
    QVERIFY(second != first);
    QCOMPARE(::kill(pid_t(second), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.lines().size(), 2, 15000);
    // The second message gives the body's size in characters, taken from the last read body.
    const QString lastBody = ed.LastReadBody();
    QCOMPARE(boxes.lines().at(1),
             QStringLiteral("info|Morvane资料系统V1.0|编辑区的显示进程又一次意外结束了，正文（%1 字）可能太大，"
                            "编辑区无法再显示它。\n最后一次读到的正文仍然保留：保存时存入的就是它，"
                            "关闭窗口时会先询问是否保存。")
                 .arg(lastBody.size()));
    // Given up: no surface is made again, however long it waits.
    QTest::qWait(1500);
    QCOMPARE(boxes.lines().size(), 2);
    // A pid of 0 means no page process was started again.
    QCOMPARE(ed.HtmlEdit1->page()->renderProcessPid(), 0);

    // Save still works with no surface, from the last body read.
    ed.sbSave->click();
    QCOMPARE(boxes.lines().mid(2), QStringList{Added});
    QVERIFY(db_->rows("select content from documents").value(0).contains(QStringLiteral("<p>长得太大的正文</p>")));

    // Closing asks (the body cannot be compared) and closes when told to.
    boxes.clear();
    boxes.answerNext(mv::Dialogs::Discard);
    ed.close();
    QCOMPARE(boxes.lines().size(), 1);
    // The body cannot be read from a dead surface, so closing always asks; Discard lets the window
    // close without a save.
    QVERIFY2(boxes.lines().at(0).startsWith(QStringLiteral("savequestion|保存提示|")), qPrintable(boxes.lines().at(0)));
    QVERIFY(!ed.isVisible());
    // Only the earlier save is stored; the discard added nothing.
    QCOMPARE(count(), QStringLiteral("1"));
}

void TestEditor::stalledSurfaceOffersLastBody_data()
{
    QTest::addColumn<bool>("saveLastBody");
    QTest::newRow("last body saved") << true;
    QTest::newRow("declined") << false;
}

// Stalls the page with an endless loop and checks that Save offers the last body read, then that
// another command fails with a message of the window's own.
void TestEditor::stalledSurfaceOffersLastBody()
{
    QFETCH(bool, saveLastBody);
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    typeAndLetRead(ed, QStringLiteral("stalled"), QStringLiteral("<p>读到的正文</p>"));
    const qint64 pid = ed.HtmlEdit1->page()->renderProcessPid();
    // The stalled process would spin on after the test. The guard kills it when the test returns,
    // whatever the outcome.
    const auto endRenderer = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

    // The page stops answering.
    ed.HtmlEdit1->Document()->setTimeoutMs(500);
    // Page script is off; the surface's own script world still runs.
    ed.HtmlEdit1->page()->runJavaScript(QStringLiteral("while (true) {}"), QWebEngineScript::ApplicationWorld);
    // A bool answer: true accepts saving the last body read, false declines it.
    boxes.answerNext(saveLastBody);
    ed.sbSave->click();
    QCOMPARE(boxes.lines().value(0),
             QStringLiteral("question|保存提示|编辑区没有及时响应，读不到正在编辑的正文。\n要保存最后一次读到的正文吗？"
                            "在那以后的修改不在其中。"));
    // Accepted: the question is followed by Added, and the body from before the stall is stored.
    if (saveLastBody) {
        QCOMPARE(boxes.lines().mid(1), QStringList{Added});
        QVERIFY(db_->rows("select content from documents").value(0).contains(QStringLiteral("<p>读到的正文</p>")));
    } else {
        QCOMPARE(boxes.lines().size(), 1);
        QCOMPARE(count(), QStringLiteral("0"));
    }

    // A command on the stuck surface fails in words of the window's own.
    boxes.clear();
    // Button 11 is bold. Its command cannot reach the stalled page, so the window reports that and
    // stays open.
    ed.ToolButtons[11]->click(); // bold
    QCOMPARE(boxes.lines(),
             QStringList{QStringLiteral("info|Morvane资料系统V1.0|编辑区没有及时响应，这个操作没有完成。\n"
                                        "最后一次读到的正文仍然保留，保存时可以存入。")});
    QVERIFY(ed.isVisible());
}

void TestEditor::openingFailsWithoutWindow_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("failStatement");
    QTest::addColumn<QString>("message");
    // failStatement 0 injects nothing. A null date, a missing id and an id that is not a number
    // must each fail with this exact text. The database-error row checks only that some text is
    // shown.
    QTest::newRow("null date") << "6-Edit-none" << 0 << "'' is not a valid date.";
    QTest::newRow("no such row") << "77-Edit-none" << 0 << "编号为 77 的文档不存在.";
    QTest::newRow("database error") << "5-Edit-none" << 1 << "";
    QTest::newRow("id that is no number") << "5 or 1=1-Edit-none" << 0 << "无效的文档编号: 5 or 1=1.";
}

void TestEditor::openingFailsWithoutWindow()
{
    QFETCH(QString, mode);
    QFETCH(int, failStatement);
    QFETCH(QString, message);
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'ok',3,'<body>x</body>')",
               "insert into documents(id,title,\"DATE\",typeid,content) values(6,'no date',null,3,'<body>y</body>')"});
    // Armed before opening, so the read of the document is the statement that fails.
    mvtest::FailingStatements faults(dm_->IBDatabaseMV);
    faults.failOnStatement(failStatement);

    bool windowShown = false;
    // If a window opened anyway, it would run modally and block the test. This handler records
    // that and ends it at once.
    onNextModal<TfmTemp>([&](TfmTemp *ed) {
        windowShown = true;
        ed->EndAsCancelled();
    });
    mv::DialogRecorder boxes;
    // Opening must fail before any window exists: one error box, and no editor left among the
    // top-level widgets.
    OpenDocumentEditor(nullptr, mode, *dm_);
    QVERIFY(!windowShown);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().at(0).kind, mv::Dialogs::Kind::Error);
    if (!message.isEmpty())
        QCOMPARE(boxes.boxes().at(0).text, message);
    else
        QVERIFY(!boxes.boxes().at(0).text.isEmpty());
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.cbegin(), windows.cend(), [](QWidget *w) { return qobject_cast<TfmTemp *>(w); }));

    // A good document still opens afterwards.
    faults.failOnStatement(0);
    onNextModal<TfmTemp>([&](TfmTemp *ed) {
        windowShown = true;
        ed->EndAsCancelled();
    });
    OpenDocumentEditor(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    QVERIFY(windowShown);
}

void TestEditor::documentTooLargeForSurfaceIsNotOpened_data()
{
    QTest::addColumn<QByteArray>("piece"); // repeated to make the stored body
    QTest::addColumn<qsizetype>("chars"); // characters of the body
    QTest::addColumn<QString>("size"); // as the message gives it
    // A received document of about 70 MB, Chinese (two bytes a character).
    const QByteArray chinese = mv::GbkCodec::encode(QStringLiteral("很长的文档里一段又一段的正文。"));
    QTest::newRow("70 MB of Chinese") << chinese << qsizetype(35 * 1024 * 1024) << "70.0";
    // One character more than the surface is given.
    QTest::newRow("just over the bound") << QByteArray("<p>text</p>") << TfmTemp::MaxBodyChars + 1 << "8.0";
}

// A document longer than the editing surface can hold is not put into it
// (its page process died, showed a blank body, and closing asked to save
// that blank body): the user is told its size, no window is left, and the
// stored row stays byte for byte.
void TestEditor::documentTooLargeForSurfaceIsNotOpened()
{
    QFETCH(QByteArray, piece);
    QFETCH(qsizetype, chars);
    QFETCH(QString, size);
    // Builds a body of exactly `chars` characters: whole repeats of the piece, then the first
    // remainder characters of it. For example, a 15-character piece and 36700160 characters give
    // 2446677 repeats plus the first 5 characters.
    const qsizetype pieceChars = mv::GbkCodec::decode(piece).size();
    QByteArray body = piece.repeated(chars / pieceChars);
    const QString rest = mv::GbkCodec::decode(piece).left(chars % pieceChars);
    body += mv::GbkCodec::encode(rest);
    QCOMPARE(mv::GbkCodec::decode(body).size(), chars);
    const QByteArray title = mv::GbkCodec::encode(QStringLiteral("大文档"));
    // Inserted as raw bytes through parameters, so the row holds exactly these bytes.
    dm_->runUnit([&] {
        mv::db::Query q(dm_->IBDatabaseMV);
        q.setSql(QStringLiteral("insert into documents(id,title,typeid,content) values(5,:title,3,:content)"));
        q.setParamBytes(QStringLiteral("title"), title);
        q.setParamBytes(QStringLiteral("content"), body);
        q.execute();
    });
    // Only a digest is kept, and the body is cleared, so the tens of megabytes are not held for
    // the rest of the test.
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    body.clear();

    // Should a window open, it is closed as a user would, and saves nothing.
    bool windowShown = false;
    onNextModal<TfmTemp>([&](TfmTemp *ed) {
        windowShown = true;
        ed->close();
        if (ed->isVisible())
            ed->EndAsCancelled();
    });
    mv::DialogRecorder boxes;
    // Up to eight Discard answers, so any save question from a window that opens wrongly is
    // answered without saving.
    for (int i = 0; i < 8; ++i)
        boxes.answerNext(mv::Dialogs::Discard);
    OpenDocumentEditor(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    QVERIFY(!windowShown);
    // One error box gives the size, says the document was not opened, and says it was not changed.
    QCOMPARE(boxes.lines(),
             QStringList{QStringLiteral("error|Morvane资料系统V1.0|编号为 5 的文档有 %1 MB，太大了，编辑区显示不了，"
                                        "所以没有打开，文档本身没有改动.")
                             .arg(size)});
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.cbegin(), windows.cend(), [](QWidget *w) { return qobject_cast<TfmTemp *>(w); }));

    mv::db::Query q(dm_->IBDatabaseMV);
    q.setSql(QStringLiteral("select title, content from documents where id=5"));
    q.open();
    // Title and content are read back as bytes and compared with what was inserted: the title
    // directly, the content by its SHA-256 digest.
    QCOMPARE(q.fieldBytes(0), title);
    QCOMPARE(QCryptographicHash::hash(q.fieldBytes(1), QCryptographicHash::Sha256).toHex(), digest.toHex());
}

void TestEditor::saveOverAnotherSaveIsRefused_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("titleShown");
    QTest::addColumn<QStringList>("rows"); // id|title after the save
    QTest::addColumn<QString>("state"); // recordState() after it
    // Ok reloads the other save, Discard stores the user's work as a new document, and Cancel goes
    // back to editing. Each row gives the title then shown, the rows left and the record state.
    QTest::newRow("reload") << int(mv::Dialogs::Ok) << "theirs" << QStringList{"5|theirs"} << "11010 R";
    QTest::newRow("save as new") << int(mv::Dialogs::Discard) << "mine" << QStringList{"5|theirs", "6|mine"}
                                 << "11010 R";
    // Back to editing, as before Save: typing goes on, Save is there again.
    QTest::newRow("back to the editor") << int(mv::Dialogs::Cancel) << "mine" << QStringList{"5|theirs"} << "00101 W";
}

// Changes the stored row behind an editor in edit mode and checks each answer to the conflict
// question.
void TestEditor::saveOverAnotherSaveIsRefused()
{
    QFETCH(int, answer);
    QFETCH(QString, titleShown);
    QFETCH(QStringList, rows);
    QFETCH(QString, state);
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'stored',3,'<body>x</body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    ed.sbEdit->click();
    ed.Edit1->setText(QStringLiteral("mine"));
    typeBody(ed, QStringLiteral("<p>my work</p>"));
    // Another machine saves the same document meanwhile.
    db_->exec({"update documents set title='theirs', content='<body><p>their work</p></body>' where id=5"});

    boxes.answerNext(mv::Dialogs::Answer(answer));
    ed.sbSave->click();
    // Whatever the answer, the first box is the conflict question and no Changed box appears.
    // Document 5 keeps the other save's content.
    QCOMPARE(boxes.boxes().at(0).kind, mv::Dialogs::Kind::ConflictQuestion);
    QCOMPARE(boxes.boxes().at(0).caption, QStringLiteral("保存冲突"));
    QVERIFY(!boxes.lines().contains(Changed));
    QCOMPARE(db_->rows("select id, title from documents order by id"), rows);
    QCOMPARE(db_->rows("select content from documents where id=5"), QStringList{"<body><p>their work</p></body>"});
    QCOMPARE(ed.Edit1->text(), titleShown);
    QCOMPARE(recordState(ed), state);
    // Save as new inserts after the largest id, 5, so the work goes to 6 and the window follows
    // that document.
    if (answer == mv::Dialogs::Discard) {
        QCOMPARE(ed.DocumentId, QStringLiteral("6"));
        QVERIFY(db_->rows("select content from documents where id=6").value(0).contains("<p>my work</p>"));
    }
    // A reload shows the other save and leaves nothing unsaved. The other answers keep the user's
    // work on screen.
    if (answer == mv::Dialogs::Ok) {
        QVERIFY(bodyHtml(ed).contains(QStringLiteral("their work")));
        QVERIFY(!ed.HasUnsavedChanges());
    } else {
        QVERIFY(bodyHtml(ed).contains(QStringLiteral("my work")));
    }
    if (answer == mv::Dialogs::Cancel) {
        // What is typed after it is in the next save, which is refused the
        // same way until the user reloads or saves as new.
        typeBody(ed, QStringLiteral("<p>my work, more of it</p>"));
        // The conflict still stands on the next save, so the question comes again; Discard then
        // inserts the newer work as 6.
        boxes.clear();
        boxes.answerNext(mv::Dialogs::Discard);
        ed.sbSave->click();
        QCOMPARE(boxes.boxes().at(0).kind, mv::Dialogs::Kind::ConflictQuestion);
        QCOMPARE(boxes.lines().mid(1), QStringList{Added});
        QVERIFY(db_->rows("select content from documents where id=6").value(0).contains("my work, more of it"));
    }
    // Saved again after a reload or a save as new, nothing is in the way.
    if (answer != mv::Dialogs::Cancel) {
        boxes.clear();
        ed.sbEdit->click();
        ed.Edit1->setText(QStringLiteral("again"));
        ed.sbSave->click();
        QCOMPARE(boxes.lines(), QStringList{Changed});
    }
}

void TestEditor::unchangedTextKeepsItsStoredBytes_data()
{
    QTest::addColumn<bool>("titleEdited");
    QTest::addColumn<bool>("bodyEdited");
    QTest::newRow("nothing changed") << false << false;
    QTest::newRow("title changed") << true << false;
    QTest::newRow("body changed") << false << true;
}

// A received file may hold bytes that are no valid GBK. They show as a
// replacement character; saving stores back byte for byte what the user did
// not change, and encodes only what was edited.
void TestEditor::unchangedTextKeepsItsStoredBytes()
{
    QFETCH(bool, titleEdited);
    QFETCH(bool, bodyEdited);
    // The title and body are given as raw bytes that are not all valid in the stored encoding.
    const QByteArray title = QByteArray::fromHex("41ff80fe42");
    const QByteArray body = "<p>" + title + "</p><p>" + QByteArray::fromHex("d6d0ff") + "</p>";
    dm_->runUnit([&] {
        mv::db::Query q(dm_->IBDatabaseMV);
        q.setSql(QStringLiteral("insert into documents(id,title,typeid,content) values(5,:title,3,:content)"));
        q.setParamBytes(QStringLiteral("title"), title);
        q.setParamBytes(QStringLiteral("content"), body);
        q.execute();
    });
    // Reads the stored title as spaced hex and the content as raw bytes, so a mismatch shows byte
    // by byte.
    const auto stored = [&] {
        mv::db::Query q(dm_->IBDatabaseMV);
        q.setSql(QStringLiteral("select title, content from documents where id=5"));
        q.open();
        return QList<QByteArray>{q.fieldBytes(0).toHex(' '), q.fieldBytes(1)};
    };
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    // Invalid bytes show as U+FFFD in both the title field and the body.
    QVERIFY(ed.Edit1->text().contains(QChar(QChar::ReplacementCharacter)));
    QVERIFY(bodyHtml(ed).contains(QChar(QChar::ReplacementCharacter)));
    QList<QByteArray> expected{title.toHex(' '), body};
    // Two saves: the first may include edits, the second has none and must store back exactly what
    // the first stored.
    for (int save = 0; save < 2; ++save) {
        ed.sbEdit->click();
        // Edited at the first save only: the second stores back what the first did.
        if (save == 0 && titleEdited) {
            ed.Edit1->setText(ed.Edit1->text() + QStringLiteral("中"));
            // Only an edited title is encoded anew: its expected bytes are the whole new field
            // text in the stored encoding.
            expected[0] = mv::GbkCodec::encode(ed.Edit1->text()).toHex(' ');
        }
        if (save == 0 && bodyEdited)
            typeBody(ed, QStringLiteral("<p>新的</p>"));
        ed.sbSave->click();
        // Builds a list of save + 1 copies of Changed, one per save so far.
        QCOMPARE(boxes.lines(), QStringList(save + 1, Changed));
        const QList<QByteArray> now = stored();
        // An edited body is re-encoded as a whole, so the first save's stored content becomes what
        // the second save must keep.
        if (save == 0 && bodyEdited) {
            QVERIFY(now[1].contains(mv::GbkCodec::encode(QStringLiteral("<p>新的</p>"))));
            expected[1] = now[1];
        }
        QCOMPARE(now[0], expected[0]);
        QCOMPARE(now[1].toHex(' '), expected[1].toHex(' '));
    }
}

void TestEditor::failedSaveReportsNoSuccess_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("failCommit");
    QTest::addColumn<qint64>("engineCode"); // of the failed commit
    QTest::addColumn<int>("osError");
    QTest::addColumn<QString>("messagePart");
    // 101 one-byte characters, one past the 100-byte title column.
    const QString tooLong = QString(101, QLatin1Char('x'));
    const QString tooLongChinese = QString(51, QChar(0x5B57)); // 102 bytes in the stored code page
    QTest::newRow("add, title too long") << "3-Add-Books" << tooLong << 0 << qint64(0) << 0 << "truncation";
    QTest::newRow("add, chinese title too long")
        << "3-Add-Books" << tooLongChinese << 0 << qint64(0) << 0 << "truncation";
    QTest::newRow("edit, title too long") << "5-Edit-none" << tooLong << 0 << qint64(0) << 0 << "truncation";
    // failCommit 1 makes the commit fail. engineCode 0 with osError 0 is a plain injected failure,
    // and an empty messagePart checks only that an info box appears.
    QTest::newRow("add, commit fails") << "3-Add-Books"
                                       << "fine" << 1 << qint64(0) << 0 << "";
    QTest::newRow("edit, commit fails") << "5-Edit-none"
                                        << "fine" << 1 << qint64(0) << 0 << "";
    // One Chinese sentence that nothing was saved and why, then the engine's text.
    QTest::newRow("add, disk full") << "3-Add-Books"
                                    << "fine" << 1 << qint64(isc_io_error) << ENOSPC
                                    << "数据没有保存：存放数据库文件的磁盘已满。\n\nInjected failure of a commit";
    QTest::newRow("edit, write error") << "5-Edit-none"
                                       << "fine" << 1 << qint64(isc_io_error) << EIO
                                       << "数据没有保存：读写数据库文件时出错。\n\nInjected failure of a commit";
}

void TestEditor::failedSaveReportsNoSuccess()
{
    QFETCH(QString, mode);
    QFETCH(QString, title);
    QFETCH(int, failCommit);
    QFETCH(qint64, engineCode);
    QFETCH(int, osError);
    QFETCH(QString, messagePart);
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'stored',3,'<body>x</body>')"});
    // The whole table before the save, which every failing row must leave unchanged.
    const QStringList before = db_->rows("select id, title, content from documents");

    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, mode, *dm_);
    ed.show();
    // Empty for an add-mode window. A failed insert must not give the window an id.
    const QString idBefore = ed.DocumentId;
    if (ed.SaveMode == QLatin1String("Edit"))
        ed.sbEdit->click();
    // The field takes no title longer than the column; one that got there
    // all the same is refused by the engine, and still nothing is lost.
    if (messagePart == QLatin1String("truncation"))
        ed.Edit1->setValidator(nullptr);
    ed.Edit1->setText(title);
    typeBody(ed, QStringLiteral("<p>typed work</p>"));
    // Armed only after the typing, so only the save is affected.
    mvtest::FailingStatements faults(dm_->IBDatabaseMV);
    faults.failOnCommit(failCommit, engineCode, osError);
    ed.sbSave->click();

    // The failure is reported in one info box, with no success box.
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().at(0).kind, mv::Dialogs::Kind::Info);
    QVERIFY(!boxes.lines().contains(Added) && !boxes.lines().contains(Changed));
    if (!messagePart.isEmpty())
        QVERIFY2(boxes.boxes().at(0).text.contains(messagePart), qPrintable(boxes.boxes().at(0).text));
    QCOMPARE(db_->rows("select id, title, content from documents"), before);
    QCOMPARE(ed.DocumentId, idBefore);
    // What was typed is still there, and can be saved once mended.
    QCOMPARE(recordState(ed), QString::fromLatin1(idBefore.isEmpty() ? "11000 R" : "11010 R"));
    QCOMPARE(ed.Edit1->text(), title);
    QCOMPARE(bodyHtml(ed), QStringLiteral("<p>typed work</p>"));
    // The fault object is still in scope; the mended save succeeding shows that its injected
    // failure applied to the first commit only.
    ed.sbEdit->click();
    ed.Edit1->setText(QStringLiteral("mended"));
    ed.sbSave->click();
    QCOMPARE(boxes.lines().size(), 2);
    QVERIFY(boxes.lines().at(1) == Added || boxes.lines().at(1) == Changed);
    QVERIFY(db_->rows("select title from documents").contains("mended"));
}

void TestEditor::titleStopsAtStoredByteLimit_data()
{
    // The title column holds 100 bytes of the stored encoding: two for a
    // Chinese character, four for one the code page lacks.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("after");
    // Rows worked through: 99 'a' plus a two-byte character would make 101 bytes, so it is
    // refused. Pasting 60 of them after "ab" keeps 49, since 2 + 49 * 2 = 100. Pasting 200 'x'
    // between "ab" and "cd" keeps 96. A four-byte emoji is refused after 97 'a' and fits after 96.
    const QString han(1, QChar(0x5B57)); // 字
    QTest::newRow("typed ascii") << QString(99, 'a') << 99 << "bcd" << false << QString(99, 'a') + 'b';
    QTest::newRow("typed chinese, one byte left") << QString(99, 'a') << 99 << han << false << QString(99, 'a');
    QTest::newRow("pasted chinese cut at a character")
        << "ab" << 2 << han.repeated(60) << true << "ab" + han.repeated(49);
    QTest::newRow("pasted in the middle keeps the end")
        << "abcd" << 2 << QString(200, 'x') << true << "ab" + QString(96, 'x') + "cd";
    QTest::newRow("pasted character outside the code page")
        << QString(97, 'a') << 97 << QStringLiteral("😀") << true << QString(97, 'a');
    QTest::newRow("four bytes that fit") << QString(96, 'a') << 96 << QStringLiteral("😀") << true
                                         << QString(96, 'a') + QStringLiteral("😀");
}

// Types or pastes into the title at a cursor position, then saves, to show that the field's cut
// and the stored column agree.
void TestEditor::titleStopsAtStoredByteLimit()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, typed);
    QFETCH(bool, pasted);
    QFETCH(QString, after);
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    // Keys and paste go only to an active window holding the focus.
    QVERIFY(QTest::qWaitForWindowActive(&ed));
    ed.Edit1->setFocus();
    ed.Edit1->setText(before);
    ed.Edit1->setCursorPosition(cursor);
    // Paste goes through the clipboard and typing goes through key events, so both paths meet the
    // byte limit.
    if (pasted) {
        QGuiApplication::clipboard()->setText(typed);
        ed.Edit1->paste();
    } else {
        typeText(ed.Edit1, typed);
    }
    QCOMPARE(ed.Edit1->text(), after);
    // What the field holds is what the column takes.
    typeBody(ed, QStringLiteral("<p>limit</p>"));
    ed.sbSave->click();
    QCOMPARE(boxes.lines(), QStringList{Added});
    // The field's text is stored whole, with no cut by the engine.
    QCOMPARE(db_->rows("select title from documents"), QStringList{after});
}

void TestEditor::addModeCategoryFromModeString_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("typeId");
    QTest::addColumn<QString>("shownName");
    // The main window passes the first word of "Old recipes".
    QTest::newRow("two-word name") << "12-Add-Old"
                                   << "12"
                                   << "Old";
    QTest::newRow("name cut at a dash") << "12-Add-Old-style"
                                        << "12"
                                        << "Old";
    QTest::newRow("empty name") << "3-Add-"
                                << "3"
                                << "";
}

// A new document takes its category id and shown name from the mode string alone.
void TestEditor::addModeCategoryFromModeString()
{
    QFETCH(QString, mode);
    QFETCH(QString, typeId);
    QFETCH(QString, shownName);
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, mode, *dm_);
    ed.show();
    QCOMPARE(ed.edType->text(), typeId);
    QCOMPARE(ed.Edit2->text(), shownName);
    QCOMPARE(ed.Edit1->text(), QString());
    QCOMPARE(ed.DocumentId, QString());
    ed.Edit1->setText(QStringLiteral("t"));
    ed.sbSave->click();
    QCOMPARE(boxes.lines(), QStringList{Added});
    // The id from the mode string, not the shown name, is what gets stored.
    QCOMPARE(db_->rows("select typeid from documents"), QStringList{typeId});
}

void TestEditor::categoryThroughPicker()
{
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'doc',3,'<body>x</body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    QCOMPARE(ed.Edit2->text(), QStringLiteral("Books"));

    QString preselected;
    // The picker opens modally. The handler records which node is preselected, picks category 12
    // and confirms with OK.
    onNextModal<TfmTypeSelect>([&](TfmTypeSelect *picker) {
        preselected = picker->selectedCaption();
        const auto found =
            picker->RzTreeView1->findItems(QStringLiteral("12 Old recipes"), Qt::MatchExactly | Qt::MatchRecursive);
        // value(0) yields a null item if the caption is not found, which would leave no selection.
        picker->RzTreeView1->setCurrentItem(found.value(0));
        picker->Button1->click();
    });
    ed.sbFindType->click();
    // The picker starts on the document's current category, captioned as id and name.
    QCOMPARE(preselected, QStringLiteral("3 Books"));
    QCOMPARE(ed.edType->text(), QStringLiteral("12"));
    // The picker shows only the first word of the name "Old recipes".
    QCOMPARE(ed.Edit2->text(), QStringLiteral("Old"));
    // Stored only by the next save.
    QCOMPARE(db_->rows("select typeid from documents where id=5"), QStringList{"3"});
    ed.sbEdit->click();
    ed.sbSave->click();
    QCOMPARE(boxes.lines(), QStringList{Changed});
    QCOMPARE(db_->rows("select typeid from documents where id=5"), QStringList{"12"});
}

void TestEditor::missingCategoryRowAndPickerWithoutSelection()
{
    // Category 99 has no row in the type table.
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'orphan',99,'<body>x</body>')"});
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    QCOMPARE(ed.edType->text(), QStringLiteral("99"));
    QCOMPARE(ed.Edit2->text(), QString());
    // An id with no type row gives an empty name rather than an error.
    QCOMPARE(ed.GetTypeName(QStringLiteral("99")), QString());
    QCOMPARE(ed.GetTypeName(QStringLiteral("14")), QStringLiteral("读书笔记"));

    bool hadSelection = true;
    onNextModal<TfmTypeSelect>([&](TfmTypeSelect *picker) {
        hadSelection = picker->selectedNode() != nullptr;
        // OK is pressed with no node selected.
        picker->Button1->click();
    });
    ed.sbFindType->click();
    QVERIFY(!hadSelection);
    // Confirming without a selection leaves the category id and name as they were.
    QCOMPARE(ed.edType->text(), QStringLiteral("99"));
    QCOMPARE(ed.Edit2->text(), QString());
}

void TestEditor::pictureKeptBesideDatabase()
{
    // Under the usual umask the picture is readable by everyone where it is
    // picked; its copy and the folder made for it are the owner's alone.
    const Umask usual(022);
    QTemporaryDir sources;
    const QString picture = sources.filePath(QStringLiteral("photo.bmp"));
    QVERIFY(writeBitmap(picture));
    const QString images = QDir(db_->dir()).filePath(QStringLiteral("images"));
    // Removed again after the window opened, so the folder has to be made again when the picture
    // is inserted.
    QDir(images).removeRecursively(); // made again when missing

    mv::DialogRecorder boxes;
    {
        TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
        ed.show();
        ed.Edit1->setText(QStringLiteral("with picture"));
        typeBody(ed, QStringLiteral("<p id='p'>看图</p>"));
        QDir(images).removeRecursively();
        QString shownFilter;
        // The file dialog is answered by typing the path into its name field and accepting, rather
        // than by calling a setter on the dialog.
        onNextModal<QFileDialog>(
            [&](QFileDialog *d) {
                shownFilter = d->nameFilters().join(QLatin1Char(';'));
                // Typed into the name field, as a user would.
                d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(picture);
                static_cast<QDialog *>(d)->accept();
            },
            &ed);
        // Button 2 inserts a picture.
        ed.ToolButtons[2]->click();
        QCOMPARE(shownFilter, QStringLiteral("图像文件 (*.jpg *.gif *.bmp)"));
        const QStringList copies = QDir(images).entryList(QDir::Files);
        QCOMPARE(copies.size(), 1);
        // The copy is renamed to 32 uppercase hex digits with the source's extension, so the
        // picked name does not carry over.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}\\.bmp$")).match(copies.at(0)).hasMatch());
        QCOMPARE(modeOf(images), QStringLiteral("0700"));
        QCOMPARE(modeOf(QDir(images).filePath(copies.at(0))), QStringLiteral("0600"));
        // Linked relative to the database's folder, so that it moves with it.
        QVERIFY(bodyHtml(ed).contains(QStringLiteral("<img src=\"images/") + copies.at(0) + QLatin1Char('"')));

        // A cancelled dialog inserts nothing.
        onNextModal<QFileDialog>([](QFileDialog *d) { d->reject(); }, &ed);
        ed.ToolButtons[2]->click();
        QCOMPARE(QDir(images).entryList(QDir::Files).size(), 1);
        ed.sbSave->click();
        QCOMPARE(boxes.lines(), QStringList{Added});
    }
    // The picked file may go; the document shows its own copy.
    QFile::remove(picture);
    TfmTemp again(nullptr, QStringLiteral("1-Edit-none"), *dm_);
    again.show();
    QVERIFY(bodyHtml(again).contains(QStringLiteral("<img")));
    // Polls up to 10 s until the first image has loaded and reports the width the test expects of
    // the written bitmap.
    QTRY_COMPARE_WITH_TIMEOUT(js(again,
                                 QStringLiteral("var i = document.images[0];"
                                                "return i && i.complete ? i.naturalWidth : 0;"))
                                  .toInt(),
                              24, 10000);
}

// Types a path into the picture dialog in two bursts and presses Return. For one second afterwards
// no popup may be visible anywhere.
void TestEditor::noCompletionListOutlivesPictureDialog()
{
    // A name typed at once is completed only once the folder has been read:
    // by then the dialog may be gone, and its completion list must not show.
    QTemporaryDir sources;
    const QString picture = sources.filePath(QStringLiteral("typed.bmp"));
    QVERIFY(writeBitmap(picture));
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    typeBody(ed, QStringLiteral("<p>图</p>"));
    onNextModal<QFileDialog>(
        [&](QFileDialog *d) {
            auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setFocus();
            // The path is typed in two parts, so a completion may be pending when Return accepts
            // the dialog.
            QTest::keyClicks(name, picture.left(picture.size() - 4));
            QTest::keyClicks(name, picture.right(4));
            QTest::keyClick(name, Qt::Key_Return);
        },
        &ed);
    ed.ToolButtons[2]->click();
    QVERIFY(bodyHtml(ed).contains(QStringLiteral("<img")));
    auto popups = [] {
        QStringList shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::Popup)
                shown << QString::fromLatin1(w->metaObject()->className());
        return shown;
    };
    // Long enough for the folder to be read and any completion to come.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(50);
        QCOMPARE(popups(), QStringList());
    }
    QVERIFY(boxes.lines().isEmpty());
}

void TestEditor::picturesMoveWithTheDatabase()
{
    QTemporaryDir sources, moved;
    const QString picture = sources.filePath(QStringLiteral("photo.bmp"));
    QVERIFY(writeBitmap(picture));
    mv::DialogRecorder boxes;
    {
        TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
        ed.show();
        ed.Edit1->setText(QStringLiteral("moving"));
        typeBody(ed, QStringLiteral("<p>看图</p>"));
        // choosePicture answers the picture dialog with the written bitmap.
        onNextModal<QFileDialog>([&](QFileDialog *d) { choosePicture(d, picture); }, &ed);
        ed.ToolButtons[2]->click();
        ed.sbSave->click();
        QCOMPARE(boxes.lines(), QStringList{Added});
    }
    const QString stored = db_->rows("select content from documents where id=1").value(0);
    QVERIFY2(stored.contains(QStringLiteral("<img")), qPrintable(stored));

    // The database file and its pictures go elsewhere together; nothing is
    // left at the old place.
    dm_.reset();
    const QString images = QDir(db_->dir()).filePath(QStringLiteral("images"));
    const QString database = moved.filePath(QStringLiteral("mvlabnew.fdb"));
    QVERIFY(QFile::rename(db_->path(), database));
    // The images folder moves into the same new folder as the database, which keeps the relative
    // links valid.
    QVERIFY(QDir().rename(images, moved.filePath(QStringLiteral("images"))));
    QVERIFY(!QFileInfo::exists(images));
    dm_ = std::make_unique<TmvlabDm>(database);

    TfmTemp again(nullptr, QStringLiteral("1-Edit-none"), *dm_);
    again.show();
    QTRY_COMPARE_WITH_TIMEOUT(js(again,
                                 QStringLiteral("var i = document.images[0];"
                                                "return i && i.complete ? i.naturalWidth : 0;"))
                                  .toInt(),
                              24, 10000);
    // The reopened HTML is exactly what was stored, so opening rewrote no links.
    QCOMPARE(again.HtmlEdit1->HTML(), stored);
}

void TestEditor::colourDialogRemembersLastOk()
{
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    typeBody(ed, QStringLiteral("<p><span id='a'>甲</span> <span id='b'>乙</span></p>"));

    QColor shown;
    // Arms a handler for the next colour dialog. It notes the colour the dialog starts with, then
    // picks `choose` and accepts or rejects.
    auto pick = [&](const QColor &choose, bool ok) {
        onNextModal<QColorDialog>(
            [&shown, choose, ok](QColorDialog *d) {
                shown = d->currentColor();
                d->setCurrentColor(choose);
                ok ? d->accept() : d->reject();
            },
            &ed);
    };
    selectElement(ed, "a");
    pick(QColor(255, 0, 0), true);
    // Button 14 is the text colour. A first dialog starts at black.
    ed.ToolButtons[14]->click(); // text colour
    QCOMPARE(shown, QColor(Qt::black));
    QVERIFY2(bodyHtml(ed).contains(QStringLiteral("color=\"#ff0000\"")), qPrintable(bodyHtml(ed)));

    const QString before = bodyHtml(ed);
    selectElement(ed, "b");
    pick(QColor(0, 0, 255), false);
    // Button 15 is the background colour. The dialog starts at the last accepted colour, red, and
    // a rejected one leaves the body unchanged.
    ed.ToolButtons[15]->click(); // background, cancelled
    QCOMPARE(shown, QColor(255, 0, 0));
    QCOMPARE(bodyHtml(ed), before);

    pick(QColor(0, 0, 255), true);
    ed.ToolButtons[15]->click(); // background
    // Still red: a cancelled dialog does not change the remembered colour.
    QCOMPARE(shown, QColor(255, 0, 0));
    QVERIFY2(bodyHtml(ed).contains(QStringLiteral("background-color: rgb(0, 0, 255)")), qPrintable(bodyHtml(ed)));
    QVERIFY(boxes.lines().isEmpty());
}

void TestEditor::fontSizeIsIndexPlusOne_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("size");
    // Row names are the size names. Index n applies HTML size n + 1, so index 3 gives size 4,
    // which is 18px. A typed text that matches no item ends at 16px.
    QTest::newRow("一号") << 0 << QString() << "10px";
    QTest::newRow("二号") << 1 << QString() << "13px";
    QTest::newRow("四号") << 3 << QString() << "18px";
    QTest::newRow("七号") << 6 << QString() << "48px";
    QTest::newRow("typed, no item") << -1 << QStringLiteral("特大") << "16px";
}

void TestEditor::fontSizeIsIndexPlusOne()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, size);
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    // Start from a size the case does not give, so that the change shows.
    typeBody(
        ed, QStringLiteral("<p><font size=\"%1\" id=\"t\">字号</font></p>").arg(size == QLatin1String("24px") ? 6 : 5));
    selectElement(ed, "t");
    // A negative index stands for text typed into the editable box rather than an item picked.
    if (index >= 0)
        ed.cbFontSize->setCurrentIndex(index);
    else
        ed.cbFontSize->setEditText(typed);
    // The size the text is shown in (HTML sizes 1..7 are 10, 13, 16, 18, 24, 32, 48 pixels).
    const QString pixels = js(ed,
                              QStringLiteral("var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                                             "while (w.nextNode()) if (w.currentNode.data === '字号')"
                                             "  return getComputedStyle(w.currentNode.parentElement).fontSize;"
                                             "return '';"))
                               .toString();
    QCOMPARE(pixels, size);
}

void TestEditor::fontNames_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QStringList>("listed");
    // A name starting with '@' is dropped, and so is a bare "@"; an '@' inside a name is kept.
    // Order is preserved, and an empty input gives an empty list.
    QTest::newRow("vertical variants dropped")
        << QStringList{"@SimSun", "Arial", "@Noto Sans CJK SC", "SimSun", "Times@Work", "@"}
        << QStringList{"Arial", "SimSun", "Times@Work"};
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("all vertical") << QStringList{"@a", "@b"} << QStringList{};
}

void TestEditor::fontNames()
{
    QFETCH(QStringList, families);
    QFETCH(QStringList, listed);
    QCOMPARE(TfmTemp::FontNamesFrom(families), listed);
}

// The name box lists FontNamesFrom() of the installed families, starts empty and applies nothing
// at opening. Choosing a name then applies it to the selection.
void TestEditor::fontNameAppliedAndNothingAtOpening()
{
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'doc',3,'<body><p id=\"t\">字体</p></body>')"});
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    QStringList items;
    for (int i = 0; i < ed.cbbFontName->count(); ++i)
        items << ed.cbbFontName->itemText(i);
    QCOMPARE(items, TfmTemp::FontNamesFrom(QFontDatabase::families()));
    QVERIFY(!items.isEmpty());
    QCOMPARE(ed.cbbFontName->currentText(), QString());
    // Opening applied neither box.
    QCOMPARE(bodyHtml(ed), QStringLiteral("<p id=\"t\">字体</p>"));

    ed.sbEdit->click();
    selectElement(ed, "t");
    const QString family = items.last();
    // Choosing the last name while editing wraps the selection in a font element with that face.
    ed.cbbFontName->setCurrentIndex(int(items.size()) - 1);
    const QString html = bodyHtml(ed);
    QVERIFY2(html.contains(QStringLiteral("<font face=")) && html.contains(family), qPrintable(html));
}

void TestEditor::clearThenSaveStoresEmptyDocument()
{
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'doc',3,'<body><p>old</p></body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("5-Edit-none"), *dm_);
    ed.show();
    ed.sbEdit->click();
    // Button 6 starts a new empty page, titled "NewDocument" with no text in its body.
    ed.ToolButtons[6]->click();
    QCOMPARE(js(ed, QStringLiteral("return document.title;")).toString(), QStringLiteral("NewDocument"));
    QCOMPARE(js(ed, QStringLiteral("return document.body.textContent.trim();")).toString(), QString());
    ed.sbSave->click();
    QCOMPARE(boxes.lines(), QStringList{Changed});
    const QString stored = db_->rows("select content from documents where id=5").value(0);
    // Saving the cleared page replaces the old content with an empty body element.
    QVERIFY2(!stored.contains("old") && stored.startsWith("<body"), qPrintable(stored));
}

// Lets the Answer enum be used as a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(mv::Dialogs::Answer)

void TestEditor::closingWithUnsavedChangesAsks_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("change"); // title, category, body, saved or nothing
    QTest::addColumn<QString>("title");
    QTest::addColumn<mv::Dialogs::Answer>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("stored"); // title|typeid of every row

    // `asked` is the save question alone, `original` is document 5 untouched.
    const QStringList asked{SaveQuestion};
    const QStringList none;
    const QStringList original{"stored|3"};
    QTest::newRow("title, save") << "3-Add-Books"
                                 << "title"
                                 << "typed" << mv::Dialogs::Ok << true << (asked + QStringList{Added})
                                 << QStringList{"typed|3"};
    // Only the body changes, so the stored title and category stay as they were even when saved.
    QTest::newRow("body, discard") << "5-Edit-none"
                                   << "body"
                                   << "stored" << mv::Dialogs::Discard << true << asked << original;
    QTest::newRow("category, cancel") << "5-Edit-none"
                                      << "category"
                                      << "stored" << mv::Dialogs::Cancel << false << asked << original;
    QTest::newRow("body, save") << "5-Edit-none"
                                << "body"
                                << "stored" << mv::Dialogs::Ok << true << (asked + QStringList{Changed}) << original;
    // A save that fails keeps the window and what was typed.
    QTest::newRow("save fails") << "5-Edit-none"
                                << "title" << QString(101, QLatin1Char('x')) << mv::Dialogs::Ok << false
                                << QStringList() << original;
    QTest::newRow("nothing changed") << "5-Edit-none"
                                     << "nothing"
                                     << "stored" << mv::Dialogs::Cancel << true << none << original;
    // Saved before closing, nothing is unsaved, so closing asks nothing and the only box is
    // Changed.
    QTest::newRow("typed, then saved") << "5-Edit-none"
                                       << "saved"
                                       << "stored again" << mv::Dialogs::Cancel << true << QStringList{Changed}
                                       << QStringList{"stored again|3"};
}

void TestEditor::closingWithUnsavedChangesAsks()
{
    QFETCH(QString, mode);
    QFETCH(QString, change);
    QFETCH(QString, title);
    QFETCH(mv::Dialogs::Answer, answer);
    QFETCH(bool, closed);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, stored);
    // Only the Edit rows need document 5; add-mode rows start with an empty table.
    if (mode.startsWith(QLatin1String("5-")))
        db_->exec({"insert into documents(id,title,typeid,content) values(5,'stored',3,'<body><p>kept</p></body>')"});

    mv::DialogRecorder recorder;
    // Armed before the window opens, so it answers the save question that the close raises.
    recorder.answerNext(answer);
    TfmTemp ed(nullptr, mode, *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    // In add mode sbEdit is disabled and the click does nothing; in edit mode it makes the
    // document writable.
    ed.sbEdit->click();
    // The field stops typing at what the column holds; the failing row goes
    // past it to reach the database's refusal.
    if (QTest::currentDataTag() == QLatin1String("save fails"))
        ed.Edit1->setValidator(nullptr);
    if (change == QLatin1String("title") || change == QLatin1String("saved"))
        ed.Edit1->setText(title);
    if (change == QLatin1String("category"))
        ed.edType->setText(QStringLiteral("12"));
    if (change == QLatin1String("body"))
        typeBody(ed, QStringLiteral("<p>typed into the body</p>"));
    if (change == QLatin1String("saved"))
        ed.sbSave->click();
    // Typed changes count as unsaved; nothing typed, or typed and then saved, does not.
    QCOMPARE(ed.HasUnsavedChanges(), change != QLatin1String("nothing") && change != QLatin1String("saved"));

    ed.close();
    QCOMPARE(ed.isVisible(), !closed);
    if (QTest::currentDataTag() == QLatin1String("save fails")) {
        // The save question, then the info box of the failed save.
        QCOMPARE(recorder.lines().size(), 2);
        QCOMPARE(recorder.lines().at(0), SaveQuestion);
        QCOMPARE(recorder.boxes().at(1).kind, mv::Dialogs::Kind::Info);
    } else {
        QCOMPARE(recorder.lines(), boxes);
    }
    QCOMPARE(db_->rows("select title, typeid from documents"), stored);
    if (QTest::currentDataTag() == QLatin1String("body, save"))
        QVERIFY(db_->rows("select content from documents").value(0).contains("typed into the body"));
    if (!closed) {
        // What was typed is still there, and still counts as unsaved.
        QVERIFY(ed.HasUnsavedChanges());
        // Discarding lets the window close, without any further save.
        recorder.answerNext(mv::Dialogs::Discard);
        ed.close();
        QVERIFY(!ed.isVisible());
    }
}

// Escape must ask as the close box does, and EndAsCancelled called from code must end a modal
// editor without asking.
void TestEditor::escapeAsksAsTheCloseBoxAndEndAsCancelledAsksNothing()
{
    mv::DialogRecorder boxes;
    {
        TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
        ed.show();
        ed.Edit1->setText(QStringLiteral("unsaved"));
        // Escape closes as the close box does: the question first; going
        // back to the editor keeps the window and what was typed.
        boxes.answerNext(mv::Dialogs::Cancel);
        // Cancel keeps the window open with its text; the second Escape, answered Discard, closes
        // it and stores nothing.
        QTest::keyClick(&ed, Qt::Key_Escape);
        QVERIFY(ed.isVisible());
        QCOMPARE(boxes.lines(), QStringList{SaveQuestion});
        QCOMPARE(ed.Edit1->text(), QStringLiteral("unsaved"));
        boxes.answerNext(mv::Dialogs::Discard);
        QTest::keyClick(&ed, Qt::Key_Escape);
        QVERIFY(!ed.isVisible());
        QCOMPARE(count(), QStringLiteral("0"));
    }
    boxes.clear();
    // Ending a modal editor as cancelled from the program asks nothing.
    QPointer<TfmTemp> seen;
    bool ran = false;
    // The editor opened by OpenDocumentEditor runs modally. This handler types into it and ends it
    // from code, with no answer queued.
    onNextModal<TfmTemp>([&](TfmTemp *ed) {
        seen = ed;
        ran = true;
        ed->Edit1->setText(QStringLiteral("unsaved too"));
        ed->EndAsCancelled();
    });
    OpenDocumentEditor(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    QVERIFY(ran);
    // The QPointer is null once OpenDocumentEditor returns, so the editor was destroyed.
    QVERIFY(seen.isNull()); // freed
    QVERIFY(boxes.lines().isEmpty());
    QCOMPARE(count(), QStringLiteral("0"));
}

// Ctrl+S stores as 保存 does, only while 保存 is enabled; Ctrl+P prints
// as the print button does (its dialog), also from the editing surface.
void TestEditor::saveAndPrintKeys()
{
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    // Rows counted before, so the key's insert is seen as exactly one more.
    const QString before = count();
    ed.Edit1->setText(QStringLiteral("by the key"));
    QVERIFY(ed.sbSave->isEnabled());
    QTest::keyClick(ed.Edit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(count(), QString::number(before.toInt() + 1));
    QCOMPARE(count(QStringLiteral(" where title='by the key'")), QStringLiteral("1"));
    // Saved, 保存 is disabled: the key does nothing either.
    QVERIFY(!ed.sbSave->isEnabled());
    QTest::keyClick(ed.Edit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(count(), QString::number(before.toInt() + 1));

    bool asked = false;
    onNextModal<QPrintDialog>([&](QPrintDialog *d) {
        asked = true;
        d->reject();
    });
    // Ctrl+P is sent to whichever widget inside the surface holds the focus, to show the shortcut
    // works from there.
    ed.HtmlEdit1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(asked);
}

// The printout's heading is the title and the date as the window shows them
// at the time of printing; the preview shows it above the body on one page.
// With MV_SCREENSHOT_DIR set, the preview is also saved there as a picture.
void TestEditor::printPreviewStartsWithTheTitle()
{
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, QStringLiteral("3-Add-Books"), *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    typeBody(ed, QStringLiteral("<p>正文只有一行。</p>"));
    // Sets the title, answers the next preview dialog, and returns its page count, or -1 if no
    // preview opened. If MV_SCREENSHOT_DIR is set and a picture name is given, the preview is also
    // saved as that picture after half a second.
    const auto previewPages = [&](const QString &title, const QString &picture) {
        ed.Edit1->setText(title);
        int pages = -1;
        onNextModal<QPrintPreviewDialog>([&](QPrintPreviewDialog *d) {
            auto *preview = d->findChild<QPrintPreviewWidget *>();
            d->resize(900, 700);
            QTRY_VERIFY(preview && preview->pageCount() > 0);
            pages = preview->pageCount();
            const QString folder = qEnvironmentVariable("MV_SCREENSHOT_DIR");
            if (!folder.isEmpty() && !picture.isEmpty()) {
                QTest::qWait(500);
                d->grab().save(folder + QLatin1Char('/') + picture);
            }
            d->reject();
        });
        // Button 1 opens the print preview.
        ed.ToolButtons[1]->click();
        return pages;
    };
    QCOMPARE(previewPages(QStringLiteral("读书笔记：打印的标题"), QStringLiteral("print-preview.png")), 1);
    // The heading pairs the title field and the date field's text as shown.
    QCOMPARE(ed.HtmlEdit1->printHeading(),
             std::pair(QStringLiteral("读书笔记：打印的标题"), ed.DateTimePicker1->text()));
    // The heading is read when asked for, so a changed title shows at once.
    ed.Edit1->setText(QStringLiteral("改过的标题"));
    QCOMPARE(ed.HtmlEdit1->printHeading().first, QStringLiteral("改过的标题"));
    QVERIFY(!ed.HtmlEdit1->printHeading().second.isEmpty());
    QVERIFY(boxes.lines().isEmpty());
}

// Where the keys go once the window is up: into the title of a new
// document, into the body of an opened one; the record buttons never take
// them (a blank on a focused button would press it), and Tab goes from the
// title on to the body.
void TestEditor::keyboardGoesToTitleOrBody_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("click"); // a record button clicked first, or ""
    QTest::addColumn<QString>("field"); // where the keys go: "title" or "body"
    QTest::newRow("new document") << "3-Add-Books"
                                  << ""
                                  << "title";
    QTest::newRow("opened document") << "5-Edit-none"
                                     << ""
                                     << "body";
    QTest::newRow("opened, then edit") << "5-Edit-none"
                                       << "sbEdit"
                                       << "body";
    QTest::newRow("opened, then new") << "5-Edit-none"
                                      << "sbAdd"
                                      << "title";
}

void TestEditor::keyboardGoesToTitleOrBody()
{
    QFETCH(QString, mode);
    QFETCH(QString, click);
    QFETCH(QString, field);
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'五',3,'<body><p>stored</p></body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, mode, *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowActive(&ed));
    if (!click.isEmpty())
        QTest::mouseClick(ed.findChild<QToolButton *>(click), Qt::LeftButton);
    // The record state and title are taken before typing. Typing must change neither.
    const QString state = recordState(ed);
    const QString title = ed.Edit1->text();
    // True when the focus is on the edit control or on any widget inside it.
    const auto inBody = [&] {
        QWidget *f = QApplication::focusWidget();
        return f && (f == ed.HtmlEdit1 || ed.HtmlEdit1->isAncestorOf(f));
    };
    if (field == QLatin1String("title"))
        QTRY_COMPARE(QApplication::focusWidget(), ed.Edit1);
    else
        QTRY_VERIFY2(inBody(),
                     QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");

    // The widget focus alone is not enough: typing reaches the page only once the page document
    // itself has focus.
    if (field == QLatin1String("body"))
        QTRY_VERIFY(js(ed, QStringLiteral("return document.hasFocus();")).toBool());
    // Letters and a blank go where the focus is, and press nothing.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab c"));
    QCOMPARE(recordState(ed), state);
    QCOMPARE(boxes.lines(), QStringList());
    // Only document 5 exists; typing inserted nothing.
    QCOMPARE(count(), QStringLiteral("1"));
    QCOMPARE(ed.Edit2->text(), QStringLiteral("Books"));
    if (field == QLatin1String("title")) {
        QCOMPARE(ed.Edit1->text(), QStringLiteral("ab c"));
        // Tab leaves the title for the body, not for the category button or a record button.
        QTest::keyClick(ed.Edit1, Qt::Key_Tab);
        QTRY_VERIFY(inBody());
        QTRY_VERIFY(js(ed, QStringLiteral("return document.hasFocus();")).toBool());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xy"));
        QTRY_VERIFY2(bodyHtml(ed).contains(QStringLiteral("xy")), qPrintable(bodyHtml(ed)));
    } else {
        QCOMPARE(ed.Edit1->text(), title);
        // Typed into the body when it takes typing.
        if (state.endsWith(QLatin1Char('W')))
            QTRY_VERIFY2(bodyHtml(ed).contains(QStringLiteral("ab")), qPrintable(bodyHtml(ed)));
        else
            QCOMPARE(bodyHtml(ed), QStringLiteral("<p>stored</p>"));
    }
    // None of the record buttons can take focus, so a blank typed anywhere never presses one.
    for (const char *name : {"sbAdd", "sbEdit", "sbCancel", "sbDel", "sbSave"})
        QCOMPARE(ed.findChild<QToolButton *>(name)->focusPolicy(), Qt::NoFocus);
}

// The category name shows the category the document is filed under; only
// the "..." button changes it, so typing there changes nothing, in either
// state.
void TestEditor::categoryNameOnlyPicked_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("click");
    QTest::newRow("new document") << "3-Add-Books"
                                  << "";
    QTest::newRow("opened document") << "5-Edit-none"
                                     << "";
    QTest::newRow("opened, then edit") << "5-Edit-none"
                                       << "sbEdit";
}

// Typing, select-all and backspace in the read-only name field change neither the shown name nor
// the hidden id. Nothing counts as unsaved afterwards.
void TestEditor::categoryNameOnlyPicked()
{
    QFETCH(QString, mode);
    QFETCH(QString, click);
    db_->exec({"insert into documents(id,title,typeid,content) values(5,'五',3,'<body><p>stored</p></body>')"});
    mv::DialogRecorder boxes;
    TfmTemp ed(nullptr, mode, *dm_);
    ed.show();
    QVERIFY(QTest::qWaitForWindowActive(&ed));
    if (!click.isEmpty())
        ed.findChild<QToolButton *>(click)->click();
    auto *name = ed.findChild<QLineEdit *>("Edit2");
    QVERIFY(name->isReadOnly());
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("Typed"));
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(name->text(), QStringLiteral("Books"));
    QCOMPARE(ed.edType->text(), QStringLiteral("3"));
    QVERIFY(!ed.HasUnsavedChanges());
}

// QTEST_MAIN makes a QApplication, which this test needs for widgets and the web surface.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
