// The downloads list under load, on the user-interface thread.
//
// 1. Twenty downloads started from twenty download dialogs, one click every
//    50 ms, as a user who clicks through a page of links does: the largest gap of the
//    event loop (a 5 ms timer) from the first click until every file is
//    whole, with the queue's limit at 3 (the default) and at 20 (every one at
//    once, as before the queue), five runs each.
// 2. The Downloads window with 1,000 rows (500 completed, 20 running, 480
//    queued) while the twenty transfers update: the time of one refresh and
//    repaint of the window (a frame), median and worst over 40 frames.
//
//   downloads_bench [megabytes per file]   (default 32)
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/downloads_model.h"
#include "app/tfrm_downloads.h"
#include "core/clock.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "download/asker_intake.h"
#include "download/download_list.h"
#include "library/catalogue.h"
#include "support/http_test_server.h"
#include "support/silent_ports.h"

namespace {

using fm::test::NoShell;
using fm::test::SilentPrompter;

// The list is handed a poster that queues each call onto the application object, so its callbacks
// run on the user-interface thread in a later turn of the event loop.
fm::DownloadList::Post postToApp() {
    return [](std::function<void()> call) {
        QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    };
}

// Runs the loop until `done` holds, checking every 20 ms.
void runUntil(const std::function<bool()>& done) {
    // A nested loop keeps timers, sockets and queued calls running while the caller waits. The
    // condition is checked every 20 ms, so this returns up to 20 ms after the condition first
    // holds, and it never returns if the condition never does.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    loop.exec();
}

// Each call makes a new temporary profile, sets it as current and drops every cached INI document,
// so one run reads nothing parsed in an earlier run. If the directory cannot be made, the process
// exits with status 1.
std::string freshProfile() {
    std::string dir = (std::filesystem::temp_directory_path() / "fetchmoor-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        std::exit(1);
    dir += "/";
    fm::Profile::setCurrent(fm::Profile(dir));
    fm::IniFile::clearCache();
    fm::Catalogue cat;
    const int n = cat.appendSection("Bench", dir + "Library/Bench/");
    cat.appendFolder(n, "Bench", "Files", 1);
    // The folder's directory is created here, before any download writes into it.
    std::filesystem::create_directories(dir + "Library/Bench/Files");
    return dir;
}

// One run of part 1: the worst gap in ms, and the slowest click.
std::pair<qint64, qint64> twentyAtOnce(int limit, std::int64_t size,
                                       const fm::test::HttpTestServer& server) {
    // Each run builds its own profile, list and dialogs, so the five runs at each limit share
    // nothing but the server.
    const std::string dir = freshProfile();
    SilentPrompter prompter;
    NoShell shell;
    fm::SystemClock clock;
    fm::DownloadList list(dir + "downloads.ini", postToApp(), clock);
    // With a limit of 3, the clicks past the third leave downloads queued; with 20, all twenty can
    // run at once.
    list.setMaxRunning(limit);
    fm::AskerIntake intake(prompter, shell, clock);
    intake.setDownloadList(list);
    std::vector<fm::TfrmAsker*> dialogs;
    for (int i = 0; i < 20; ++i) {
        // The paths /f0.bin to /f19.bin all receive the same body, because the server ignores the
        // path.
        fm::TfrmAsker* dialog = intake.openAddress(server.url("/f" + std::to_string(i) + ".bin"));
        dialogs.push_back(dialog);
    }
    // The dialogs are painted and settled before the clock starts.
    {
        QElapsedTimer settle;
        settle.start();
        // 300 ms of loop turns before timing, so painting of the fresh dialogs is not counted as a
        // gap.
        runUntil([&] { return settle.elapsed() > 300; });
    }
    qint64 slowestClick = 0;
    QElapsedTimer sinceTick, sinceStart;
    qint64 worst = 0, worstAt = 0;
    std::size_t doneAtWorst = 0;
    QTimer probe;
    // Every 5 ms. When a gap sets a new worst, the time it ended and the number of completed items
    // at that moment are noted for the verbose report.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (gap > worst) {
            worst = gap;
            worstAt = sinceStart.elapsed();
            doneAtWorst = 0;
            for (const fm::DownloadItem& item : list.items())
                doneAtWorst += item.state == fm::DownloadState::Completed;
        }
    });
    sinceTick.start();
    sinceStart.start();
    probe.start(5);
    // A click every 50 ms, a quick user's pace.
    for (std::size_t i = 0; i < dialogs.size(); ++i)
        QTimer::singleShot(static_cast<int>(50 * i), dialogs[i],
                           [dialog = dialogs[i], &slowestClick] {
                               // This times only the synchronous work done inside click(), which
                               // is the slowest single "&Download" response.
                               QElapsedTimer t;
                               t.start();
                               dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
                               slowestClick = std::max(slowestClick, t.elapsed());
                           });
    // Finished when there are exactly 20 items and every one is Completed; a transfer that never
    // completes keeps this loop running.
    runUntil([&] {
        const auto items = list.items();
        return items.size() == 20 &&
               std::all_of(items.begin(), items.end(), [](const fm::DownloadItem& item) {
                   return item.state == fm::DownloadState::Completed;
               });
    });
    probe.stop();
    if (std::getenv("FM_BENCH_VERBOSE"))
        std::fprintf(stderr, "[worst %lld ms ending at %lld ms of %lld, %zu done]\n",
                     static_cast<long long>(worst), static_cast<long long>(worstAt),
                     static_cast<long long>(sinceStart.elapsed()), doneAtWorst);
    // A short file is only reported on stderr; it does not change the returned figures.
    for (const fm::DownloadItem& item : list.items())
        if (static_cast<std::int64_t>(std::filesystem::file_size(item.path())) != size)
            std::fprintf(stderr, "%s is not whole\n", item.fileName.c_str());
    for (fm::TfrmAsker* dialog : dialogs)
        delete dialog;
    std::filesystem::remove_all(dir);
    return {worst, slowestClick};
}

