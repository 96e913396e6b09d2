/*
 * A panel that paints a left-to-right gradient with an optional caption, and a frame that draws
 * only an outline. Each setter stores its value and calls update(), so the next paintEvent draws
 * with it.
 */
#include "gradientpanel.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

namespace mv {

GradientPanel::GradientPanel(QWidget *parent)
    : QWidget(parent),
      start_(Qt::white),
      stop_(QApplication::palette().color(QPalette::Button)),
      captionColor_(QApplication::palette().color(QPalette::WindowText))
{
    // The gradient fills every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientPanel::setGradient(const QColor &start, const QColor &stop)
{
    start_ = start;
    stop_ = stop;
    update();
}

// The panel's colour is the gradient's right end.
QColor GradientPanel::panelColor() const { return stop_; }

void GradientPanel::setCaption(const QString &caption)
{
    caption_ = caption;
    update();
}

void GradientPanel::setCaptionColor(const QColor &c)
{
    captionColor_ = c;
    update();
}

void GradientPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, start_);
    g.setColorAt(1, stop_);
    p.fillRect(rect(), g);
    if (!caption_.isEmpty()) {
        p.setPen(captionColor_);
        p.setFont(font());
        p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
    }
}

FrameShape::FrameShape(const QColor &outline, QWidget *parent) : QWidget(parent), outline_(outline) {}

void FrameShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(outline_);
    p.setBrush(Qt::NoBrush);
    // For a 100 x 20 widget the outline falls on columns 0 and 99 and rows 0 and 19, inside the
    // widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace mv
