#include "searchmode.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>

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
    setChecked(QSettings(settingsFile(), QSettings::IniFormat).value(QLatin1String(ModeKey), false).toBool());
    showHints();
    connect(this, &QToolButton::toggled, this, [this](bool on) {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QLatin1String(ModeKey), on);
        settings.sync();
        showHints();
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
    p->save();
    p->fillRect(cell.rect, cell.background);
    const QRect area = cell.rect.adjusted(3, 0, -3, 0);
    p->setClipRect(area);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(cell.font);
    doc.setHtml(QStringLiteral("<span style=\"white-space:pre\">%1</span>").arg(cell.text));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, cell.textColor);
    p->translate(area.left(), area.top() + (area.height() - doc.size().height()) / 2);
    doc.documentLayout()->draw(p, context);
    p->restore();
}
