// Where windows appear: dialogs that belong to no window are centred on the
// screen the user works on, the others over the window they were opened from.
// A hidden parent (the tray window owns many dialogs) never decides a place.
#pragma once

class QRect;
class QScreen;
class QWidget;

namespace fm::placement {

// The screen under the mouse pointer, else the primary screen.
QScreen* workScreen();

// Moves a top-level window so that its frame is centred on the area.
void centreOn(QWidget* window, const QRect& area);
// centreOn() the available area of the work screen.
void centreOnWorkScreen(QWidget* window);

// From now on, every showing of the window (not its return from minimised)
// centres it on the work screen.
void keepCentredOnScreen(QWidget* window);
// From now on, every showing centres the window over the window the user
// works in: the active window, else its parent's window, whichever is on
// screen; when neither is, on the work screen.
void keepOverOwner(QWidget* window);

// Shows a top-level window un-minimised, on top and active.
void bringToFront(QWidget* window);

}  // namespace fm::placement
