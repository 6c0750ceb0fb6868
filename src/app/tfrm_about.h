// The About box: product, version, maker and how to reach them.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

namespace fm {

class TfrmAbout : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    // How links reach the desktop; QDesktopServices by default.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }

    void cmdOKClick();

  private:
    void linkActivated(const QString& link);

    std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace fm
