/*
 * Builds the formatting bar's row of buttons and font boxes, turning each table entry into a
 * QAction whose slot is the command wrapped by the window's runner, with each button triggering
 * its action. The commands reach the surface given by attach(), so none should run before it, and
 * the font boxes apply nothing until startFontBoxes() connects them. The colour and picture
 * dialogs are made on first use and kept, the colour dialog reopening on the last accepted colour.
 * Inserting a picture checks the surface's image folder before and after the file dialog and
 * reports each way the insert can fail in its own message.
 */
#include "formatbar.h"

#include "dialogs.h"
#include "editorpictures.h"
#include "modality.h"
#include "files/privatefiles.h"
#include "uHtmlEdit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QToolButton>

namespace mv {

namespace {

// Each command button takes one slot of this width: button i sits at x = i * 27, so the 21 buttons
// end at 567, where the font boxes begin.
constexpr int ButtonWidth = 27;
constexpr int ButtonHeight = 26;

// The file dialog completes a typed name once it has read the folder, which
// may be after the dialog has closed; the completion list would then open
// on its own, over whatever window is in front. Its completers are kept from
// the name field while the dialog is hidden.
class CompletionOnlyWhileShown : public QObject
{
public:
    // Parented to the dialog, so it lives and dies with it; each completer's field is recorded
    // now, while the completer still has it, because hiding sets the widget to null.
    explicit CompletionOnlyWhileShown(QDialog *dialog) : QObject(dialog)
    {
        for (QCompleter *c : dialog->findChildren<QCompleter *>())
            fields_.append({c, c->widget()});
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show gives each completer its field back; Hide closes any open popup and detaches the
        // completer, so a completion that arrives late has no widget to open over.
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            const bool shown = event->type() == QEvent::Show;
            for (const Field &f : std::as_const(fields_)) {
                // QPointer becomes null once the completer is destroyed, and such entries are
                // passed over.
                if (!f.completer)
                    continue;
                if (!shown && f.completer->popup())
                    f.completer->popup()->hide();
                f.completer->setWidget(shown ? f.field.data() : nullptr);
            }
        }
        // The event is never consumed, so the dialog still handles its own Show and Hide.
        return QObject::eventFilter(watched, event);
    }

private:
    struct Field {
        QPointer<QCompleter> completer;
        QPointer<QWidget> field;
    };
    QList<Field> fields_;
};

} // namespace

