#include "download/widgets/block_progress_bar.h"

#include <QPainter>
#include <algorithm>

namespace fm {

namespace {
constexpr int kGap = 1;
constexpr int kFrame = 2;
}  // namespace

BlockProgressBar::BlockProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BlockProgressBar::setRange(std::int64_t minimum, std::int64_t maximum) {
    minimum_ = minimum;
    maximum_ = std::max(maximum, minimum);
    value_ = std::clamp(value_, minimum_, maximum_);
    update();
}

void BlockProgressBar::setValue(std::int64_t value) {
    if (activity_) {
        if (value != value_) {
            value_ = value;
            ++phase_;
            update();
        }
        return;
    }
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_)
        return;
    const int before = filledBlocks();
    value_ = value;
    // Repaint only when a block changes: progress arrives often.
    if (filledBlocks() != before)
        update();
}

int BlockProgressBar::filledBlocks() const {
    const int inner = height() - 2 * kFrame;
    const int blocks = std::max(0, (inner + kGap) / (kBlockSize + kGap));
    if (maximum_ <= minimum_)
        return 0;
    const long double share =
        static_cast<long double>(value_ - minimum_) / static_cast<long double>(maximum_ - minimum_);
    return static_cast<int>(share * blocks);
}

void BlockProgressBar::setActivity(bool on) {
    if (activity_ == on)
        return;
    activity_ = on;
    phase_ = 0;
    update();
}

void BlockProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(QColor(0, 90, 0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int inner = height() - 2 * kFrame;
    const int blocks = std::max(0, (inner + kGap) / (kBlockSize + kGap));
    const int filled = filledBlocks();
    const QColor lime(50, 255, 50);
    const QColor unlit(0, 45, 0);
    constexpr int kBand = 4;
    for (int i = 0; i < blocks; ++i) {
        const int y = height() - kFrame - (i + 1) * kBlockSize - i * kGap;
        const bool lit =
            activity_ ? blocks > 0 && (i - phase_ % blocks + blocks) % blocks < kBand : i < filled;
        p.fillRect(QRect(kFrame, y, width() - 2 * kFrame, kBlockSize), lit ? lime : unlit);
    }
}

}  // namespace fm
