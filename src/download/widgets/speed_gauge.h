// The ring-shaped speed gauge: a 270-degree ring in three parts (red up to the
// first indication point, amber to the second, lime beyond) with a needle and
// the value in its centre.
#pragma once

#include <QWidget>
#include <cstdint>

namespace fm {

class SpeedGauge : public QWidget {
    Q_OBJECT
  public:
    explicit SpeedGauge(QWidget* parent = nullptr);

    void setLimits(std::int64_t maximum, std::int64_t first, std::int64_t second);
    void setValue(std::int64_t value);
    std::int64_t maximum() const { return maximum_; }
    std::int64_t first() const { return first_; }
    std::int64_t second() const { return second_; }
    std::int64_t value() const { return value_; }

    QSize sizeHint() const override { return {96, 96}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::int64_t maximum_ = 100;
    std::int64_t first_ = 33;
    std::int64_t second_ = 66;
    std::int64_t value_ = 0;
};

}  // namespace fm
