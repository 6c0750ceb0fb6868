#include "ui/window_placement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace fm::placement {
namespace {

bool onScreen(const QWidget* w) {
    return w && w->isVisible() && !w->isMinimized() && !w->testAttribute(Qt::WA_DontShowOnScreen);
}

// The window manager's frame around a window. Before its first showing a
// window has none yet; the frame of another of our windows stands in.
QMargins frameMargins(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle(); handle && window->isVisible())
        return handle->frameMargins();
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (onScreen(other) && other->windowHandle())
            return other->windowHandle()->frameMargins();
    return {};
}

enum class Rule { Screen, Owner };

class PlaceOnShow : public QObject {
  public:
    PlaceOnShow(QWidget* window, Rule rule) : QObject(window), rule_(rule) {}

    bool eventFilter(QObject* watched, QEvent* e) override {
        // A spontaneous show is the window coming back from minimised: it
        // stays where the user left it.
        if (e->type() == QEvent::Show && !e->spontaneous())
            place(static_cast<QWidget*>(watched));
        return false;
    }

  private:
    void place(QWidget* window) const {
        if (rule_ == Rule::Owner) {
            QWidget* owner = QApplication::activeWindow();
            if (owner == window || !onScreen(owner))
                owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
            if (onScreen(owner)) {
                centreOn(window, owner->frameGeometry());
                return;
            }
        }
        centreOnWorkScreen(window);
    }

    Rule rule_;
};

}  // namespace

QScreen* workScreen() {
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos()))
        return s;
    return QGuiApplication::primaryScreen();
}

void centreOn(QWidget* window, const QRect& area) {
    const QMargins m = frameMargins(window);
    const QSize frame = window->size().grownBy(m);
    QPoint topLeft = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
    // Keep the title bar reachable on a screen smaller than the window.
    if (const QScreen* s = QGuiApplication::screenAt(area.center())) {
        const QRect avail = s->availableGeometry();
        topLeft.setX(std::max(avail.left(), std::min(topLeft.x(), avail.right() - frame.width())));
        topLeft.setY(std::max(avail.top(), std::min(topLeft.y(), avail.bottom() - frame.height())));
    }
    // move() places the frame's corner.
    window->move(topLeft);
}

void centreOnWorkScreen(QWidget* window) {
    if (const QScreen* s = workScreen())
        centreOn(window, s->availableGeometry());
}

void keepCentredOnScreen(QWidget* window) {
    window->installEventFilter(new PlaceOnShow(window, Rule::Screen));
}

void keepOverOwner(QWidget* window) {
    window->installEventFilter(new PlaceOnShow(window, Rule::Owner));
}

void bringToFront(QWidget* window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace fm::placement
