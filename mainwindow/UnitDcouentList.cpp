/*
 * The program's main window: a banner, a category bar holding the search controls, a splitter with
 * the category tree on the left and the document grid on the right, and a bottom bar, plus a
 * notification-area icon with its own menu. A left click on a tree node loads that category into
 * the grid's model. Announcements from ChangeEvents rebuild the tree or reopen the list. Menu
 * commands emit commandRequested with an argument string. Every close goes through FormCloseQuery,
 * which hides the window to the tray unless Exit1Click has set ExitRequested. The tree loads
 * either inside the constructor or after the first paint, and both indexers start on a timer only
 * after buildLayout has stored them.
 */
#include "UnitDcouentList.h"
#include "windowkeys.h"
#include "trashwindow.h"

#include "UnitAbort.h"
#include "store/UnitDM.h"
#include "categorymodel.h"
#include "events/changeevents.h"
#include "knowledgebase/knowledgebase.h"
#include "treestate.h"
#include "dialogs.h"
#include "documentlistmodel.h"
#include "searchmode.h"
#include "search/searchindexer.h"
#include "search/statementsearch.h"
#include "flatmenu.h"
#include "modality.h"
#include "bannerpanel.h"
#include "gradientpanel.h"
#include "pictures.h"
#include "treeview.h"
#include "windowframe.h"
#include "mvapplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSessionManager>
#include <QSplitter>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

// Set by Exit1Click and read by FormCloseQuery. Exit1Click sets it back to false when a modal
// window refuses to close, so a later close hides the window again instead of exiting.
bool ExitRequested = false;
// The destructor clears this only when it points at the window being destroyed, so a pointer to
// another instance is left alone.
TfmDocumentList *fmDocumentList = nullptr;

namespace {
// Lets the start-up paint the window before the index build competes for
// the processor.
constexpr int IndexDelayMs = 300;
// How soon a change heard while an action waited for the server is
// followed again.
constexpr int BusyRetryMs = 200;
// The window's stated outer size, and the client area it gives.
constexpr QSize ClientSize = mv::clientSizeForOuter(QSize(781, 568));
const QColor LabelColor(0x21, 0x5A, 0x89);
const QColor PanelBackground(0xF2, 0xF8, 0xFB);
// PanelBackground fills the right pane behind the grid, and FrameColor draws both frame shapes
// around the tree and the grid.
const QColor FrameColor(0x88, 0xB5, 0xE1);

// Two lines joined by a carriage return (character 13), shown by BalloonHint1Click as the tray
// balloon's body.
QString balloonText()
{
    return QStringLiteral("TellbyMorvane软件工作室.") + QChar(13)
        + QStringLiteral("我们将竭力为用户提供廉价或免费的应用软件或为您定制专用软件!.");
}
} // namespace

// base must not be null, because dm_ is taken from it in the initializer list before the body
// runs.
TfmDocumentList::TfmDocumentList(mv::KnowledgeBase *base, QWidget *parent, TreeLoading loading)
    : QWidget(parent),
      base_(base),
      dm_(&base->dataModule())
{
    setObjectName(QStringLiteral("fmDocumentList"));
    setWindowTitle(QStringLiteral("文档中心 TellbyMorvane软件工作室"));
    setWindowIcon(mv::pictures::programIcon());
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // buildLayout has to run first: buildMenus attaches PopupMenu1 to RzTreeView1, which
    // buildLayout creates.
    buildLayout();
    buildMenus();

    // The window is resized before centring, so rect().center() uses the final size and the window
    // sits in the middle of the primary screen's available area.
    resize(ClientSize);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The desktop asks before logging off or shutting down: unless exit was
    // chosen, the window goes to the tray and the request is refused.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        // FormCloseQuery returns ExitRequested. When that is false it has already hidden or
        // minimised the window, and cancelling keeps the session from ending the program.
        if (!FormCloseQuery())
            manager.cancel();
    });

    // The filter is installed on the whole application because the first paint may reach only a
    // child widget. eventFilter removes it and schedules FormCreate.
    if (loading == TreeLoading::AfterFirstPaint) {
        waitingForFirstPaint_ = true;
        qApp->installEventFilter(this);
    } else {
        FormCreate();
    }
    // The index is made ready once the window is up (opened from its file,
    // or built), on a thread and a connection of its own; the search asks
    // the database until then.
    QTimer::singleShot(IndexDelayMs, SearchIndexer1, &SearchIndexer::start);
    QTimer::singleShot(IndexDelayMs, TextIndexer1, &SearchIndexer::start);
}

