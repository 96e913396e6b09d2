#include "UnitTemp.h"

#include "store/UnitDM.h"
#include "UnitTypeSelect.h"
#include "bodykeeper.h"
#include "draftkeeper.h"
#include "categorymodel.h"
#include "dialogs.h"
#include "editorkeys.h"
#include "findbar.h"
#include "historywindow.h"
#include "modality.h"
#include "mvapplication.h"
#include "db/storagefailure.h"
#include "uHtmlDocument.h"
#include "uHtmlEdit.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace {

const QString SurfaceGoneText =
    QStringLiteral("编辑区的显示进程意外结束了。\n已经重新打开编辑区，里面是最后一次读到的正文，可以继续编辑和保存；"
                   "在那以后输入的内容可能没有保留下来。");
const QString SurfaceNotAnsweringText =
    QStringLiteral("编辑区没有及时响应，这个操作没有完成。\n最后一次读到的正文仍然保留，保存时可以存入。");
const QString ChangedElsewhereText =
    QStringLiteral("这篇文档在你打开之后已经在别处修改并保存过，你的修改没有保存，别处的修改也没有被覆盖。\n"
                   "重新载入：放弃你的修改，显示现在保存的内容；\n"
                   "另存为新文档：把你的内容保存成一篇新文档；\n"
                   "取消：回到本窗口，你输入的内容保留。");
// %1: the last body's size in characters.
const QString SurfaceGivenUpText =
    QStringLiteral("编辑区的显示进程又一次意外结束了，正文（%1 字）可能太大，编辑区无法再显示它。\n"
                   "最后一次读到的正文仍然保留：保存时存入的就是它，关闭窗口时会先询问是否保存。");
const QString SaveLastBodyQuestion =
    QStringLiteral("编辑区没有及时响应，读不到正在编辑的正文。\n要保存最后一次读到的正文吗？在那以后的修改不在其中。");

} // namespace

// ---------------------------------------------------------------------------
// Construction

TfmTemp::TfmTemp(QWidget *owner, const QString &mode, TmvlabDm &dm)
    : QDialog(owner),
      session_(dm.store()),
      SaveMode(session_.saveMode()),
      DocumentId(session_.documentId()),
      m_dm(dm)
{
    buildWindow();
    drafts_ = new mv::DraftKeeper(*this, m_dm.IBDatabaseMV.databaseName());
    mv::addEditorKeys(*this);

    const mv::DocumentSession::Opening opening = mv::DocumentSession::parseMode(mode);
    session_.begin(opening);
    if (SaveMode == mv::DocumentSession::ModeAdd) {
        edType->setText(opening.typeId);
        Edit2->setText(opening.typeName);
        sbAddClick();
    } else if (SaveMode == mv::DocumentSession::ModeEdit) {
        HtmlEdit1->setReadOnly(true);
        setBrowseState();
        openDocument(Mark::Posted);
        // The keyboard starts where the user writes: in the title of a new
        // document (sbAddClick), in the body of an opened one.
        HtmlEdit1->setFocus(Qt::OtherFocusReason);
    }

    FormCreate();

    connect(HtmlEdit1, &THtmlEdit::EngineGone, this, command(&TfmTemp::HtmlEdit1EngineGone), Qt::QueuedConnection);
    // A printout starts with the title and the date as the window shows them.
    HtmlEdit1->setPrintHeading([this] { return std::pair(Edit1->text(), DateTimePicker1->text()); });
}

TfmTemp::~TfmTemp() = default;

void TfmTemp::FormCreate() { formatBar_->startFontBoxes(); }

// ---------------------------------------------------------------------------
// Opening a stored document

QString TfmTemp::GetTypeName(const QString &Id) const { return session_.categoryName(Id); }

QString TfmTemp::LastReadBody() const { return keeper_->lastBody(); }

void TfmTemp::showHits(const QString &text) { findBar_->showHits(text); }

void TfmTemp::openDocument(Mark how)
{
    const mv::DocumentSession::Loaded loaded = session_.load();
    edType->setText(loaded.typeId);
    Edit2->setText(loaded.typeName);
    Edit1->setText(loaded.title);
    DateTimePicker1->setDate(loaded.date);
    HtmlEdit1->setHTML(loaded.content);
    keeper_->setLastBody(loaded.content);
    markSaved(how);
}

// ---------------------------------------------------------------------------
// Record buttons

void TfmTemp::showRecordButtons()
{
    const mv::DocumentSession::RecordButtons b = session_.recordButtons();
    sbAdd->setEnabled(b.add);
    sbEdit->setEnabled(b.edit);
    sbCancel->setEnabled(b.cancel);
    sbDel->setEnabled(b.del);
    sbSave->setEnabled(b.save);
    sbHistory->setEnabled(session_.isStored());
}

void TfmTemp::sbHistoryClick()
{
    if (mv::showHistoryWindow(m_dm, DocumentId, HasUnsavedChanges(), this)) {
        openDocument(); // the restored text, as after a save
        setBrowseState();
        HtmlEdit1->setReadOnly(true);
    }
}

