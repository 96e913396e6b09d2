/*
 * A modal category picker. The constructor builds a fixed-size window whose title bar has no close
 * button and fills a tree with every category from the database. On each show made by the program,
 * it selects the node whose caption equals the preselection. ShowTypeSelectDialog runs it, reads
 * the selected caption and frees it.
 */
#include "UnitTypeSelect.h"

#include "store/UnitDM.h"
#include "categorymodel.h"
#include "dialogs.h"
#include "bannerpanel.h"
#include "gradientpanel.h"
#include "modality.h"
#include "mvapplication.h"
#include "okbutton.h"
#include "pictures.h"
#include "treeview.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidgetItemIterator>

// CustomizeWindowHint with only WindowTitleHint leaves the title bar without its close and size
// buttons.
TfmTypeSelect::TfmTypeSelect(QWidget *owner, const QString &preselect, TmvlabDm &dm)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      PreselectCaption(preselect),
      dm_(dm)
{
    setObjectName(QStringLiteral("fmTypeSelect"));
    setWindowTitle(QStringLiteral("文档类别选择  TellbyMorvane软件工作室"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(356, 342);

    RzPanel1 = mv::createBannerPanel(this, &Image1);
    RzPanel1->setGeometry(0, 0, width(), 57);

    RzPanel2 = new mv::GradientPanel(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setCaption(QStringLiteral("    文档类别"));
    RzPanel2->setGeometry(0, 57, width(), 24);

    // The outline is created first so that the tree lies above it.
    Shape1 = new mv::FrameShape(QColor(0x88, 0xB5, 0xE1), this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(4, 85, 345, 217);

    RzTreeView1 = new mv::TreeView(this);
    RzTreeView1->setObjectName(QStringLiteral("RzTreeView1"));
    RzTreeView1->setGeometry(9, 88, 335, 211);
    RzTreeView1->setIndentation(19);
    RzTreeView1->setFrameStyle(QFrame::Box | QFrame::Sunken); // grooved
    RzTreeView1->setLineWidth(1);
    QPalette tp = RzTreeView1->palette();
    tp.setColor(QPalette::Base, QColor(0xF2, 0xF8, 0xFB));
    RzTreeView1->setPalette(tp);

    Button1 = new QPushButton(QStringLiteral("确定 &E"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(259, 310, 75, 25);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    mv::connectOkButton(this, Button1, mv::reported(this, &TfmTypeSelect::Button1Click));

    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());

    // The tree is filled during construction, so it is ready before the first show runs the
    // preselection.
    FormCreate();
}

void TfmTypeSelect::FormCreate()
{
    // A database that cannot be read is reported; the dialog still opens,
    // with an empty tree.
    try {
        TArr arr;
        LoadCategories(dm_, arr);
        BuildCategoryTree(RzTreeView1, arr);
    } catch (...) {
        mv::Application::reportCurrentException();
    }
}

void TfmTypeSelect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window; only
    // the program's own show runs the preselection again.
    if (!event->spontaneous())
        FormShow();
}

void TfmTypeSelect::FormShow()
{
    if (PreselectCaption.isEmpty())
        return;
    // Tree order: each node before its children, top to bottom.
    for (QTreeWidgetItemIterator it(RzTreeView1); *it; ++it) {
        // The first caption in tree order that matches wins; with no match nothing is selected,
        // since the built tree starts without a selection.
        if ((*it)->text(0) == PreselectCaption) {
            RzTreeView1->setCurrentItem(*it);
            (*it)->setSelected(true);
            RzTreeView1->scrollToItem(*it);
            return;
        }
    }
}

// Nothing is stored here: the result is read from the tree's selection after the dialog closes.
void TfmTypeSelect::Button1Click() {}

void TfmTypeSelect::reject() {}

QTreeWidgetItem *TfmTypeSelect::selectedNode() const { return RzTreeView1->selectedNode(); }

QString TfmTypeSelect::selectedCaption() const
{
    const QTreeWidgetItem *node = selectedNode();
    return node ? node->text(0) : QString();
}

QString ShowTypeSelectDialog(QWidget *owner, const QString &preselect, TmvlabDm &dm)
{
    TfmTypeSelect *dialog = TfmTypeSelect::CreateSelecting(owner, preselect, dm);
    mv::execModal(dialog);
    // Read before the delete, since the node belongs to the dialog's tree.
    const QString caption = dialog->selectedCaption();
    dialog->hide();
    delete dialog;
    return caption;
}
