// How long the user-interface thread can be kept from its loop while a large
// download runs through the download dialog: a 10 ms timer records the
// largest gap between its ticks from "&Download" to the end of the file.
//   asker_stall_bench [megabytes]   (default 512)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/clock.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "download/tfrm_asker.h"
#include "library/catalogue.h"
#include "support/http_test_server.h"
#include "support/silent_ports.h"

namespace {

using fm::test::NoShell;
using fm::test::SilentPrompter;

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A missing or non-numeric argument is not checked; std::atoll gives 0 for text that is not a
    // number, and then size is 0. The default of 512 gives 536,870,912 bytes, the figure the exit
    // status compares against.
    const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 512;
    const std::int64_t size = megabytes * 1024 * 1024;

    // mkdtemp swaps the trailing six X characters for a unique name in place, so the string's own
    // buffer is passed; if it fails, the program ends with status 1 before anything else is set
    // up.
    std::string dir = (std::filesystem::temp_directory_path() / "fetchmoor-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return 1;
    dir += "/";
    ::setenv("FETCHMOOR_HOME", dir.c_str(), 1);
    // One section with one folder under the temporary directory; the finished file is looked for
    // below in Library/Bench/Files/.
    fm::Catalogue cat;
    const int n = cat.appendSection("Bench", dir + "Library/Bench/");
    cat.appendFolder(n, "Bench", "Files", 1);

    // Every request, whatever its path, is answered with a body of `size` bytes.
    fm::test::HttpTestServer server(
        [size](const fm::test::HttpRequestSeen& q, fm::test::HttpExchange& x) {
            fm::test::HttpTestServer::serveFile(q, x, size);
        });
    SilentPrompter prompter;
    NoShell shell;
    fm::SystemClock clock;
    fm::AskerHooks hooks;
    hooks.windowTitles = [] { return std::vector<std::string>{}; };
    auto* asker = fm::openInterceptedDownload("http\r" + server.url("/big.bin") + "\rbench",
                                              prompter, shell, clock, {}, hooks);

    // The guard turns null if the dialog is deleted during the run, so the probe and the final
    // report test it instead of the raw pointer.
    QPointer<fm::TfrmAsker> guard(asker);
    QElapsedTimer sinceTick, total;
    qint64 worstGap = 0, worstRunningGap = 0, ticks = 0;
    QLabel* bytes = asker->findChild<QLabel*>(QStringLiteral("lbldlbytes"));
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // restart() returns the time since the previous tick and starts counting again; the first
        // tick measures from the start made just before the click.
        const qint64 gap = sinceTick.restart();
        worstGap = std::max(worstGap, gap);
        // While bytes arrive: after the first progress, before the completion.
        if (guard && guard->machine().transferring() && bytes->text() != QStringLiteral("0"))
            worstRunningGap = std::max(worstRunningGap, gap);
        ++ticks;
    });
    QTimer done;
    done.setInterval(20);
    // This is polled every 20 ms and ends the loop once no transfer is busy and the button reads
    // "&Download" again.
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!asker->transferBusy() &&
            asker->findChild<QPushButton*>(QStringLiteral("cmdOK"))->text() ==
                QStringLiteral("&Download"))
            app.quit();
    });
    // A zero-delay single shot runs only once app.exec() is turning, so every interval the probe
    // measures is taken inside the event loop.
    QTimer::singleShot(0, [&] {
        total.start();
        sinceTick.start();
        probe.start();
        asker->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        done.start();
    });
    app.exec();
    // Throughput is whole mebibytes over wall time; for example, 536,870,912 bytes in 4.00 s
    // prints 128 MiB/s.
    const double seconds = total.elapsed() / 1000.0;
    const auto got = std::filesystem::file_size(dir + "Library/Bench/Files/big.bin");
    std::printf("file %lld MiB, received %llu bytes in %.2f s (%.0f MiB/s)\n",
                static_cast<long long>(megabytes), static_cast<unsigned long long>(got), seconds,
                got / 1048576.0 / seconds);
    std::printf(
        "UI thread: %lld ticks of 10 ms; worst gap while bytes arrive %lld ms, "
        "over everything (start-up writes and completion included) %lld ms\n",
        static_cast<long long>(ticks), static_cast<long long>(worstRunningGap),
        static_cast<long long>(worstGap));
    std::fflush(stdout);
    std::printf("dialog %s\n", guard ? "alive" : "gone");
    // If the dialog is already gone, data() is null and the delete does nothing.
    delete guard.data();
    std::filesystem::remove_all(dir);
    // Exit status is 0 only when every byte arrived, 2 on a size mismatch, and 1 when the
    // temporary directory could not be made.
    return got == static_cast<std::uintmax_t>(size) ? 0 : 2;
}
