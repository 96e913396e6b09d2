#pragma once

// Links in a document open only when the user asks for it: a click with
// Ctrl held, or "打开链接" in the surface's right-click menu. A plain click
// places the caret, as an editor must; nothing opens by itself.
//  - http, https and mailto addresses open in the desktop's own programs
//    (QDesktopServices), after the address is shown and agreed to when the
//    link's text says something else than its target;
//  - a link to an anchor of the same document scrolls there;
//  - any other address (a file, a script, the page's own site) does nothing.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QWebEngineView;

namespace mv::htmledit {

class LinkOpener : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Web, Anchor, Refused };
    // What a link to address (as the engine resolved it) on a page at page is.
    static Kind kindOf(const QUrl &address, const QUrl &page);

    explicit LinkOpener(QWebEngineView *view);

    // Asked before an address opens whose link text differs from it; no
    // answer (unset) opens nothing of the kind.
    void setConfirm(std::function<bool(const QUrl &)> confirm) { confirm_ = std::move(confirm); }

    // Opens the link as its kind says.
    void open(const QUrl &address, const QString &text);
    // Adds "打开链接" at the top of menu for the link the menu was asked for
    // (none when it was not asked over a link).
    void addToMenu(QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openAt(const QPoint &pos);

    QWebEngineView *view_;
    std::function<bool(const QUrl &)> confirm_;
};

} // namespace mv::htmledit
