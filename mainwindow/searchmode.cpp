/*
 * Keeps the search mode as a checkable tool button whose state is read from, and written to, an
 * INI file in the application's config folder, and keeps the search box's tooltip and placeholder
 * in step with it. Each toggle stores the new state, syncs it, rewrites the hints and only then
 * emits modeChanged, so a listener sees the stored mode. drawSnippetCell paints a snippet cell by
 * splitting its HTML on the bold tags and drawing the plain and bold runs alternately, left to
 * right.
 */
#include "searchmode.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace mv {

namespace {

const char *const ModeKey = "search/visibleText";

} // namespace

SearchModeButton::SearchModeButton(QLineEdit *box, QWidget *parent) : QToolButton(parent), box_(box)
{
    setObjectName(QStringLiteral("SearchMode"));
    setCheckable(true);
    setAutoRaise(true);
    setText(tr("正文"));
    // With no file or no key the button starts unchecked, which is the source-code search.
    setChecked(QSettings(settingsFile(), QSettings::IniFormat).value(QLatin1String(ModeKey), false).toBool());
    showHints();
    connect(this, &QToolButton::toggled, this, [this](bool on) {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QLatin1String(ModeKey), on);
        settings.sync();
        showHints();
        // Emitted last, after the setting and the hints have changed.
        emit modeChanged();
    });
}

QString SearchModeButton::settingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("window.conf"));
}

void SearchModeButton::showHints()
{
    if (visibleText()) {
        setToolTip(tr("正在查找正文（读者看到的文字，不分大小写和全角半角）；点击改为查找源码"));
        box_->setToolTip(tr("查找正文：不分大小写，多个词用空格分开"));
        box_->setPlaceholderText(tr("查找正文"));
    } else {
        setToolTip(tr("正在查找源码（区分大小写）；点击改为查找正文"));
        box_->setToolTip(QStringLiteral("此处是区分大小写的!"));
        box_->setPlaceholderText(QString());
    }
}

} // namespace mv

void mv::drawSnippetCell(QPainter *p, const DataGrid::Cell &cell)
{
    // The snippet's HTML is the listing's own: escaped text, the hit
    // between <b> and </b>. Drawn piece by piece, each in its weight, cut
    // where the cell ends.
    const auto plain = [](QString s) {
        // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
        return s.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&#39;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    };
    p->save();
    p->fillRect(cell.rect, cell.background);
    p->setPen(cell.textColor);
    const QRect area = cell.rect.adjusted(3, 0, -3, 0);
    QFont bold = cell.font;
    bold.setBold(true);
    int x = area.left();
    bool hit = false;
    static const QRegularExpression boldMarks(QStringLiteral("</?b>"));
    // split drops the tags, so the pieces alternate: even ones lie outside <b>, odd ones inside.
    // For "a<b>b</b>c" the pieces are a, b and c, drawn normal, bold, normal.
    for (const QString &piece : cell.text.split(boldMarks)) {
        const QFont &font = hit ? bold : cell.font;
        // hit flips before empty pieces are skipped, so "<b>x</b>" gives "", "x", "" and x is
        // still drawn bold.
        hit = !hit;
        const QString text = plain(piece);
        if (text.isEmpty())
            continue;
        const QFontMetrics metrics(font);
        const int room = area.right() - x;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
        p->setFont(font);
        p->drawText(QRect(x, area.top(), room, area.height()),
                    int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        x += metrics.horizontalAdvance(shown);
        // Drawing stops once a piece was elided or the line is full, since nothing after it would
        // fit.
        if (shown != text || x >= area.right())
            break;
    }
    p->restore();
}