TfmDocumentList::~TfmDocumentList()
{
    // Only the global's own instance is cleared, so destroying some other TfmDocumentList leaves
    // fmDocumentList valid.
    if (fmDocumentList == this)
        fmDocumentList = nullptr;
}

void TfmDocumentList::buildLayout()
{
    // With zero margins and zero spacing, the banner, category bar, splitter and bottom bar sit
    // edge to edge. Only the splitter gets a stretch factor, so it alone takes extra height.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    RzPanel1 = mv::createBannerPanel(this, &Image1);
    outer->addWidget(RzPanel1);

    RzPanel2 = new mv::GradientPanel(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setFixedHeight(26);
    RzPanel2->setCaption(QStringLiteral("    文档类别"));
    // The filter lets eventFilter move SpeedButton2 to the bar's right edge on every resize of
    // RzPanel2.
    RzPanel2->installEventFilter(this);
    SpeedButton1 = new QToolButton(RzPanel2);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(mv::pictures::searchIcon());
    SpeedButton1->setToolTip(QStringLiteral("查询,这里是区分大小写!"));
    // The bar's controls use fixed positions without a layout: SpeedButton1 at x 82, EdFind from
    // 111 to 302, SearchMode from 305 to 341, all within the 26-pixel height.
    SpeedButton1->setGeometry(82, 2, 23, 22);
    EdFind = new QLineEdit(RzPanel2);
    EdFind->setObjectName(QStringLiteral("EdFind"));
    EdFind->setGeometry(111, 3, 191, 19);
    EdFind->setToolTip(QStringLiteral("此处是区分大小写的!"));
    // The edit takes the panel's own colour as its background, so it blends into the gradient bar.
    EdFind->setStyleSheet(QStringLiteral("QLineEdit#EdFind { color: red; background: %1; border: 1px solid #7F9DB9; }")
                              .arg(RzPanel2->panelColor().name()));
    EdFind->hide();
    SearchMode = new mv::SearchModeButton(EdFind, RzPanel2);
    SearchMode->setGeometry(305, 2, 36, 22);
    SearchMode->hide();
    SpeedButton2 = new QToolButton(RzPanel2);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setAutoRaise(true);
    SpeedButton2->setIcon(mv::pictures::aboutIcon());
    // Only the size is set here. The position comes from eventFilter each time RzPanel2 is
    // resized.
    SpeedButton2->resize(23, 22);
    outer->addWidget(RzPanel2);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    // Without opaque resize, dragging the handle moves only an outline and the panes resize on
    // release. Non-collapsible children keep either pane from being dragged to zero width.
    Splitter1->setOpaqueResize(false);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: #DAEFF5; }"));

    RzPanel4 = new QWidget(Splitter1);
    RzPanel4->setObjectName(QStringLiteral("RzPanel4"));
    auto *treeLayout = new QVBoxLayout(RzPanel4);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    Shape1 = new mv::FrameShape(FrameColor, RzPanel4);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    treeLayout->addWidget(Shape1);
    auto *shape1Layout = new QVBoxLayout(Shape1);
    shape1Layout->setContentsMargins(1, 1, 1, 1);
    RzTreeView1 = new mv::TreeView(Shape1);
    RzTreeView1->setObjectName(QStringLiteral("RzTreeView1"));
    RzTreeView1->setFrameShape(QFrame::NoFrame);
    RzTreeView1->setIndentation(19);
    RzTreeView1->setStyleSheet(QStringLiteral("QTreeWidget { background: #F2F8FB; border: none; }"));
    shape1Layout->addWidget(RzTreeView1);

    RzPanel5 = new QWidget(Splitter1);
    RzPanel5->setObjectName(QStringLiteral("RzPanel5"));
    RzPanel5->setAutoFillBackground(true);
    QPalette pal = RzPanel5->palette();
    pal.setColor(QPalette::Window, PanelBackground);
    RzPanel5->setPalette(pal);
    auto *listLayout = new QVBoxLayout(RzPanel5);
    listLayout->setContentsMargins(0, 0, 0, 0);
    Shape2 = new mv::FrameShape(FrameColor, RzPanel5);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    listLayout->addWidget(Shape2);
    auto *shape2Layout = new QVBoxLayout(Shape2);
    shape2Layout->setContentsMargins(7, 10, 7, 7);

    IBQueryDocument = new DocumentListModel(this);
    IBQueryDocument->setObjectName(QStringLiteral("IBQueryDocument"));
    // The indexers and the statement search belong to the knowledge base; the window only keeps
    // pointers to them.
    SearchIndexer1 = &base_->indexer();
    IBQueryDocument->setIndexer(SearchIndexer1);
    TextIndexer1 = &base_->textIndexer();
    IBQueryDocument->setTextIndexer(TextIndexer1);
    StatementSearch1 = &base_->statementSearch();
    ChangeEvents1 = &base_->changeEvents();
    // Category announcements rebuild the tree. Document announcements reopen the list and tell
    // both indexers.
    connect(ChangeEvents1, &mv::ChangeEvents::categoriesChanged, this, &TfmDocumentList::FollowCategoryChanges);
    connect(ChangeEvents1, &mv::ChangeEvents::documentsChanged, this, &TfmDocumentList::FollowDocumentChanges);
    IBQueryDocument->setStatementSearch(StatementSearch1);
    DBGridEh1 = new mv::DataGrid(Shape2);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setFrameShape(QFrame::NoFrame);
    DBGridEh1->setModel(IBQueryDocument);
    DBGridEh1->setRowColors(QColor(0xEF, 0xF8, 0xF3), Qt::white);
    DBGridEh1->verticalHeader()->setMinimumSectionSize(1);
    DBGridEh1->verticalHeader()->setDefaultSectionSize(19);
    QHeaderView *titles = DBGridEh1->horizontalHeader();
    QFont titleFont(QStringLiteral("MS Sans Serif"), 8);
    titleFont.setBold(true);
    titles->setFont(titleFont);
    titles->setFixedHeight(18);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setStyleSheet(QStringLiteral("QHeaderView::section { background: #FDF9F2; color: #215A89; "
                                         "font-weight: bold; border: none; border-right: 1px solid #E3E3D0; "
                                         "border-bottom: 1px solid #E3E3D0; padding-left: 3px; }"));
    DBGridEh1->setColumnWidthHint(DocumentQuery::Title, 460);
    DBGridEh1->setColumnWidthHint(DocumentQuery::Id, 30);
    DBGridEh1->setColumnWidthHint(DocumentQuery::Date, 80);
    // Id and TypeId are hidden but stay in the model, because CurrentDocumentId reads the id
    // column of the current row.
    DBGridEh1->setColumnHidden(DocumentQuery::Id, true);
    DBGridEh1->setColumnHidden(DocumentQuery::TypeId, true);
    DBGridEh1->setColumnWidthHint(DocumentQuery::Snippet, 400);
    // The snippet column appears only while the search mode is set to the visible text.
    DBGridEh1->setColumnHidden(DocumentQuery::Snippet, !SearchMode->visibleText());
    QPalette gridPal = DBGridEh1->palette();
    // Copying the active highlight into the inactive group keeps the selected row in the same
    // colour after the grid loses focus.
    gridPal.setColor(QPalette::Inactive, QPalette::Highlight, gridPal.color(QPalette::Active, QPalette::Highlight));
    DBGridEh1->setPalette(gridPal);
    DBGridEh1->setDrawColumnCell([this](QPainter *p, mv::DataGrid::Cell &cell, const QModelIndex &index) {
        DBGridEh1DrawColumnCell(p, cell, index);
    });
    shape2Layout->addWidget(DBGridEh1);

    Splitter1->addWidget(RzPanel4);
    Splitter1->addWidget(RzPanel5);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The tree gets 185 pixels and the grid the rest, less the 5-pixel handle (client width minus
    // 190). The stretch factors make only the grid grow when the window widens.
    Splitter1->setSizes({185, ClientSize.width() - 185 - 5});
    outer->addWidget(Splitter1, 1);

    RzPanel3 = new mv::GradientPanel(this);
    RzPanel3->setObjectName(QStringLiteral("RzPanel3"));
    RzPanel3->setFixedHeight(26);
    outer->addWidget(RzPanel3);

    connect(RzTreeView1, &mv::TreeView::mouseDown, this, mv::reported(this, &TfmDocumentList::RzTreeView1MouseDown));
    connect(RzTreeView1, &mv::TreeView::leftClicked, this, mv::reported(this, &TfmDocumentList::RzTreeView1Click));
    connect(SpeedButton1, &QToolButton::clicked, this, mv::reported(this, &TfmDocumentList::SpeedButton1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, mv::reported(this, &TfmDocumentList::SpeedButton2Click));
    connectSearchBox();
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this,
            mv::reported(this, &TfmDocumentList::DBGridEh1DblClick));
    connect(IBQueryDocument, &DocumentQuery::searchFailed, this,
            [](const QString &message) { mv::Dialogs::error(message); });
    // After every reset the first row becomes current, so CurrentDocumentId has a row. An empty
    // result leaves no current row.
    connect(IBQueryDocument, &QAbstractItemModel::modelReset, this, [this] {
        if (IBQueryDocument->rowCount() > 0)
            DBGridEh1->selectRow(0);
    });
}

void TfmDocumentList::buildMenus()
{
    PopupMenu1 = new mv::FlatMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // N1, N2, N3 and N7 emit commands built from the tree's text. N4 is only a separator.
    N1 = PopupMenu1->addItem(QStringLiteral("N1"), QStringLiteral("添加下级"));
    N2 = PopupMenu1->addItem(QStringLiteral("N2"), QStringLiteral("修改名称"));
    N3 = PopupMenu1->addItem(QStringLiteral("N3"), QStringLiteral("删除该级"));
    N4 = PopupMenu1->addSeparatorItem(QStringLiteral("N4"));
    N7 = PopupMenu1->addItem(QStringLiteral("N7"), QStringLiteral("增加该类文章"));
    connect(N1, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::N1Click));
    connect(N2, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::N2Click));
    connect(N3, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::N3Click));
    connect(N7, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::N7Click));
    PopupMenu1->addSeparatorItem(QStringLiteral("N10"));
    connect(PopupMenu1->addItem(QStringLiteral("TrashItem"), tr("回收站")), &QAction::triggered, this, [this] {
        // The trash window gets a function rather than a value, so each call reads SelectedTypeId
        // as it is then, including after later right-clicks.
        mv::showTrashWindow(
            *dm_, [this] { return SelectedTypeId; }, this);
    });
    N9 = PopupMenu1->addItem(QStringLiteral("N9"), tr("从备份恢复…"));
    connect(N9, &QAction::triggered, this,
            [this] { emit commandRequested(mv::WindowCommand::RestoreFromBackup, QString()); });
    RzTreeView1->setPopupMenu(PopupMenu1);

    PopupMenu3 = new mv::FlatMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    ShowWindow1 = PopupMenu3->addItem(QStringLiteral("ShowWindow1"), QStringLiteral("显示主窗口"));
    HideWindow1 = PopupMenu3->addItem(QStringLiteral("HideWindow1"), QStringLiteral("隐藏主窗口 &"));
    MenuItem1 = PopupMenu3->addSeparatorItem(QStringLiteral("MenuItem1"));
    N8 = PopupMenu3->addItem(QStringLiteral("N8"), QStringLiteral("便民查询"));
    BalloonHint1 = PopupMenu3->addItem(QStringLiteral("BalloonHint1"), QStringLiteral("显示气球提示 "));
    MenuItem2 = PopupMenu3->addSeparatorItem(QStringLiteral("MenuItem2"));
    Exit1 = PopupMenu3->addItem(QStringLiteral("Exit1"), QStringLiteral("退出 &X"));
    // Both the tray menu's default item and a double-click on the tray icon run ShowWindow1Click.
    PopupMenu3->setDefaultAction(ShowWindow1);
    connect(ShowWindow1, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::ShowWindow1Click));
    connect(HideWindow1, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::HideWindow1Click));
    connect(N8, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::N8Click));
    connect(BalloonHint1, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::BalloonHint1Click));
    connect(Exit1, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::Exit1Click));

    TrayIcon1 = new mv::TrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setIcon(mv::pictures::programIcon());
    TrayIcon1->setHint(QStringLiteral("Morvane资料管理系统"));
    TrayIcon1->setPopupMenu(PopupMenu3);
    TrayIcon1->setIconVisible(true);
    connect(TrayIcon1, &mv::TrayIcon::doubleClicked, this, mv::reported(this, &TfmDocumentList::ShowWindow1Click));
    connect(TrayIcon1, &mv::TrayIcon::balloonClicked, this,
            mv::reported(this, &TfmDocumentList::TrayIcon1BalloonHintClick));

    ExitKey = new QAction(this);
    ExitKey->setObjectName(QStringLiteral("ExitKey"));
    ExitKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Ctrl+Q works only while this window is active and runs the same Exit1Click as the tray menu.
    ExitKey->setShortcutContext(Qt::WindowShortcut);
    addAction(ExitKey);
    connect(ExitKey, &QAction::triggered, this, mv::reported(this, &TfmDocumentList::Exit1Click));

    mv::addWindowKeys(*this);
}

