/*
 * Lets the user pick which record fields go into the folder report and then either saves it as a
 * text file or prints it. The dialog has a print mode and a save mode, and `prepare()` switches
 * between them. `ShowParams()` opens it modally. OK builds the text with `folderReport(fields(),
 * subject())` and hands it to `saveReportFile()` or to `printReportText()`. `printReportText()`
 * measures a fixed-pitch font to turn the page into columns and rows, has `printedPages()` lay the
 * text out, and paints one line per row. The subject, the file chooser, the printer chooser and
 * the help opener are hooks: the constructor installs defaults and the setters replace them.
 */
#include "report/tfrm_print.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/profile.h"
#include "core/prompter.h"
#include "platform/qt_strings.h"
#include "ui/dialog_helpers.h"
#include "ui/help_window.h"
#include "ui/window_placement.h"

namespace fm {

namespace {

// Swapped in by `prepare()`; the print text is also the constructor's initial heading.
const QString kPrintHeading = QStringLiteral("Select the fields that you would like to print.");
const QString kSaveHeading =
    QStringLiteral("Select the fields that you would like to save in the report.");

// The printer font: Courier at 8 points, or the desktop's fixed-pitch font
// at 8 points where no Courier-like font is installed.
QFont reportFont() {
    // `QFontInfo` describes the font actually matched, so a missing Courier shows up as a match
    // that is not fixed pitch.
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(8);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(8);
    }
    return font;
}

// The name used in error messages: the output file when printing to a file, otherwise the
// printer's name.
QString printerTarget(const QPrinter& printer) {
    return printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
}

}  // namespace

// Takes columns and rows from the device size in device pixels. For example, a page 4960 pixels
// wide with a character width of 40 gives 124 columns. Throws `ReportWriteError` when begin,
// newPage or end fails, and returns the layout it used.
PrintedReport printReportText(QPrinter& printer, const std::string& text) {
    const auto refused = [&printer] {
        return ReportWriteError("Unable to write to " + printerTarget(printer).toStdString());
    };
    QPainter painter;
    if (!painter.begin(&printer))
        throw refused();
    const QFont font = reportFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    // A fixed-pitch font: every character is as wide as "M".
    const double charWidth = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    const double lineHeight = std::max(1.0, metrics.lineSpacing());
    PrintedReport done;
    // Floor, so a partial column or row at the edge is never used; at least one of each.
    done.columns = std::max(1, static_cast<int>(std::floor(painter.device()->width() / charWidth)));
    done.rows = std::max(1, static_cast<int>(std::floor(painter.device()->height() / lineHeight)));

    const std::vector<PrintedPage> pages = printedPages(
        text, static_cast<std::size_t>(done.columns), static_cast<std::size_t>(done.rows));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // `begin()` already opened the first page, so `newPage()` is only called between pages.
        // The painter is ended before throwing so the job is closed.
        if (p > 0 && !printer.newPage()) {
            painter.end();
            throw refused();
        }
        // `y` is a baseline; the first baseline is at the ascent so the first line's top sits at
        // the page top.
        double y = metrics.ascent();
        for (const std::u32string& line : pages[p]) {
            // An empty printed line draws nothing but still takes its row.
            if (!line.empty())
                painter.drawText(
                    QPointF(0, y),
                    QString::fromUcs4(line.data(), static_cast<qsizetype>(line.size())));
            y += lineHeight;
        }
    }
    // `end()` finishes the job, and a failure there also counts as a refused write.
    if (!painter.end())
        throw refused();
    done.pages = static_cast<int>(pages.size());
    return done;
}

// With an empty provider, `subject()` returns an empty `ReportSubject`, so the proposal is
// "Report.txt" and the report has no file lines.
TfrmPrint::TfrmPrint(Prompter& prompter, QWidget* parent)
    : TfrmPrint(prompter, SubjectProvider(), parent) {}

