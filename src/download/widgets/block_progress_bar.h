// The vertical block progress bar: lime blocks of 5 pixels on black, filling
// from the bottom. 64-bit range, so files over 2 GiB show correctly.
#pragma once

#include <QWidget>
#include <cstdint>

namespace fm {

class BlockProgressBar : public QWidget {
    Q_OBJECT
  public:
    explicit BlockProgressBar(QWidget* parent = nullptr);

    void setRange(std::int64_t minimum, std::int64_t maximum);
    void setValue(std::int64_t value);
    // Without a size to measure against: a short band of lit blocks that moves on with every
    // change of the value, so the bar shows that data arrive.
    void setActivity(bool on);
    bool activity() const { return activity_; }
    std::int64_t minimum() const { return minimum_; }
    std::int64_t maximum() const { return maximum_; }
    std::int64_t value() const { return value_; }
    static constexpr int kBlockSize = 5;

    QSize sizeHint() const override { return {18, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int filledBlocks() const;

    std::int64_t minimum_ = 0;
    std::int64_t maximum_ = 100;
    std::int64_t value_ = 0;
    bool activity_ = false;
    int phase_ = 0;
};

}  // namespace fm
