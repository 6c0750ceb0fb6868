// The New Section dialog: a name and the directory the section will get.
// Created once and reused; the name typed last stays when it is shown again.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace fm {

class Catalogue;
class LibraryWindowHost;
class Prompter;

class TfrmNewSection : public QDialog {
    Q_OBJECT
  public:
    // `host` may be null (no library window): then only the catalogue changes.
    TfrmNewSection(Prompter& prompter, LibraryWindowHost* host, QWidget* parent = nullptr);
    ~TfrmNewSection() override;

    void setHost(LibraryWindowHost* host) { host_ = host; }
    // The folder browser; returns the chosen directory or an empty text.
    // QFileDialog by default.
    using FolderBrowser =
        std::function<QString(QWidget* parent, const QString& prompt, const QString& start)>;
    void setFolderBrowser(FolderBrowser browser) { browse_ = std::move(browser); }

    // ShowNewSection: prepares the dialog and shows it modally.
    int ShowNewSection();
    // The preparation alone (base from the settings, focus to the name).
    void FormShow();

    void edtNameChange();
    void cmdBrowseClick();
    // Creates the section; false (dialog left open) when refused.
    bool cmdOKClick();
    void cmdCancelClick();

    QString base() const { return base_; }

  signals:
    // A section was created and shown by the library window (the New Folder dialog lists it).
    void sectionCreated(const QString& name);

  private:
    Prompter& prompter_;
    LibraryWindowHost* host_;
    FolderBrowser browse_;
    QString base_;
    QLabel* sectionNameLabel_;
    QLineEdit* edtName_;
    QLabel* locationLabel_;
    QLineEdit* edtLocation_;
    QPushButton* cmdBrowse_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

}  // namespace fm
