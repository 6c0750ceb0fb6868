// The first start of the real program on an empty profile, as a person sees
// it: the Configuration Wizard comes up alone, is answered with the keyboard
// only, and what it found and was told ends up in dlmain.ini before the
// library window appears.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/ini_file.h"
#include "e2e/real_program.h"
#include "support/child_process.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

namespace fm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWizard = "^Fetchmoor Configuration Wizard";
constexpr const char* kSearchBox = "^Scanning for Browsers";
// The library window and the program's message boxes carry its name alone.
constexpr const char* kLibrary = "^Fetchmoor$";
constexpr const char* kMessage = "^Fetchmoor$";

void plantProgram(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    ::chmod(path.c_str(), 0755);
}

TEST(FirstRunWizard, KeyboardAnswersAreWrittenAndTheLibraryFollows) {
    if (const std::string missing = test::XDisplay::missingTools(); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps test)";
    test::TempProfile profile;
    test::ProgramDirs dirs(profile);
    // The search looks in the directories of PATH first, in their order:
    // with the user's launcher directory first, what it finds there is known
    // whatever else the machine has installed.
    const std::string bin = dirs.home + "/.local/bin/";
    for (const char* name : {"chromium", "firefox", "clamscan"})
        plantProgram(bin + name);

    test::XDisplay x(profile.path("xvfb.log"));
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start:\n" << x.serverLog();
    std::vector<std::string> env = test::programEnv(profile, dirs, x.display());
    for (std::string& e : env)
        if (e.rfind("PATH=", 0) == 0)
            e = "PATH=" + bin + ":/usr/bin:/bin";
    auto program = std::make_unique<test::ChildProcess>(std::vector<std::string>{FETCHMOOR_EXE},
                                                        env, profile.path("fetchmoor.log"));
    ASSERT_TRUE(program->started());
    const auto failure = [&] {
        return "\nwindows shown:" + x.describeWindows() + "\nprogram output:\n" + program->log();
    };

    std::string wizard;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto found = x.windows(kWizard, true);
            wizard = found.empty() ? std::string() : found.front();
            return !wizard.empty() || !program->running();
        },
        60s))
        << "no wizard" << failure();
    ASSERT_FALSE(wizard.empty()) << "the program ended" << failure();
    // It comes before the library window, which is made but not shown yet.
    EXPECT_TRUE(x.windows(kLibrary, true).empty()) << failure();

    ASSERT_TRUE(test::waitUntil([&] { return x.focusWindow() == wizard; }, 60s))
        << "the wizard did not get the keyboard" << failure();

    // Next: the browser page opens and the search runs behind its progress
    // box, which takes all input until it closes.
    ASSERT_TRUE(x.type({"Return"}));
    std::string searchBox;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto found = x.windows(kSearchBox, false);
            searchBox = found.empty() ? std::string() : found.front();
            return !searchBox.empty() && x.timesMapped(searchBox) > 0 &&
                   x.timesUnmapped(searchBox) >= x.timesMapped(searchBox);
        },
        120s, 100ms))
        << "the search did not run to its end" << failure();
    // The box had the keyboard; typing goes on once the wizard has it back.
    ASSERT_TRUE(test::waitUntil([&] { return x.focusWindow() == wizard; }, 60s))
        << "the wizard did not get the keyboard back" << failure();

    // Next through the scanner, preferences and connection pages, keeping
    // every proposed answer, then Finish, the default button of the last page.
    // On the keyboard itself: events sent to a window carry no time, so a
    // release and the next press of the same key read as a key held down.
    ASSERT_TRUE(x.type({"Return", "Return", "Return", "Return"}));
    ASSERT_TRUE(test::waitUntil(
        [&] { return x.windows(kWizard, false).empty() && !x.windows(kLibrary, true).empty(); },
        60s))
        << "the wizard did not finish into the library window" << failure();
    ASSERT_TRUE(program->running()) << failure();

    IniFile::clearCache();
    IniFile dlmain(profile.path("dlmain.ini"));
    const auto value = [&](const char* section, const char* key) {
        return dlmain.readString(section, key, "<absent>");
    };
    struct Expected {
        const char* section;
        const char* key;
        std::string value;
    };
    const Expected expected[] = {
        {"Main", "FirstRun", "0"},
        // Both browser slots filled; the launch button starts the Mozilla one.
        {"Main", "IEPath", bin + "chromium"},
        {"Main", "NSPath", bin + "firefox"},
        {"ToolBar", "BrowserCL", bin + "firefox"},
        {"ToolBar", "Browser", "1"},
        {"General", "DetectIE", "1"},
        {"General", "DetectNS", "1"},
        // The first scanner found is proposed and its path cut out of the item.
        {"VirusScanner", "CommandLine", bin + "clamscan"},
        {"VirusScanner", "Parameters", ""},
        {"ToolBar", "VirusCL", bin + "clamscan"},
        {"ToolBar", "Virus", "1"},
        // Offered but not ticked.
        {"VirusScanner", "ScanWhenDone", "0"},
        {"Download", "Openwhen", "0"},
        {"General", "AutoStart", "1"},
        // The proposed 100 mbps connection.
        {"Download", "Speed", "100000000"},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(value(e.section, e.key), e.value) << e.section << "/" << e.key;
    EXPECT_TRUE(fs::exists(dirs.home + "/.config/autostart/Fetchmoor.desktop"));
    program->stop();

    // The next start goes on without the wizard. It shows its command line
    // before anything else is shown, so its message box means start-up is over.
    test::ChildProcess again({FETCHMOOR_EXE, "shown-at-start", "second"},
                             test::programEnv(profile, dirs, x.display()),
                             profile.path("fetchmoor-again.log"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !x.windows(kMessage, true).empty() || !again.running(); }, 60s))
        << "no message for the command line" << failure() << again.log();
    EXPECT_TRUE(x.windows(kWizard, false).empty()) << failure();
    again.stop();
}

}  // namespace
}  // namespace fm
