// The main window driven as a user would: the category tree and its menu,
// the list and the search box, the tray lifecycle, the about box.

#include "knowledgebase/knowledgebase.h"
#include "UnitAbort.h"
#include "store/UnitDM.h"
#include "UnitDcouentList.h"
#include "dialogs.h"
#include "listing/documentquery.h"
#include "drawnpicture.h"
#include "flatmenu.h"
#include "gradientpanel.h"
#include "mvapplication.h"
#include "testdb.h"
#include "treeshape.h"
#include "treeview.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

using mvtest::node;
using mvtest::shape;

// Returns viewport coordinates, which is why every caller sends its mouse clicks to
// tree->viewport() rather than to the tree itself.
QPoint at(QTreeWidget *tree, QTreeWidgetItem *item) { return tree->visualItemRect(item).center(); }

// Reads the titles in the query's row order, so comparing the result checks the sort as well as
// the contents; with no rows it returns an empty list.
QStringList listedTitles(TfmDocumentList &w)
{
    QStringList out;
    for (int r = 0; r < w.IBQueryDocument->rowCount(); ++r)
        out.append(w.IBQueryDocument->row(r).title);
    return out;
}

} // namespace

// One object runs every test slot, so members persist between tests; each test builds its own
// database and window through open(), and cleanup() drops them again.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<mvtest::TestDb> db_;
    // The knowledge base is built on *dm_ and the window on base_.get(), so each of these must
    // outlive the one declared after it.
    std::unique_ptr<TmvlabDm> dm_;
    std::unique_ptr<mv::KnowledgeBase> base_;
    std::unique_ptr<TfmDocumentList> w_;
    // -1 means no paint has been seen yet.
    int treeAtFirstPaint_ = -1; // nodes in the tree when it was first painted

    // Installed only on the tree's viewport and only in AfterFirstPaint mode; the < 0 test keeps
    // just the first Paint event. It passes the event on, so the paint itself still happens.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && treeAtFirstPaint_ < 0)
            treeAtFirstPaint_ = w_->RzTreeView1->topLevelItemCount();
        return QObject::eventFilter(o, e);
    }

    // Builds the chain in dependency order: the database file, the data module on its path, the
    // knowledge base on the module, then the window on the knowledge base. It shows the window
    // before returning.
    TfmDocumentList &open(bool withRows = true,
                          TfmDocumentList::TreeLoading loading = TfmDocumentList::TreeLoading::WhileBuilding)
    {
        db_ = std::make_unique<mvtest::TestDb>(false);
        if (withRows) {
            // Out of id order, a two-word name, and an orphan with a child.
            QStringList s{
                QStringLiteral("insert into TYPE values (3, 0, '三级')"),
                QStringLiteral("insert into TYPE values (1, 0, '一级')"),
                QStringLiteral("insert into TYPE values (2, 3, '二级')"),
                QStringLiteral("insert into TYPE values (7, 99, '孤儿')"),
                QStringLiteral("insert into TYPE values (8, 7, '孤儿之子')"),
                QStringLiteral("insert into TYPE values (5, 3, 'My Notes')"),
            };
            // Worked mapping: ids 1 to 4 go to category 1; from 5 on, odd ids go to 2 and even ids
            // to 5 (5→2, 6→5). Category 3 has children 2 and 5, so listing 3 gives T5 to T12. Only
            // document 4 holds it's, written with a doubled quote for SQL, which the "it'" search
            // relies on.
            for (int i = 1; i <= 12; ++i)
                s.append(QStringLiteral("insert into DOCUMENTS (ID, TITLE, TYPEID, CONTENT) values (%1, 'T%1', %2, "
                                        "'<p>%3</p>')")
                             .arg(i)
                             .arg(i <= 4 ? 1 : (i % 2 ? 2 : 5))
                             .arg(i == 4 ? QStringLiteral("it''s") : QStringLiteral("Hello")));
            // Rows are written before TmvlabDm opens the file, so the window finds them when it is
            // built.
            db_->exec(s);
        }
        dm_ = std::make_unique<TmvlabDm>(db_->path());
        base_ = std::make_unique<mv::KnowledgeBase>(*dm_);
        // The loading mode decides whether the tree is filled while the window is built or only
        // once it has been painted.
        w_ = std::make_unique<TfmDocumentList>(base_.get(), nullptr, loading);
        // The counter is reset here because the member survives earlier tests. The filter goes in
        // before show() so that the very first paint is caught.
        if (loading == TfmDocumentList::TreeLoading::AfterFirstPaint)
            treeAtFirstPaint_ = -1, w_->RzTreeView1->viewport()->installEventFilter(this);
        w_->show();
        // Only a warning: tests that click at item positions will then fail on their own
        // comparisons.
        if (!QTest::qWaitForWindowExposed(w_.get()))
            qWarning("window not exposed");
        return *w_;
    }

