/*
 * Drives TfmTypeEdit, the dialog that adds or renames a category, against a seeded TestDb. The
 * dialog is built from a mode string such as "Add-3-3 Books" or "Edit-12-12 Old recipes": the
 * first word, matched with case, picks add or rename; the field between the first two dashes fills
 * Edit1; for a rename, the text after the first blank fills Edit2. Pressing Button1 writes through
 * the data module's store and closes the dialog even when input was refused or the database
 * failed. DialogRecorder captures the boxes shown as "kind|caption|text" lines. init seeds
 * categories 3 and 12 under row 1, and cleanup frees the data module before its database.
 */
#include "UnitType.h"
#include "dialogs.h"
#include "failingstatements.h"
#include "testdb.h"
#include "typing.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using mvtest::TestDb;

class TestTypeEdit : public QObject
{
    Q_OBJECT
private slots:
    // The title set here is the caption of every recorded box.
    void initTestCase() { mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0")); }
    void init();
    void cleanup();
    void windowAndControls();
    void bandsFollowTheWindowWidth();
    void fieldsFromModeString_data();
    void fieldsFromModeString();
    void renameUntouchedKeepsWholeName_data();
    void renameUntouchedKeepsWholeName();
    void okWritesAndAlwaysCloses_data();
    void okWritesAndAlwaysCloses();
    void databaseFailureShowsPrefixAndDatabaseText_data();
    void databaseFailureShowsPrefixAndDatabaseText();
    void nameStopsAtStoredByteLimit_data();
    void nameStopsAtStoredByteLimit();

private:
    // Fills in the name, presses OK, and returns the boxes shown.
    QStringList pressOk(const QString &mode, const QString &parent, const QString &name, bool *closed = nullptr);
    // Created anew in init and dropped in cleanup, so each test row starts from the same seeded
    // table.
    std::unique_ptr<TestDb> db_;
    // Holds the data module whose store and IBDatabaseMV the dialogs use; cleanup resets it before
    // db_.
    std::unique_ptr<TmvlabDm> dm_;
};

void TestTypeEdit::init()
{
    db_ = std::make_unique<TestDb>();
    // With ids 3 and 12 seeded, every add case expects the new id 13.
    db_->exec({"insert into type(id,parentid,typename) values(3,1,'Books')",
               "insert into type(id,parentid,typename) values(12,1,'Old recipes')"});
    dm_ = std::make_unique<TmvlabDm>(db_->path());
}

void TestTypeEdit::cleanup()
{
    // The data module is released first, while the database it opened still exists.
    dm_.reset();
    db_.reset();
}

QStringList TestTypeEdit::pressOk(const QString &mode, const QString &parent, const QString &name, bool *closed)
{
    // The recorder collects each box shown while it lives, and lines() reads them back when
    // pressOk returns.
    mv::DialogRecorder boxes;
    TfmTypeEdit dialog(nullptr, mode, *dm_);
    dialog.show();
    // A null parent leaves Edit1 as the mode string set it; an empty but non-null string would
    // clear it.
    if (!parent.isNull())
        dialog.Edit1->setText(parent);
    dialog.Edit2->setText(name);
    QTest::mouseClick(dialog.findChild<QPushButton *>("Button1"), Qt::LeftButton);
    if (closed)
        *closed = dialog.result() == QDialog::Accepted && !dialog.isVisible();
    return boxes.lines();
}

void TestTypeEdit::windowAndControls()
{
    TfmTypeEdit d(nullptr, "Add-3-3 Books", *dm_);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.windowTitle(), QStringLiteral("下载文档管理  TellbyMorvane软件工作室 "));
    QCOMPARE(d.size(), QSize(349, 265));
    QCOMPARE(d.findChild<QLabel *>("Label1")->text(), QStringLiteral("上级类别 &1        "));
    QCOMPARE(d.findChild<QLabel *>("Label2")->text(), QStringLiteral("类别名称 &2        "));
    auto *edit1 = d.findChild<QLineEdit *>("Edit1");
    QCOMPARE(edit1->toolTip(), QStringLiteral("如果为0则为顶级类别!"));
    // Edit1 is kept out of the tab order, yet Label1's accelerator still reaches it as the label's
    // buddy.
    QVERIFY(!(edit1->focusPolicy() & Qt::TabFocus));
    QCOMPARE(d.findChild<QLabel *>("Label1")->buddy(), edit1);
    // Focus starts in Edit2, the name field.
    QCOMPARE(QApplication::focusWidget(), d.findChild<QLineEdit *>("Edit2"));
    auto *ok = d.findChild<QPushButton *>("Button1");
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    QVERIFY(!ok->isDefault());
    QCOMPARE(ok->geometry(), QRect(209, 192, 75, 25));
}

