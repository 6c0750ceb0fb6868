// The Configuration Wizard, shown modally on the first run: finds the web
// browsers and virus scanners, asks a few preferences and the connection
// speed, and writes them into dlmain.ini. It frees itself when it closes.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "settings/preferences_wizard.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace fm {

class Prompter;
class SpeedControls;
class TfrmPreferences;
class TfrmProgress;

class TfrmConfig : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmConfig(Prompter& prompter, QWidget* parent = nullptr);
    ~TfrmConfig() override;

    // The long-lived windows it works with; without them it makes do with a
    // progress box of its own and runs the start-up operation itself.
    void setOptionsDialog(TfrmPreferences* options) { options_ = options; }
    void setProgressBox(TfrmProgress* progress) { progress_ = progress; }
    // Where the search looks; detection::defaultRoots() unless set.
    void setSearchRoots(std::vector<std::string> roots) { roots_ = std::move(roots); }

    using FileChooser =
        std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    int currentPage() const;  // 0..4
    bool searched() const { return searched_; }

    // --- handlers ---
    void cmdNextClick();
    void cmdBackClick();
    void cmdFinishClick();
    // Asks "Confirm Exit"; Yes closes the wizard without writing anything.
    void cmdCancelClick();
    void cbScannerChange();
    void cmdChangeNSClick();
    void cmdChangeIEClick();
    void cmdsBrowseClick();

    void reject() override;

  signals:
    // The user left the wizard with Cancel: the tray's menu comes back.
    void cancelled();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* page(int index, const char* name, const QString& heading, const QString& text);
    void buildPages();
    void setPage(int index);
    void pageChanged();
    void runDetection();
    QString selectedScannerPath() const;
    wizard::Choices choices() const;
    void closeAndFree(int result);

    Prompter& prompter_;
    QPointer<TfrmPreferences> options_;
    QPointer<TfrmProgress> progress_;
    TfrmProgress* ownProgress_ = nullptr;
    std::vector<std::string> roots_;
    FileChooser chooseFile_;
    bool searched_ = false;
    bool closing_ = false;

    QLabel* imgPicture;
    QStackedWidget* EPWizard1;
    QPushButton* cmdBack;
    QPushButton* cmdNext;
    QPushButton* cmdFinish;
    QPushButton* cmdCancel;
    // page 2
    QCheckBox* optNetscape;
    QLineEdit* edtNSLoc;
    QPushButton* cmdChangeNS;
    QCheckBox* optIE;
    QLineEdit* edtIELoc;
    QPushButton* cmdChangeIE;
    // page 3
    QComboBox* cbScanner;
    QLabel* lblPath;
    QLineEdit* edtPath;
    QLabel* lblScanner;
    QLineEdit* edtScanLine;
    QPushButton* cmdsBrowse;
    QWidget* pnlvOptions;
    QLineEdit* edtParameters;
    QCheckBox* cbAutoScan;
    // page 4
    QComboBox* cbOpenWhen;
    QCheckBox* cbAutoStart;
    // page 5
    SpeedControls* speed_;
};

// The picture on the left of every wizard page.
QPixmap wizardPicture(const QSize& size);

}  // namespace fm
