/*
 * The program icon is painted in code onto a transparent ARGB image, with every coordinate a
 * fraction of the requested size so one drawing serves every size. programPixmap converts that
 * image for display use. programIcon builds one QIcon from eight sizes on its first call and
 * returns that same set afterwards.
 */
#include "ui/app_icon.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace fm {

// All geometry scales with size. At size 32, for example, the tile starts at 1.28, is 29.44 wide
// and has a corner radius of 6.4.
QImage programImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // A rounded teal tile (data/fetchmoor.svg is the same drawing).
    const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient bg(tile.topLeft(), tile.bottomRight());
    bg.setColorAt(0.0, QColor(0x2b, 0xb6, 0xa8));
    bg.setColorAt(1.0, QColor(0x14, 0x5e, 0x8c));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);

    // A white arrow pointing down into a tray.
    QPainterPath arrow;
    arrow.moveTo(s * 0.40, s * 0.16);
    arrow.lineTo(s * 0.60, s * 0.16);
    arrow.lineTo(s * 0.60, s * 0.44);
    arrow.lineTo(s * 0.76, s * 0.44);
    arrow.lineTo(s * 0.50, s * 0.70);
    arrow.lineTo(s * 0.24, s * 0.44);
    arrow.lineTo(s * 0.40, s * 0.44);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);

    QPen trayPen(QColor(0xff, 0xd2, 0x4a));
    // The pen is 8% of the size but never under 1.5, so a size of 16 gives 1.5 instead of 1.28,
    // and a size of 64 gives 5.12.
    trayPen.setWidthF(qMax(1.5, s * 0.08));
    trayPen.setCapStyle(Qt::RoundCap);
    trayPen.setJoinStyle(Qt::RoundJoin);
    p.setPen(trayPen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(s * 0.20, s * 0.64);
    // The path is left open (no closeSubpath), so the tray is drawn as a U without a top edge.
    tray.lineTo(s * 0.20, s * 0.80);
    tray.lineTo(s * 0.80, s * 0.80);
    tray.lineTo(s * 0.80, s * 0.64);
    p.drawPath(tray);
    p.end();
    return image;
}

QPixmap programPixmap(int size) {
    return QPixmap::fromImage(programImage(size));
}

QIcon programIcon() {
    // The function-local static is built once, on the first call, and its initialisation is
    // thread-safe.
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            i.addPixmap(programPixmap(size));
        return i;
    }();
    return icon;
}

}  // namespace fm