TfrmPrint::TfrmPrint(Prompter& prompter, SubjectProvider subject, QWidget* parent)
    : QDialog(parent), prompter_(prompter), subject_(std::move(subject)) {
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("Print a Report"));
    setModal(true);
    setSizeGripEnabled(false);

    // The default chooser: the dialog lives only for this call, and cancelling or returning no
    // selection yields nullopt.
    chooseFile_ = [this](const QString& directory,
                         const QString& fileName) -> std::optional<QString> {
        std::unique_ptr<QFileDialog> dialog(makeSaveDialog(this, directory, fileName));
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return std::nullopt;
        return dialog->selectedFiles().first();
    };
    // The default printer chooser: `QPrintDialog` sets up `printer` in place and reports whether
    // the user accepted.
    choosePrinter_ = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintDialog1"));
        return dialog.exec() == QDialog::Accepted;
    };
    openHelp_ = [] { help::openHelpFile(); };

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblHeading_ = new QLabel(kPrintHeading);
    named(lblHeading_, "lblHeading");
    lblHeading_->setWordWrap(true);
    cbFileName_ = new QCheckBox(QStringLiteral("File Name"));
    cbSource_ = new QCheckBox(QStringLiteral("Source"));
    cbDateDownloaded_ = new QCheckBox(QStringLiteral("Date Downloaded"));
    cbDateOpened_ = new QCheckBox(QStringLiteral("Date Opened"));
    cbVirusChecked_ = new QCheckBox(QStringLiteral("Virus Checked"));
    cbDescription_ = new QCheckBox(QStringLiteral("Description"));
    named(cbFileName_, "cbFileName");
    named(cbSource_, "cbSource");
    named(cbDateDownloaded_, "cbDateDownloaded");
    named(cbDateOpened_, "cbDateOpened");
    named(cbVirusChecked_, "cbVirusChecked");
    named(cbDescription_, "cbDescription");
    // The initial check states come from `ReportFields`' defaults, so the dialog and the struct
    // cannot disagree.
    const ReportFields initial;
    cbFileName_->setChecked(initial.fileName);
    cbSource_->setChecked(initial.source);
    cbDateDownloaded_->setChecked(initial.dateDownloaded);
    cbDateOpened_->setChecked(initial.dateOpened);
    cbVirusChecked_->setChecked(initial.virusChecked);
    cbDescription_->setChecked(initial.description);

    lblFilename_ = new QLabel(QStringLiteral("Report Filename"));
    named(lblFilename_, "lblFilename");
    edtPrintFile_ = new QLineEdit;
    named(edtPrintFile_, "edtPrintFile");
    // The path changes only through Browse; the button-coloured background makes the field look
    // inactive.
    edtPrintFile_->setReadOnly(true);
    QPalette face = edtPrintFile_->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    edtPrintFile_->setPalette(face);
    lblFilename_->setBuddy(edtPrintFile_);
    cmdBrowse_ = new QPushButton(QStringLiteral("..."));
    named(cmdBrowse_, "cmdBrowse");
    // Keeps this button from becoming the one Enter presses while it has focus.
    cmdBrowse_->setAutoDefault(false);
    cmdBrowse_->setFixedWidth(28);
    lblWarning_ = new QLabel(QStringLiteral(
        "Please note that long fields may prevent the information from fitting on a single line "
        "when printed (wrap to the next line).  If you encounter this, it is recommended that you "
        "save a report first and then adjust the document formatting manually before printing."));
    named(lblWarning_, "lblWarning");
    lblWarning_->setWordWrap(true);
    lblWarning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdOK_ = dialogs::makeOkButton();
    cmdCancel_ = dialogs::makeCancelButton();

    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(12);
    boxes->setVerticalSpacing(4);
    boxes->addWidget(cbFileName_, 0, 0);
    boxes->addWidget(cbSource_, 1, 0);
    boxes->addWidget(cbDateDownloaded_, 2, 0);
    boxes->addWidget(cbDateOpened_, 0, 1);
    boxes->addWidget(cbVirusChecked_, 1, 1);
    boxes->addWidget(cbDescription_, 2, 1);

    // The file controls (saving) and the warning (printing) take turns in
    // the same place.
    auto* fileArea = new QWidget;
    auto* fileGrid = new QGridLayout(fileArea);
    fileGrid->setContentsMargins(0, 0, 0, 0);
    fileGrid->setVerticalSpacing(2);
    fileGrid->addWidget(lblFilename_, 0, 0, 1, 2);
    fileGrid->addWidget(edtPrintFile_, 1, 0);
    fileGrid->addWidget(cmdBrowse_, 1, 1);
    // Both widgets share cell (0,0); `prepare()` makes only one of them visible.
    auto* shared = new QGridLayout;
    shared->addWidget(fileArea, 0, 0, Qt::AlignTop);
    shared->addWidget(lblWarning_, 0, 0, Qt::AlignTop);

    QHBoxLayout* buttons = dialogs::buttonRow({cmdOK_, cmdCancel_});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(lblHeading_);
    layout->addLayout(boxes);
    layout->addLayout(shared, 1);
    layout->addLayout(buttons);
    setFixedSize(293, 272);

    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
    connect(cmdBrowse_, &QPushButton::clicked, this, [this] { cmdBrowseClick(); });

    // The proposal must exist before `prepare()`, which derives the save-mode proposal from it;
    // the dialog starts in print mode.
    FormCreate();
    prepare(true);
}

