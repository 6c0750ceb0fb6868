#include "download/widgets/activity_indicator.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace fm {

namespace {
constexpr int kDots = 8;
}

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kDots;
        update();
    });
}

void ActivityIndicator::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    if (active_)
        timer_->start();
    else
        timer_->stop();
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const double side = std::min(width(), height());
    const double dot = std::max(2.0, side / 7.0);
    const double radius = side / 2 - dot;
    const QPointF centre(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kDots; ++i) {
        const double rad = 2 * M_PI * i / kDots - M_PI / 2;
        // The head is bright, the tail fades; idle, every dot is dim.
        const int age = (step_ - i + kDots) % kDots;
        const int alpha = active_ ? std::max(40, 255 - age * 30) : 50;
        p.setBrush(QColor(50, 255, 50, alpha));
        p.drawEllipse(centre + QPointF(std::cos(rad) * radius, std::sin(rad) * radius), dot / 2,
                      dot / 2);
    }
}

}  // namespace fm