// The window holds 1,000 rows: 500 completed sections written straight into downloads.ini before
// the list reads it, and 500 new orders on the slow server, of which the limit of 20 lets 20 run
// and leaves 480 queued.
void thousandRows(const fm::test::HttpTestServer& slow) {
    const std::string dir = freshProfile();
    const std::time_t now = std::time(nullptr);
    fm::IniFile(dir + "downloads.ini").update([&](fm::IniDocument& d) {
        for (int i = 0; i < 500; ++i) {
            const std::string s = "Download" + std::to_string(i + 1);
            d.set(s, "Url", "http://127.0.0.1/done" + std::to_string(i) + ".bin");
            d.set(s, "Protocol", "http");
            d.set(s, "Directory", dir + "Library/Bench/Files/");
            d.set(s, "FileName", "done" + std::to_string(i) + ".bin");
            d.set(s, "Section", "Bench");
            d.set(s, "Folder", "Files");
            d.set(s, "State", "Completed");
            // Sizes are 1,000,000 to 1,000,499, so no two completed rows are the same.
            d.set(s, "Size", std::to_string(1000000 + i));
            d.set(s, "Finished", std::to_string(static_cast<long long>(now)));
        }
    });
    SilentPrompter prompter;
    NoShell shell;
    fm::SystemClock clock;
    fm::DownloadList list(dir + "downloads.ini", postToApp(), clock);
    list.setMaxRunning(20);
    list.load(true);
    for (int i = 0; i < 500; ++i) {
        fm::DownloadOrder r;
        r.url = slow.url("/s" + std::to_string(i) + ".bin");
        r.protocolTag = "http";
        r.folderDirectory = dir + "Library/Bench/Files/";
        r.fileName = "s" + std::to_string(i) + ".bin";
        list.add(r, "Bench", "Files");
    }
    fm::TfrmDownloads window(list, prompter, shell);
    window.resize(1040, 800);
    window.show();
    // Frames are measured only once all 20 transfers are running and bytes are flowing, so each
    // refresh has live progress to show.
    runUntil([&] { return list.totals().running == 20 && list.totals().speed > 0; });
    std::vector<double> frames;
    QTimer frame;
    // Every 100 ms, one refresh of the model plus a synchronous repaint is timed with nanosecond
    // resolution and kept in milliseconds; forty frames take about 4 s.
    QObject::connect(&frame, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        window.refresh();
        window.repaint();
        frames.push_back(t.nsecsElapsed() / 1e6);
    });
    frame.start(100);
    runUntil([&] { return frames.size() >= 40; });
    frame.stop();
    // After sorting, index size/2 is the median (for 40 frames, the upper of the two middle ones)
    // and back() is the worst.
    std::sort(frames.begin(), frames.end());
    std::printf(
        "Downloads window, %d rows (%d running, %d queued): frame median %.1f ms, "
        "worst %.1f ms (budget 16 ms)\n",
        window.model().rowCount(), list.totals().running, list.totals().queued,
        frames[frames.size() / 2], frames.back());
    window.hide();
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Silences the platform plugin's log categories so they do not mix with the printed figures.
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    // The default of 32 MiB is 33,554,432 bytes per file.
    const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 32;
    const std::int64_t size = megabytes * 1024 * 1024;

    fm::test::HttpTestServer server(
        [size](const fm::test::HttpRequestSeen& q, fm::test::HttpExchange& x) {
            fm::test::HttpTestServer::serveFile(q, x, size);
        });
    std::printf("Twenty %lld MiB downloads started at once; worst event-loop gap (ms) per run:\n",
                static_cast<long long>(megabytes));
    // For each limit, the gap of every run is printed as it finishes, followed by the worst of the
    // five and the slowest click across them.
    for (const int limit : {3, 20}) {
        std::printf("  limit %2d:", limit);
        qint64 worst = 0, slowestClick = 0;
        for (int run = 0; run < 5; ++run) {
            const auto [gap, click] = twentyAtOnce(limit, size, server);
            worst = std::max(worst, gap);
            slowestClick = std::max(slowestClick, click);
            std::printf(" %lld", static_cast<long long>(gap));
            std::fflush(stdout);
        }
        std::printf("   worst %lld; slowest \"&Download\" click %lld ms\n",
                    static_cast<long long>(worst), static_cast<long long>(slowestClick));
    }

    // Each running transfer gets a slow, endless body: 64 KiB every 50 ms.
    std::atomic<bool> stopping{false};
    fm::test::HttpTestServer slow(
        [&](const fm::test::HttpRequestSeen& q, fm::test::HttpExchange& x) {
            // HEAD gets only the headers, which announce a 1 GiB body.
            if (q.method == "HEAD") {
                x.send(fm::test::HttpTestServer::reply(200, "OK", {"Content-Length: 1073741824"}));
                return;
            }
            // GET gets the same headers, then 64 KiB every 50 ms (about 1.25 MiB/s per transfer)
            // until `stopping` is set or a send fails, so no transfer ever finishes.
            x.send(fm::test::HttpTestServer::reply(200, "OK", {"Content-Length: 1073741824"}));
            const std::string chunk(64 * 1024, 'x');
            while (!stopping && x.send(chunk))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    thousandRows(slow);
    // `slow` is destroyed after this, on return; setting the flag first makes every sending loop
    // leave at its next check.
    stopping = true;
    return 0;
}
