// The real program is never out of reach, on a desktop with a window manager
// (Openbox) and no tray: the library window comes up at start, a second start
// brings it back when it is covered, minimised or closed, closing it asks
// whether to keep running, and the dialogs that belong to no window open in
// the middle of the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "core/ini_file.h"
#include "e2e/real_program.h"
#include "support/child_process.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

namespace fm {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWizard = "^Fetchmoor Configuration Wizard$";
constexpr const char* kOptions = "^Options$";
// The library window and the program's message boxes carry its name alone.
constexpr const char* kNamedFetchmoor = "^Fetchmoor$";
// The size Xvfb is started with (support/x_display.cpp); no panel takes any of it.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
  public:
    explicit Desktop(const test::XDisplay& x) : x_(x) {}

    std::vector<std::string> env() const {
        return {"DISPLAY=" + x_.display(), "PATH=/usr/bin:/bin"};
    }

    std::string run(const std::vector<std::string>& argv) const {
        const test::RunResult r = test::runToEnd(argv, env());
        return r.exitCode == 0 ? r.output : std::string();
    }

    // The client area on the screen, as xdotool reports it.
    std::optional<Geometry> geometry(const std::string& window) const {
        std::istringstream out(
            run({test::findProgram("xdotool"), "getwindowgeometry", "--shell", window}));
        Geometry g;
        int found = 0;
        for (std::string line; std::getline(out, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                g.x = value, ++found;
            else if (key == "Y")
                g.y = value, ++found;
            else if (key == "WIDTH")
                g.width = value, ++found;
            else if (key == "HEIGHT")
                g.height = value, ++found;
        }
        return found == 4 ? std::optional<Geometry>(g) : std::nullopt;
    }

    // "Normal", "Iconic" or "Withdrawn", as the window manager set WM_STATE.
    std::string wmState(const std::string& window) const {
        const std::string out = run({test::findProgram("xprop"), "-id", window, "WM_STATE"});
        const auto at = out.find("window state: ");
        if (at == std::string::npos)
            return std::string();
        const auto end = out.find('\n', at);
        return out.substr(at + 14, end == std::string::npos ? end : end - at - 14);
    }

    // The managed window on top of all others.
    std::string topWindow() const {
        const std::string out =
            run({test::findProgram("xprop"), "-root", "_NET_CLIENT_LIST_STACKING"});
        const auto last = out.rfind("0x");
        if (last == std::string::npos)
            return std::string();
        return std::to_string(std::stoul(out.substr(last), nullptr, 16));
    }

    bool windowManagerReady() const {
        return run({test::findProgram("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"})
                   .find("window id #") != std::string::npos;
    }

  private:
    const test::XDisplay& x_;
};

std::string describe(const std::optional<Geometry>& g) {
    if (!g)
        return "no geometry";
    return std::to_string(g->width) + "x" + std::to_string(g->height) + "+" + std::to_string(g->x) +
           "+" + std::to_string(g->y);
}

// Centred on the screen: across exactly, and down to within the window
// manager's title bar, which the frame adds above the client area.
bool centredOnScreen(const std::optional<Geometry>& g) {
    if (!g)
        return false;
    const int dx = g->x + g->width / 2 - kScreenWidth / 2;
    const int dy = g->y + g->height / 2 - kScreenHeight / 2;
    return std::abs(dx) <= 8 && std::abs(dy) <= 40;
}

std::string onlyOne(const std::vector<std::string>& windows) {
    return windows.size() == 1 ? windows.front() : std::string();
}

TEST(WindowReach, LibraryComesUpAtStartAndOnEverySecondStartAndDialogsAreCentred) {
    if (const std::string missing = test::XDisplay::missingTools(); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps test)";
    for (const char* tool : {"openbox", "xmessage"})
        if (test::findProgram(tool).empty())
            GTEST_SKIP() << "not installed: " << tool << " (scripts/install-deps test)";
    test::TempProfile profile;
    test::ProgramDirs dirs(profile);
    test::XDisplay x(profile.path("xvfb.log"));
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start:\n" << x.serverLog();
    Desktop desktop(x);

    std::unique_ptr<test::ChildProcess> program;
    const auto failure = [&] {
        return "\nwindows shown:" + x.describeWindows() + "\nprogram output:\n" +
               (program ? program->log() : std::string());
    };
    const auto startProgram = [&] {
        program = test::startProgram(profile, dirs, x);
        ASSERT_TRUE(program->started());
    };
    const auto waitForOne = [&](const char* title, std::string& window) {
        return test::waitUntil(
            [&] {
                window = onlyOne(x.windows(title, true));
                return !window.empty() || !program->running();
            },
            60s);
    };

    // The first start: the wizard, in the middle of the screen. No window
    // manager runs yet, so the place is the program's own choice. The library
    // (made before it) is not shown yet, and its making has ended the first run.
    startProgram();
    std::string wizard;
    ASSERT_TRUE(waitForOne(kWizard, wizard)) << "no wizard" << failure();
    ASSERT_FALSE(wizard.empty()) << "the program ended" << failure();
    EXPECT_TRUE(centredOnScreen(desktop.geometry(wizard)))
        << "wizard at " << describe(desktop.geometry(wizard)) << failure();
    program->stop();

    // From here on a window manager minimises, stacks and frames the windows.
    std::vector<std::string> wmEnv = desktop.env();
    wmEnv.push_back("HOME=" + dirs.home);
    test::ChildProcess wm({test::findProgram("openbox"), "--sm-disable"}, wmEnv,
                          profile.path("openbox.log"));
    ASSERT_TRUE(test::waitUntil([&] { return desktop.windowManagerReady() || !wm.running(); }, 60s))
        << wm.log();
    ASSERT_TRUE(wm.running()) << wm.log();

    // A later start with no tray to sit in: the library window comes up.
    IniFile::clearCache();
    IniFile(profile.path("dlmain.ini")).writeInteger("Download", "Speed", 28800);
    startProgram();
    std::string library;
    ASSERT_TRUE(waitForOne(kNamedFetchmoor, library)) << "no library window" << failure();
    ASSERT_FALSE(library.empty()) << "the program ended" << failure();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.wmState(library) == "Normal"; }, 60s))
        << failure();

    // Options (Ctrl+O in the library window) opens centred on the screen,
    // not over the hidden tray window that owns it.
    ASSERT_TRUE(x.focus(library)) << failure();
    ASSERT_TRUE(x.type({"ctrl+o"}));
    std::string options;
    ASSERT_TRUE(waitForOne(kOptions, options)) << "no Options dialog" << failure();
    EXPECT_TRUE(centredOnScreen(desktop.geometry(options)))
        << "Options at " << describe(desktop.geometry(options)) << failure();
    ASSERT_TRUE(x.focus(options));
    ASSERT_TRUE(x.type({"Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return x.windows(kOptions, true).empty(); }, 60s))
        << failure();

    const auto secondStart = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{FETCHMOOR_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runToEnd(argv, test::programEnv(profile, dirs, x.display()), 60s);
    };
    const auto libraryInFront = [&] {
        return x.isViewable(library) && desktop.wmState(library) == "Normal" &&
               desktop.topWindow() == library;
    };

    // Covered by another program's window: a second start puts it on top.
    test::ChildProcess cover({test::findProgram("xmessage"), "-center", "covering window"},
                             desktop.env(), profile.path("xmessage.log"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !desktop.topWindow().empty() && desktop.topWindow() != library; }, 60s))
        << failure();
    test::RunResult second = secondStart({});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(test::waitUntil(libraryInFront, 60s)) << "covered" << failure();

    // Minimised: a second start restores it.
    ASSERT_EQ(test::runToEnd({test::findProgram("xdotool"), "windowminimize", "--sync", library},
                             desktop.env())
                  .exitCode,
              0);
    ASSERT_TRUE(test::waitUntil([&] { return desktop.wmState(library) == "Iconic"; }, 60s))
        << failure();
    second = secondStart({});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(test::waitUntil(libraryInFront, 60s)) << "minimised" << failure();

    // Closed (File › Exit): without a tray the program asks whether to keep
    // running; Enter keeps it running without a window.
    ASSERT_TRUE(x.focus(library)) << failure();
    ASSERT_TRUE(x.type({"alt+f", "e"}));
    std::string question;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const std::string& w : x.windows(kNamedFetchmoor, true))
                if (w != library)
                    question = w;
            return !question.empty();
        },
        60s))
        << "no question on closing" << failure();
    ASSERT_TRUE(x.focus(question));
    ASSERT_TRUE(x.type({"Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return x.windows(kNamedFetchmoor, true).empty(); }, 60s))
        << failure();
    ASSERT_TRUE(program->running()) << failure();

    // Closed: a second start brings it back, and its arguments reach the
    // running program as its command line (the first one in a message box).
    // Closing gave up the window's X window; it is a new one now, the larger
    // of the two named Fetchmoor.
    second = secondStart({"handed-over"});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    std::vector<std::string> shown;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            shown = x.windows(kNamedFetchmoor, true);
            return shown.size() == 2;
        },
        60s))
        << "not the library window and a message for the command line" << failure();
    if (shown.size() == 2) {
        const auto area = [&](const std::string& w) {
            const auto g = desktop.geometry(w);
            return g ? g->width * g->height : 0;
        };
        library = area(shown[0]) > area(shown[1]) ? shown[0] : shown[1];
        EXPECT_GT(area(library), 300 * 200) << failure();
        EXPECT_EQ(desktop.wmState(library), "Normal") << failure();
    }
    program->stop();
}

}  // namespace
}  // namespace fm
