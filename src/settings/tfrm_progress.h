// The box shown while the wizard searches for browsers and virus scanners.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

namespace fm {

// The find-file animation: a magnifier sweeping over a folder, 24 frames.
class FindAnimation : public QWidget {
    Q_OBJECT
  public:
    explicit FindAnimation(QWidget* parent = nullptr);
    static constexpr int kFrames = 24;
    void start();
    void stop();
    bool isRunning() const;
    int frame() const { return frame_; }
    QSize sizeHint() const override { return {80, 50}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* timer_;
    int frame_ = 0;
};

class TfrmProgress : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // Shown centred and above every other window, animation running.
    void begin();
    // How far the search has come (directories looked at).
    void setProgress(quint64 directories);
    void end();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    FindAnimation* aniFind_;
    QLabel* lblProgress_;
    bool running_ = false;
};

}  // namespace fm
