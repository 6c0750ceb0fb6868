// The New Folder dialog: a folder name, the section to place it in and its
// icon. Created once and reused; the name typed last stays when it is shown
// again. Usable from the library window and from the download dialog.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace fm {

class IconChooser;
class LibraryWindowHost;
class Prompter;

class TfrmCategory : public QDialog {
    Q_OBJECT
  public:
    // `host` may be null (no library window): the icons are then loaded by
    // the dialog itself and only the catalogue changes.
    TfrmCategory(Prompter& prompter, LibraryWindowHost* host, QWidget* parent = nullptr);
    ~TfrmCategory() override;

    void setHost(LibraryWindowHost* host) { host_ = host; }
    // F1: opens the help file; the desktop's opener by default.
    void setHelpOpener(std::function<void()> opener) { openHelp_ = std::move(opener); }

    // ShowNewFolder: shows the dialog modally with section `pageIndex`
    // (from 0) preselected. Returns the dialog result.
    int ShowNewFolder(int pageIndex);
    // The preparation alone.
    void FormShow(int pageIndex);

    // Creates the folder; false (dialog left open) when refused.
    bool cmdOKClick();
    void cmdCancelClick();
    // Asks for the New Section dialog on top (newSectionRequested).
    void cmdNewSectionClick();
    // A section was created: it joins the list, selected while this dialog is open.
    void sectionAppended(const QString& name);

  signals:
    // A folder was created in section `sectionIndex` (from 0).
    void folderCreated(int sectionIndex, const QString& folder);
    // "New Section..." was clicked: the New Section dialog opens, modal, over this one.
    void newSectionRequested();

  protected:
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    Prompter& prompter_;
    LibraryWindowHost* host_;
    std::function<void()> openHelp_;
    int lastMatched_ = -1;
    QLabel* folderNameLabel_;
    QLineEdit* edtName_;
    QLabel* sectionLabel_;
    QComboBox* cbSection_;
    QPushButton* cmdNewSection_;
    QLabel* iconLabel_;
    IconChooser* lvIcon_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

}  // namespace fm
