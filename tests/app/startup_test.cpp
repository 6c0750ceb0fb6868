/*
 * Drives runTrayStartup with a Recorder whose callbacks each add one line to a log, then compares
 * the whole log with the expected order of steps. The tests cover the first run and later runs and
 * what decides between them: the FirstRun key in dlmain.ini, whether headers.ini exists, and a
 * damaged settings file. They also cover how damaged settings are moved aside, when the library
 * window is shown without a tray host, and that absent callbacks are skipped. The Recorder's
 * library-window step writes FirstRun=false into the TempProfile, so a second run in the same
 * profile is a later run.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "library/catalogue.h"
#include "core/profile.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

// Records every step as a word, in order.
struct Recorder {
    std::vector<std::string> log;
    // steps() hooks this state's caption callback, so caption changes land in the same log as the
    // steps, in the order they happen.
    TrayState state;
    // What the library window's creation does on the first run.
    bool libraryWritesFirstRunFalse = true;

    // Call this before runTrayStartup so the caption hook is in place. Every callback captures
    // this, so the Recorder must outlive the run it records.
    StartupSteps steps() {
        StartupSteps s;
        state.onCaptionChanged = [this](const std::string& c) { log.push_back("caption " + c); };
        s.showMessage = [this](const std::string& m) { log.push_back("message " + m); };
        s.registerComponent = [this] { log.push_back("register"); };
        s.processPendingEvents = [this] { log.push_back("events"); };
        s.setHelpFile = [this](const std::string& p) { log.push_back("help " + p); };
        s.createWindow = [this](StartupWindow w) {
            log.push_back(std::string("create ") + startupWindowClass(w));
            // This is the only place the tests end a first run.
            // FirstRunStaysWhenNoLibraryWindowWritesIt turns it off to show that nothing else
            // writes the key.
            if (w == StartupWindow::Library && libraryWritesFirstRunFalse)
                IniFile(profileFile("dlmain.ini")).writeBool("Main", "FirstRun", false);
        };
        s.runWizardModal = [this] { log.push_back("wizard"); };
        s.showLibraryWindow = [this] { log.push_back("show library"); };
        s.attachPopupMenu = [this] { log.push_back("attach menu"); };
        s.enableShowFetchmoor = [this] { log.push_back("enable Show Fetchmoor"); };
        // Arguments are joined with single spaces, so an empty argument shows up as a trailing
        // space. For example, {"one", ""} gives "command line one ".
        s.doCommandLine = [this](const std::vector<std::string>& args) {
            std::string line = "command line";
            for (const auto& a : args)
                line += " " + a;
            log.push_back(line);
        };
        return s;
    }
};

// The ten start-up windows in the order they are created, each followed by one "events" step. The
// expected logs of the full runs splice this list in.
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

// The first list is taken by value, so brace lists and earlier results can be extended in place
// and returned.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Startup, FirstRunWithoutSettingsIgnoresCommandLineAndAttachesMenuLast) {
    test::TempProfile profile;
    Recorder r;
    // The arguments are deliberately non-empty. The expected log has no "command line" entry, so a
    // first run drops them.
    EXPECT_EQ(runTrayStartup(r.state, r.steps(), {"http://x/a.zip", "b"}), StartKind::FirstRun);
    // On a first run the caption is reported twice, both times as FMR, before registration. The
    // menu is attached last, after the wizard and the library have shown.
    const auto expected =
        concat(concat({"caption FMR", "caption FMR", "register", "events",
                       "help " + profile.dir() + "fmr.hlp"},
                      createAllWithEvents()),
               {"wizard", "show library", "enable Show Fetchmoor", "attach menu"});
    EXPECT_EQ(r.log, expected);
    // With no settings file at all, interception starts out checked.
    EXPECT_TRUE(r.state.interceptChecked());

    // The library window's creation ended the first run: the next start is a later run.
    Recorder again;
    // This uses the same profile with a fresh Recorder. dlmain.ini now holds FirstRun=false,
    // written during the library window's creation above.
    EXPECT_EQ(runTrayStartup(again.state, again.steps(), {}), StartKind::LaterRun);
}

TEST(Startup, LaterRunAttachesMenuFirstAndHandsOverTheCommandLine) {
    test::TempProfile profile;
    std::ofstream(profile.path("dlmain.ini"))
        << "[Main]\nFirstRun=0\n[Download]\nDownloadDetect=0\n";
    Recorder r;
    // A trailing empty argument checks that empty arguments are still handed over rather than
    // dropped.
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
    // The key is absent altogether, not merely true, since nothing wrote it.
    EXPECT_FALSE(IniFile(profileFile("dlmain.ini")).hasKey("Main", "FirstRun"));
    Recorder again;
    EXPECT_EQ(runTrayStartup(again.state, again.steps(), {}), StartKind::FirstRun);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps zero bytes and "\r" as they are, so the moved copy can be compared byte
    // for byte.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A settings file that holds nothing usable beside an existing library: the
// start is a later run, the user is told, the file is kept aside (never over
// an earlier one) and the library is not built a second time.
TEST(Startup, DamagedSettingsBesideALibraryAreSetAsideAndTheLibraryStays) {
    const std::string library = "[Main]\nNumHeads=1\n[Header1]\nName=Mine\nLocation=/tmp/Mine/\n";
    struct Case {
        std::string what;
        std::function<void(const std::string&)> make;  // makes dlmain.ini
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string& p) { std::ofstream{p}; }},
        {"blank", [](const std::string& p) { std::ofstream(p) << " \r\n\n"; }},
        {"zero bytes of a lost block",
         [](const std::string& p) { std::ofstream(p) << std::string(4096, '\0'); }},
        {"no section line", [](const std::string& p) { std::ofstream(p) << "FirstRun=0\nx\n"; }},
        {"not a file", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempProfile profile;
        // headers.ini with one section means a library exists. That existing library is what makes
        // each damaged case a later run.
        std::ofstream(profile.path("headers.ini")) << library;
        const std::string settings = profile.path("dlmain.ini");
        // An earlier .damaged file already exists, so setting the file aside has to choose
        // .damaged.2 and leave this one untouched.
        std::ofstream(settings + ".damaged") << "an earlier one";
        c.make(settings);
        const bool isFile = std::filesystem::is_regular_file(settings);
        // For the directory case there is nothing to read. The moved copy is checked as a
        // directory instead.
        const std::string before = isFile ? readAll(settings) : std::string();

        Recorder r;
        EXPECT_EQ(runTrayStartup(r.state, r.steps(), {}), StartKind::LaterRun);
        ASSERT_FALSE(r.log.empty());
        EXPECT_EQ(
            r.log.front().rfind("message The settings file \"" + settings + "\" is damaged", 0), 0u)
            << r.log.front();
        EXPECT_NE(r.log.front().find(settings + ".damaged.2"), std::string::npos);
        EXPECT_EQ(readAll(settings + ".damaged"), "an earlier one");
        if (isFile)
            EXPECT_EQ(readAll(settings + ".damaged.2"), before);
        else
            EXPECT_TRUE(std::filesystem::is_directory(settings + ".damaged.2"));
        EXPECT_EQ(readAll(profile.path("headers.ini")), library);

        Catalogue cat;
        // The catalogue still sees only the existing section. The missing Programs.ini shows that
        // no default library was built over it.
        EXPECT_FALSE(cat.createDefaultLibraryIfFirstRun());
        EXPECT_EQ(cat.sectionNames(), std::vector<std::string>{"Mine"});
        EXPECT_FALSE(std::filesystem::exists(profile.path("Programs.ini")));
    }
}

// Without a library, an empty settings file (how a portable copy is made)
// is a first run; a lost settings file beside a library is not.
TEST(Startup, AFirstRunNeedsNoLibraryAsWell) {
    {
        test::TempProfile profile;
        // A zero-byte dlmain.ini and no headers.ini.
        std::ofstream{profile.path("dlmain.ini")};
        Recorder r;
        EXPECT_EQ(runTrayStartup(r.state, r.steps(), {}), StartKind::FirstRun);
        // An empty file here is not treated as damaged: no message comes first and no .damaged
        // copy is made.
        EXPECT_EQ(r.log.front().rfind("message", 0), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(profile.path("dlmain.ini.damaged")));
    }
    {
        test::TempProfile profile;
        // headers.ini exists but holds zero sections. Its presence alone makes the missing
        // dlmain.ini a later run, still without a message.
        std::ofstream(profile.path("headers.ini")) << "[Main]\nNumHeads=0\n";
        Recorder r;
        EXPECT_EQ(runTrayStartup(r.state, r.steps(), {}), StartKind::LaterRun);
        EXPECT_EQ(r.log.front().rfind("message", 0), std::string::npos);
    }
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
        // First-run cases leave dlmain.ini absent.
        if (!c.firstRun)
            std::ofstream(profile.path("dlmain.ini")) << "[Main]\nFirstRun=0\n";
        Recorder r;
        StartupSteps steps = r.steps();
        // The probe is installed only when the case gives a value. It logs "probe" so the moment
        // it is asked can be checked against the other steps.
        if (c.trayHost)
            steps.trayHostAvailable = [&r, host = *c.trayHost] {
                r.log.push_back("probe");
                return host;
            };
        runTrayStartup(r.state, steps, {"arg"});
        // "later run, probe missing" expects no showing, the same as a tray host being present.
        // Both first-run cases show the library exactly once, whatever the probe says.
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "show library"), c.libraryShowings)
            << c.name;
        if (!c.firstRun && c.libraryShowings == 1) {
            // Shown last, when the menu, windows and command line are done.
            EXPECT_EQ(r.log.back(), "show library") << c.name;
            // The probe comes right after "enable Show Fetchmoor", so it is asked only once the
            // rest of start-up is done.
            EXPECT_EQ(r.log[r.log.size() - 2], "probe") << c.name;
            EXPECT_EQ(r.log[r.log.size() - 3], "enable Show Fetchmoor") << c.name;
        }
    }
}

TEST(Startup, MissingStepsAreSkipped) {
    test::TempProfile profile;
    TrayState state;
    // With every callback empty the run still completes. It reports a first run, and the caption
    // still reaches the TrayState.
    EXPECT_EQ(runTrayStartup(state, StartupSteps{}, {"x"}), StartKind::FirstRun);
    EXPECT_EQ(state.caption(), "FMR");
}

}  // namespace
}  // namespace fm
