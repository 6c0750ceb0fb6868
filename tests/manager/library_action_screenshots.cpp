// Pictures of the library window's tool bar at each edge, with and without
// labels, of the drop menu and of the Confirm Delete and Properties dialogs,
// for the documentation. Not a test; tools/screenshots.sh runs it under a
// virtual X server.
//   library_action_screenshots <output directory>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "core/clock.h"
#include "core/ini_file.h"
#include "core/prompter.h"
#include "library/catalogue.h"
#include "library/section_folder_delete_move.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_section_props.h"
#include "manager/file_pane.h"
#include "manager/nav_pane.h"
#include "manager/tfrm_manager.h"
#include "platform/folder_icons.h"
#include "platform/qt_shell.h"
#include "support/silent_ports.h"

namespace {

using fm::test::SilentPrompter;
// Runs a local event loop for ms milliseconds, so layout, repaint and popups finish before a grab.
// Timers and posted events keep running during the wait.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs the widget into dir/name.png and prints one line per picture, "wrote" or "FAILED",
// followed by the path.
bool save(QWidget& w, const QString& dir, const QString& name) {
    const QString path = dir + "/" + name + ".png";
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The output directory is required, and an optional second argument gives the library root.
    // Without the directory the program exits with 2, before any profile is made.
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_action_screenshots <directory> [library root]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // The temporary profile is removed when main returns. FETCHMOOR_HOME is set before any
    // settings or catalogue object exists, so all of them use this profile.
    QTemporaryDir home;
    const std::string profile = home.path().toStdString() + "/";
    ::setenv("FETCHMOOR_HOME", profile.c_str(), 1);
    // The Properties dialogs show the library's place; the script offers one
    // like a user's own (an empty directory of its choice).
    std::string root = profile + "Library/";
    // A root given without a trailing slash gets one, for example "lib" becomes "lib/", because
    // paths are built by appending names to it.
    if (argc >= 3) {
        root = argv[2];
        if (root.empty() || root.back() != '/')
            root += '/';
    }
    // DefaultRoot is written before the window is built, so FormCreate finds it.
    fm::IniFile settings(profile + "dlmain.ini");
    settings.writeString("Main", "DefaultRoot", root);

    SilentPrompter prompter;
    fm::QtShell shell;
    fm::SystemClock clock;
    fm::LibrarySession session;
    fm::TfrmManager window(session, prompter, shell, clock);
    window.FormCreate();
    fm::Catalogue cat;
    const std::string games = cat.folderDirectory(1, "Games");
    // The files are filled with 2310 and 15400 KiB of 'x', so the pane and the Properties dialog
    // show realistic sizes.
    std::ofstream(games + "puzzle-pack.zip") << std::string(2310 * 1024, 'x');
    std::ofstream(games + "racer-setup.exe") << std::string(15400 * 1024, 'x');
    window.resize(760, 480);
    window.show();
    settle();
    // Selects the second folder button of the first page, the way a user's click would, then
    // waits.
    window.SimulateFolderPress(window.nav()->page(0)->button(1));
    window.CatClick();
    settle();

    bool ok = true;
    const struct {
        const char* name;
        void (fm::TfrmManager::*align)();
    } edges[] = {{"top", &fm::TfrmManager::mnuTopClick},
                 {"bottom", &fm::TfrmManager::mnuBottomClick},
                 {"left", &fm::TfrmManager::mnuLeftClick},
                 {"right", &fm::TfrmManager::mnuRightClick}};
    // Labels are on for the first pass and off for the second. The menu command flips the state,
    // so it is called only when the state differs.
    for (bool labels : {true, false}) {
        if (window.toolLabelsOn() != labels)
            window.mnuShowLabelsClick();
        for (const auto& e : edges) {
            (window.*e.align)();
            settle();
            // save() comes first in the expression, so every picture is attempted even after an
            // earlier failure; ok only records whether all of them succeeded.
            ok = save(window, out,
                      QStringLiteral("toolbar-%1%2")
                          .arg(QLatin1String(e.name), labels ? "" : "-nolabels")) &&
                 ok;
        }
    }
    // The last pass leaves labels off, so this turns them back on and puts the bar at the top for
    // the remaining pictures.
    window.mnuShowLabelsClick();
    window.mnuTopClick();

    auto* drop = window.findChild<QMenu*>("pmFileDrop");
    // popup() does not block, unlike exec(), so the menu can be grabbed while open and closed
    // afterwards.
    drop->popup(window.mapToGlobal(QPoint(300, 200)));
    settle();
    ok = save(*drop, out, "dropmenu") && ok;
    drop->close();

    fm::TfrmDelete confirm(&window);
    confirm.prepare(QStringLiteral("Programs"));
    confirm.show();
    settle();
    ok = save(confirm, out, "confirm-delete") && ok;
    confirm.hide();

    // One dialog is prepared as a folder and then as a section. The folder figures come from the
    // real Games directory, so they match the files written above. 46 is the folder's icon number.
    fm::TfrmSectionProps props(&window);
    const fm::FolderIconSet icons = fm::FolderIconSet::load();
    const fm::FolderStats stats = fm::folderStats(games);
    props.prepareFolder(QStringLiteral("Games"), QString::fromStdString(games),
                        QString::number(stats.files),
                        QString::fromStdString(fm::kilobytesText(stats.bytes)), icons, 46);
    props.show();
    settle();
    ok = save(props, out, "properties-folder") && ok;
    props.hide();
    props.prepareSection(QStringLiteral("Programs"), QString::fromStdString(cat.sectionLocation(1)),
                         QString::fromStdString(fm::folderCountText(cat, "Programs")));
    props.show();
    settle();
    ok = save(props, out, "properties-section") && ok;
    // Exits with 1 if any picture failed to save.
    return ok ? 0 : 1;
}