// Every exception is caught and reported, so created() is emitted whether or not the tree loaded.
void TfmDocumentList::FormCreate()
{
    // A database that cannot be read leaves the tree empty; the window
    // still opens.
    try {
        ReloadTree();
    } catch (...) {
        mv::Application::reportCurrentException();
    }
    emit created();
}

void TfmDocumentList::ReloadTree()
{
    // Read first: a failed read leaves the tree as it was.
    TArr arr;
    LoadCategories(*dm_, arr);
    RzTreeView1->clear();
    BuildCategoryTree(RzTreeView1, arr);
}

void TfmDocumentList::FollowCategoryChanges()
{
    // The state is captured before ReloadTree clears the tree, and restored only after a
    // successful reload. A failed read leaves the tree untouched, so a retry captures it again
    // unchanged.
    const mv::TreeState state = mv::captureTreeState(RzTreeView1);
    try {
        ReloadTree();
    } catch (const mv::db::ConnectionBusy &) {
        // Heard while an action waits for the server: once it is done.
        QTimer::singleShot(BusyRetryMs, this, &TfmDocumentList::FollowCategoryChanges);
        return;
    } catch (const mv::db::DbError &) {
        // The next action says what is wrong; the tree tries again at the
        // next announcement.
        return;
    }
    mv::restoreTreeState(RzTreeView1, state);
}

