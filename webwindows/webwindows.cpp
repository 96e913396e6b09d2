#include "webwindows.h"

#include "UnitBianMing.h"
#include "UnitTemp.h"
#include "draftkeeper.h"
#include "uHtmlEdit.h"

namespace mv {

void WebWindowsImpl::openEditor(QWidget *owner, TmvlabDm &dm, const QString &mode, const QString &hits)
{
    OpenDocumentEditor(owner, mode, dm, hits);
    // The first editor started the engine; from now on a page is kept ready
    // for the next one. Not earlier: starting the engine holds the window
    // up for most of a tenth of a second, which belongs to the first
    // opening, not to some moment the user did not choose.
    THtmlEdit::KeepSparePage(true);
}

void WebWindowsImpl::openLookup(QWidget *owner) { ShowLookupWindow(owner); }

void WebWindowsImpl::openDraft(QWidget *owner, TmvlabDm &dm, const QString &file, const Draft &draft)
{
    OpenDraftEditor(owner, dm, file, draft);
    THtmlEdit::KeepSparePage(true);
}

} // namespace mv
