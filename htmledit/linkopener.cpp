/*
 * Opens the links of an editing view only when asked: by a Ctrl+left click, or by an entry added
 * to the context menu. The object filters the view and its widget children, and it keeps adding
 * itself to new children, since the engine's drawing widget appears when a page is set. A
 * Ctrl-click is turned into view coordinates, and openAt asks the page, asynchronously, for the
 * enclosing link's address and text. open sorts the address with kindOf: an anchor scrolls, a web
 * or mail address goes to the desktop (after confirm_ when the text differs), and anything else
 * does nothing.
 */
#include "linkopener.h"

#include <QAction>
#include <QChildEvent>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace mv::htmledit {

namespace {

// JSON-encodes a one-element list and strips the brackets, leaving a JavaScript string literal:
// a"b becomes "a\"b", quotes included.
QString quoted(const QString &s)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

} // namespace

LinkOpener::Kind LinkOpener::kindOf(const QUrl &address, const QUrl &page)
{
    if (!address.isValid())
        return Kind::Refused;
    if (address.hasFragment() && address.adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment))
        return Kind::Anchor;
    const QString scheme = address.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !address.host().isEmpty())
        return Kind::Web;
    if (scheme == QLatin1String("mailto") && !address.path().isEmpty())
        return Kind::Web;
    return Kind::Refused;
}

// Parented to the view, so it is deleted with it.
LinkOpener::LinkOpener(QWebEngineView *view) : QObject(view), view_(view)
{
    view->installEventFilter(this);
    for (QObject *child : view->children())
        if (child->isWidgetType())
            child->installEventFilter(this);
}

bool LinkOpener::eventFilter(QObject *watched, QEvent *event)
{
    // The engine draws and takes the mouse in a child widget of its own,
    // made when a page is set.
    if (watched == view_ && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    // Only presses on the child widgets count, since the engine takes the mouse there, not on the
    // view itself.
    if (watched != view_ && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
            // The event position is relative to the child, so it is mapped through global
            // coordinates into the view's.
            openAt(view_->mapFromGlobal(mouse->globalPosition().toPoint()));
            return true; // no caret, no selection: the click was for the link
        }
    }
    return QObject::eventFilter(watched, event);
}

void LinkOpener::openAt(const QPoint &pos)
{
    // Divides by the zoom to get page pixels: at zoom 2, view point (200,100) becomes (100,50). A
    // non-positive factor counts as 1.
    const qreal zoom = view_->zoomFactor() > 0 ? view_->zoomFactor() : 1.0;
    // a.href is the address as the engine resolved it, absolute; the script gives null when no
    // link is under the point.
    const QString script = QStringLiteral("(function(x,y){var e=document.elementFromPoint(x,y);"
                                          "var a=e&&e.closest?e.closest('a[href]'):null;"
                                          "return a?[a.href,a.textContent]:null;})(%1,%2)")
                               .arg(pos.x() / zoom)
                               .arg(pos.y() / zoom);
    // The answer comes later, by which time the opener may be gone; the QPointer turns that call
    // into nothing.
    QPointer<LinkOpener> self(this);
    view_->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant &found) {
        const QVariantList link = found.toList();
        // Anything but a two-element list, null included, is ignored.
        if (self && link.size() == 2)
            self->open(QUrl(link.at(0).toString()), link.at(1).toString());
    });
}

void LinkOpener::open(const QUrl &address, const QString &text)
{
    switch (kindOf(address, view_->page()->url())) {
    case Kind::Anchor: {
        // The decoded fragment is looked up as an id first, then as a name.
        const QString id = address.fragment(QUrl::FullyDecoded);
        view_->page()->runJavaScript(
            QStringLiteral("(function(id){var t=document.getElementById(id)||document.getElementsByName(id)[0];"
                           "if(t)t.scrollIntoView();})(%1)")
                .arg(quoted(id)),
            QWebEngineScript::ApplicationWorld);
        return;
    }
    case Kind::Web: {
        // The text is the address itself, with or without its scheme: no
        // surprise in where it leads.
        const QString shown = text.simplified();
        QString bare = address.toString(QUrl::RemoveScheme);
        if (bare.startsWith(QLatin1String("//")))
            bare = bare.mid(2);
        const bool sameText = shown == address.toString() || shown == bare;
        // With confirm_ unset, a link whose text differs never opens.
        if (!sameText && !(confirm_ && confirm_(address)))
            return;
        QDesktopServices::openUrl(address);
        return;
    }
    case Kind::Refused:
        return;
    }
}

void LinkOpener::addToMenu(QMenu *menu)
{
    const QWebEngineContextMenuRequest *request = view_->lastContextMenuRequest();
    // There may be no request, or no link under it; refused kinds get no entry either.
    if (!request || !request->linkUrl().isValid() || kindOf(request->linkUrl(), view_->page()->url()) == Kind::Refused)
        return;
    auto *open = new QAction(QStringLiteral("打开链接"), menu);
    QObject::connect(open, &QAction::triggered, this,
                     [this, url = request->linkUrl(), text = request->linkText()] { this->open(url, text); });
    // value(0) is null in an empty menu, and insertAction then appends. The separator goes before
    // the former first entry, just under the new one.
    menu->insertAction(menu->actions().value(0), open);
    menu->insertSeparator(menu->actions().value(1));
}

} // namespace mv::htmledit