void TfmDocumentList::FollowDocumentChanges(int commits)
{
    // The id is taken before reopen, because the model reset moves the current row to row 0. The
    // loop afterwards puts it back on the same document, or leaves row 0 if that document is gone.
    const QString current = CurrentDocumentId();
    try {
        // With a known count, a check that others committed none returns early. For example, 3
        // commits all made by this program give othersOf(3) == 0 and no refresh. Unknown always
        // refreshes.
        if (commits != mv::ChangeEvents::Unknown && dm_->store().othersOf(commits) == 0)
            return; // only this program's own, already followed
        SearchIndexer1->othersChangedDocuments();
        TextIndexer1->othersChangedDocuments();
        IBQueryDocument->reopen(*dm_);
    } catch (const mv::db::ConnectionBusy &) {
        // Heard while an action waits for the server: once it is done.
        QTimer::singleShot(BusyRetryMs, this, [this, commits] { FollowDocumentChanges(commits); });
        return;
    } catch (const mv::db::DbError &) {
        return;
    }
    for (int r = 0; r < IBQueryDocument->rowCount(); ++r) {
        // Finds the first row with the remembered id. Without a match, the current row stays where
        // the modelReset handler put it.
        if (IBQueryDocument->fieldByName(r, QStringLiteral("id")) == current) {
            DBGridEh1->setCurrentIndex(IBQueryDocument->index(r, 0));
            break;
        }
    }
}