void TfmTemp::setBrowseState()
{
    session_.browse();
    showRecordButtons();
}

void TfmTemp::setEntryState()
{
    session_.enter();
    showRecordButtons();
}

void TfmTemp::sbAddClick()
{
    setEntryState();
    Edit1->clear();
    Edit1->setFocus(Qt::OtherFocusReason);
    session_.startNew();
    HtmlEdit1->NewDocument();
    HtmlEdit1->setReadOnly(false);
    markSaved();
}

void TfmTemp::sbEditClick()
{
    setEntryState();
    session_.startEditing();
    HtmlEdit1->setReadOnly(false);
}

void TfmTemp::sbCancelClick()
{
    setBrowseState();
    HtmlEdit1->setReadOnly(true);
}

void TfmTemp::insertDocument(const mv::DocumentSession::Draft &draft)
{
    session_.insert(draft);
    markSaved();
    setBrowseState();
    mv::Dialogs::info(QStringLiteral("数据已经成功添加!"));
}

TfmTemp::Saved TfmTemp::updateDocument(const mv::DocumentSession::Draft &draft)
{
    if (session_.update(draft)) {
        markSaved();
        mv::Dialogs::info(QStringLiteral("数据已经成功修改!"));
        return Saved::Stored;
    }
    switch (mv::Dialogs::conflictQuestion(ChangedElsewhereText, QStringLiteral("保存冲突"))) {
    case mv::Dialogs::Ok:
        openDocument();
        return Saved::NotStored;
    case mv::Dialogs::Discard:
        insertDocument(draft);
        return Saved::Stored;
    case mv::Dialogs::Cancel:
        break;
    }
    return Saved::BackToEditing;
}

bool TfmTemp::saveDocument()
{
    setBrowseState();
    const Saved saved = storeDocument();
    if (saved == Saved::BackToEditing) {
        // As the box offered: back to editing what was typed (also when
        // Save came from closing a browsed document whose title changed),
        // to go on and save again.
        setEntryState();
        if (HtmlEdit1->ReadOnly())
            HtmlEdit1->setReadOnly(false);
        return false;
    }
    // Read-only again however the save went; a surface that did not answer
    // just now is not waited for a second time.
    if (!HtmlEdit1->Document()->isStalled()) {
        try {
            HtmlEdit1->setReadOnly(true);
        } catch (const EHtmlEngineError &) {}
    }
    return saved == Saved::Stored;
}

void TfmTemp::sbSaveClick() { saveDocument(); }

TfmTemp::Saved TfmTemp::storeDocument()
{
    if (!session_.savesSomething())
        return Saved::NotStored;
    if (session_.editsUnstored()) {
        mv::Dialogs::info(QStringLiteral("这篇文档还没有保存过，不能修改。"));
        return Saved::NotStored;
    }

    QString content;
    bool bodyEdited = true;
    const int losses = keeper_->losses();
    if (keeper_->gaveUp()) {
        // No surface any more: the body is the last one read, as the user
        // was told.
        content = keeper_->lastBody();
    } else {
        try {
            content = HtmlEdit1->HTML();
            keeper_->setLastBody(content);
            bodyEdited = BodyEdited();
        } catch (const EHtmlEngineError &) {
            // A surface whose process died is made again with the last body
            // read and the user told so; Save then stores what it shows.
            if (keeper_->lostSince(losses))
                return Saved::NotStored;
            if (!mv::Dialogs::question(SaveLastBodyQuestion, QStringLiteral("保存提示")))
                return Saved::NotStored;
            content = keeper_->lastBody();
        }
    }
    const mv::DocumentSession::Draft draft = session_.draft(Edit1->text(), edType->text(), content, bodyEdited);
    try {
        if (SaveMode != mv::DocumentSession::ModeAdd)
            return updateDocument(draft);
        insertDocument(draft);
    } catch (const mv::db::DbError &e) {
        mv::Dialogs::info(mv::db::failedChangeText(e));
        return Saved::NotStored;
    } catch (const EEditorError &e) {
        mv::Dialogs::info(e.message());
        return Saved::NotStored;
    }
    return Saved::Stored;
}

std::function<void()> TfmTemp::command(void (TfmTemp::*handler)())
{
    return command([this, handler] { (this->*handler)(); });
}

std::function<void()> TfmTemp::command(std::function<void()> run)
{
    return [this, run = std::move(run)] {
        const int losses = keeper_->losses();
        try {
            run();
        } catch (const EHtmlEngineError &) {
            // A dead surface is reported once, where it is made again.
            if (keeper_->lostSince(losses))
                return;
            mv::Dialogs::info(SurfaceNotAnsweringText);
        } catch (...) {
            mv::Application::reportCurrentException();
        }
    };
}

void TfmTemp::HtmlEdit1EngineGone()
{
    switch (keeper_->remakeIfGone()) {
    case mv::BodyKeeper::Remade::No:
        break;
    case mv::BodyKeeper::Remade::Yes:
        mv::Dialogs::info(SurfaceGoneText);
        break;
    case mv::BodyKeeper::Remade::GaveUp:
        mv::Dialogs::info(SurfaceGivenUpText.arg(keeper_->lastBody().size()));
        break;
    }
}