void TestTypeEdit::bandsFollowTheWindowWidth()
{
    TfmTypeEdit d(nullptr, "Edit-12-12 Old recipes", *dm_);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Button1 must keep its place while the two banner panels stretch to the full width and the
    // image stays 283 by 57.
    const QRect okPlace = d.Button1->geometry();
    for (int width : {600, 400}) {
        d.resize(width, d.height());
        // processEvents lets the resize reach the child widgets before their geometries are read.
        QApplication::processEvents();
        QCOMPARE(d.findChild<QWidget *>("RzPanel1")->geometry(), QRect(0, 0, width, 57));
        QCOMPARE(d.findChild<QWidget *>("RzPanel2")->geometry(), QRect(0, 57, width, 24));
        QCOMPARE(d.findChild<QLabel *>("Image1")->geometry(), QRect(0, 0, 283, 57));
        QCOMPARE(d.Button1->geometry(), okPlace);
    }
}

void TestTypeEdit::fieldsFromModeString_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    // For an add, Edit2 stays empty and only the id field is filled.
    QTest::newRow("add") << "Add-3-3 Books"
                         << "3"
                         << "";
    QTest::newRow("rename") << "Edit-12-12 Recipes"
                            << "12"
                            << "Recipes";
    QTest::newRow("rename, blanks in name") << "Edit-12-12 Old recipes"
                                            << "12"
                                            << "Old recipes";
    QTest::newRow("rename, blanks and digits") << "Edit-12-12 My notes 2024"
                                               << "12"
                                               << "My notes 2024";
    QTest::newRow("rename, blank and dash") << "Edit-12-12 读书 笔记-2024"
                                            << "12"
                                            << "读书 笔记-2024";
    // Only the first blank separates, so the name keeps its own leading blank and its trailing
    // blanks.
    QTest::newRow("rename, leading and trailing blanks") << "Edit-12-12  padded  "
                                                         << "12"
                                                         << " padded  ";
    // Dashes after the first blank belong to the name and are not taken as field separators.
    QTest::newRow("rename, dashes at both ends") << "Edit-12-12 -a-b-"
                                                 << "12"
                                                 << "-a-b-";
    QTest::newRow("rename, only a dash") << "Edit-12-12 -"
                                         << "12"
                                         << "-";
    QTest::newRow("rename, empty name") << "Edit-7-7 "
                                        << "7"
                                        << "";
    // An empty field between the first two dashes leaves Edit1 empty, while the text after the
    // blank still fills Edit2.
    QTest::newRow("no right click yet") << "Edit--7 Seven"
                                        << ""
                                        << "Seven";
}

void TestTypeEdit::fieldsFromModeString()
{
    QFETCH(QString, mode);
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);
    TfmTypeEdit d(nullptr, mode, *dm_);
    QCOMPARE(d.Edit1->text(), edit1);
    QCOMPARE(d.Edit2->text(), edit2);
    // The dialog must also leave the raw mode string in TypeEditMode.
    QCOMPARE(TypeEditMode, mode);
}

void TestTypeEdit::renameUntouchedKeepsWholeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "My notes 2024";
    QTest::newRow("blank and dash") << "读书 笔记-2024";
    QTest::newRow("blanks at the ends") << " 前后有空格 ";
    QTest::newRow("dashes at the ends") << "-备忘-";
}

