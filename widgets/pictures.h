#pragma once

#include <QIcon>
#include <QPixmap>

// The windows' pictures. Icons are SVG files in pictures/, built into the
// library as resources; the installed program's icon files are made from
// the same mark (packaging/).
namespace mv::pictures {

// The 283 x 57 banner at the left of every window header.
QPixmap banner();
// The category bar's two flat buttons (16 x 16).
QIcon searchIcon();
QIcon aboutIcon();
// The program's icon, used by the tray and the windows.
QIcon programIcon();
QPixmap programPicture(int size);

} // namespace mv::pictures
