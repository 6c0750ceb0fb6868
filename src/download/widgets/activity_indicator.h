// The activity indicator: a ring of dots, lime on black, that turns while a
// transfer runs and stands dim while none does.
#pragma once

#include <QWidget>

class QTimer;

namespace fm {

class ActivityIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }
    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* timer_;
    bool active_ = false;
    int step_ = 0;
};

}  // namespace fm