void TestTypeEdit::renameUntouchedKeepsWholeName()
{
    // The caption as the main window builds it and the mode string of
    // "修改名称"; OK without touching the field changes nothing.
    QFETCH(QString, name);
    db_->exec({QStringLiteral("insert into type(id,parentid,typename) values(20,1,'%1')").arg(name)});
    mv::DialogRecorder boxes;
    TfmTypeEdit dialog(nullptr, QStringLiteral("Edit-20-20 ") + name, *dm_);
    dialog.show();
    QCOMPARE(dialog.Edit2->text(), name);
    // OK with the field untouched must show no box and leave the stored name as it was, blanks and
    // dashes included.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QCOMPARE(boxes.lines(), QStringList{});
    QCOMPARE(db_->rows("select typename from type where id=20"), QStringList{name});
}

void TestTypeEdit::okWritesAndAlwaysCloses_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("parent"); // null: as the mode string gave it
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("rows");
    // Rows are "id|parentid|typename"; each successful add expects id 13, one above the seeded
    // maximum 12.
    const QStringList before{"1|0|我的资料", "3|1|Books", "12|1|Old recipes"};
    QTest::newRow("add under node") << "Add-3-3 Books" << QString() << "Novels" << QStringList{}
                                    << before + QStringList{"13|3|Novels"};
    QTest::newRow("add at top level") << "Add-3-3 Books"
                                      << "0"
                                      << "顶级" << QStringList{} << before + QStringList{"13|0|顶级"};
    // An unknown parent is written as given; the insert does not require the parent row to exist.
    QTest::newRow("add under unknown parent") << "Add-3-3 Books"
                                              << "99"
                                              << "x" << QStringList{} << before + QStringList{"13|99|x"};
    QTest::newRow("add with quotes and percent")
        << "Add-3-3 Books" << QString() << "it's 100%" << QStringList{} << before + QStringList{"13|3|it's 100%"};
    // An empty name writes nothing and shows no box, yet the dialog still closes.
    QTest::newRow("empty name writes nothing") << "Add-3-3 Books" << QString() << "" << QStringList{} << before;
    // Bad parent text gives an info box: the add prefix followed by the store's message quoting
    // the input.
    QTest::newRow("bad parent refused") << "Add-3-3 Books"
                                        << "3 or 1=1"
                                        << "x"
                                        << QStringList{"info|Morvane资料系统V1.0|数据添加出现问题上级类别“3 or "
                                                       "1=1”不是有效的编号（应为32位范围内的整数）"}
                                        << before;
    QTest::newRow("rename") << "Edit-12-12 Old recipes" << QString() << "Dishes" << QStringList{}
                            << QStringList{"1|0|我的资料", "3|1|Books", "12|1|Dishes"};
    // For a rename Edit1 names the row to change, so typing 3 renames Books while 12 keeps its
    // name.
    QTest::newRow("rename by another id")
        << "Edit-12-12 Old recipes"
        << "3"
        << "Comics" << QStringList{} << QStringList{"1|0|我的资料", "3|1|Comics", "12|1|Old recipes"};
    // Renaming an id with no row changes nothing and shows no box.
    QTest::newRow("rename of no row") << "Edit-12-12 Old recipes"
                                      << "77"
                                      << "Ghost" << QStringList{} << before;
    QTest::newRow("rename with bad id refused")
        << "Edit-12-12 Old recipes"
        << "12;"
        << "x"
        << QStringList{"info|Morvane资料系统V1.0|数据修改出现问题!类别“12;”不是有效的编号（应为32位范围内的整数）"}
        << before;
    // The mode word is case-sensitive: lower-case "add" is neither add nor rename, so OK only
    // closes.
    QTest::newRow("unknown mode word") << "add-3-3 Books" << QString() << "x" << QStringList{} << before;
}