FormatBar::FormatBar(QWidget *window, Runner run) : QObject(window), window_(window), run_(std::move(run))
{
    bar_ = new QWidget(window);
    bar_->setObjectName(QStringLiteral("ToolBar1"));
    // Widgets are placed by fixed geometry rather than a layout: buttons and boxes sit 2 pixels
    // below the top of this 31-pixel bar.
    bar_->setFixedHeight(31);

    // The commands, left to right: the button's object name, its picture
    // (pictures/format-NAME.svg), the command's name, and what it does. The
    // buttons show the picture only, with no tip.
    struct Command {
        const char *objectName;
        const char *picture;
        QString name;
        std::function<void()> run;
    };
    // The array holds CommandCount entries and the loop reads every slot, so adding or removing a
    // command means changing CommandCount too; an entry's index is its button's x slot and its
    // place in buttons_ and actions_.
    const Command commands[CommandCount] = {
        {"ToolButton1", "print", QStringLiteral("打印"), [this] { surface_->Print(false); }},
        {"ToolButton2", "preview", QStringLiteral("打印预览"), [this] { surface_->PrintPreview(); }},
        {"ToolButton3", "picture", QStringLiteral("插入图片"), [this] { insertPicture(); }},
        {"ToolButton4", "cut", QStringLiteral("剪切"), [this] { surface_->Cut(); }},
        {"ToolButton5", "copy", QStringLiteral("复制"), [this] { surface_->Copy(); }},
        {"ToolButton6", "paste", QStringLiteral("粘贴"), [this] { surface_->Paste(); }},
        {"ToolButton7", "delete", QStringLiteral("删除"), [this] { surface_->Clear(); }},
        {"ToolButton8", "undo", QStringLiteral("撤销"), [this] { surface_->Undo(); }},
        {"ToolButton9", "redo", QStringLiteral("重做"), [this] { surface_->Redo(); }},
        {"ToolButton10", "selectall", QStringLiteral("全选"), [this] { surface_->SelectAll(); }},
        // Has its place on the bar and does nothing.
        {"ToolButton11", "select", QStringLiteral("选择"), [] {}},
        {"ToolButton12", "bold", QStringLiteral("粗体"), [this] { surface_->Commander()->Bold(); }},
        {"ToolButton13", "italic", QStringLiteral("斜体"), [this] { surface_->Commander()->Italic(); }},
        {"ToolButton14", "underline", QStringLiteral("下划线"), [this] { surface_->Commander()->Underline(); }},
        {"ToolButton15", "textcolour", QStringLiteral("文字颜色"), [this] { foreColor(); }},
        {"ToolButton16", "backcolour", QStringLiteral("背景颜色"), [this] { backColor(); }},
        {"ToolButton17", "justify", QStringLiteral("两端对齐"), [this] { surface_->Commander()->JustifyFull(); }},
        {"ToolButton18", "alignleft", QStringLiteral("左对齐"), [this] { surface_->Commander()->JustifyLeft(); }},
        {"ToolButton19", "aligncentre", QStringLiteral("居中"), [this] { surface_->Commander()->JustifyCenter(); }},
        {"ToolButton20", "alignright", QStringLiteral("右对齐"), [this] { surface_->Commander()->JustifyRight(); }},
        {"ToolButton21", "numbered", QStringLiteral("编号"), [this] { surface_->Commander()->InsertOrderedList(); }},
    };
    for (int i = 0; i < CommandCount; ++i) {
        const Command &c = commands[i];
        auto *a = new QAction(editorpictures::formatIcon(c.picture), c.name, this);
        // Named after the picture, so "bold" gives the action "boldAction".
        a->setObjectName(QLatin1String(c.picture) + QStringLiteral("Action"));
        // The slot is run_ applied to the command, the window's wrapper, so a failure is reported
        // by the window; the lambdas read surface_ only when they run.
        connect(a, &QAction::triggered, this, run_(c.run));
        actions_[i] = a;

        auto *b = new QToolButton(bar_);
        b->setObjectName(QLatin1String(c.objectName));
        b->setIcon(a->icon());
        b->setIconSize(QSize(20, 20));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        // A click never takes the keyboard focus from where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(i * ButtonWidth, 2, ButtonWidth, ButtonHeight);
        // The button only triggers the action; it shows the action's icon but does not follow the
        // action's enabled state.
        connect(b, &QToolButton::clicked, a, &QAction::trigger);
        buttons_[i] = b;
    }

    fontBoxes_ = new QWidget(bar_);
    fontBoxes_->setObjectName(QStringLiteral("PageScroller2"));
    // Follows the last button at x = 21 * 27 = 567 and is 179 wide, holding the name box at 0 to
    // 100 and the size box at 105 to 162.
    fontBoxes_->setGeometry(CommandCount * ButtonWidth, 2, 179, ButtonHeight);

    fontNames_ = new QComboBox(fontBoxes_);
    fontNames_->setObjectName(QStringLiteral("cbbFontName"));
    fontNames_->setEditable(true);
    fontNames_->setInsertPolicy(QComboBox::NoInsert);
    fontNames_->setGeometry(0, 2, 100, 22);

    fontSizes_ = new QComboBox(fontBoxes_);
    fontSizes_->setObjectName(QStringLiteral("cbFontSize"));
    fontSizes_->setEditable(true);
    fontSizes_->setInsertPolicy(QComboBox::NoInsert);
    fontSizes_->addItems(fontSizeItems());
    // The third size is chosen before startFontBoxes() connects the box, so choosing it sends
    // nothing to the surface.
    fontSizes_->setCurrentIndex(2);
    fontSizes_->setGeometry(105, 2, 57, 22);
}

void FormatBar::startFontBoxes()
{
    // Filling an empty box makes its first item current; the connections are made only after the
    // list is filled and the choice cleared, so filling applies no font to the surface.
    fontNames_->addItems(fontNamesFrom(QFontDatabase::families()));
    fontNames_->setCurrentIndex(-1);
    fontNames_->setEditText(QString());
    connect(fontNames_, &QComboBox::currentTextChanged, this, run_([this] { fontNameChanged(); }));
    connect(fontSizes_, &QComboBox::currentTextChanged, this, run_([this] { fontSizeChanged(); }));
}

QString FormatBar::imageFilter() { return QStringLiteral("图像文件|*.jpg; *.gif; *.bmp"); }

// Worked: "name|*.jpg; *.gif; *.bmp" splits into "name" and the patterns, which trimmed and joined
// give "name (*.jpg *.gif *.bmp)".
QString FormatBar::imageFilterForDialog()
{
    // "name|a; b" becomes "name (a b)"; the dialog shows only the name.
    const QStringList parts = imageFilter().split(QLatin1Char('|'));
    // With no '|', value(1) is empty and the result is the whole string followed by " ()";
    // SkipEmptyParts drops the empty piece after a trailing ';'.
    QStringList patterns = parts.value(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &p : patterns)
        p = p.trimmed();
    return parts.value(0) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QStringList FormatBar::fontSizeItems()
{
    return {QStringLiteral("一号"), QStringLiteral("二号"), QStringLiteral("三号"), QStringLiteral("四号"),
            QStringLiteral("五号"), QStringLiteral("六号"), QStringLiteral("七号")};
}

QStringList FormatBar::fontNamesFrom(const QStringList &families)
{
    QStringList names = families;
    // Walks from the end so that removing an entry shifts none of those still to be checked.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        if (names.at(i).startsWith(QLatin1Char('@')))
            names.removeAt(i);
    }
    return names;
}