QTreeWidgetItem *TfmDocumentList::SelectedNode() const { return RzTreeView1->selectedNode(); }

QString TfmDocumentList::CurrentDocumentId() const
{
    const QModelIndex cur = DBGridEh1->currentIndex();
    // Returns empty when there is no current row, or when it lies past the model's rows.
    if (!cur.isValid() || cur.row() >= IBQueryDocument->rowCount())
        return {};
    return IBQueryDocument->fieldByName(cur.row(), QStringLiteral("id"));
}

bool TfmDocumentList::eventFilter(QObject *watched, QEvent *event)
{
    if (waitingForFirstPaint_ && event->type() == QEvent::Paint) {
        // Any widget of the window: a window covered by its children gets
        // no paint event of its own.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this) {
            waitingForFirstPaint_ = false;
            qApp->removeEventFilter(this);
            // The filter is removed first, so later paints are not checked. The zero timer runs
            // FormCreate after the paint event has finished, not inside it.
            QTimer::singleShot(0, this, &TfmDocumentList::FormCreate);
        }
    }
    // Keeps SpeedButton2 5 pixels from the right edge. For example, a 781-pixel bar and a 23-pixel
    // button give x = 753.
    if (watched == RzPanel2 && event->type() == QEvent::Resize)
        SpeedButton2->move(RzPanel2->width() - 5 - SpeedButton2->width(), 2);
    // The base call's result is returned, so no event is consumed here.
    return QWidget::eventFilter(watched, event);
}

