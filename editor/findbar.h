#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineFindTextResult;
class THtmlEdit;

namespace mv {

// The bar under the editing surface that finds text in the document shown:
// every match is highlighted, the active one scrolled into view, and the
// label says which of how many it is. Finding is the engine's own
// find-in-page: it marks the view only and never touches the document, so
// neither the body read back nor its saved state changes. Case does not
// count.
//
// Keys in its field: Enter and F3 the next match, Shift+Enter and Shift+F3
// the previous one, Escape closes the bar (and nothing else).
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(THtmlEdit *surface, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    // "第 2 个，共 5 个", "找不到", or empty while the field is.
    QLabel *countLabel() const { return count_; }
    QString text() const;

    // Shows the bar with the focus in its field and its text selected; the
    // text is found again (closing took its highlights away).
    void open();
    // Shows the bar holding text, once the document written to the surface
    // is in place: every hit is highlighted and the first scrolled to. When
    // the whole text has no match, the first of its blank-separated words
    // that has one is found instead (and shown in the field).
    void showHits(const QString &text);
    void findNext();
    void findPrevious();
    // Hides the bar, takes the highlights away and gives the focus back to
    // the surface.
    void closeBar();

    // From the last find that ended (0 and 0 when none did, or none found).
    int matches() const { return matches_; }
    // 1 for the first match.
    int activeMatch() const { return active_; }

    // The words of text between blanks (full-width ones too), in order.
    static QStringList words(const QString &text);

signals:
    // A find ended with what matches() and activeMatch() now say.
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Finds the field's text, forward or backward from the active match.
    void find(bool backward);
    // Finds candidates in turn until one has a match; when none has, the
    // field shows whole again.
    void findFirstOf(QStringList candidates, const QString &whole);
    void shown(int matches, int active);
    void clearHighlights();
    // Runs done once every script posted to the surface so far (a document
    // being written) has run, with nothing selected in the document.
    void fromTheTop(std::function<void()> done);

    THtmlEdit *surface_;
    QLineEdit *field_;
    QToolButton *previous_;
    QToolButton *next_;
    QLabel *count_;
    QToolButton *close_;
    // Answers of finds that a later one replaced are dropped.
    int generation_ = 0;
    int matches_ = 0;
    int active_ = 0;
};

} // namespace mv
