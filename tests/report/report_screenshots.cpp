// Pictures of the report dialog in both modes, and a printed report as a
// PDF, for the documentation. Not a test; report_screenshots.sh runs it
// under a virtual X server and turns the PDF's first page into a picture.
//   report_screenshots <output directory>
#include <QApplication>
#include <QEventLoop>
#include <QPrinter>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "library/catalogue.h"
#include "library/records.h"
#include "core/prompter.h"
#include "report/folder_report.h"
#include "report/tfrm_print.h"
#include "support/temp_profile.h"

namespace {

// Answers every question with Yes, whatever the buttons or default offered, and sends messages to
// standard error, so a run under a virtual X server never waits for a user.
class SilentPrompter : public fm::Prompter {
  public:
    fm::PromptAnswer ask(const std::string&, const std::string&, fm::PromptIcon, fm::PromptButtons,
                         std::optional<fm::PromptAnswer>) override {
        return fm::PromptAnswer::Yes;
    }
    void message(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

// Runs a local event loop for `ms` milliseconds so that pending layout and paint events are
// handled before a widget is grabbed; without it the picture could show the dialog half laid out.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Renders the widget into a pixmap and writes it to `path`, in the format given by the file's
// extension; prints "wrote" or "FAILED" with the path for the script's log, and returns whether
// the write worked.
bool save(QWidget& w, const QString& path) {
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// One file of the sample folder; a null pointer leaves that record key unwritten, so the report
// shows the field as missing.
struct Sample {
    const char* name;
    const char* source;
    const char* downloaded;
    const char* opened;
    const char* desc;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Usage errors exit with 2, which keeps them apart from a failed grab, which exits with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_screenshots <output directory>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    fm::test::TempProfile profile;

    fm::Catalogue cat;
    cat.appendSection("Programs", profile.path("lib/Programs/"));
    cat.appendFolder(1, "Programs", "Games", 46);
    const std::string dir = cat.folderDirectory(1, "Games");
    const std::string info = cat.folderInfoFile("Programs", "Games");
    // The samples mix full, partial and empty records, and one description long enough to wrap on
    // the printed page.
    const Sample samples[] = {
        {"asteroids-2.1.tar.gz", "http://games.example.org/arcade/asteroids-2.1.tar.gz",
         "03/02/2024", "03/02/2024", "Arcade classic, source release"},
        {"chess-engine.zip", "ftp://ftp.example.net/pub/chess/chess-engine.zip", "11/02/2024",
         nullptr, "Engine with opening book"},
        {"crossword-pack.pdf", "http://puzzles.example.com/crossword-pack.pdf", "15/02/2024",
         "16/02/2024", "Thirty crosswords for the train"},
        {"manual.txt", nullptr, nullptr, nullptr, nullptr},
        {"pinball.deb", "http://deb.example.org/pool/main/p/pinball/pinball.deb", "01/03/2024",
         nullptr,
         "Table editor included; needs the data package as well, which lives in the same pool "
         "directory and is about forty megabytes"},
        {"solitaire-1.0.AppImage", "http://example.org/solitaire-1.0.AppImage", "07/03/2024",
         "08/03/2024", "Click here to edit"},
        {"tetris.zip", "http://example.org/t.zip", "09/03/2024", nullptr, "Falling blocks"},
    };
    for (const Sample& s : samples) {
        // The file itself must exist, because the report's file list comes from
        // listFolderFiles(dir), not from the records.
        std::ofstream(dir + s.name) << "x";
        if (s.source)
            fm::writeRecordKey(info, s.name, fm::rec::kSource, s.source);
        if (s.downloaded)
            fm::writeRecordKey(info, s.name, fm::rec::kDateDownloaded, s.downloaded);
        if (s.opened)
            fm::writeRecordKey(info, s.name, fm::rec::kLastOpened, s.opened);
        if (s.desc)
            fm::writeRecordKey(info, s.name, fm::rec::kDesc, s.desc);
    }
    // `subject` is captured by reference in the provider below, so it has to outlive the dialog;
    // both live until main returns.
    const fm::ReportSubject subject{"Programs", "Games", fm::listFolderFiles(dir)};

    SilentPrompter prompter;
    fm::TfrmPrint dialog(prompter);
    dialog.setSubjectProvider([&] { return subject; });
    dialog.FormCreate();
    bool ok = true;
    // Save mode first, then print mode; each grab is named after its mode, and `ok &=` keeps a
    // single failure from being hidden by a later success.
    for (bool print : {false, true}) {
        dialog.prepare(print);
        dialog.show();
        settle();
        ok &= save(dialog, out + (print ? "/report-print-dialog.png" : "/report-save-dialog.png"));
        dialog.hide();
    }

    // The printed report with the dialog's initial fields, through its own
    // print path; the long description shows how lines continue.
    const fm::ReportFields fields;
    // A high-resolution PDF printer on A4 with 15 mm margins, the page the printed-report picture
    // is made from.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out + "/report-printed.pdf");
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // printReportText lays the report out on the printer and returns its page count and its
    // columns and lines per page, printed here for the log.
    const fm::PrintedReport printed =
        fm::printReportText(printer, fm::folderReport(fields, subject));
    std::printf("printed %d page(s), %d columns x %d lines\n", printed.pages, printed.columns,
                printed.rows);
    // Only the grabs decide the exit code; the PDF's outcome is just printed.
    return ok ? 0 : 1;
}