// ---- category tree and its menu ----

void TfmDocumentList::RzTreeView1MouseDown(Qt::MouseButton button, const QPoint &pos)
{
    // Only a right press changes SelectedTypeId. A left click goes to RzTreeView1Click, which
    // opens the category without touching it.
    if (button != Qt::RightButton)
        return;
    QTreeWidgetItem *node = RzTreeView1->itemAt(pos);
    if (!node)
        return;
    RzTreeView1->setCurrentItem(node);
    node->setSelected(true);
    // The id is the first space-separated word of the node text. For example, "12 Notes" gives
    // "12", and an empty text gives an empty id.
    SelectedTypeId = SplitString(node->text(0), QLatin1Char(' ')).value(0);
}

// Example: SelectedTypeId "12" and node text "12 Notes" give "Add-12-12 Notes". Before any right
// press the id part is empty: "Add--12 Notes".
void TfmDocumentList::N1Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node)
        return;
    // Add a sub-category: the id comes from the last right-button press,
    // the caption from the selected node.
    emit commandRequested(mv::WindowCommand::AddSubCategory,
                          QStringLiteral("Add-") + SelectedTypeId + QLatin1Char('-') + node->text(0));
}

void TfmDocumentList::N2Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node)
        return;
    // Same shape as N1Click's argument with the "Edit-" prefix, for example "Edit-12-12 Notes".
    emit commandRequested(mv::WindowCommand::RenameCategory,
                          QStringLiteral("Edit-") + SelectedTypeId + QLatin1Char('-') + node->text(0));
}

void TfmDocumentList::N3Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node)
        return;
    // Delete the selected node's category and everything below it.
    emit commandRequested(mv::WindowCommand::DeleteCategory, node->text(0));
}

void TfmDocumentList::N7Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node)
        return;
    // Add a document to the selected node's category: id, "-Add-", first
    // word of the name.
    const QStringList parts = SplitString(node->text(0), QLatin1Char(' '));
    // "12 Notes" gives "12-Add-Notes". Only the second word is kept, so "12 My Notes" gives
    // "12-Add-My".
    emit commandRequested(mv::WindowCommand::AddDocument, parts.value(0) + QStringLiteral("-Add-") + parts.value(1));
}

// ---- document list and search ----

