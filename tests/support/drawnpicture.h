#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>

namespace mvtest {

// Whether a picture shows something in the given area (all of it by
// default): at least a tenth of its pixels are not see-through and, where
// light is given, at least one of them is lighter than that. A picture
// whose file is missing, or that its format's plugin could not draw, is
// empty or a plain copy of what was under it.
inline bool drawn(const QImage &image, QRect area = QRect(), int light = -1)
{
    if (area.isNull())
        area = image.rect();
    int seen = 0;
    bool lightSeen = light < 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0)
                ++seen;
            if (c.lightness() > light)
                lightSeen = true;
        }
    }
    return !image.isNull() && seen * 10 >= area.width() * area.height() && lightSeen;
}

inline bool drawn(const QIcon &icon, int size, QIcon::Mode mode = QIcon::Normal)
{
    return drawn(icon.pixmap(size, mode).toImage());
}

} // namespace mvtest
