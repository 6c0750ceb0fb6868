#include "download/widgets/speed_gauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace fm {

namespace {
// The ring runs clockwise from 225 degrees (lower left) over 270 degrees.
constexpr double kStartAngle = 225.0;
constexpr double kSweep = 270.0;
}  // namespace

SpeedGauge::SpeedGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpeedGauge::setLimits(std::int64_t maximum, std::int64_t first, std::int64_t second) {
    maximum_ = std::max<std::int64_t>(maximum, 1);
    first_ = std::clamp<std::int64_t>(first, 0, maximum_);
    second_ = std::clamp<std::int64_t>(second, first_, maximum_);
    update();
}

void SpeedGauge::setValue(std::int64_t value) {
    if (value == value_)
        return;
    value_ = value;
    update();
}

void SpeedGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);

    const double side = std::min(width(), height());
    const double ringWidth = std::max(6.0, side * 0.12);
    const QRectF ring(QPointF((width() - side) / 2 + ringWidth / 2 + 2,
                              (height() - side) / 2 + ringWidth / 2 + 2),
                      QSizeF(side - ringWidth - 4, side - ringWidth - 4));
    auto angleOf = [&](std::int64_t v) {
        const double share =
            std::clamp(static_cast<double>(v) / static_cast<double>(maximum_), 0.0, 1.0);
        return kStartAngle - share * kSweep;
    };
    auto arc = [&](std::int64_t from, std::int64_t to, const QColor& colour) {
        if (to <= from)
            return;
        QPen pen(colour, ringWidth, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        const double a = angleOf(from);
        const double b = angleOf(to);
        p.drawArc(ring, static_cast<int>(a * 16), static_cast<int>((b - a) * 16));
    };
    // Dim parts for the whole scale, bright up to the needle.
    const QColor red(220, 30, 30), amber(230, 170, 20), lime(50, 255, 50);
    arc(0, first_, red.darker(260));
    arc(first_, second_, amber.darker(260));
    arc(second_, maximum_, lime.darker(260));
    const std::int64_t v = std::clamp<std::int64_t>(value_, 0, maximum_);
    arc(0, std::min(v, first_), red);
    arc(first_, std::min(v, second_), amber);
    arc(second_, v, lime);

    // Tick marks at the two indication points.
    const QPointF centre = ring.center();
    const double outer = ring.width() / 2 + ringWidth / 2;
    const double inner = ring.width() / 2 - ringWidth / 2 - 3;
    p.setPen(QPen(QColor(200, 200, 200), 1.2));
    for (std::int64_t mark : {first_, second_}) {
        const double rad = angleOf(mark) * M_PI / 180.0;
        p.drawLine(centre + QPointF(std::cos(rad) * inner, -std::sin(rad) * inner),
                   centre + QPointF(std::cos(rad) * outer, -std::sin(rad) * outer));
    }

    // The needle.
    const double rad = angleOf(v) * M_PI / 180.0;
    const double length = ring.width() / 2 - ringWidth / 2 - 2;
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(std::cos(rad) * length, -std::sin(rad) * length));
    p.setBrush(QColor(50, 255, 50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 3.0, 3.0);

    // The value under the centre.
    QFont f = font();
    f.setPointSizeF(std::max(6.0, side / 14.0));
    p.setFont(f);
    p.setPen(lime);
    const QRectF textBox(ring.left(), centre.y() + side * 0.12, ring.width(), side * 0.2);
    p.drawText(textBox, Qt::AlignCenter, QString::number(value_));
}

}  // namespace fm