TfrmPrint::~TfrmPrint() = default;

void TfrmPrint::setSubjectProvider(SubjectProvider provider) {
    subject_ = std::move(provider);
}

void TfrmPrint::setSaveFileChooser(SaveFileChooser chooser) {
    chooseFile_ = std::move(chooser);
}

void TfrmPrint::setPrinterChooser(PrinterChooser chooser) {
    choosePrinter_ = std::move(chooser);
}

void TfrmPrint::setHelpOpener(std::function<void()> opener) {
    openHelp_ = std::move(opener);
}

// The caller owns the returned dialog, which is also parented to `parent`. Only the file name is
// preselected because the directory is passed separately.
QFileDialog* TfrmPrint::makeSaveDialog(QWidget* parent, const QString& directory,
                                       const QString& fileName) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Save Report As"), directory);
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setNameFilter(QStringLiteral("Text files (*.txt)"));
    // The filter matches "*.TXT" and "*.Txt" too, as the design's "*.TXT"
    // did on a file system that ignores case.
    dialog->setFilter(dialog->filter() & ~QDir::Filters(QDir::CaseSensitive));
    // OK asks the replace question itself.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(QFileInfo(fileName).fileName());
    return dialog;
}

// Asked anew on each use, so a report reflects the folder current at OK time.
ReportSubject TfrmPrint::subject() const {
    return subject_ ? subject_() : ReportSubject{};
}

// `saveInitialDir_` keeps a trailing '/' so a file name can be appended directly.
void TfrmPrint::FormCreate() {
    const std::string folder = subject().folder;
    // Reports are the user's documents: they go there, not into the hidden
    // profile directory.
    saveFileName_ = toQ(userDocumentsDirectory() + (folder.empty() ? "Report" : folder) + ".txt");
    saveInitialDir_ = QFileInfo(saveFileName_).absolutePath() + QLatin1Char('/');
    edtPrintFile_->setText(saveFileName_);
}

