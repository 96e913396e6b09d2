#pragma once

#include "files/drafts.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;
class TfmTemp;
class TmvlabDm;
class QWidget;

namespace mv {

// Keeps an editor's unsaved work in a draft file (see files/drafts.h) while
// the window is open: every few seconds it asks the editing surface, without
// waiting, whether its body differs from what was last loaded or saved, and
// while it does, or the title or category do, what the window holds goes
// to the window's draft file, when it differs from what was written last.
// Once nothing is unsaved (a save, a reload) the file goes, and so it does
// when the user throws the changes away; a window that ends otherwise (the
// program killed, or ended while the user is gone) leaves it for the next
// start to offer.
class DraftKeeper : public QObject
{
    Q_OBJECT
public:
    // How often the window is looked at: a change is in the draft within
    // about twice this, and the file is written no more often than this.
    static constexpr int IntervalMs = 3000;

    DraftKeeper(TfmTemp &editor, const QString &database, const DraftFolder &folder = DraftFolder());

    // The window's draft file (there only while something is unsaved).
    const QString &file() const { return file_; }
    // Goes on in an earlier draft's file (a draft opened again): it is
    // replaced from now on, and removed as this window's own would be.
    void continueIn(const QString &file, const Draft &written);

    // What the window shows now counts as saved: no draft.
    void saved();
    // The user threw the unsaved work away (closing without saving, the
    // document deleted): no draft.
    void discarded() { saved(); }
    // Writes what the window holds now, waiting for the surface (bounded);
    // the last body read when it does not answer. Before the window asks
    // whether to save, so that a program ended while that question waits
    // (the desktop logging out) leaves the latest work behind.
    void writeNow();

private:
    void look();
    bool fieldsChanged() const;
    Draft current(const QString &body) const;
    void keep(const Draft &draft);

    TfmTemp &editor_;
    QString database_;
    DraftFolder folder_;
    QString file_;
    QTimer *timer_;
    std::unique_ptr<Draft> written_;
    QString savedTitle_;
    QString savedTypeId_;
    // Answers of the surface asked before the last saved() are dropped.
    int generation_ = 0;
    bool pending_ = false;
    bool warned_ = false;
};

// The editor for a draft: a stored document that is still there is opened
// and the draft's title, category and body put in as unsaved changes; a new
// one, or one deleted since, becomes a new document in the draft's category
// holding them. The window goes on in the draft's file. Throws as TfmTemp's
// constructor does when the database cannot be read.
std::unique_ptr<TfmTemp> editorForDraft(QWidget *owner, TmvlabDm &dm, const QString &file, const Draft &draft);
// The same, shown modally; failures are reported in the error box and the
// draft is left as it was.
void OpenDraftEditor(QWidget *owner, TmvlabDm &dm, const QString &file, const Draft &draft);

} // namespace mv
