/*
 * Writes an editor window's unsaved work to a draft file on a timer, and reopens such a file in an
 * editor. Every IntervalMs, look() asks the page without waiting whether its body still equals
 * what was saved. When the body or fields differ, it fetches the body, builds a Draft with
 * current() and hands it to keep(), which writes only work that differs from written_. saved() and
 * writeNow() bump generation_ so that answers to earlier asks are dropped, and pending_ stops a
 * new ask while one is outstanding. editorForDraft opens the draft's document, or a new one, and
 * passes the file to the window's keeper through continueIn.
 */
#include "draftkeeper.h"

#include "UnitTemp.h"
#include "dialogs.h"
#include "modality.h"
#include "mvapplication.h"
#include "uHtmlDocument.h"
#include "uHtmlEdit.h"

#include <QDebug>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace mv {

namespace {
// The page keeps the body as last loaded or saved (the editor's markSaved)
// and answers whether it still holds it.
const QString BodyChangedScript =
    QStringLiteral("return (document.body ? document.body.outerHTML : '') !== window.mvSavedBody;");

bool isDecimal(const QString &s)
{
    // At least one character, and every character ASCII 0-9.
    return !s.isEmpty()
        && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}
} // namespace

DraftKeeper::DraftKeeper(TfmTemp &editor, const QString &database, const DraftFolder &folder)
    : QObject(&editor),
      editor_(editor),
      database_(database),
      folder_(folder),
      file_(folder.newFile())
{
    timer_ = new QTimer(this);
    timer_->setInterval(IntervalMs);
    connect(timer_, &QTimer::timeout, this, &DraftKeeper::look);
    timer_->start();
}

void DraftKeeper::continueIn(const QString &file, const Draft &written)
{
    // The window's own file is removed only if something was written to it. Adopting the old draft
    // as written_ lets keep() skip rewriting identical work.
    if (file_ != file && written_)
        DraftFolder::remove(file_);
    file_ = file;
    written_ = std::make_unique<Draft>(written);
}

void DraftKeeper::saved()
{
    // Bumped first, so a body answer already on its way cannot write the just-saved work back into
    // a draft.
    ++generation_;
    pending_ = false;
    savedTitle_ = editor_.Edit1->text();
    savedTypeId_ = editor_.edType->text();
    // On a failed removal written_ is cleared anyway, so the next change writes the file afresh.
    if (written_ || QFileInfo::exists(file_)) {
        if (!DraftFolder::remove(file_))
            qWarning().noquote() << "draft not removed:" << file_;
        written_.reset();
    }
}

bool DraftKeeper::fieldsChanged() const
{
    return editor_.Edit1->text() != savedTitle_ || editor_.edType->text() != savedTypeId_;
}

Draft DraftKeeper::current(const QString &body) const
{
    Draft d;
    d.database = database_;
    // The id goes in only when the window edits an all-digit id; otherwise the draft carries none.
    if (editor_.SaveMode == DocumentSession::ModeEdit && isDecimal(editor_.DocumentId))
        d.documentId = editor_.DocumentId;
    d.title = editor_.Edit1->text();
    d.typeId = editor_.edType->text();
    d.typeName = editor_.Edit2->text();
    d.body = body;
    d.written = QDateTime::currentDateTimeUtc();
    return d;
}

void DraftKeeper::keep(const Draft &draft)
{
    if (written_ && written_->sameWork(draft))
        return;
    QString why;
    if (!folder_.write(file_, draft, &why)) {
        // The window still holds the work; the draft is only its spare copy.
        if (!warned_)
            qWarning().noquote() << "draft not written:" << file_ << why;
        warned_ = true;
        return;
    }
    warned_ = false;
    written_ = std::make_unique<Draft>(draft);
}

void DraftKeeper::look()
{
    if (pending_)
        return;
    THtmlEdit *surface = editor_.HtmlEdit1;
    const int generation = generation_;
    // An invalid QVariant reads as false here, so an answer that failed counts as "body
    // unchanged".
    pending_ = surface->Document()->EvaluateLater(BodyChangedScript, this, [this, generation](const QVariant &v) {
        if (generation != generation_)
            return;
        if (!v.toBool() && !fieldsChanged()) {
            pending_ = false;
            // Typed and taken back: nothing is unsaved.
            if (written_)
                saved();
            return;
        }
        const bool asked = editor_.HtmlEdit1->RequestHTML(this, [this, generation](const QString &body) {
            if (generation != generation_)
                return;
            pending_ = false;
            keep(current(body));
        });
        // The surface could not be asked for its body, so the last body read stands in.
        if (!asked) {
            pending_ = false;
            keep(current(editor_.LastReadBody()));
        }
    });
    // A surface that cannot answer now (still loading, stalled, its process
    // gone) may hold typed text; the fields and the last body read are kept.
    if (!pending_ && (fieldsChanged() || written_) && surface->Document()->isReady())
        keep(current(editor_.LastReadBody()));
}

void DraftKeeper::writeNow()
{
    // Bumping generation_ drops outstanding answers, which could otherwise overwrite this write
    // with older text.
    ++generation_;
    pending_ = false;
    QString body = editor_.LastReadBody();
    THtmlEdit *surface = editor_.HtmlEdit1;
    // A synchronous read is tried only on a live, responsive surface; if it throws, the last body
    // read is kept.
    if (!surface->Document()->isStalled() && !surface->Document()->isRendererGone()) {
        try {
            body = surface->HTML();
        } catch (const std::exception &) {}
    }
    keep(current(body));
}

std::unique_ptr<TfmTemp> editorForDraft(QWidget *owner, TmvlabDm &dm, const QString &file, const Draft &draft)
{
    std::unique_ptr<TfmTemp> editor;
    if (!draft.isNew()) {
        try {
            // This opens the stored row in edit mode. The EEditorError thrown for a missing or
            // unopenable document falls back to a new document below.
            editor.reset(new TfmTemp(owner, draft.documentId + QStringLiteral("-Edit-none"), dm));
            editor->sbEditClick();
        } catch (const EEditorError &) {
            // Deleted since, or no longer openable: the work becomes a new
            // document.
            editor.reset();
        }
    }
    if (!editor)
        editor.reset(new TfmTemp(owner, draft.typeId + QStringLiteral("-Add-"), dm));
    // Filled in after the document is loaded, so the draft's values replace the loaded ones.
    editor->edType->setText(draft.typeId);
    editor->Edit2->setText(draft.typeName);
    editor->Edit1->setText(draft.title);
    editor->HtmlEdit1->setHTML(draft.body);
    // Called last, so that from here on the keeper rewrites the draft's own file instead of a new
    // one.
    editor->drafts()->continueIn(file, draft);
    return editor;
}

void OpenDraftEditor(QWidget *owner, TmvlabDm &dm, const QString &file, const Draft &draft)
{
    std::unique_ptr<TfmTemp> editor;
    try {
        editor = editorForDraft(owner, dm, file, draft);
    } catch (const EEditorError &e) {
        // Returning here leaves the draft file untouched for another try.
        Dialogs::error(e.message());
        return;
    } catch (...) {
        Application::reportCurrentException();
        return;
    }
    execModal(editor.get());
    editor->hide();
}

} // namespace mv
