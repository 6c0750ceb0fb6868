// "New Download": an address box, filled from the clipboard when it holds an
// http, https or ftp address. OK hands the address on; the usual download
// dialog takes it from there.
#pragma once

#include <QDialog>

class QLineEdit;

namespace fm {

class Prompter;

class TfrmNewDownload : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmNewDownload(Prompter& prompter, QWidget* parent = nullptr);
    QString address() const;

  protected:
    // Refuses an address no transfer can fetch, with a message; the box keeps it.
    void accept() override;

  private:
    Prompter& prompter_;
    QLineEdit* edtAddress_;
};

}  // namespace fm