void TfmDocumentList::RzTreeView1Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node)
        return;
    // The category comes from the selected node's own text, not from SelectedTypeId.
    IBQueryDocument->openCategory(*dm_, SplitString(node->text(0), QLatin1Char(' ')).value(0));
}

void TfmDocumentList::DBGridEh1DrawColumnCell(QPainter *p, mv::DataGrid::Cell &cell, const QModelIndex &index)
{
    // cell is passed by reference, so the changed colours reach whichever draw function runs next.
    if (cell.selected) {
        cell.background = QColor(0xC8, 0xF0, 0xB4);
        cell.textColor = Qt::black;
    }
    if (index.column() == DocumentQuery::Snippet)
        mv::drawSnippetCell(p, cell);
    else
        DBGridEh1->defaultDrawColumnCell(p, cell);
    // Grid lines are drawn over the content on the bottom and right edges. Save and restore keep
    // the pen from leaking into later cells.
    p->save();
    p->setPen(QColor(0xE3, 0xE3, 0xD0));
    p->drawLine(cell.rect.bottomLeft(), cell.rect.bottomRight());
    p->drawLine(cell.rect.topRight(), cell.rect.bottomRight());
    p->restore();
}

void TfmDocumentList::DBGridEh1DblClick()
{
    const QString id = CurrentDocumentId();
    if (id.isEmpty())
        return;
    // The argument has the form "<id>-Edit-none". An empty list or no current row returns before
    // this point.
    emit commandRequested(mv::WindowCommand::EditDocument, id + QStringLiteral("-Edit-none"));
}

void TfmDocumentList::SpeedButton2Click()
{
    // The box has no parent and is shown modally relative to this window through execModal.
    TAboutBox box(nullptr);
    mv::execModal(&box, this);
}

// ---- tray icon and closing ----

bool TfmDocumentList::TrayAvailable() { return mv::TrayIcon::available(); }

void TfmDocumentList::HideToTray() { hide(); }

void TfmDocumentList::RestoreFromTray()
{
    // The minimised bit is cleared first, because show() alone would leave a minimised window
    // minimised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfmDocumentList::ShowWindow1Click() { RestoreFromTray(); }

void TfmDocumentList::HideWindow1Click()
{
    // The window is minimised first and hidden only when a tray exists. Otherwise it stays
    // minimised on the taskbar.
    showMinimized();
    // Without a notification area a hidden window could not come back.
    if (TrayAvailable())
        HideToTray();
}

void TfmDocumentList::N8Click() { emit commandRequested(mv::WindowCommand::OpenLookup, QString()); }

void TfmDocumentList::BalloonHint1Click()
{
    TrayIcon1->showBalloon(QStringLiteral("信息提示"), balloonText(), mv::TrayIcon::BalloonKind::Info, 10);
}

void TfmDocumentList::TrayIcon1BalloonHintClick()
{
    // The window is raised only if already visible. From the tray, the message appears without
    // restoring the window.
    if (isVisible()) {
        raise();
        activateWindow();
    }
    mv::Dialogs::info(QStringLiteral("感谢你使用Morvane软件!"));
}

void TfmDocumentList::Exit1Click()
{
    ExitRequested = true;
    // A modal window still open ends as cancelled.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == this)
            break;
        // done(), not reject(): some dialogs refuse reject() to guard against Escape.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        // A window that is still the active modal one after close has refused to close.
        if (QApplication::activeModalWidget() == modal) {
            // It stayed open: asked about unsaved work, the user chose to
            // go on with it. The program goes on too.
            ExitRequested = false;
            return;
        }
    }
    // This close reaches closeEvent, where FormCloseQuery now returns true because ExitRequested
    // is set.
    close();
}

bool TfmDocumentList::FormCloseQuery()
{
    // The balloon below is shown on every call, both when the window is hidden and when the
    // program really exits.
    const bool canClose = ExitRequested;
    if (!canClose) {
        if (TrayAvailable()) {
            HideToTray();
            TrayIcon1->setIconVisible(true);
        } else {
            showMinimized();
        }
    }
    BalloonHint1Click();
    return canClose;
}

void TfmDocumentList::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window alive. closed() is emitted only after the close is
    // accepted.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}
