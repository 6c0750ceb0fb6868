// The Options dialog: shows the settings of dlmain.ini on five tabs, writes
// them back on OK and applies some at once. Created once at start-up and
// reloaded at every showing.
//
// For the library window:
//   - showOnPage(TfrmPreferences::Download) opens it on the Download tab (the
//     start-up question for the connection speed);
//   - connect showMenuApplied, scanCommandEnabled and toolbarRebuildRequested
//     to apply OK's changes; settingsApplied follows every successful OK;
//   - the downloads list connects downloadSettingsChanged to re-read its
//     limit and notices (dlmain's "Downloads" section).
#pragma once

#include <QDialog>
#include <functional>

#include "settings/preferences_settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace fm {

class Prompter;

// The connection-speed controls, shared by the Options dialog's Download
// tab and the wizard's last page: same names, captions, items and enabling
// rules. They live in one panel widget (`pnlSpeed`).
class SpeedControls : public QObject {
    Q_OBJECT
  public:
    explicit SpeedControls(QWidget* parent);

    QWidget* panel() const { return panel_; }
    preferences::SpeedSelection selection() const;
    // Selects the choice; a list index of -1 leaves that list as it is.
    void setSelection(const preferences::SpeedSelection& selection);

    QRadioButton* optModem;
    QComboBox* cbModem;
    QRadioButton* optT1;
    QComboBox* cbT1;
    QRadioButton* optOther;
    QLineEdit* edtOther;
    QRadioButton* optkbps;
    QRadioButton* optmbps;

  private:
    void applyEnabling();
    QWidget* panel_;
};

class TfrmPreferences : public QDialog {
    Q_OBJECT
  public:
    enum Page { General = 0, Management = 1, Download = 2, VirusControl = 3, Toolbar = 4 };

    explicit TfrmPreferences(Prompter& prompter, QWidget* parent = nullptr);

    // Makes `page` the active tab, then shows the dialog modally (loading it).
    int showOnPage(int page);

    // Load every control from headers.ini and dlmain.ini; runs at each showing.
    void GetSettings();
    // Validate, write, apply, close. Stays open on a refusal.
    void cmdOKClick();
    // The start-up entry: created or removed as cbAutoStart says. Problems
    // creating it are shown; the rest of OK goes on.
    void cbAutoStartClick();
    void cbDefaultSectionChange();
    // For the wizard: check (or clear) cbAutoStart and run the operation.
    void runStartupOperation(bool startWithSession);

    bool toolbarChanged() const { return toolbarChanged_; }

    // How the browse buttons ask for a file or a directory; QFileDialog by
    // default. An empty answer is a cancelled chooser.
    using FileChooser =
        std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
    using FolderChooser = std::function<QString(QWidget* parent, const QString& title)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

    SpeedControls* speed() const { return speed_; }

  signals:
    // OK step 5: true shows the desktop's context menu for files.
    void showMenuApplied(bool systemMenu);
    // OK step 8: "&Scan for Viruses" is enabled exactly when a scanner is set.
    void scanCommandEnabled(bool enabled);
    // OK step 10: only when a toolbar box was clicked since the load.
    void toolbarRebuildRequested();
    void settingsApplied();
    // OK stored the downloads list's settings (simultaneous downloads, connections per
    // download, the speed limit for all downloads, resume at start, completion notice,
    // failure notices).
    void downloadSettingsChanged();
    // Loading or saving found browser interception on or off (the tray's caption follows).
    void interceptionChanged(bool on);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildGeneral();
    QWidget* buildManagement();
    QWidget* buildDownload();
    QWidget* buildVirus();
    QWidget* buildToolbar();
    void browseSectionRoot();
    void browseExecutable(QLineEdit* target, const QString& title);
    preferences::Values controlValues() const;

    Prompter& prompter_;
    FileChooser chooseFile_;
    FolderChooser chooseFolder_;
    bool toolbarChanged_ = false;
    std::vector<std::string> sectionNames_;

    QTabWidget* tabctrlOptions;
    // General
    QCheckBox* cbAutoStart;
    QCheckBox* cbDLDetect;
    QSpinBox* seSimultaneous;
    QSpinBox* seConnections;
    QSpinBox* seSpeedLimit;
    QCheckBox* cbResumeAtStart;
    QComboBox* cbCompletionNotice;
    QCheckBox* cbNotifyFailures;
    // Management
    QComboBox* cbDeleteType;
    QCheckBox* cbAutoDelete;
    QCheckBox* cbCatDelete;
    QLineEdit* edtSectionRoot;
    QPushButton* cmdSectionBrowse;
    QCheckBox* cbPrompt;
    QLineEdit* meDays;
    QCheckBox* cbDelete;
    QLineEdit* meDeleteDays;
    QCheckBox* cbShowMenu;
    // Download
    QComboBox* cbDefaultSection;
    QComboBox* cbDefaultCat;
    QComboBox* cbOpenWhen;
    QCheckBox* cbAutoMin;
    SpeedControls* speed_;
    // Virus Control
    QLineEdit* edtProxy;
    QLineEdit* edtCommandLine;
    QPushButton* cmdBrowse;
    QLineEdit* edtParameters;
    QCheckBox* cbAutoScan;
    // Toolbar, in the order of preferences::kToolButtons
    std::array<QCheckBox*, 9> toolBoxes_{};
    QLabel* lblBrowserCL;
    QLineEdit* edtBrowserCL;
    QPushButton* cmdBrowserBrowse;
    QLabel* lblVirusCL;
    QLineEdit* edtVirusCL;
    QPushButton* cmdVirusBrowse;
    QComboBox* cmbAlign;
    QCheckBox* cbShowText;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

}  // namespace fm
