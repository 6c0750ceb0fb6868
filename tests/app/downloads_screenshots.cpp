// Pictures of the Downloads window, the New Download box and the download
// dialog with its Downloads button, for checking how they look at each scale
// and palette. Not a test; run under a virtual X server:
//   downloads_screenshots <output directory> <name suffix> [dark]
#include <QApplication>
#include <QEventLoop>
#include <QPalette>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/tfrm_downloads.h"
#include "app/tfrm_new_download.h"
#include "core/clock.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "core/prompter.h"
#include "download/download_list.h"
#include "download/tfrm_asker.h"
#include "platform/qt_shell.h"
#include "support/dark_palette.h"
#include "support/silent_ports.h"

namespace {

using fm::test::SilentPrompter;
// Runs a local event loop for ms milliseconds, so queued calls, layouts and repaints are done
// before a picture is taken. The timer quits the loop, so it returns after about that time
// whatever happens inside.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Settles first, so the grab shows the finished window. The path is dir/name+suffix.png: dir
// "out", name "new-download" and suffix "-dark" give out/new-download-dark.png. A failed write is
// only reported on stderr; the exit status stays 0.
void save(QWidget& w, const QString& dir, const QString& name, const QString& suffix) {
    settle();
    const QString path = dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png");
    if (!w.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication takes argc by reference and removes the arguments Qt recognises, so this check
    // counts only the tool's own directory and suffix.
    if (argc < 3) {
        std::fprintf(stderr, "usage: downloads_screenshots <dir> <suffix> [dark]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString suffix = QString::fromLocal8Bit(argv[2]);
    if (argc > 3 && std::string(argv[3]) == "dark")
        QApplication::setPalette(fm::test::darkPalette());

    // mkdtemp() replaces the trailing Xs in place, so the pattern must be a writable array and not
    // a string literal. The directory is the whole profile and is removed at the end.
    char pattern[] = "/tmp/fetchmoor-shots-XXXXXX";
    const std::string profileDir = std::string(mkdtemp(pattern)) + "/";
    fm::Profile::setCurrent(fm::Profile(profileDir));
    const std::time_t now = std::time(nullptr);
    // One download in each state the list can show after a restart.
    struct Row {
        const char* name;
        const char* state;
        long long size, written;
        const char* message;
    };
    // Sizes are in bytes. The Failed row has an unknown size of -1, and the Queued row has nothing
    // written.
    const Row rows[] = {
        {"debian-12.8.0-amd64-netinst.iso", "Completed", 661651456, 661651456, ""},
        {"report-2026.pdf", "Failed", -1, 0,
         "Download Failed\r\rServer Response : \"404 Not Found\""},
        {"firmware-update.bin", "Paused", 209715200, 19293798, ""},
        {"big-archive.tar.zst", "Incomplete", 1503238553, 734003200, ""},
        {"photos.zip", "Queued", 52428800, 0, ""},
    };
    // Writes one section per row, named Download1 to Download5 in the order of rows.
    fm::IniFile(profileDir + "downloads.ini").update([&](fm::IniDocument& d) {
        int n = 1;
        for (const Row& r : rows) {
            const std::string s = "Download" + std::to_string(n++);
            d.set(s, "Url", std::string("https://downloads.example.org/") + r.name);
            d.set(s, "Protocol", "http");
            d.set(s, "Directory", profileDir);
            d.set(s, "FileName", r.name);
            d.set(s, "Section", "Programs");
            d.set(s, "Folder", "Utilities");
            d.set(s, "State", r.state);
            d.set(s, "Size", std::to_string(r.size));
            d.set(s, "Message", r.message);
            d.set(s, "Finished", std::to_string(static_cast<long long>(now)));
            // One with a speed limit of its own, for the Limit column.
            if (std::string(r.state) == "Paused")
                d.set(s, "SpeedLimit", std::to_string(256 * 1024));
            // The written figure is the file's size on disk.
            std::ofstream(profileDir + r.name).seekp(0);
            // ofstream has already created each file empty. Files with bytes written are then
            // extended to that length, so each row's written figure comes from the file on disk.
            if (r.written > 0)
                std::filesystem::resize_file(profileDir + r.name,
                                             static_cast<std::uintmax_t>(r.written));
        }
    });

    fm::SystemClock clock;
    SilentPrompter prompter;
    fm::QtShell shell;
    // The poster queues each call onto the application's event loop, so the list's callbacks run
    // on the GUI thread while settle() spins.
    fm::DownloadList list(
        profileDir + "downloads.ini",
        [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        },
        clock);
    // Nothing starts: a picture never touches the network.
    list.load(false);

    fm::TfrmDownloads window(list, prompter, shell);
    window.show();
    // Selects the third entry the list holds, so the picture shows a selected row.
    window.select(list.items()[2].id);
    save(window, dir, QStringLiteral("downloads-window"), suffix);

    fm::TfrmNewDownload box(prompter);
    box.show();
    save(box, dir, QStringLiteral("new-download"), suffix);

    fm::TfrmAsker asker(prompter, shell, clock);
    asker.SetDefaults();
    asker.show();
    save(asker, dir, QStringLiteral("download-dialog"), suffix);
    // Switches the dialog to its second tab before the last picture.
    asker.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    save(asker, dir, QStringLiteral("download-dialog-advanced"), suffix);
    // Removes the temporary profile with every file written into it.
    std::filesystem::remove_all(profileDir);
    return 0;
}
