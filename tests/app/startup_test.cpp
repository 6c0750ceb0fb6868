#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "settings/profile.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

// Records every step as a word, in order.
struct Recorder {
    std::vector<std::string> log;
    TrayState state;
    // What the library window's creation does on the first run.
    bool libraryWritesFirstRunFalse = true;

    StartupSteps steps() {
        StartupSteps s;
        state.onCaptionChanged = [this](const std::string& c) { log.push_back("caption " + c); };
        s.registerComponent = [this] { log.push_back("register"); };
        s.processPendingEvents = [this] { log.push_back("events"); };
        s.setHelpFile = [this](const std::string& p) { log.push_back("help " + p); };
        s.createWindow = [this](StartupWindow w) {
            log.push_back(std::string("create ") + startupWindowClass(w));
            if (w == StartupWindow::Library && libraryWritesFirstRunFalse)
                IniFile(profileFile("dlmain.ini")).writeBool("Main", "FirstRun", false);
        };
        s.runWizardModal = [this] { log.push_back("wizard"); };
        s.showLibraryWindow = [this] { log.push_back("show library"); };
        s.attachPopupMenu = [this] { log.push_back("attach menu"); };
        s.enableShowFetchmoor = [this] { log.push_back("enable Show Fetchmoor"); };
        s.doCommandLine = [this](const std::vector<std::string>& args) {
            std::string line = "command line";
            for (const auto& a : args)
                line += " " + a;
            log.push_back(line);
        };
        return s;
    }
};

std::vector<std::string> createAllWithEvents() {
    std::vector<std::string> v;
    for (const char* cls :
         {"TfrmPreferences", "TfrmProgress", "TfrmConfig", "TfrmManager", "TfrmCategory",
          "TfrmNewSection", "TfrmDelete", "TfrmSectionProps", "TfrmPrint", "TfrmAbout"}) {
        v.push_back(std::string("create ") + cls);
        v.push_back("events");
    }
    return v;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Startup, FirstRunWithoutSettingsIgnoresCommandLineAndAttachesMenuLast) {
    test::TempProfile profile;
    Recorder r;
    EXPECT_EQ(runTrayStartup(r.state, r.steps(), {"http://x/a.zip", "b"}), StartKind::FirstRun);
    const auto expected =
        concat(concat({"caption FMR", "caption FMR", "register", "events",
                       "help " + profile.dir() + "fmr.hlp"},
                      createAllWithEvents()),
               {"wizard", "show library", "enable Show Fetchmoor", "attach menu"});
    EXPECT_EQ(r.log, expected);
    EXPECT_TRUE(r.state.interceptChecked());

    // The library window's creation ended the first run: the next start is a later run.
    Recorder again;
    EXPECT_EQ(runTrayStartup(again.state, again.steps(), {}), StartKind::LaterRun);
}

TEST(Startup, LaterRunAttachesMenuFirstAndHandsOverTheCommandLine) {
    test::TempProfile profile;
    std::ofstream(profile.path("dlmain.ini"))
        << "[Main]\nFirstRun=0\n[Download]\nDownloadDetect=0\n";
    Recorder r;
    EXPECT_EQ(runTrayStartup(r.state, r.steps(), {"one", ""}), StartKind::LaterRun);
    const auto expected =
        concat(concat({"caption FMR", "caption FMR - Download Detect Disabled", "register",
                       "events", "help " + profile.dir() + "fmr.hlp", "attach menu"},
                      createAllWithEvents()),
               {"command line one ", "enable Show Fetchmoor"});
    EXPECT_EQ(r.log, expected);
    EXPECT_FALSE(r.state.interceptChecked());
}

TEST(Startup, LaterRunWithoutArgumentsDoesNotCallTheIntake) {
    test::TempProfile profile;
    std::ofstream(profile.path("dlmain.ini")) << "[Main]\nFirstRun=0\n";
    Recorder r;
    runTrayStartup(r.state, r.steps(), {});
    for (const auto& line : r.log)
        EXPECT_EQ(line.rfind("command line", 0), std::string::npos);
    EXPECT_EQ(r.log.back(), "enable Show Fetchmoor");
}

// Without a library window nothing ends the first run, so the next start is
// a first run again and the wizard comes back.
TEST(Startup, FirstRunStaysWhenNoLibraryWindowWritesIt) {
    test::TempProfile profile;
    Recorder r;
    r.libraryWritesFirstRunFalse = false;
    runTrayStartup(r.state, r.steps(), {});
    EXPECT_FALSE(IniFile(profileFile("dlmain.ini")).hasKey("Main", "FirstRun"));
    Recorder again;
    EXPECT_EQ(runTrayStartup(again.state, again.steps(), {}), StartKind::FirstRun);
}

// Without a tray host the library window is the only way in: a later run
// shows it once start-up is over; the first run shows it anyway, once.
TEST(Startup, LibraryWindowShownAtStartOnlyWhenNoTrayHostCouldHoldTheIcon) {
    struct Case {
        const char* name;
        bool firstRun;
        std::optional<bool> trayHost;  // nullopt: the probe is not supplied
        int libraryShowings;
    } cases[] = {
        {"later run, tray host", false, true, 0},
        {"later run, no tray host", false, false, 1},
        {"later run, probe missing", false, std::nullopt, 0},
        {"first run, tray host", true, true, 1},
        {"first run, no tray host", true, false, 1},
    };
    for (const Case& c : cases) {
        test::TempProfile profile;
        if (!c.firstRun)
            std::ofstream(profile.path("dlmain.ini")) << "[Main]\nFirstRun=0\n";
        Recorder r;
        StartupSteps steps = r.steps();
        if (c.trayHost)
            steps.trayHostAvailable = [&r, host = *c.trayHost] {
                r.log.push_back("probe");
                return host;
            };
        runTrayStartup(r.state, steps, {"arg"});
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "show library"), c.libraryShowings)
            << c.name;
        if (!c.firstRun && c.libraryShowings == 1) {
            // Shown last, when the menu, windows and command line are done.
            EXPECT_EQ(r.log.back(), "show library") << c.name;
            EXPECT_EQ(r.log[r.log.size() - 2], "probe") << c.name;
            EXPECT_EQ(r.log[r.log.size() - 3], "enable Show Fetchmoor") << c.name;
        }
    }
}

TEST(Startup, MissingStepsAreSkipped) {
    test::TempProfile profile;
    TrayState state;
    EXPECT_EQ(runTrayStartup(state, StartupSteps{}, {"x"}), StartKind::FirstRun);
    EXPECT_EQ(state.caption(), "FMR");
}

}  // namespace
}  // namespace fm
