#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

namespace mv::pictures {

QPixmap banner()
{
    QPixmap pm(283, 57);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 283, 0);
    g.setColorAt(0, QColor(0x23, 0x5E, 0x8D));
    g.setColorAt(1, QColor(0x3F, 0x7F, 0xB6));
    p.fillRect(pm.rect(), g);
    // The program's mark, in the banner's colours.
    QSvgRenderer mark(QStringLiteral(":/widgets/bannermark.svg"));
    mark.render(&p, QRectF(8, 6, 44, 46));
    QFont title(QStringLiteral("Noto Sans CJK SC"));
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(60, 4, 220, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Morvane资料系统"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(11);
    p.setFont(sub);
    p.setPen(QColor(0xDA, 0xEF, 0xF5));
    p.drawText(QRect(62, 34, 220, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Document Centre  V1.0"));
    return pm;
}

QIcon searchIcon() { return QIcon(QStringLiteral(":/widgets/search.svg")); }

QIcon aboutIcon() { return QIcon(QStringLiteral(":/widgets/about.svg")); }

QIcon programIcon()
{
    QIcon icon(QStringLiteral(":/widgets/program.svg"));
    // At 16 pixels the mark's lines stay a whole pixel wide; scaled down from
    // the SVG they would be two thirds of one, and faint.
    icon.addFile(QStringLiteral(":/widgets/program-16.png"), QSize(16, 16));
    return icon;
}

QPixmap programPicture(int size) { return programIcon().pixmap(size); }

} // namespace mv::pictures