bool FormatBar::ensureImageFolder() const
{
    const QString folder = surface_->ImageFolder();
    // An existing directory is taken as it is; otherwise the result is whether makePrivateFolder
    // succeeds.
    return QFileInfo(folder).isDir() || makePrivateFolder(folder);
}

void FormatBar::reportFolderNotMade() const
{
    Dialogs::info(QStringLiteral("无法建立图片文件夹 %1，图片没有插入。").arg(surface_->ImageFolder()));
}

bool FormatBar::chooseColor(qint32 &color)
{
    // Created once, parented to the window, and reused on every later call.
    if (!colorDialog_) {
        colorDialog_ = new QColorDialog(window_);
        colorDialog_->setObjectName(QStringLiteral("dlgColor1"));
        colorDialog_->setOption(QColorDialog::DontUseNativeDialog);
    }
    colorDialog_->setCurrentColor(lastColor_);
    if (execModal(colorDialog_) != QDialog::Accepted)
        return false;
    lastColor_ = colorDialog_->selectedColor();
    // Packs red into the low byte, then green, then blue, dropping alpha: pure red (255,0,0) gives
    // 255, and pure blue (0,0,255) gives 16711680.
    color = qint32(lastColor_.red() | (lastColor_.green() << 8) | (lastColor_.blue() << 16));
    return true;
}

void FormatBar::foreColor()
{
    qint32 color;
    if (chooseColor(color))
        surface_->Commander()->ForeColor(color);
}

void FormatBar::backColor()
{
    qint32 color;
    if (chooseColor(color))
        surface_->Commander()->BackColor(color);
}

void FormatBar::insertPicture()
{
    // Checked before the dialog so that no file is chosen in vain, and again
    // after it, since the folder may have gone while the dialog was open.
    if (!ensureImageFolder()) {
        reportFolderNotMade();
        return;
    }
    // Set up once: options, filter and the completion guard are applied only on creation, so the
    // guard is installed a single time.
    if (!pictureDialog_) {
        pictureDialog_ = new QFileDialog(window_);
        pictureDialog_->setObjectName(QStringLiteral("dlgOpenImage"));
        pictureDialog_->setOption(QFileDialog::DontUseNativeDialog);
        pictureDialog_->setOption(QFileDialog::HideNameFilterDetails);
        pictureDialog_->setFileMode(QFileDialog::ExistingFile);
        pictureDialog_->setAcceptMode(QFileDialog::AcceptOpen);
        pictureDialog_->setNameFilter(imageFilterForDialog());
        // The guard is parented to the dialog, which owns it, so the pointer need not be kept.
        new CompletionOnlyWhileShown(pictureDialog_);
    }
    // Cancelling leaves the surface and the folder as they are.
    if (execModal(pictureDialog_) != QDialog::Accepted)
        return;
    const QStringList files = pictureDialog_->selectedFiles();
    // ExistingFile allows one file; an empty selection is handled like a cancel.
    if (files.isEmpty())
        return;
    if (!ensureImageFolder()) {
        reportFolderNotMade();
        return;
    }
    // Made absolute so the insert does not depend on the current directory.
    const QString picture = QFileInfo(files.first()).absoluteFilePath();
    QString reason;
    // Each outcome other than Inserted tells the user why nothing went in; CopyFailed also shows
    // the text the insert wrote into reason.
    switch (surface_->Commander()->InsertImage(picture, &reason)) {
    case TEditCommander::ImageResult::Inserted:
        break;
    case TEditCommander::ImageResult::NoFile:
        Dialogs::info(QStringLiteral("图片文件 %1 已经不存在，图片没有插入。").arg(QDir::toNativeSeparators(picture)));
        break;
    case TEditCommander::ImageResult::NoFolder:
        reportFolderNotMade();
        break;
    case TEditCommander::ImageResult::NotAPicture:
        Dialogs::info(QStringLiteral("文件 %1 不是图片，图片没有插入。").arg(QDir::toNativeSeparators(picture)));
        break;
    case TEditCommander::ImageResult::CopyFailed:
        Dialogs::info(
            QStringLiteral("无法把图片复制到图片文件夹 %1（%2），图片没有插入。").arg(surface_->ImageFolder(), reason));
        break;
    }
}

// Sends whatever text the box holds, including typed text that matches no family.
void FormatBar::fontNameChanged() { surface_->Commander()->FontName(fontNames_->currentText()); }

void FormatBar::fontSizeChanged()
{
    // The item index (-1 for text that is no item) plus one.
    const int index = fontSizes_->findText(fontSizes_->currentText(), Qt::MatchExactly);
    // Sizes run from 1 for the first item to 7 for the last; text that matches no item gives -1 +
    // 1 = 0.
    surface_->Commander()->FontSize(index + 1);
}

} // namespace mv