void TfmTemp::sbDelClick()
{
    if (!session_.isStored()) {
        mv::Dialogs::info(QStringLiteral("这篇文档还没有保存过，不能删除。"));
        return;
    }
    if (!mv::Dialogs::question(QStringLiteral("您确定删除本记录吗?"), QStringLiteral("删除提示")))
        return;
    try {
        session_.remove();
    } catch (const mv::db::DbError &e) {
        mv::Dialogs::error(mv::db::failedChangeText(e));
        return;
    }
    drafts_->discarded();
    mv::Dialogs::info(QStringLiteral("已经成功删除!"));
}

void TfmTemp::sbFindTypeClick()
{
    const QString caption = edType->text() + QLatin1Char(' ') + Edit2->text();
    std::unique_ptr<TfmTypeSelect> picker(TfmTypeSelect::CreateSelecting(this, caption, m_dm));
    mv::execModal(picker.get());
    const QString selected = picker->selectedCaption();
    picker->hide();
    picker.reset();
    // Closed with no node selected: the category stays as it was.
    if (selected.isEmpty())
        return;
    const QStringList pieces = SplitString(selected, QLatin1Char(' '));
    edType->setText(pieces.value(0));
    Edit2->setText(pieces.value(1));
}

void TfmTemp::EndAsCancelled()
{
    session_.setGuarded(false);
    done(QDialog::Rejected);
    session_.setGuarded(true);
}

// ---------------------------------------------------------------------------
// Closing with unsaved changes

namespace {
// The body as last loaded or saved is kept in the page itself: the page
// compares, and only the answer travels.
const QString MarkBodyScript = QStringLiteral("window.mvSavedBody = document.body ? document.body.outerHTML : '';");
const QString BodyChangedScript =
    QStringLiteral("return (document.body ? document.body.outerHTML : '') !== window.mvSavedBody;");
} // namespace

void TfmTemp::markSaved(Mark how)
{
    session_.markSaved(Edit1->text(), edType->text());
    drafts_->saved();
    // A surface that does not answer is not waited for again; its body then
    // counts as changed, so closing asks.
    if (HtmlEdit1->Document()->isStalled())
        return;
    try {
        if (how == Mark::Posted)
            HtmlEdit1->Document()->Post(MarkBodyScript);
        else
            HtmlEdit1->Document()->Execute(MarkBodyScript);
    } catch (const EHtmlEngineError &) {}
}

bool TfmTemp::HasUnsavedChanges() const
{
    return session_.fieldsChanged(Edit1->text(), edType->text()) || BodyEdited();
}

bool TfmTemp::BodyEdited() const
{
    try {
        return HtmlEdit1->Document()->Evaluate(BodyChangedScript).toBool();
    } catch (const std::exception &) {
        // A page that does not answer may hold typed text.
        return true;
    }
}

void TfmTemp::done(int result)
{
    using Answer = mv::DocumentSession::CloseAnswer;
    if (session_.closeAsks(isVisible(), [this] { return HasUnsavedChanges(); })) {
        Answer answer = Answer::Stay;
        drafts_->writeNow();
        switch (mv::Dialogs::saveQuestion(
            QStringLiteral("文档的标题、类别或内容已经修改，还没有保存。\n关闭之前要保存吗？"),
            QStringLiteral("保存提示"))) {
        case mv::Dialogs::Cancel:
            answer = Answer::Stay;
            break;
        case mv::Dialogs::Ok:
            answer = Answer::Save;
            break;
        case mv::Dialogs::Discard:
            answer = Answer::Discard;
            drafts_->discarded();
            break;
        }
        // Closes only once it is stored; a failed save has said why.
        if (!mv::DocumentSession::closesAfter(answer, answer == Answer::Save && saveDocument()))
            return;
    }
    QDialog::done(result);
}

void TfmTemp::keyPressEvent(QKeyEvent *event)
{
    // The dialog's own Escape would end it as cancelled and throw away what
    // was typed; here it closes as the close box does, asking first about
    // unsaved work.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfmTemp::focusNextPrevChild(bool next)
{
    // Tab goes from the title on to the body, past the formatting bar. The
    // surface takes the focus through a widget it makes once its page is
    // there, so no tab order set beforehand can name it.
    if (next && Edit1->hasFocus() && HtmlEdit1->isEnabled()) {
        HtmlEdit1->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QDialog::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------

void OpenDocumentEditor(QWidget *owner, const QString &mode, TmvlabDm &dm, const QString &hits)
{
    std::unique_ptr<TfmTemp> editor;
    try {
        editor.reset(TfmTemp::CreateWithMode(owner, mode, dm));
    } catch (const EEditorError &e) {
        mv::Dialogs::error(e.message());
        return;
    } catch (...) {
        mv::Application::reportCurrentException();
        return;
    }
    if (!hits.isEmpty())
        editor->showHits(hits);
    mv::execModal(editor.get());
    editor->hide();
}