// In save mode the name is rebuilt from the current folder each time while the directory is kept.
// For example, a previous "/home/u/Docs/Old.txt" with current folder "Games" becomes
// "/home/u/Docs/Games.txt", so a name picked through Browse is replaced on the next opening.
void TfrmPrint::prepare(bool print) {
    printMode_ = print;
    lblFilename_->setVisible(!print);
    edtPrintFile_->setVisible(!print);
    cmdBrowse_->setVisible(!print);
    lblWarning_->setVisible(print);
    if (print) {
        setWindowTitle(QStringLiteral("Print a Report"));
        lblHeading_->setText(kPrintHeading);
        return;
    }
    // The proposal follows the folder shown now, in the directory of the
    // previous report. Without a current folder (nothing to name it after)
    // it stays "Report.txt" rather than a bare ".txt".
    saveInitialDir_ = QFileInfo(saveFileName_).absolutePath() + QLatin1Char('/');
    const std::string folder = subject().folder;
    saveFileName_ = saveInitialDir_ + (folder.empty() ? QStringLiteral("Report") : toQ(folder)) +
                    QStringLiteral(".txt");
    edtPrintFile_->setText(saveFileName_);
    setWindowTitle(QStringLiteral("Save a Report"));
    lblHeading_->setText(kSaveHeading);
}

// Returns `exec()`'s result: Accepted only when `cmdOKClick` succeeded.
int TfrmPrint::ShowParams(bool print) {
    prepare(print);
    // Centred on the screen the user works on, not over the window that owns it.
    placement::centreOnWorkScreen(this);
    return exec();
}

ReportFields TfrmPrint::fields() const {
    ReportFields f;
    f.fileName = cbFileName_->isChecked();
    f.source = cbSource_->isChecked();
    f.dateDownloaded = cbDateDownloaded_->isChecked();
    f.dateOpened = cbDateOpened_->isChecked();
    f.virusChecked = cbVirusChecked_->isChecked();
    f.description = cbDescription_->isChecked();
    return f;
}

// Only a finished save or print closes the dialog. A declined replace, a cancelled printer choice
// or an error leaves it open for another try.
bool TfrmPrint::cmdOKClick() {
    const bool done = printMode_ ? printReport() : saveReport();
    if (done)
        accept();
    return done;
}

// `exists()` follows links and is false for a dangling link, so `isSymLink()` covers that case
// too. Any answer but Yes abandons the save. Both `LibraryError` from `folderReport` and
// `ReportWriteError` reach the user as their `what()` text.
bool TfrmPrint::saveReport() {
    const QString path = saveFileName_;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        const std::string question = "The specified file \"" + path.toStdString() +
                                     "\" already exists.  Replace the existing file?";
        if (prompter_.ask("Warning", question, PromptIcon::Warning, PromptButtons::YesNo) !=
            PromptAnswer::Yes)
            return false;
    }
    try {
        saveReportFile(path.toStdString(), folderReport(fields(), subject()));
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        return false;
    }
    return true;
}

bool TfrmPrint::printReport() {
    // HighResolution makes device pixels match the printer's resolution, which `printReportText`
    // divides into columns and rows. With no chooser set, nothing is printed.
    QPrinter printer(QPrinter::HighResolution);
    if (!choosePrinter_ || !choosePrinter_(printer))
        return false;
    try {
        printReportText(printer, folderReport(fields(), subject()));
    } catch (const std::exception& e) {
        prompter_.message(e.what());
        return false;
    }
    return true;
}

void TfrmPrint::cmdCancelClick() {
    reject();
}

// Browse starts in the current proposal's directory with its name preselected; a cancelled or
// empty choice leaves the proposal unchanged.
void TfrmPrint::cmdBrowseClick() {
    if (!chooseFile_)
        return;
    const std::optional<QString> chosen =
        chooseFile_(QFileInfo(saveFileName_).absolutePath(), saveFileName_);
    if (!chosen || chosen->isEmpty())
        return;
    saveFileName_ = *chosen;
    edtPrintFile_->setText(saveFileName_);
}

// The help key opens help through `openHelp_`; every other key keeps the dialog's usual handling,
// such as Escape to cancel.
void TfrmPrint::keyPressEvent(QKeyEvent* e) {
    if (!dialogs::handleHelpKey(e, openHelp_))
        QDialog::keyPressEvent(e);
}

}  // namespace fm
