// The browser and the shell hand downloads to the real running program: it
// registers its component at start-up (which installs the browsers' host
// manifests into the home directory), headless Chromium with the extension
// then finds the host through that manifest, and the program opens its
// download dialog on the X display for a binary link and not for a page.
// Pressing the dialog's default button fetches the file into the default
// folder with its record; the command-line sender does the same from a shell.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "component/native_manifests.h"
#include "core/ini_file.h"
#include "e2e/real_program.h"
#include "e2e/test_site.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

namespace fm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDialog = "^Download a File";
// The program's message boxes carry its name alone.
constexpr const char* kMessage = "^Fetchmoor$";
constexpr std::int64_t kFileSize = 200000;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tells when a file is opened (read by a browser, say).
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          name_(fs::path(path).filename().string()) {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, fs::path(path).parent_path().c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool opened() {
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0 && name_ == e->name)
                    seen_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen_;
    }

  private:
    int fd_;
    std::string name_;
    bool seen_ = false;
};

TEST(ProgramIntercept, BrowserAndShellHandDownloadsToTheRunningProgram) {
    if (const std::string missing = test::XDisplay::missingTools(); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps test)";
    const std::string chromium = test::findProgram("chromium");
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps test)";

    test::TempProfile profile;
    test::ProgramDirs dirs(profile);
    test::prepareLibrary(profile);
    const std::string games = profile.path("lib/Programs/Games/");
    const std::string browserData = dirs.home + "/.config/chromium";
    const std::string manifest = manifestPath(browserData + "/NativeMessagingHosts/");
    const std::string extension = profile.path("extension");
    fs::copy(EXTENSION_DIR, extension);

    std::atomic<bool> ready{false}, taken{false}, docShown{false};
    const std::string served = test::patternBytes(0, kFileSize);
    const test::SiteSignals site{[&] { return ready.load(); }, [&] { return taken.load(); },
                                 &docShown};
    test::HttpTestServer web([&](const test::HttpRequestSeen& q, test::HttpExchange& x) {
        if (test::serveSite(q, x, site))
            return;
        if (q.target == "/files/setup.bin" || q.target == "/files/other.zip")
            test::serveBinary(q, x, served);
        else
            test::serveNotFound(x);
    });

    test::XDisplay x(profile.path("xvfb.log"));
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start:\n" << x.serverLog();
    auto program = test::startProgram(profile, dirs, x);
    ASSERT_TRUE(program->started());
    const std::vector<std::string> shellEnv = {"XDG_RUNTIME_DIR=" + dirs.runtime,
                                               "PATH=/usr/bin:/bin"};
    const auto send = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{FETCHMOOR_SEND_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runToEnd(argv, shellEnv, 60s);
    };
    const auto failure = [&] {
        std::string seen = "\nrequests:";
        for (const auto& q : web.requests())
            seen += " " + q.method + " " + q.target;
        return seen + "\nwindows shown:" + x.describeWindows() + "\nprogram output:\n" +
               program->log();
    };

    // Start-up registered the component: the manifest points at the host
    // beside the program, and the program answers on its channel.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return (fs::exists(manifest) && send({"--status"}).exitCode == 0) ||
                   !program->running();
        },
        60s))
        << "the program did not come up" << failure();
    ASSERT_TRUE(program->running()) << failure();
    // No tray on this display: the library window comes up at the end of
    // start-up. It carries the program's name, as its message boxes do.
    std::string library;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto found = x.windows(kMessage, true);
            library = found.size() == 1 ? found.front() : std::string();
            return !library.empty();
        },
        60s))
        << "no library window at start" << failure();
    EXPECT_EQ(slurp(manifest), nativeHostManifest(BrowserFamily::Chromium, FETCHMOOR_HOST_PATH));
    EXPECT_EQ(send({"--status"}).output, "Interception is on (caption \"FMR\")\n");

    // The check a user runs when downloads stay in the browser, with only
    // Chromium on the search path: its manifest is in place, and the host,
    // started as the browser starts it, reaches the running program.
    const std::string onlyChromium = profile.path("only-chromium/");
    fs::create_directories(onlyChromium);
    fs::create_symlink(chromium, onlyChromium + "chromium");
    const test::RunResult doctor = test::runToEnd(
        {FETCHMOOR_SEND_PATH, "--doctor"},
        {"HOME=" + dirs.home, "XDG_RUNTIME_DIR=" + dirs.runtime, "PATH=" + onlyChromium}, 60s);
    EXPECT_EQ(doctor.exitCode, 0) << doctor.output;
    EXPECT_NE(
        doctor.output.find("Chromium (found by the command " + onlyChromium + "chromium): set up"),
        std::string::npos)
        << doctor.output;
    EXPECT_NE(doctor.output.find("The host answers: Fetchmoor is running and interception is on."),
              std::string::npos)
        << doctor.output;

    // The extension asks for the program's state as soon as it starts, which
    // makes the browser read the host's manifest: from then on it catches
    // downloads.
    OpenWatch manifestRead(manifest);
    test::ChildProcess browser(
        {chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-default-browser-check", "--user-data-dir=" + browserData,
         "--load-extension=" + extension, "--disable-extensions-except=" + extension, web.url("/")},
        {"HOME=" + dirs.home, "XDG_RUNTIME_DIR=" + dirs.runtime, "PATH=/usr/bin:/bin", "LANG=C"},
        profile.path("chromium.log"));
    const auto browserFailure = [&] { return failure() + "\nbrowser output:\n" + browser.log(); };

    std::vector<std::string> dialogs;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (manifestRead.opened())
                ready = true;
            dialogs = x.windows(kDialog, true);
            if (!dialogs.empty())
                taken = true;
            return (taken && docShown) || !browser.running() || !program->running();
        },
        90s, 100ms))
        << "ready " << ready << ", dialog " << taken << ", page shown " << docShown
        << browserFailure();
    ASSERT_TRUE(program->running()) << browserFailure();
    // The page was shown by the browser and never checked; the file was
    // checked by the program before its dialog came up.
    bool docChecked = false, fileChecked = false;
    for (const auto& q : web.requests()) {
        docChecked = docChecked || (q.target == "/doc.html" && q.method == "HEAD");
        fileChecked = fileChecked || (q.target == "/files/setup.bin" && q.method == "HEAD");
    }
    EXPECT_FALSE(docChecked) << browserFailure();
    EXPECT_TRUE(fileChecked) << browserFailure();
    ASSERT_EQ(x.windows(kDialog, true), std::vector<std::string>{dialogs.front()})
        << "one dialog, for the file only" << browserFailure();
    browser.stop();

    // Download, the dialog's default button: the file arrives whole in the
    // default folder, with the record of where it came from.
    IniFile records(profile.path("Programs-Games.ini"));
    const auto arrived = [&](const std::string& name) {
        IniFile::clearCache();
        return slurp(games + name) == served && records.hasSection(name);
    };
    // The completion message says where the file went; it is modal, so it
    // is answered before anything else.
    const auto dismissCompletion = [&] {
        std::string message;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const std::string& w : x.windows(kMessage, true))
                    if (w != library)
                        message = w;
                return !message.empty();
            },
            60s))
            << "no completion message" << failure();
        ASSERT_TRUE(x.focus(message));
        ASSERT_TRUE(x.type({"Return"}));
        ASSERT_TRUE(test::waitUntil([&] { return !x.isViewable(message); }, 60s))
            << "the completion message stayed" << failure();
    };
    ASSERT_TRUE(x.focus(dialogs.front()));
    ASSERT_TRUE(x.type({"Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return arrived("setup.bin"); }, 60s, 100ms))
        << "setup.bin did not arrive" << failure();
    ASSERT_NO_FATAL_FAILURE(dismissCompletion());
    EXPECT_EQ(records.readString("setup.bin", "Source", ""), web.url("/files/setup.bin"));
    EXPECT_EQ(records.readString("setup.bin", "Desc", ""), "Fetchmoor start page");

    // From a shell: the same dialog, with the description given.
    const std::vector<std::string> before = x.windows(kDialog, false);
    const test::RunResult sent = send({web.url("/files/other.zip"), "From a shell"});
    ASSERT_EQ(sent.exitCode, 0) << sent.output << failure();
    const std::string fromShell = test::waitForNewWindow(x, kDialog, before, 60s);
    ASSERT_FALSE(fromShell.empty()) << "no dialog for the address from the shell" << failure();
    ASSERT_TRUE(x.focus(fromShell));
    ASSERT_TRUE(x.type({"Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return arrived("other.zip"); }, 60s, 100ms))
        << "other.zip did not arrive" << failure();
    ASSERT_NO_FATAL_FAILURE(dismissCompletion());
    EXPECT_EQ(records.readString("other.zip", "Source", ""), web.url("/files/other.zip"));
    EXPECT_EQ(records.readString("other.zip", "Desc", ""), "From a shell");
    EXPECT_TRUE(program->running()) << failure();
    program->stop();
}

}  // namespace
}  // namespace fm
