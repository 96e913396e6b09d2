#pragma once

#include "documentsession.h"
#include "formatbar.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;
class THtmlEdit;
class TmvlabDm;

namespace mv {
class BodyKeeper;
class DraftKeeper;
class FindBar;
class GradientPanel;
} // namespace mv

// The document editor: one document's title, category and HTML body, the
// five record buttons that add, change, delete and save it, and the
// formatting toolbar over the editing surface.
//
// The mode string names what to open: "<category id>-Add-<category name>"
// starts a new document in that category, "<document id>-Edit-none" opens a
// stored one. Opening a stored document that cannot be read (database error,
// no such row, a date that does not convert) or whose body is longer than
// the editing surface takes (MaxBodyChars) throws from the constructor and
// no window is left.
//
// The window never closes itself. Closing it (close box, reject(), done())
// while its title, category or body differ from what was last loaded or
// saved asks first: save (closing only when that succeeded), discard, or
// stay open.
//
// The editing surface runs in a process of the engine's own. The window
// reads the document's body now and then while it is open, and keeps the
// last body it read: when that process dies, the surface is made again
// showing that body, and the user is told; when the surface stops
// answering, Save offers to store that body instead.
//
// What the document is and how it is loaded, saved and guarded is kept by
// mv::DocumentSession, the body across a lost surface by mv::BodyKeeper;
// the window shows them and asks the user.
class TfmTemp : public QDialog
{
    Q_OBJECT
    // First, as SaveMode and DocumentId below name what it holds.
    mv::DocumentSession session_;

public:
    // Reads and writes through dm's store.
    TfmTemp(QWidget *owner, const QString &mode, TmvlabDm &dm);
    ~TfmTemp() override;
    static TfmTemp *CreateWithMode(QWidget *owner, const QString &mode, TmvlabDm &dm)
    {
        return new TfmTemp(owner, mode, dm);
    }

    // The most characters of body a stored document may have to be opened.
    static constexpr qsizetype MaxBodyChars = mv::DocumentSession::MaxBodyChars;

    // The caption the window carries.
    static QString Caption();
    // The filter of the picture dialog, as the program states it
    // ("name|patterns"), and the same in the form the file dialog takes.
    static QString ImageFilter();
    static QString ImageFilterForDialog();
    // The items of the font-size box, smallest size first.
    static QStringList FontSizeItems();
    // Font families to list: the given ones, in their order, without the
    // vertical-writing variants whose names begin with "@".
    static QStringList FontNamesFrom(const QStringList &families);
    // The folder for inserted pictures beside a database file, with a
    // trailing separator.
    static QString ImageFolderFor(const QString &databasePath);

    // Category name from TYPE, empty when there is no such category.
    QString GetTypeName(const QString &Id) const;

    // Ends the window as cancelled: nothing is saved, no question is asked.
    void EndAsCancelled();
    // Title, category or body differ from what was last loaded or saved.
    bool HasUnsavedChanges() const;
    // The body differs from what was last loaded or saved (or the surface
    // does not say).
    bool BodyEdited() const;
    void done(int result) override;

    // The body as last read from the editing surface, or as opened.
    QString LastReadBody() const;

    // Opens the find bar holding text and, once the document is in place,
    // highlights every hit and scrolls to the first; when the whole text
    // has none, the first of its words that has one. For a document opened
    // from a search result.
    void showHits(const QString &text);
    // The bar under the surface that Ctrl+F opens.
    mv::FindBar *findBar() const { return findBar_; }
    // Keeps the unsaved work in a draft file while the window is open.
    mv::DraftKeeper *drafts() const { return drafts_; }

    // What the next Save does: "Add" inserts, "Edit" updates DocumentId.
    const QString &SaveMode;
    // The stored document Save (in edit mode) and Delete act on; empty until
    // an add-mode window has inserted its document.
    const QString &DocumentId;

    mv::GradientPanel *RzPanel1;
    QLabel *Image1;
    QWidget *RzPanel2;
    QWidget *ToolBar2;
    QToolButton *sbAdd;
    QToolButton *sbEdit;
    QToolButton *sbCancel;
    QToolButton *sbDel;
    QToolButton *sbSave;
    // Opens the stored document's history (editor/historywindow.h).
    QToolButton *sbHistory;
    QWidget *RzPanel4;
    QLabel *Label1;
    QLineEdit *Edit2;
    QLineEdit *edType;
    QToolButton *sbFindType;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *Label3;
    QDateEdit *DateTimePicker1;
    // The formatting bar's widgets, made and run by formatBar_.
    QWidget *ToolBar1;
    QToolButton *ToolButtons[mv::FormatBar::CommandCount];
    QWidget *PageScroller2;
    QComboBox *cbbFontName;
    QComboBox *cbFontSize;
    QWidget *RzPanel5;
    QWidget *RzPanel6;
    THtmlEdit *HtmlEdit1;
    mv::GradientPanel *RzPanel3;

public slots:
    void sbAddClick();
    void sbEditClick();
    void sbCancelClick();
    void sbSaveClick();
    void sbDelClick();
    void sbHistoryClick();
    void sbFindTypeClick();

    // The surface's process died: a new surface with the last body read.
    void HtmlEdit1EngineGone();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildWindow();
    void buildRecordBand();
    void buildFieldBand();
    void FormCreate();
    // Whether the engine is waited for once a document is shown: after a
    // save or a reload it is, so that nothing typed meanwhile counts as
    // saved; a document just opened is not (nothing can be typed into it
    // before the next call that waits), and the engine lays it out while
    // the window is being built.
    enum class Mark { Waited, Posted };
    void openDocument(Mark how = Mark::Waited);
    void setBrowseState();
    void setEntryState();
    // What Save does; false when nothing was stored (the user was told why).
    bool saveDocument();
    // What is shown now counts as loaded or saved.
    void markSaved(Mark how = Mark::Waited);
    void insertDocument(const mv::DocumentSession::Draft &draft);
    // How a save ended: stored, not stored (the user was told why), or not
    // stored because the user chose to go back to editing what was typed.
    enum class Saved { Stored, NotStored, BackToEditing };
    // Not stored over the document when it had changed since it was
    // loaded: the user chose to reload it, or to go back to editing.
    Saved updateDocument(const mv::DocumentSession::Draft &draft);
    // Stores what is shown.
    Saved storeDocument();
    // The handler as a command: a surface that failed it is reported in
    // words of the window's own, anything else in the error box.
    std::function<void()> command(void (TfmTemp::*handler)());
    std::function<void()> command(std::function<void()> run);
    // Shows which record buttons the session's state allows.
    void showRecordButtons();

    mv::FormatBar *formatBar_ = nullptr;
    mv::FindBar *findBar_ = nullptr;
    mv::BodyKeeper *keeper_ = nullptr;
    mv::DraftKeeper *drafts_ = nullptr;
    TmvlabDm &m_dm;
};

// Opens the editor modally with a mode string and frees it when it closes.
// When a stored document cannot be opened, the error box is shown and no
// window opens.
void OpenDocumentEditor(QWidget *owner, const QString &mode, TmvlabDm &dm, const QString &hits = {});
