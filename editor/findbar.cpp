#include "findbar.h"

#include "uHtmlEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

#include <utility>

namespace mv {

FindBar::FindBar(THtmlEdit *surface, QWidget *parent) : QWidget(parent), surface_(surface)
{
    setObjectName(QStringLiteral("FindBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("FindText"));
    field_->setPlaceholderText(tr("查找"));
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(200);
    field_->installEventFilter(this);
    row->addWidget(field_);

    // Clicked, never focused: the keys stay in the field.
    auto button = [this, row](const char *name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    previous_ = button("FindPrevious", tr("上一个"));
    next_ = button("FindNext", tr("下一个"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("FindCount"));
    row->addWidget(count_);
    row->addStretch(1);
    close_ = button("FindClose", QString());
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setToolTip(tr("关闭"));

    // Only what the user types finds as it goes; a text set from here has
    // its own find.
    connect(field_, &QLineEdit::textEdited, this, [this] { find(false); });
    connect(previous_, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next_, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close_, &QToolButton::clicked, this, &FindBar::closeBar);
    hide();
}

QString FindBar::text() const { return field_->text(); }

QStringList FindBar::words(const QString &text)
{
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                out << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        out << word;
    return out;
}

void FindBar::open()
{
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    find(false);
}

void FindBar::findNext()
{
    if (text().isEmpty())
        return;
    show();
    find(false);
}

void FindBar::findPrevious()
{
    if (text().isEmpty())
        return;
    show();
    find(true);
}

void FindBar::closeBar()
{
    hide();
    clearHighlights();
    try {
        surface_->SetFocus();
    } catch (const EHtmlEngineError &) {
        // A surface that does not answer has the widget's focus at least.
    }
}

void FindBar::clearHighlights()
{
    ++generation_;
    matches_ = 0;
    active_ = 0;
    count_->clear();
    // The engine's way to end a find: an empty text.
    surface_->page()->findText(QString());
}

void FindBar::showHits(const QString &text)
{
    const QString whole = text.trimmed();
    // Whatever was found before ends, so that this starts anew.
    clearHighlights();
    field_->setText(whole);
    show();
    QStringList candidates{whole};
    const QStringList split = words(text);
    if (split.size() > 1)
        candidates += split;
    const int generation = ++generation_;
    QPointer<FindBar> self(this);
    fromTheTop([self, generation, candidates] {
        if (self && self->generation_ == generation)
            self->findFirstOf(candidates, candidates.first());
    });
}

void FindBar::fromTheTop(std::function<void()> done)
{
    THtmlDocument *doc = surface_->Document();
    if (!doc->isReady()) {
        // The page's first document is not there yet: what was written
        // waits for it, and runs before anything asked after it.
        connect(
            doc, &THtmlDocument::ready, this, [this, done = std::move(done)] { fromTheTop(done); },
            Qt::SingleShotConnection);
        return;
    }
    // Scripts run in the order they were given: an answer to this one
    // comes after every write posted before it.
    // The engine finds on from the selection: without one, the first hit
    // is the first in the document.
    const QString unselect = QStringLiteral("window.getSelection().removeAllRanges(); return true;");
    if (!doc->EvaluateLater(unselect, this, [done](const QVariant &) { done(); }))
        done();
}

void FindBar::findFirstOf(QStringList candidates, const QString &whole)
{
    if (candidates.isEmpty())
        return;
    const QString text = candidates.takeFirst();
    field_->setText(text);
    const int generation = ++generation_;
    QPointer<FindBar> self(this);
    surface_->page()->findText(text, {}, [self, generation, candidates, whole](const QWebEngineFindTextResult &r) {
        if (!self || self->generation_ != generation)
            return;
        if (r.numberOfMatches() == 0) {
            if (!candidates.isEmpty()) {
                self->findFirstOf(candidates, whole);
                return;
            }
            // None had a match: the field says what was asked for.
            self->field_->setText(whole);
        }
        self->shown(r.numberOfMatches(), r.activeMatch());
    });
}

void FindBar::find(bool backward)
{
    const int generation = ++generation_;
    const QString text = field_->text();
    if (text.isEmpty()) {
        clearHighlights();
        return;
    }
    const QWebEnginePage::FindFlags flags = backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags();
    QPointer<FindBar> self(this);
    surface_->page()->findText(text, flags, [self, generation](const QWebEngineFindTextResult &r) {
        if (self && self->generation_ == generation)
            self->shown(r.numberOfMatches(), r.activeMatch());
    });
}

void FindBar::shown(int matches, int active)
{
    matches_ = matches;
    active_ = matches > 0 ? active : 0;
    if (field_->text().isEmpty())
        count_->clear();
    else if (matches > 0)
        count_->setText(tr("第 %1 个，共 %2 个").arg(active_).arg(matches));
    else
        count_->setText(tr("找不到"));
    emit finished();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool back = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            back ? findPrevious() : findNext();
            return true;
        case Qt::Key_Escape:
            closeBar();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mv
