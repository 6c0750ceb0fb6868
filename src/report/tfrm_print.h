// The report dialog: asks which record fields to list and, when saving, the
// report file name; OK writes the current folder's report to that file or to
// a printer. Created once at start-up and shown modally each time; the check
// boxes and the file name stay as the user left them until the program ends.
//
// The library window calls ShowParams(true) for "&Print a Report" and
// ShowParams(false) for "&Save a Report". What the report covers (current
// section, current folder, the file pane's list in its order) is asked of
// the subject provider when OK is pressed; start-up hands it the library
// window's. Without one the report covers nothing.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "report/folder_report.h"

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;

namespace fm {

class Prompter;

// How a report reached a printer: the layout used and the pages sent.
struct PrintedReport {
    int columns = 0;
    int rows = 0;
    int pages = 0;
};

// Prints the report text in an 8-point fixed-pitch font ("Courier" where the
// desktop has it), continuing over-long lines on the next printed line and
// starting new pages as needed. Throws ReportWriteError when the printer
// cannot be opened.
PrintedReport printReportText(QPrinter& printer, const std::string& text);

class TfrmPrint : public QDialog {
    Q_OBJECT
  public:
    using SubjectProvider = std::function<ReportSubject()>;
    // The save dialog: starts in `directory` with `fileName` proposed; the
    // chosen path, or nullopt when cancelled.
    using SaveFileChooser =
        std::function<std::optional<QString>(const QString& directory, const QString& fileName)>;
    // The print dialog: sets up the printer; false when cancelled.
    using PrinterChooser = std::function<bool(QPrinter& printer)>;

    explicit TfrmPrint(Prompter& prompter, QWidget* parent = nullptr);
    // With the subject from the start: the initial file name names its folder.
    TfrmPrint(Prompter& prompter, SubjectProvider subject, QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // The save dialog "Save Report As" (SaveDialog1), ready to run; the caller
    // owns it.
    static QFileDialog* makeSaveDialog(QWidget* parent, const QString& directory,
                                       const QString& fileName);

    // --- collaborators ---
    void setSubjectProvider(SubjectProvider provider);
    void setSaveFileChooser(SaveFileChooser chooser);
    void setPrinterChooser(PrinterChooser chooser);
    void setHelpOpener(std::function<void()> opener);

    // The initial report file name: the user's documents directory, then the
    // current folder's name (or "Report") and ".txt".
    void FormCreate();
    // Prepares the dialog for printing or saving and shows it modally.
    // Returns the dialog result.
    int ShowParams(bool print);
    // The preparation alone, without showing.
    void prepare(bool print);

    // Writes the report; true when done (the dialog then closes), false when
    // the user declined, cancelled or a write failed (the dialog stays open).
    bool cmdOKClick();
    void cmdCancelClick();
    // Lets the user choose another report file.
    void cmdBrowseClick();

    ReportFields fields() const;
    bool printMode() const { return printMode_; }
    // The report file name (the save dialog's file name).
    QString reportFileName() const { return saveFileName_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    ReportSubject subject() const;
    bool saveReport();
    bool printReport();

    Prompter& prompter_;
    SubjectProvider subject_;
    SaveFileChooser chooseFile_;
    PrinterChooser choosePrinter_;
    std::function<void()> openHelp_;
    bool printMode_ = false;
    // The save dialog's state: the file written and where the dialog opens.
    QString saveFileName_;
    QString saveInitialDir_;

    QLabel* lblHeading_;
    QCheckBox* cbFileName_;
    QCheckBox* cbSource_;
    QCheckBox* cbDateDownloaded_;
    QCheckBox* cbDateOpened_;
    QCheckBox* cbVirusChecked_;
    QCheckBox* cbDescription_;
    QLabel* lblFilename_;
    QLineEdit* edtPrintFile_;
    QPushButton* cmdBrowse_;
    QLabel* lblWarning_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

}  // namespace fm
