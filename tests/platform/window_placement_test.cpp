// Where dialogs appear: on the screen, or over the window they belong to,
// never over a hidden owner in the corner of the screen.
#include "ui/window_placement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace fm {

class WindowPlacementTest : public QObject {
    Q_OBJECT

    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Centred to within rounding.
    static bool centredOn(const QWidget& w, const QRect& area) {
        return (w.frameGeometry().center() - area.center()).manhattanLength() <= 2;
    }

  private slots:
    void dialogOfAHiddenOwnerIsCentredOnTheScreenAtEveryShowing() {
        // Stands in for the tray window: never on screen, at the corner.
        QWidget hiddenOwner;
        hiddenOwner.setAttribute(Qt::WA_DontShowOnScreen);
        QDialog dialog(&hiddenOwner);
        dialog.resize(300, 200);
        placement::keepCentredOnScreen(&dialog);
        dialog.show();
        QVERIFY(centredOn(dialog, screenArea()));

        // Moved away and closed: the next showing is centred again.
        dialog.move(5, 5);
        dialog.hide();
        dialog.show();
        QVERIFY(centredOn(dialog, screenArea()));
    }

    void dialogOfAWindowOpensOverItOrOnTheScreenWhenItIsNotShown() {
        QWidget owner;
        owner.setGeometry(60, 50, 400, 300);
        QDialog dialog(&owner);
        dialog.resize(200, 100);
        placement::keepOverOwner(&dialog);

        owner.show();
        dialog.show();
        QVERIFY(centredOn(dialog, owner.frameGeometry()));
        QVERIFY(!centredOn(dialog, screenArea()));
        dialog.hide();

        owner.hide();
        dialog.show();
        QVERIFY(centredOn(dialog, screenArea()));
        dialog.hide();

        owner.showMinimized();
        dialog.show();
        QVERIFY(centredOn(dialog, screenArea()));
    }

    void aWindowLargerThanTheScreenKeepsItsTitleBarOnIt() {
        QWidget big;
        big.resize(screenArea().width() + 200, screenArea().height() + 200);
        placement::centreOnWorkScreen(&big);
        QCOMPARE(big.pos(), screenArea().topLeft());
    }

    void bringToFrontRestoresAMinimisedWindow() {
        QWidget w;
        w.showMinimized();
        QVERIFY(w.isMinimized());
        placement::bringToFront(&w);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }
};

}  // namespace fm

QTEST_MAIN(fm::WindowPlacementTest)
#include "window_placement_test.moc"
