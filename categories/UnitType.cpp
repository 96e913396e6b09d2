/*
 * Adds a sub-category or renames one, driven by a mode string of the form word-id-id caption. The
 * constructor lays out two header bands and two fields, stores the mode in the global TypeEditMode
 * and fills the fields from it. Button1Click reads that global again, then either inserts a new
 * category under the id in Edit1 or renames the category whose id Edit1 holds. ShowTypeEditDialog
 * runs the dialog modally and frees it.
 */
#include "UnitType.h"

#include "store/UnitDM.h"
#include "bytelimit.h"
#include "categorymodel.h"
#include "store/documentstore.h"
#include "dialogs.h"
#include "bannerpanel.h"
#include "gradientpanel.h"
#include "modality.h"
#include "mvapplication.h"
#include "okbutton.h"
#include "pictures.h"
#include "store/schema.h"
#include "db/storagefailure.h"
#include "windowframe.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Written by each TfmTypeEdit constructor and read by Button1Click, so OK acts on the mode of the
// dialog constructed last.
QString TypeEditMode;

namespace {
const QColor LabelColour(0x21, 0x5A, 0x89);
}

TfmTypeEdit::TfmTypeEdit(QWidget *owner, const QString &mode, TmvlabDm &dm) : QDialog(owner), dm_(dm)
{
    setObjectName(QStringLiteral("fmTypeEdit"));
    setWindowTitle(QStringLiteral("下载文档管理  TellbyMorvane软件工作室 "));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(mv::clientSizeForOuter(QSize(357, 296)));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF7, 0xFA, 0xFD));
    setPalette(pal);

    // The two bands follow the window's width; the fields below keep their
    // places.
    auto *bands = new QVBoxLayout(this);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(0);
    RzPanel1 = mv::createBannerPanel(this, &Image1);
    bands->addWidget(RzPanel1);

    RzPanel2 = new mv::GradientPanel(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setCaption(QStringLiteral("    文档类别"));
    RzPanel2->setFixedHeight(24);
    bands->addWidget(RzPanel2);
    bands->addStretch(1);

    Label1 = new QLabel(QStringLiteral("上级类别 &1        "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(56, 113);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(129, 112, 156, 21);
    Edit1->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    Edit1->setToolTip(QStringLiteral("如果为0则为顶级类别!"));
    Label1->setBuddy(Edit1);

    Label2 = new QLabel(QStringLiteral("类别名称 &2        "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(57, 148);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(128, 144, 154, 21);
    mv::limitStoredBytes(Edit2, mv::TypeNameBytes);
    Label2->setBuddy(Edit2);
    for (QLabel *l : {Label1, Label2}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, LabelColour);
        l->setPalette(lp);
        l->adjustSize();
    }

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(209, 192, 75, 25);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    mv::connectOkButton(this, Button1, mv::reported(this, &TfmTypeEdit::Button1Click));

    // For "Add-3-3 Books" the pieces start with "Add" and "3": Edit1 shows 3, the parent of the
    // new category; in an Edit mode it shows the id to rename, and Edit2 also gets the current
    // name.
    TypeEditMode = mode;
    const QStringList pieces = SplitString(TypeEditMode, QLatin1Char('-'));
    Edit1->setText(pieces.value(1));
    if (pieces.value(0) == QLatin1String("Edit"))
        Edit2->setText(NameInModeString(TypeEditMode));
    Edit2->setFocus();

    // When there is no screen the dialog keeps Qt's own placement; otherwise its centre goes to
    // the centre of the screen's available area.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

QString TfmTypeEdit::NameInModeString(const QString &mode)
{
    // The caption is everything after the second "-", and the name
    // everything after the caption's first blank: a name keeps its own
    // blanks and dashes, at its ends too.
    const qsizetype firstDash = mode.indexOf(QLatin1Char('-'));
    // A missing first dash skips the second search; with either dash missing there is no caption
    // and the name is empty.
    const qsizetype secondDash = firstDash < 0 ? -1 : mode.indexOf(QLatin1Char('-'), firstDash + 1);
    if (secondDash < 0)
        return {};
    const QString caption = mode.mid(secondDash + 1);
    const qsizetype blank = caption.indexOf(QLatin1Char(' '));
    // For "Edit-12-12 Two words" the caption is "12 Two words" and the name is "Two words"; a
    // caption with no blank gives an empty name.
    return blank < 0 ? QString() : caption.mid(blank + 1);
}

void TfmTypeEdit::Button1Click()
{
    const QString name = Edit2->text();
    // An empty name changes nothing in the store.
    if (name.isEmpty())
        return;
    const QString word = SplitString(TypeEditMode, QLatin1Char('-')).value(0);
    if (word == QLatin1String("Add")) {
        QString id;
        try {
            // The id is taken before the insert; if it cannot be had, the error is shown and no
            // insert is tried.
            id = dm_.store().nextCategoryId();
        } catch (const mv::db::DbError &e) {
            mv::Dialogs::error(e.message());
            return;
        }
        try {
            // Edit1 holds the parent id from the mode string, which the user may have edited by
            // clicking into it; store and input failures are both shown as information rather than
            // passed on.
            dm_.store().insertCategory(id, Edit1->text(), name);
        } catch (const mv::db::DbError &e) {
            mv::Dialogs::info(QStringLiteral("数据添加出现问题") + mv::db::failedChangeText(e));
        } catch (const mv::InputError &e) {
            mv::Dialogs::info(QStringLiteral("数据添加出现问题") + e.message());
        }
    }
    if (word == QLatin1String("Edit")) {
        try {
            // A mode word other than Add or Edit reaches neither branch and changes nothing.
            dm_.store().renameCategory(Edit1->text(), name);
        } catch (const mv::db::DbError &e) {
            mv::Dialogs::info(QStringLiteral("数据修改出现问题!") + mv::db::failedChangeText(e));
        } catch (const mv::InputError &e) {
            mv::Dialogs::info(QStringLiteral("数据修改出现问题!") + e.message());
        }
    }
}

void ShowTypeEditDialog(QWidget *owner, const QString &mode, TmvlabDm &dm)
{
    TfmTypeEdit *dialog = TfmTypeEdit::CreateWithMode(owner, mode, dm);
    // The dialog is hidden and freed here however the modal run ended, so callers never own it.
    mv::execModal(dialog);
    dialog->hide();
    delete dialog;
}