void TestTypeEdit::okWritesAndAlwaysCloses()
{
    QFETCH(QString, mode);
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, rows);
    bool closed = false;
    QCOMPARE(pressOk(mode, parent, name, &closed), boxes);
    // Every row, refused input included, must end with the dialog closed.
    QVERIFY(closed);
    QCOMPARE(db_->rows("select id, parentid, typename from type order by id"), rows);
}

void TestTypeEdit::databaseFailureShowsPrefixAndDatabaseText_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("failingStatement");
    QTest::addColumn<QString>("box");
    // Statement 1 of an add reads the largest id and statement 2 inserts; a rename's first
    // statement is the update.
    QTest::newRow("insert") << "Add-3-3 Books" << 2
                            << "info|Morvane资料系统V1.0|数据添加出现问题Injected failure of a statement";
    // A failure while reading the largest id comes out differently: an error box with only the
    // database text and a full stop, without the add prefix.
    QTest::newRow("largest id") << "Add-3-3 Books" << 1 << "error|Morvane资料系统V1.0|Injected failure of a statement.";
    QTest::newRow("update") << "Edit-12-12 Old" << 1
                            << "info|Morvane资料系统V1.0|数据修改出现问题!Injected failure of a statement";
}

void TestTypeEdit::databaseFailureShowsPrefixAndDatabaseText()
{
    QFETCH(QString, mode);
    QFETCH(int, failingStatement);
    QFETCH(QString, box);
    // The connection is opened before the faults attach, so the counted statements are the
    // dialog's own.
    dm_->IBDatabaseMV.ensureOpen();
    mvtest::FailingStatements faults(dm_->IBDatabaseMV);
    faults.failOnStatement(failingStatement);
    bool closed = false;
    QCOMPARE(pressOk(mode, QString(), "New", &closed), QStringList{box});
    QVERIFY(closed);
    // Whichever statement fails, no row named New may exist afterwards.
    QCOMPARE(db_->rows("select count(*) from type where typename='New'"), QStringList{"0"});
}

void TestTypeEdit::nameStopsAtStoredByteLimit_data()
{
    // The name column holds 200 bytes of the stored encoding.
    QTest::addColumn<QString>("typed");
    // When true, the text goes to the clipboard and is pasted in one step instead of being typed
    // key by key.
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("name");
    const QString han(1, QChar(0x4E66)); // 书
    // 101 typed CJK characters keep only 100, so each of them takes two of the 200 bytes, while
    // ASCII takes one and 200 are kept.
    QTest::newRow("typed chinese") << han.repeated(101) << false << han.repeated(100);
    QTest::newRow("typed ascii") << QString(201, 'n') << false << QString(200, 'n');
    // One ASCII byte plus 99 × 2 = 199 bytes; the next character would need 201, so the paste is
    // cut before it instead of splitting it.
    QTest::newRow("pasted, cut at a character") << "n" + han.repeated(120) << true << "n" + han.repeated(99);
}

void TestTypeEdit::nameStopsAtStoredByteLimit()
{
    QFETCH(QString, typed);
    QFETCH(bool, pasted);
    QFETCH(QString, name);
    mv::DialogRecorder boxes;
    TfmTypeEdit dialog(nullptr, QStringLiteral("Add-3-3 Books"), *dm_);
    dialog.show();
    // The window must be active before keys or a paste are sent to Edit2.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    if (pasted) {
        QGuiApplication::clipboard()->setText(typed);
        dialog.Edit2->paste();
    } else {
        mvtest::typeText(dialog.Edit2, typed);
    }
    QCOMPARE(dialog.Edit2->text(), name);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    // Stored whole, without the engine's truncation error.
    QCOMPARE(boxes.lines(), QStringList{});
    // Id 13 follows the seeded maximum 12, and the stored name equals what the field kept.
    QCOMPARE(db_->rows("select typename from type where id=13"), QStringList{name});
}

// QTEST_MAIN creates a QApplication because the dialog is a real widget that gets shown.
QTEST_MAIN(TestTypeEdit)
#include "tst_typeedit.moc"
