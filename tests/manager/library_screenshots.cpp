// Pictures of the library window for the documentation: the default
// library, a folder with files, and a selected file's record. Not a test;
// tools/screenshots.sh runs it under a virtual X server.
//   library_screenshots <output directory> <name suffix> [dark]
// "dark" takes a dark desktop palette from the start.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <fstream>

#include "core/clock.h"
#include "core/ini_file.h"
#include "core/prompter.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/short_date.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/tfrm_manager.h"
#include "platform/qt_shell.h"
#include "support/dark_palette.h"
#include "support/silent_ports.h"

namespace {

using fm::test::SilentPrompter;
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void waitLoaded(fm::TfrmManager& w) {
    while (w.filePane()->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    settle();
}

// A dark desktop theme's colours (as the palette test has them).
using fm::test::darkPalette;

bool save(QWidget& w, const QString& dir, const QString& name) {
    const QString path = dir + "/library-" + name + ".png";
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: library_screenshots <directory> <suffix> [dark]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString suffix = QString::fromLocal8Bit(argv[2]);
    if (argc > 3 && QByteArray(argv[3]) == "dark")
        QApplication::setPalette(darkPalette());
    QDir().mkpath(out);

    QTemporaryDir home;
    const std::string profile = home.path().toStdString() + "/";
    ::setenv("FETCHMOOR_HOME", profile.c_str(), 1);
    fm::IniFile settings(profile + "dlmain.ini");
    settings.writeString("Main", "DefaultRoot", profile + "Library/");

    SilentPrompter prompter;
    fm::QtShell shell;
    fm::SystemClock clock;
    fm::LibrarySession session;
    fm::TfrmManager window(session, prompter, shell, clock);
    window.FormCreate();  // first run: the default library
    window.resize(900, 600);
    window.move(0, 0);
    window.show();
    // The pointer away from the window: no hover highlight, no hint in the
    // status bar.
    QCursor::setPos(window.screen()->geometry().bottomRight());
    waitLoaded(window);
    bool ok = save(window, out, "default" + suffix);

    // A folder with files and records.
    fm::Catalogue cat;
    const std::string games = cat.folderDirectory(1, "Games");
    const std::string info = cat.folderInfoFile("Programs", "Games");
    const struct {
        const char* name;
        int kb;
        const char* desc;
        const char* source;
    } files[] = {
        {"chess-2.4.tar.gz", 812, "Chess engine with a board window",
         "http://downloads.example.org/chess/chess-2.4.tar.gz"},
        {"puzzle-pack.zip", 2310, "Forty puzzles for the weekend",
         "ftp://ftp.example.net/pub/games/puzzle-pack.zip"},
        {"racer-setup.exe", 15400, "Click here to edit", "www.example.com/racer-setup.exe"},
        {"manual.pdf", 640, "Manual of the racing game", "http://docs.example.com/manual.pdf"},
        {"readme.txt", 3, "Click here to edit", "Click here to edit"},
        {"soundtrack.ogg", 5120, "Music of the racing game", "http://music.example.com/st.ogg"},
    };
    for (const auto& f : files) {
        std::ofstream(games + f.name) << std::string(f.kb * 1024, 'x');
        fm::writeRecordKey(info, f.name, fm::rec::kDesc, f.desc);
        fm::writeRecordKey(info, f.name, fm::rec::kSource, f.source);
        fm::writeRecordKey(info, f.name, fm::rec::kDateDownloaded, fm::todayText(clock));
    }
    fm::writeRecordKey(info, "chess-2.4.tar.gz", fm::rec::kNotes,
                       fm::encodeNotes("Needs the board package.\nTry the level 3 opening book."));
    fm::writeRecordKey(info, "chess-2.4.tar.gz", fm::rec::kDelete, "1");
    fm::writeRecordKey(info, "chess-2.4.tar.gz", fm::rec::kDeleteDays, "30");
    fm::writeRecordKey(info, "chess-2.4.tar.gz", fm::rec::kLastOpened, fm::todayText(clock));

    fm::FolderButton* button = window.nav()->page(0)->button(1);
    window.SimulateFolderPress(button);
    window.CatClick();
    waitLoaded(window);
    window.filePane()->selectNames({"puzzle-pack.zip"});
    settle();
    window.filePane()->selectNames({"chess-2.4.tar.gz"});
    window.filePane()->setFocus();
    settle();
    ok = save(window, out, "folder" + suffix) && ok;

    // Editing the record: the description field highlighted.
    auto* desc = window.findChild<QLineEdit*>("edtDescription");
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    settle();
    desc->setFocus();
    settle();
    desc->setCursorPosition(desc->text().size());
    settle();
    ok = save(window, out, "record" + suffix) && ok;

    // A partial download: the emblem in the pane, the line and Resume in
    // the panel.
    fm::markIncomplete(info, "racer-setup.exe", {19293798, 209715200});
    fm::markIncomplete(info, "soundtrack.ogg", {1200000, -1});
    window.filePane()->setFocus();
    while (window.filePane()->model()->rowOf("racer-setup.exe") < 0 ||
           !window.filePane()
                ->model()
                ->entry(window.filePane()->model()->rowOf("racer-setup.exe"))
                .incomplete)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    window.filePane()->selectNames({"racer-setup.exe"});
    settle();
    ok = save(window, out, "incomplete" + suffix) && ok;
    return ok ? 0 : 1;
}
