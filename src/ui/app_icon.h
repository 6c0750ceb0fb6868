// The program's icon: the tray icon, the windows' icon and the About box's.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace fm {

// Drawn once in every size a tray or a title bar asks for, so it stays sharp.
QIcon programIcon();
QPixmap programPixmap(int size);
// The same drawing without a display, for the installed theme icons.
QImage programImage(int size);

}  // namespace fm