private slots:
    // Runs before each test. ExitRequested is global and the exit rows of trayStates set it. The
    // title set here is what the balloon-click box shows. Tray availability is forced on, and
    // trayStates overrides it per row.
    void init()
    {
        ExitRequested = false;
        mv::setApplicationTitle(QStringLiteral("Morvane资料系统V1.0"));
        mv::TrayIcon::setAvailableOverride(true);
    }
    // Tears down in reverse order of construction, since each object holds on to the one built
    // before it.
    void cleanup()
    {
        w_.reset();
        base_.reset();
        dm_.reset();
        db_.reset();
    }

    void layoutAndNames()
    {
        TfmDocumentList &w = open();
        QCOMPARE(w.windowTitle(), QStringLiteral("文档中心 TellbyMorvane软件工作室"));
        // Exact pixel sizes of the panels.
        QCOMPARE(w.RzPanel1->height(), 57);
        QCOMPARE(w.RzPanel2->height(), 26);
        QCOMPARE(w.RzPanel3->height(), 26);
        QCOMPARE(w.RzPanel4->width(), 185);
        QCOMPARE(w.RzPanel2->caption(), QStringLiteral("    文档类别"));
        QCOMPARE(w.SpeedButton1->toolTip(), QStringLiteral("查询,这里是区分大小写!"));
        QVERIFY(mvtest::drawn(w.SpeedButton1->icon(), 16) && mvtest::drawn(w.SpeedButton2->icon(), 16));
        for (int size : {16, 22, 32, 48})
            QVERIFY2(mvtest::drawn(w.windowIcon(), size), qPrintable(QString::number(size)));
        QCOMPARE(w.EdFind->toolTip(), QStringLiteral("此处是区分大小写的!"));
        QVERIFY(!w.EdFind->isVisible());
        // QRect::right() is x + width - 1, so this places the button's edge 6 pixels inside the
        // panel.
        QCOMPARE(w.SpeedButton2->geometry().right(), w.RzPanel2->width() - 6);
        QStringList menu;
        // Each entry is objectName=text; separators have empty text, hence entries like "N4=".
        for (QAction *a : w.PopupMenu1->actions())
            menu.append(a->objectName() + '=' + a->text());
        QCOMPARE(menu,
                 (QStringList{"N1=添加下级", "N2=修改名称", "N3=删除该级", "N4=", "N7=增加该类文章",
                              "N10=", "TrashItem=回收站", "N9=从备份恢复…"}));
        menu.clear();
        for (QAction *a : w.PopupMenu3->actions())
            menu.append(a->objectName() + '=' + a->text());
        QCOMPARE(menu,
                 (QStringList{"ShowWindow1=显示主窗口", "HideWindow1=隐藏主窗口 &", "MenuItem1=", "N8=便民查询",
                              "BalloonHint1=显示气球提示 ", "MenuItem2=", "Exit1=退出 &X"}));
        QCOMPARE(w.PopupMenu3->defaultAction(), w.ShowWindow1);
        QCOMPARE(w.TrayIcon1->hint(), QStringLiteral("Morvane资料管理系统"));
        QVERIFY(w.TrayIcon1->iconVisible());
        // The grid: the two hidden fields, labels, row heights.
        QVERIFY(w.DBGridEh1->isColumnHidden(DocumentQuery::Id));
        QVERIFY(w.DBGridEh1->isColumnHidden(DocumentQuery::TypeId));
        QCOMPARE(w.IBQueryDocument->headerData(DocumentQuery::Title, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("标题"));
        QCOMPARE(w.IBQueryDocument->headerData(DocumentQuery::Date, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("日期"));
        QCOMPARE(w.DBGridEh1->verticalHeader()->defaultSectionSize(), 19);
        QCOMPARE(w.DBGridEh1->horizontalHeader()->height(), 18);
        // Opening runs no document query.
        QVERIFY(!w.IBQueryDocument->active());
    }

    void treeFromRowsOutOfOrderWithOrphans()
    {
        TfmDocumentList &w = open();
        // Shape lines are indented two spaces per level. Category 7 names parent 99, which does
        // not exist, so 7 is left out, and 8 goes with it. Top level shows 3 before 1, as the rows
        // were inserted, not in id order.
        QCOMPARE(shape(w.RzTreeView1), (QStringList{"3 三级", "  2 二级", "  5 My Notes", "1 一级"}));
        // Loading the tree selects nothing.
        QVERIFY(!w.SelectedNode());
    }

    // The program's start-up: the window is painted first, its tree comes
    // right after, the same tree; a database that cannot be read still
    // gives its one error box.
    void treeAfterFirstPaint()
    {
        // The recorder exists before the window, so boxes raised during construction are caught.
        mv::DialogRecorder boxes;
        TfmDocumentList &w = open(true, TfmDocumentList::TreeLoading::AfterFirstPaint);
        // The tree fills from the event loop after the paint, hence the waiting check.
        QTRY_VERIFY(w.RzTreeView1->topLevelItemCount() > 0);
        // 0 proves that the first paint happened while the tree was still empty.
        QCOMPARE(treeAtFirstPaint_, 0);
        QCOMPARE(shape(w.RzTreeView1), (QStringList{"3 三级", "  2 二级", "  5 My Notes", "1 一级"}));
        QVERIFY(!w.SelectedNode());
        QVERIFY(boxes.boxes().isEmpty());

        // Window and base are dropped before dm_ is replaced, because they refer to it. db_ is
        // kept so that dir() still names a real folder.
        w_.reset();
        base_.reset();
        dm_ = std::make_unique<TmvlabDm>(db_->dir() + QStringLiteral("/missing.fdb"));
        base_ = std::make_unique<mv::KnowledgeBase>(*dm_);
        w_ = std::make_unique<TfmDocumentList>(base_.get(), nullptr, TfmDocumentList::TreeLoading::AfterFirstPaint);
        w_->show();
        // The error box also comes after the first paint, so the count is awaited; exactly one is
        // expected.
        QTRY_COMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().kind, mv::Dialogs::Kind::Error);
        QCOMPARE(w_->RzTreeView1->topLevelItemCount(), 0);
    }

    void rightClickSelectsAndFeedsTheMenu()
    {
        TfmDocumentList &w = open();
        QSignalSpy commands(&w, &TfmDocumentList::commandRequested);
        QTreeWidget *tree = w.RzTreeView1;
        QTreeWidgetItem *one = node(tree, "1 一级");
        QTreeWidgetItem *notes = node(tree, "5 My Notes");

        // Left-click A, right-click B: the commands act on B.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(tree, one));
        QCOMPARE(w.SelectedNode(), one);
        // A left-click selects the node but does not set SelectedTypeId; only the right-click
        // does.
        QVERIFY(w.SelectedTypeId.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at(tree, notes));
        QCOMPARE(w.SelectedNode(), notes);
        QCOMPARE(w.SelectedTypeId, QStringLiteral("5"));
        w.N7->trigger();
        w.N1->trigger();
        // Right-click on empty space changes nothing; then a left-clicked
        // node gives the caption while the id stays the right-clicked one.
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(5, tree->viewport()->height() - 3));
        QCOMPARE(w.SelectedNode(), notes);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(tree, one));
        w.N2->trigger();
        w.N3->trigger();
        w.N7->trigger();
        QStringList got;
        // Each spy entry holds the command as argument 0 and its text as argument 1; controlName
        // turns the command into the action's name.
        for (const auto &c : commands)
            got.append(QLatin1String(mv::controlName(c[0].value<mv::WindowCommand>())) + ':' + c[1].toString());
        // Traced: N7 carries the id and only the first word of the name ("My" out of "My Notes").
        // N2 after the left-click mixes the kept id 5 with the caption of node 1. N7 then takes id
        // 1 from the selected node, not from SelectedTypeId.
        QCOMPARE(got,
                 (QStringList{"N7:5-Add-My", "N1:Add-5-5 My Notes", "N2:Edit-5-1 一级", "N3:1 一级", "N7:1-Add-一级"}));

        // After a reload nothing is selected and the commands do nothing,
        // while SelectedTypeId is kept.
        commands.clear();
        // With no node selected, none of the four actions emits anything.
        w.ReloadTree();
        QVERIFY(!w.SelectedNode());
        QCOMPARE(w.SelectedTypeId, QStringLiteral("5"));
        for (QAction *a : {w.N1, w.N2, w.N3, w.N7})
            a->trigger();
        QCOMPARE(commands.size(), 0);
    }

    // The usual keys do what the window's menu entries and buttons do: Ctrl+N,
    // F2 and Delete on the selected category (Delete only in the tree: in the
    // search box it deletes a character), Ctrl+F shows the search box with
    // the focus, F5 reads the tree again (a category added behind the
    // window's back appears) and lists the same category again.
    void keysDoWhatTheirCommandsDo()
    {
        TfmDocumentList &w = open();
        QSignalSpy commands(&w, &TfmDocumentList::commandRequested);
        QTreeWidget *tree = w.RzTreeView1;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(tree, node(tree, "5 My Notes")));
        // The key presses below are handled with the tree as the focused widget.
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(tree, Qt::Key_F2);
        QTest::keyClick(tree, Qt::Key_Delete);
        QStringList got;
        for (const auto &c : commands)
            got.append(QLatin1String(mv::controlName(c[0].value<mv::WindowCommand>())) + ':' + c[1].toString());
        // Ctrl+N gives the same text as N7, F2 the same as N2, and Delete the same as N3.
        QCOMPARE(got, (QStringList{"N7:5-Add-My", "N2:Edit-5-5 My Notes", "N3:5 My Notes"}));

        QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.EdFind->isVisible());
        QVERIFY(w.EdFind->hasFocus());
        QTest::keyClicks(w.EdFind, "ab");
        w.EdFind->setCursorPosition(0);
        // With the cursor at 0, Delete removes "a", leaving "b".
        QTest::keyClick(w.EdFind, Qt::Key_Delete);
        QCOMPARE(w.EdFind->text(), QStringLiteral("b"));
        // Still three: Delete in the search box emitted no N3.
        QCOMPARE(commands.size(), 3);
        // The typing above started searches; waiting keeps them from overlapping with the steps
        // that follow.
        QTRY_VERIFY(!w.IBQueryDocument->searching());
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton); // the box hidden: F5 lists the category

        // Written straight into the database while the window is open.
        db_->exec(
            {QStringLiteral("insert into TYPE values (9, 5, '新类')"),
             QStringLiteral("insert into DOCUMENTS (ID, TITLE, TYPEID, CONTENT) values (20, 'T20', 5, '<p>x</p>')")});
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(tree, node(tree, "5 My Notes")));
        // The click's listing does not contain T20 yet; only after F5 does it appear.
        QVERIFY(!listedTitles(w).contains(QStringLiteral("T20")));
        QTest::keyClick(tree, Qt::Key_F5);
        QVERIFY(node(tree, "9 新类"));
        QCOMPARE(w.SelectedNode()->text(0), QStringLiteral("5 My Notes"));
        QTRY_VERIFY(!w.IBQueryDocument->searching());
        // T20 comes first because the list runs from high ids to low, as T4, T3, T2, T1 for
        // category 1 shows.
        QCOMPARE(listedTitles(w).value(0), QStringLiteral("T20"));
    }

    void popupOpensOnlyWithANode()
    {
        // No rows, so the tree is empty.
        TfmDocumentList &w = open(false);
        QCOMPARE(w.RzTreeView1->topLevelItemCount(), 0);
        // A mouse-reason context menu with no node under the point must not open the menu.
        QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(10, 10), w.RzTreeView1->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(w.RzTreeView1, &byMouse);
        QVERIFY(!w.PopupMenu1->isVisible());
        // The keyboard opens it anyway; its commands then do nothing.
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                w.RzTreeView1->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(w.RzTreeView1, &byKey);
        QVERIFY(w.PopupMenu1->isVisible());
        QSignalSpy commands(&w, &TfmDocumentList::commandRequested);
        w.N1->trigger();
        w.N7->trigger();
        QCOMPARE(commands.size(), 0);
        // Hidden here so an open popup does not carry over into the next test.
        w.PopupMenu1->hide();
    }

    void clickListsCategoryThenSearchBox()
    {
        TfmDocumentList &w = open();
        // Created after open(), so it sees only boxes raised by clicks and searches.
        mv::DialogRecorder boxes;
        QTreeWidget *tree = w.RzTreeView1;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(tree, node(tree, "1 一级")));
        QCOMPARE(listedTitles(w), (QStringList{"T4", "T3", "T2", "T1"}));
        // The current document is the first listed row, id 4.
        QCOMPARE(w.CurrentDocumentId(), QStringLiteral("4"));
        // The rows in the list's look, which the window adds to the query's
        // text: the title larger than the other fields, all in one colour.
        const QAbstractItemModel *grid = w.DBGridEh1->model();
        QCOMPARE(grid->index(0, DocumentQuery::Title).data(Qt::FontRole).value<QFont>().pointSize(), 10);
        QCOMPARE(grid->index(0, DocumentQuery::Date).data(Qt::FontRole).value<QFont>().pointSize(), 8);
        QCOMPARE(grid->index(0, DocumentQuery::Date).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(0x21, 0x5A, 0x89));
        // A category with sub-categories: its documents and theirs.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(tree, node(tree, "3 三级")));
        QCOMPARE(listedTitles(w), (QStringList{"T12", "T11", "T10", "T9", "T8", "T7", "T6", "T5"}));

        // The search button shows the box with the focus; every keystroke
        // searches. Until the index is there the statement runs off the
        // window's thread (the list empties at once and fills when it is
        // done); the index, built meanwhile, may answer first.
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QVERIFY(w.EdFind->isVisible());
        QVERIFY(w.EdFind->hasFocus());
        // The lone quote must reach the search without breaking the statement; only document 4
        // contains it's.
        QTest::keyClicks(w.EdFind, "it'");
        // Right after a keystroke the search is still running and the list is already empty.
        QVERIFY(w.IBQueryDocument->searching());
        QCOMPARE(w.IBQueryDocument->rowCount(), 0);
        QTRY_VERIFY(!w.IBQueryDocument->searching());
        QCOMPARE(listedTitles(w), QStringList{"T4"});
        QTest::keyClick(w.EdFind, Qt::Key_Backspace);
        QTest::keyClick(w.EdFind, Qt::Key_Backspace);
        QTest::keyClick(w.EdFind, Qt::Key_Backspace);
        // Three backspaces empty the box, and an empty text matches all 12 documents.
        QTRY_COMPARE(w.IBQueryDocument->rowCount(), 12); // empty text: every content
        QTest::keyClicks(w.EdFind, "hello");
        QTRY_VERIFY(!w.IBQueryDocument->searching());
        // Stored contents say "Hello"; the search is case-sensitive, so "hello" finds nothing.
        QCOMPARE(w.IBQueryDocument->rowCount(), 0);
        // Hiding the box keeps the text and the list.
        QTest::keyClicks(w.EdFind, QString());
        w.EdFind->setText(QStringLiteral("it's"));
        QTRY_VERIFY(!w.IBQueryDocument->searching());
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QVERIFY(!w.EdFind->isVisible());
        QCOMPARE(w.EdFind->text(), QStringLiteral("it's"));
        QCOMPARE(listedTitles(w), QStringList{"T4"});
        // None of the searches raised a box.
        QCOMPARE(boxes.boxes().size(), 0);

        QSignalSpy commands(&w, &TfmDocumentList::commandRequested);
        // A double-click asks to edit the current document, id 4.
        w.DBGridEh1DblClick();
        QCOMPARE(commands.value(0).value(1).toString(), QStringLiteral("4-Edit-none"));
    }

    // Each row gives whether a tray exists, the starting state, one action, the expected final
    // state and how many balloons that action adds.
    void trayStates_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("end"); // shown, minimised, hidden, ended
        QTest::addColumn<int>("balloons");

        QTest::newRow("close hides") << true << "shown"
                                     << "close"
                                     << "hidden" << 1;
        QTest::newRow("hide item") << true << "shown"
                                   << "hide"
                                   << "hidden" << 0;
        QTest::newRow("show from tray") << true << "hidden"
                                        << "show"
                                        << "shown" << 0;
        QTest::newRow("show when minimised") << true << "minimised"
                                             << "show"
                                             << "shown" << 0;
        QTest::newRow("double click") << true << "hidden"
                                      << "double"
                                      << "shown" << 0;
        QTest::newRow("balloon item") << true << "hidden"
                                      << "balloon"
                                      << "hidden" << 1;
        QTest::newRow("exit from tray") << true << "hidden"
                                        << "exit"
                                        << "ended" << 1;
        QTest::newRow("exit when shown") << true << "shown"
                                         << "exit"
                                         << "ended" << 1;
        // A refused close query leaves the program running with the window hidden to the tray and
        // one balloon shown.
        QTest::newRow("log-off refused") << true << "shown"
                                         << "logoff"
                                         << "hidden" << 1;
        // Without a notification area a hidden window could never return.
        QTest::newRow("no tray: close minimises") << false << "shown"
                                                  << "close"
                                                  << "minimised" << 1;
        QTest::newRow("no tray: hide minimises") << false << "shown"
                                                 << "hide"
                                                 << "minimised" << 0;
        QTest::newRow("no tray: exit key") << false << "minimised"
                                           << "key"
                                           << "ended" << 1;
    }
    void trayStates()
    {
        QFETCH(bool, tray);
        QFETCH(QString, start);
        QFETCH(QString, action);
        QFETCH(QString, end);
        QFETCH(int, balloons);
        // Set before open() so the window is built with this availability, overriding the value
        // from init().
        mv::TrayIcon::setAvailableOverride(tray);
        TfmDocumentList &w = open(false);
        QSignalSpy closed(&w, &TfmDocumentList::closed);
        if (start == "minimised")
            w.showMinimized();
        else if (start == "hidden")
            w.HideWindow1->trigger();
        // Measured after the start step, so the count covers only the action under test.
        const int before = w.TrayIcon1->balloonCount();

        if (action == "close")
            w.close();
        else if (action == "hide")
            w.HideWindow1->trigger();
        else if (action == "show")
            w.ShowWindow1->trigger();
        else if (action == "double")
            emit w.TrayIcon1->doubleClicked();
        else if (action == "balloon")
            w.BalloonHint1->trigger();
        else if (action == "exit")
            w.Exit1->trigger();
        else if (action == "key")
            QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        else if (action == "logoff")
            QVERIFY(!w.FormCloseQuery());
        // Lets queued reactions to the action run before the state is read.
        QApplication::processEvents();

        QString state = w.isVisible() ? (w.isMinimized() ? "minimised" : "shown") : "hidden";
        // One closed signal counts as ended, whatever the visibility says.
        if (closed.size() == 1)
            state = "ended";
        QCOMPARE(state, end);
        QCOMPARE(w.TrayIcon1->balloonCount() - before, balloons);
        // The global flag is set exactly in the rows that end the program.
        QCOMPARE(ExitRequested, end == "ended");
        if (end != "ended")
            QVERIFY(w.TrayIcon1->iconVisible());
    }

    void balloonTextAndClick()
    {
        TfmDocumentList &w = open(false);
        mv::DialogRecorder boxes;
        w.BalloonHint1->trigger();
        const mv::TrayIcon::Balloon b = w.TrayIcon1->lastBalloon();
        QCOMPARE(b.title, QStringLiteral("信息提示"));
        QCOMPARE(
            b.text,
            QStringLiteral("TellbyMorvane软件工作室.\r我们将竭力为用户提供廉价或免费的应用软件或为您定制专用软件!."));
        // Lines are separated by \r alone.
        QVERIFY(!b.text.contains(QLatin1Char('\n')));
        QCOMPARE(b.kind, mv::TrayIcon::BalloonKind::Info);
        QCOMPARE(b.timeoutMs, 10000);
        emit w.TrayIcon1->balloonClicked();
        // The recorder line reads kind|title|text; the title is the one set in init().
        QCOMPARE(boxes.lines(), QStringList{QStringLiteral("info|Morvane资料系统V1.0|感谢你使用Morvane软件!")});
    }

    void exitWhileModalWindowOpenCancelsIt()
    {
        TfmDocumentList &w = open(false);
        QSignalSpy closed(&w, &TfmDocumentList::closed);
        QDialog dialog(&w);
        bool accepted = false;
        connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
        // A zero timer fires inside the dialog's own event loop, so Exit1 runs while exec() is
        // still blocking. The dialog must come back Rejected and the window close exactly once.
        QTimer::singleShot(0, &w, [&] { w.Exit1->trigger(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!accepted);
        QCOMPARE(closed.size(), 1);
    }

    void aboutBoxCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("enter") << "enter";
        QTest::newRow("ok button") << "ok";
        QTest::newRow("close box") << "close";
    }
    void aboutBoxCloses()
    {
        QFETCH(QString, how);
        TfmDocumentList &w = open(false);
        QString seen;
        // Runs once the box's modal loop has started. If no TAboutBox is the active modal widget,
        // seen stays empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<TAboutBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = box->windowTitle() + '|' + QString::number(box->width()) + 'x' + QString::number(box->height()) + '|'
                + box->Version->text() + '|' + box->OKButton->text()
                + (box->minimumSize() == box->maximumSize() ? "|fixed" : "|sizable");
            if (how == "enter")
                QTest::keyClick(box, Qt::Key_Return);
            else if (how == "ok")
                QTest::mouseClick(box->OKButton, Qt::LeftButton);
            else
                box->close();
        });
        // Blocks until the box is closed by one of the three ways.
        QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);
        // Title, fixed 298x213 size, version text with its trailing spaces, and the button text.
        QCOMPARE(seen, QStringLiteral("关于|298x213|版本 1.0  |确定|fixed"));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

int main(int argc, char **argv)
{
    // The program's own application object is built here, so the windows run under
    // mv::Application. qExec then runs each private slot, with init() before it and cleanup()
    // after it.
    mv::Application app(argc, argv);
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainwindow.moc"
