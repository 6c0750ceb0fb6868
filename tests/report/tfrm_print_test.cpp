// The report dialog, offscreen: its controls, the report file name, saving
// with the replace question and write failures, printing to PDF, and the
// library window as the source of the folder and its file list.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/ini_file.h"
#include "core/profile.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "manager/file_pane.h"
#include "manager/manager_fakes.h"
#include "manager/tfrm_manager.h"
#include "report/folder_report.h"
#include "report/tfrm_print.h"
#include "support/controls.h"
#include "support/temp_profile.h"

using namespace fm;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary, so "\r\n" line ends are compared exactly as written; a file that
// can't be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates or truncates `path` and writes `text` in binary, with no newline translation.
void touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

// Pages of a PDF written by Qt: its page objects.
int pdfPageCount(const QString& path) {
    // Returns -1 if the file can't be read. Latin-1 maps each byte to one character, so the
    // compressed streams don't disturb the search; the lookahead counts "/Type /Page" but not
    // "/Type /Pages", the page tree's own node.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString bytes = QString::fromLatin1(f.readAll());
    return int(bytes.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

// A printer that writes the given PDF file on A4 with 10 mm margins.
void pdfPrinter(QPrinter& printer, const QString& path) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

}  // namespace

// Each test function gets a fresh temporary profile with HOME pointed into it, a Programs/Games
// folder of two files, and a newly created dialog; cleanup undoes HOME and drops the dialog and
// the profile.
class TfrmPrintTest : public QObject {
    Q_OBJECT

  private:
    // Held by pointer so init can make a new profile for each test and cleanup can remove it.
    std::unique_ptr<test::TempProfile> profile_;
    test::ScriptedPrompter prompter_;
    // Reset in cleanup before the profile, so the dialog is gone before its directories are.
    std::unique_ptr<TfrmPrint> dialog_;
    // Read through the dialog's provider on every call, so a test changes it and then calls
    // prepare or FormCreate to see the change.
    ReportSubject subject_;
    std::string folderDir_;

    // A fresh Catalogue gives the info file of Programs/Games, the file writeRecordKey stores
    // records in.
    std::string info() const { return Catalogue().folderInfoFile("Programs", "Games"); }
    // HOME as it was before init, put back in cleanup.
    QByteArray oldHome_;
    // Where reports are proposed: the user's documents directory.
    QString docsDir() const { return QString::fromStdString(profile_->path("home/Documents/")); }
    // Finds a control of the dialog by its object name.
    template <class T>
    T* child(const char* name) {
        return test::control<T>(dialog_.get(), name);
    }
    // A dialog reading `subject_`, created as at start-up.
    void createDialog() {
        dialog_ = std::make_unique<TfrmPrint>(prompter_);
        dialog_->setSubjectProvider([this] { return subject_; });
        // Help is a no-op here so that F1 launches nothing; shownModallyAndF1OpensHelp replaces it
        // with a counter.
        dialog_->setHelpOpener([] {});
        dialog_->FormCreate();
    }

  private slots:
    // Runs before each test function.
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        oldHome_ = qgetenv("HOME");
        // HOME inside the profile makes the proposed documents directory profile/home/Documents.
        qputenv("HOME", QByteArray::fromStdString(profile_->path("home")));
        QVERIFY(QDir().mkpath(docsDir()));
        // The prompter is a member that outlives each test, so its recorded questions, messages
        // and answers are cleared here.
        prompter_ = test::ScriptedPrompter{};
        Catalogue cat;
        cat.appendSection("Programs", profile_->path("lib/Programs/"));
        cat.appendFolder(1, "Programs", "Games", 46);
        folderDir_ = cat.folderDirectory(1, "Games");
        // Only a.zip gets records; setup.exe shows the missing-value dashes in every field.
        touch(folderDir_ + "a.zip");
        touch(folderDir_ + "setup.exe");
        writeRecordKey(info(), "a.zip", rec::kDesc, "Archive");
        writeRecordKey(info(), "a.zip", rec::kSource, "http://example.org/a");
        writeRecordKey(info(), "a.zip", rec::kDateDownloaded, "01/02/2024");
        subject_ = {"Programs", "Games", listFolderFiles(folderDir_)};
        createDialog();
    }
    // HOME is restored so that later tests and the rest of the process see the real value.
    void cleanup() {
        dialog_.reset();
        qputenv("HOME", oldHome_);
        profile_.reset();
    }

    void controlsAndInitialState() {
        QCOMPARE(dialog_->size(), QSize(293, 272));
        // Equal minimum and maximum sizes make the dialog fixed-size.
        QCOMPARE(dialog_->minimumSize(), dialog_->maximumSize());
        const struct {
            const char* name;
            const char* text;
            bool checked;
        } boxes[] = {
            {"cbFileName", "File Name", true},
            {"cbSource", "Source", true},
            {"cbDateDownloaded", "Date Downloaded", true},
            {"cbDateOpened", "Date Opened", false},
            {"cbVirusChecked", "Virus Checked", false},
            {"cbDescription", "Description", true},
        };
        // The initial ticks: four of the six fields are on, Date Opened and Virus Checked are off.
        for (const auto& b : boxes) {
            auto* box = child<QCheckBox>(b.name);
            QCOMPARE(box->text(), QString::fromLatin1(b.text));
            QCOMPARE(box->isChecked(), b.checked);
        }
        QCOMPARE(child<QLabel>("lblFilename")->text(), QStringLiteral("Report Filename"));
        QVERIFY(child<QLineEdit>("edtPrintFile")->isReadOnly());
        QCOMPARE(child<QPushButton>("cmdBrowse")->text(), QStringLiteral("..."));
        QCOMPARE(child<QLabel>("lblWarning")->text(),
                 QStringLiteral("Please note that long fields may prevent the information from "
                                "fitting on a single line when printed (wrap to the next line).  "
                                "If you encounter this, it is recommended that you save a report "
                                "first and then adjust the document formatting manually before "
                                "printing."));
        QVERIFY(child<QLabel>("lblWarning")->wordWrap());
        QVERIFY(child<QLabel>("lblHeading")->wordWrap());
        QCOMPARE(child<QPushButton>("cmdOK")->text(), QStringLiteral("&OK"));
        QVERIFY(child<QPushButton>("cmdOK")->isDefault());
        QCOMPARE(child<QPushButton>("cmdCancel")->text(), QStringLiteral("&Cancel"));
    }

    void printAndSaveModes() {
        const char* fileControls[] = {"lblFilename", "edtPrintFile", "cmdBrowse"};
        // Print mode hides the file-name controls and shows the wrapping warning; save mode below
        // does the opposite and proposes a file name.
        dialog_->prepare(true);
        QCOMPARE(dialog_->windowTitle(), QStringLiteral("Print a Report"));
        QCOMPARE(child<QLabel>("lblHeading")->text(),
                 QStringLiteral("Select the fields that you would like to print."));
        for (const char* name : fileControls)
            QVERIFY2(child<QWidget>(name)->isHidden(), name);
        QVERIFY(!child<QLabel>("lblWarning")->isHidden());

        dialog_->prepare(false);
        QCOMPARE(dialog_->windowTitle(), QStringLiteral("Save a Report"));
        QCOMPARE(child<QLabel>("lblHeading")->text(),
                 QStringLiteral("Select the fields that you would like to save in the report."));
        for (const char* name : fileControls)
            QVERIFY2(!child<QWidget>(name)->isHidden(), name);
        QVERIFY(child<QLabel>("lblWarning")->isHidden());
        QCOMPARE(child<QLineEdit>("edtPrintFile")->text(), docsDir() + "Games.txt");
    }

    // The proposal: the folder's name in the directory of the previous
    // report, the user's documents directory at first (never the hidden
    // profile directory); Report.txt without a folder. Browse opens where
    // the proposal is.
    void reportFileName() {
        // With no folder at all, the proposed name is Report.txt.
        subject_ = {};
        dialog_->FormCreate();
        QCOMPARE(dialog_->reportFileName(), docsDir() + "Report.txt");
        // The proposal never points into the program directory.
        QVERIFY(QFileInfo(dialog_->reportFileName()).absolutePath() + "/" !=
                QString::fromStdString(programDirectory()));
        QCOMPARE(child<QLineEdit>("edtPrintFile")->text(), docsDir() + "Report.txt");
        dialog_->prepare(false);
        QCOMPARE(dialog_->reportFileName(), docsDir() + "Report.txt");

        // A folder with no files still gives the folder's name.
        subject_ = {"Programs", "Games", {}};
        dialog_->prepare(false);
        QCOMPARE(dialog_->reportFileName(), docsDir() + "Games.txt");

        const QString elsewhere = QString::fromStdString(profile_->path("elsewhere/"));
        QStringList asked;
        std::optional<QString> answer = elsewhere + "mine.txt";
        // The chooser stands in for the file dialog; it receives the proposal's directory without
        // a trailing slash, and the proposed path.
        dialog_->setSaveFileChooser([&](const QString& dir, const QString& name) {
            asked << dir << name;
            return answer;
        });
        dialog_->cmdBrowseClick();
        QCOMPARE(asked, (QStringList{QString::fromStdString(profile_->path("home/Documents")),
                                     docsDir() + "Games.txt"}));
        QCOMPARE(child<QLineEdit>("edtPrintFile")->text(), elsewhere + "mine.txt");
        // std::nullopt plays a cancelled file dialog.
        answer = std::nullopt;  // cancelled: nothing changes
        dialog_->cmdBrowseClick();
        QCOMPARE(dialog_->reportFileName(), elsewhere + "mine.txt");

        // The browsed directory is remembered: the next proposal puts the new folder's name in it,
        // giving elsewhere/Tools.txt.
        subject_.folder = "Tools";
        dialog_->prepare(false);
        QCOMPARE(dialog_->reportFileName(), elsewhere + "Tools.txt");
        QCOMPARE(child<QLineEdit>("edtPrintFile")->text(), elsewhere + "Tools.txt");
    }

    // "Text files (*.txt)" lists text files whatever the case of ".txt".
    void saveDialogListsTextFilesInAnyCase() {
        const QString dir = docsDir();
        // "etxt" has no dot and d.doc the wrong extension, so the filter must leave both out.
        for (const char* name : {"a.TXT", "b.txt", "c.Txt", "d.doc", "etxt"})
            touch((dir + name).toStdString());
        std::unique_ptr<QFileDialog> dialog(
            TfrmPrint::makeSaveDialog(nullptr, dir, dir + "Games.txt"));
        // Only the non-native dialog has the "listView" child searched for below.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("SaveDialog1"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Report As"));
        QCOMPARE(dialog->nameFilters(), QStringList{"Text files (*.txt)"});
        dialog->show();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list);
        const auto shown = [&] {
            QStringList names;
            QAbstractItemModel* m = list->model();
            for (int r = 0; r < m->rowCount(list->rootIndex()); ++r)
                names << m->index(r, 0, list->rootIndex()).data().toString();
            names.sort();
            return names;
        };
        // The dialog's file system model fills asynchronously, so this polls for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList{"a.TXT", "b.txt", "c.Txt"}), 30000);
    }

    // Ticks set while in one mode survive prepare calls in either mode.
    void saveWritesTheReportAndAsksBeforeReplacing() {
        child<QCheckBox>("cbDescription")->setChecked(false);
        child<QCheckBox>("cbDateOpened")->setChecked(true);
        dialog_->prepare(true);
        dialog_->prepare(false);  // the boxes stay as left
        QVERIFY(!child<QCheckBox>("cbDescription")->isChecked());
        QVERIFY(child<QCheckBox>("cbDateOpened")->isChecked());

        const std::string path = docsDir().toStdString() + "Games.txt";
        // A successful save returns true and accepts the dialog; no question is asked while the
        // file doesn't exist yet.
        QVERIFY(dialog_->cmdOKClick());
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QVERIFY(prompter_.questions.empty());
        // The header is followed by a blank line and every line ends in CRLF; a column is as wide
        // as its widest value plus two spaces, e.g. FILENAME takes 11 (setup.exe 9 + 2), and
        // missing values are ten dashes. DESCRIPTION is missing because it was unticked, and
        // OPENED is present because it was ticked.
        const std::string first =
            "FILENAME   SOURCE                DOWNLOADED  OPENED      \r\n"
            "\r\n"
            "a.zip      http://example.org/a  01/02/2024  ----------\r\n"
            "setup.exe  ----------            ----------  ----------\r\n";
        QCOMPARE(slurp(path), first);

        // The second save asks; No keeps the old file and the dialog open.
        writeRecordKey(info(), "setup.exe", rec::kLastOpened, "05/06/2024");
        // Clearing the result shows below that a refused replacement doesn't accept the dialog.
        dialog_->setResult(0);
        prompter_.answers = {PromptAnswer::No};
        QVERIFY(!dialog_->cmdOKClick());
        QCOMPARE(prompter_.questions.size(), size_t(1));
        QCOMPARE(prompter_.questions[0].text,
                 "The specified file \"" + path + "\" already exists.  Replace the existing file?");
        QCOMPARE(dialog_->result(), 0);
        QCOMPARE(slurp(path), first);

        prompter_.answers = {PromptAnswer::Yes};
        QVERIFY(dialog_->cmdOKClick());
        // The replacement is exactly folderReport for the dialog's current fields, and it picks up
        // the record changed since the first save.
        QCOMPARE(slurp(path), folderReport(dialog_->fields(), subject_));
        QVERIFY(slurp(path).find("05/06/2024") != std::string::npos);
        QVERIFY(prompter_.messages.empty());
    }

    // "gone/" is never created, so the write fails; the message carries the system's error text,
    // and the dialog stays visible with no file written.
    void saveFailureKeepsTheDialogOpen() {
        const QString missing = QString::fromStdString(profile_->path("gone/")) + "r.txt";
        dialog_->setSaveFileChooser(
            [&](const QString&, const QString&) -> std::optional<QString> { return missing; });
        dialog_->prepare(false);
        dialog_->show();
        dialog_->cmdBrowseClick();
        QVERIFY(!dialog_->cmdOKClick());
        QCOMPARE(prompter_.messages,
                 std::vector<std::string>{"Unable to write to " + missing.toStdString() +
                                          ": No such file or directory"});
        QVERIFY(dialog_->isVisible());
        QVERIFY(!QFile::exists(missing));
    }

    // 250 files force several pages, and a 400-character description is far wider than a line.
    void printsToPdfInPagesWithContinuedLines() {
        // A long folder: 250 files and one description far wider than a page.
        subject_.fileNames.clear();
        for (int i = 0; i < 250; ++i)
            subject_.fileNames.push_back(QString::asprintf("file-%03d.bin", i).toStdString());
        const std::string tail = "END-OF-THE-LONG-DESCRIPTION";
        writeRecordKey(info(), "file-007.bin", rec::kDesc, std::string(400, 'w') + tail);

        const QString pdf = QString::fromStdString(profile_->path("report.pdf"));
        int chooserCalls = 0;
        // The chooser stands in for the print dialog; it sets up the PDF and returns true to go
        // ahead, and it must be called exactly once.
        dialog_->setPrinterChooser([&](QPrinter& printer) {
            ++chooserCalls;
            pdfPrinter(printer, pdf);
            return true;
        });
        dialog_->prepare(true);
        QVERIFY(dialog_->cmdOKClick());
        QCOMPARE(chooserCalls, 1);
        QVERIFY(prompter_.messages.empty());
        QVERIFY(QFile::exists(pdf));

        // The layout the same printer gets: 8-point fixed pitch on A4 gives
        // roughly 110 columns and 80 to 90 lines a page.
        QPrinter probe(QPrinter::HighResolution);
        pdfPrinter(probe, QString::fromStdString(profile_->path("probe.pdf")));
        const std::string text = folderReport(dialog_->fields(), subject_);
        const PrintedReport layout = printReportText(probe, text);
        QVERIFY2(layout.columns >= 100 && layout.columns <= 125,
                 qPrintable(QString::number(layout.columns)));
        QVERIFY2(layout.rows >= 70 && layout.rows <= 100, qPrintable(QString::number(layout.rows)));
        // printedPages splits the text by the same columns and rows; its page count must match
        // both the layout and the page objects in the PDF.
        const auto pages =
            printedPages(text, std::size_t(layout.columns), std::size_t(layout.rows));
        QCOMPARE(int(pages.size()), layout.pages);
        QVERIFY(layout.pages >= 3);
        QCOMPARE(pdfPageCount(pdf), layout.pages);

        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // The layout and page checks have already run; only the check of the PDF's text is
        // skipped.
        if (pdftotext.isEmpty())
            QSKIP("pdftotext is not installed; the text of the PDF is not checked");
        QProcess p;
        // -layout keeps the columns in place, and "-" writes the text to standard output.
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString printed = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(printed.contains(QStringLiteral("FILENAME")));
        QVERIFY(printed.contains(QStringLiteral("file-000.bin")));
        QVERIFY(printed.contains(QStringLiteral("file-249.bin")));
        // The long description continues at the left edge of later lines,
        // and nothing of it is lost at the right edge.
        const qsizetype at = printed.indexOf(QStringLiteral("file-007.bin"));
        // Continuation lines start at the left edge, so at least three lines must begin, after
        // whitespace, with a run of 50 or more w.
        QVERIFY2(printed.count(QRegularExpression(QStringLiteral("\\n\\s*w{50,}"))) >= 3,
                 qPrintable(printed.mid(at, 800)));
        QString joined = printed;
        // With all whitespace removed, the wrapped pieces join up again; the full 400 w followed
        // by the tail shows that nothing was cut at the right edge.
        joined.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY(joined.contains(QString(400, QLatin1Char('w')) + QString::fromStdString(tail)));
        // pdftotext ends each page with a form feed, so their count equals the number of pages.
        QCOMPARE(int(printed.count(QLatin1Char('\f'))), layout.pages);
    }

    void cancelledPrintDialogPrintsNothing() {
        const QString pdf = QString::fromStdString(profile_->path("never.pdf"));
        // Returning false plays a cancelled print dialog: no PDF, no message, and the dialog stays
        // open.
        dialog_->setPrinterChooser([&](QPrinter& printer) {
            pdfPrinter(printer, pdf);
            return false;
        });
        dialog_->prepare(true);
        dialog_->show();
        QVERIFY(!dialog_->cmdOKClick());
        QVERIFY(dialog_->isVisible());
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(prompter_.messages.empty());
    }

    void unwritablePdfIsReported() {
        const QString pdf = QString::fromStdString(profile_->path("gone/out.pdf"));
        // The PDF's directory doesn't exist; unlike the save failure, the message has no system
        // error text.
        dialog_->setPrinterChooser([&](QPrinter& printer) {
            pdfPrinter(printer, pdf);
            return true;
        });
        dialog_->prepare(true);
        QVERIFY(!dialog_->cmdOKClick());
        QCOMPARE(prompter_.messages,
                 std::vector<std::string>{"Unable to write to " + pdf.toStdString()});
    }

    void shownModallyAndF1OpensHelp() {
        int helps = 0;
        dialog_->setHelpOpener([&] { ++helps; });
        bool wasModal = false;
        // The timer fires inside the modal loop that ShowParams runs, so the checks see the dialog
        // while it is shown; F1 must call the help opener once, and Cancel closes the dialog with
        // Rejected.
        QTimer::singleShot(0, dialog_.get(), [&] {
            wasModal = dialog_->isModal() && dialog_->isVisible();
            QTest::keyClick(dialog_.get(), Qt::Key_F1);
            QTest::mouseClick(child<QPushButton>("cmdCancel"), Qt::LeftButton);
        });
        QCOMPARE(dialog_->ShowParams(false), int(QDialog::Rejected));
        QVERIFY(wasModal);
        QCOMPARE(helps, 1);
        QVERIFY(!dialog_->isVisible());
        // Cancelling writes no report.
        QVERIFY(!QFile::exists(docsDir() + "Games.txt"));
    }

    // Given the library window's subject, the dialog reports its current
    // section and folder, and the pane's files in the pane's order.
    void readsTheLibraryWindow() {
        IniFile settings(programDirectory() + "dlmain.ini");
        settings.writeString("Main", "FirstRun", "0");
        settings.writeString("Download", "Speed", "28800");
        // 3000 bytes against 1, so the size order is the reverse of the name order.
        touch(folderDir_ + "a.zip", std::string(3000, 'a'));
        touch(folderDir_ + "setup.exe", "s");
        test::RecordingShell shell;
        test::StillClock clock;
        // A fixed time for the manager's clock.
        clock.set(1700000000);
        LibrarySession session;
        auto manager = std::make_unique<TfrmManager>(session, prompter_, shell, clock);
        manager->FormCreate();
        // The pane loads asynchronously; this waits up to 10 seconds before counting files.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->filePane()->isLoading(), 10000);
        QCOMPARE(manager->filePane()->fileCount(), 2);
        // Smallest first: the reverse of the name order.
        manager->filePane()->model()->sort(FileListModel::Size, Qt::AscendingOrder);

        dialog_.reset();
        // This constructor takes the provider directly, and the proposal already follows the
        // manager's folder without a FormCreate call.
        dialog_ =
            std::make_unique<TfrmPrint>(prompter_, [&manager] { return manager->reportSubject(); });
        QCOMPARE(dialog_->reportFileName(), docsDir() + "Games.txt");
        dialog_->prepare(false);
        QVERIFY(dialog_->cmdOKClick());
        const std::string report = slurp(docsDir().toStdString() + "Games.txt");
        // setup.exe comes first, following the pane's size sort, and the columns are those of the
        // initial ticks.
        QCOMPARE(report, std::string("FILENAME   SOURCE                DOWNLOADED  DESCRIPTION\r\n"
                                     "\r\n"
                                     "setup.exe  ----------            ----------  ----------\r\n"
                                     "a.zip      http://example.org/a  01/02/2024  Archive\r\n"));
        // The dialog goes first because its provider captures `manager` by reference.
        dialog_.reset();
        manager.reset();
    }
};

QTEST_MAIN(TfrmPrintTest)
#include "tfrm_print_test.moc"
