#pragma once

// A document's history: its kept versions, newest first, the one chosen
// shown read-only (or what changed between it and the text stored now),
// and putting it back. What the window shows is decided by the plain
// functions below and by shownHtml(), so that it can be checked without
// the web engine.

#include "store/versions.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QPushButton;
class QTreeWidget;
class THtmlEdit;
class TmvlabDm;

namespace mv {

// The marked difference from a version's page to the current one, by their
// visible text: what the current text gained in green and underlined, what
// it lost in red and struck through. A page of its own, ready to show.
QString historyDifferenceHtml(const QString &versionHtml, const QString &currentHtml);

// A list row's size: bytes below 1 KB, KB with one decimal above.
QString historySizeText(qint64 bytes);

class HistoryWindow : public QDialog
{
    Q_OBJECT
public:
    // The versions of documentId, read through dm when the window is made.
    HistoryWindow(TmvlabDm &dm, const QString &documentId, QWidget *parent = nullptr);

    const std::vector<VersionInfo> &versions() const { return versions_; }
    QTreeWidget *list() const { return list_; }
    QCheckBox *marksToggle() const { return marks_; }
    QPushButton *restoreButton() const { return restore_; }
    THtmlEdit *view() const { return view_; }

    // The chosen version's id; 0 when none is chosen.
    qint64 chosenVersion() const;
    // What the view was last given: the chosen version's body, or with the
    // toggle on the marked difference to the current text.
    const QString &shownHtml() const { return shown_; }
    // A version was put back over the document.
    bool restored() const { return restored_; }

    // Reads the versions again.
    void reload();
    // After a question, puts the chosen version back and closes the window
    // (accepted). False when nothing was restored (the user was told why,
    // or said no).
    bool restoreChosen();

private:
    void showChosen();

    TmvlabDm &dm_;
    QString documentId_;
    std::vector<VersionInfo> versions_;
    QTreeWidget *list_;
    QCheckBox *marks_;
    QPushButton *restore_;
    THtmlEdit *view_;
    QString shown_;
    bool restored_ = false;
};

// Opens the history of documentId modally; true when a version was put
// back. With unsaved changes in the editor it says so and opens nothing:
// a restore would otherwise leave the typing behind the stored text.
bool showHistoryWindow(TmvlabDm &dm, const QString &documentId, bool unsavedChanges, QWidget *parent);

} // namespace mv
