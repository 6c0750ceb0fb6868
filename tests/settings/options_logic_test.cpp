// What the Options dialog shows for stored settings and what OK writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/dlmain.h"
#include "core/profile.h"
#include "settings/autostart.h"
#include "settings/preferences_settings.h"
#include "support/temp_profile.h"

namespace fm::preferences {
namespace {

using Status = SpeedToStore::Status;
using Kind = SpeedChoice::Kind;

// The cache is cleared after each outside write, so the next load reads these bytes rather than a
// cached copy.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    IniFile::clearCache();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class OptionsLogicTest : public ::testing::Test {
  protected:
    void settings(const std::string& text) { writeFile(profile_.path("dlmain.ini"), text); }
    // A library of two headers, Software with two categories and Music with one, for the tests
    // that check the section and folder lists.
    void library() {
        writeFile(profile_.path("headers.ini"),
                  "[Main]\nNumHeads=2\n[Header1]\nName=Software\nLocation=/x/\n"
                  "[Header2]\nName=Music\nLocation=/y/\n");
        writeFile(profile_.path("Software.ini"),
                  "[Main]\nNumCats=2\n[Cat1]\nName=Games\n[Cat2]\nName=Tools\n");
        writeFile(profile_.path("Music.ini"), "[Main]\nNumCats=1\n[Cat1]\nName=Jazz\n");
    }
    test::TempProfile profile_;
};

// Saving the choice that load makes must store the same number, or 28800 when the value was absent
// or not a number. 56000 is not in the modem list, so it shows as Other "56" kbps. 2000000 divides
// evenly into "2" Mbps. 1234 shows as "1.234" kbps, using '.' as the separator.
TEST_F(OptionsLogicTest, StoredSpeedShowsAsTheChoiceThatStoresItAgain) {
    const struct {
        const char* stored;  // nullptr: key absent
        Kind kind;
        int modem;
        int broadband;
        const char* other;
        SpeedUnit unit;
        std::int64_t storedAgain;
    } cases[] = {
        {nullptr, Kind::Modem, 1, -1, "", SpeedUnit::Kbps, 28800},  // "28.8 kbps"
        {"56600", Kind::Modem, 3, -1, "", SpeedUnit::Kbps, 56600},  // "56 kbps"
        {"56000", Kind::Other, -1, -1, "56", SpeedUnit::Kbps, 56000},
        {"1500000", Kind::Broadband, -1, 4, "", SpeedUnit::Kbps, 1500000},
        {"2000000", Kind::Other, -1, -1, "2", SpeedUnit::Mbps, 2000000},
        {"1234", Kind::Other, -1, -1, "1.234", SpeedUnit::Kbps, 1234},
        {"fast", Kind::Modem, 1, -1, "", SpeedUnit::Kbps, 28800},  // not a number: default
    };
    for (const auto& c : cases) {
        settings(c.stored ? std::string("[Download]\nSpeed=") + c.stored + "\n" : "");
        // '.' is the decimal separator for the Other text, and no detection callback is given.
        const Values v = load('.', {});
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        EXPECT_EQ(v.speed.kind, c.kind);
        EXPECT_EQ(v.speed.modemIndex, c.modem);
        EXPECT_EQ(v.speed.broadbandIndex, c.broadband);
        // Text and unit only mean something when the choice is Other.
        if (c.kind == Kind::Other) {
            EXPECT_EQ(v.speed.otherText, c.other);
            EXPECT_EQ(v.speed.unit, c.unit);
        }
        // false: no toolbar box was clicked. dlmain::speed() reads the stored number back.
        save(v, false, {});
        EXPECT_EQ(dlmain::speed(), c.storedAgain);
    }
}

// Other text is scaled by its unit: "512" kbps gives 512000, and "2,5" Mbps with ',' gives
// 2500000. A value below 1 after scaling is refused: "0.0004" kbps is 0.4, while "0.001" kbps is
// exactly 1.
TEST_F(OptionsLogicTest, SpeedToStoreFromSelections) {
    const struct {
        SpeedSelection s;
        Status status;
        std::int64_t value;
    } cases[] = {
        {{Kind::Other, -1, -1, "2", SpeedUnit::Mbps}, Status::Value, 2000000},
        {{Kind::Other, -1, -1, "512", SpeedUnit::Kbps}, Status::Value, 512000},
        // The locale's decimal separator, and only that one.
        {{Kind::Other, -1, -1, "2,5", SpeedUnit::Mbps, ','}, Status::Value, 2500000},
        {{Kind::Other, -1, -1, "2.5", SpeedUnit::Mbps, '.'}, Status::Value, 2500000},
        {{Kind::Other, -1, -1, "2,5", SpeedUnit::Mbps, '.'}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "1,000", SpeedUnit::Kbps, '.'}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "2.5", SpeedUnit::Mbps, ','}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "fast", SpeedUnit::Kbps}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "", SpeedUnit::Kbps}, Status::NotANumber, 0},
        // Numbers that are no speed: zero, below zero, or rounding to zero.
        {{Kind::Other, -1, -1, "0", SpeedUnit::Kbps}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "-5", SpeedUnit::Mbps}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "0.0004", SpeedUnit::Kbps, '.'}, Status::NotANumber, 0},
        {{Kind::Other, -1, -1, "0.001", SpeedUnit::Kbps, '.'}, Status::Value, 1},
        // The chosen list decides; the other list's selection is ignored.
        {{Kind::Broadband, 3, 0, "", SpeedUnit::Kbps}, Status::Value, 128000},
        {{Kind::Modem, 3, 0, "", SpeedUnit::Kbps}, Status::Value, 56600},
        {{Kind::Modem, -1, 0, "", SpeedUnit::Kbps}, Status::NothingSelected, 0},
        {{Kind::Broadband, 0, -1, "", SpeedUnit::Kbps}, Status::NothingSelected, 0},
    };
    for (const auto& c : cases) {
        const SpeedToStore r = speedToStore(c.s);
        // Printing the Other text shows which row failed.
        EXPECT_EQ(r.status, c.status) << c.s.otherText;
        EXPECT_EQ(r.value, c.value) << c.s.otherText;
    }
}

TEST_F(OptionsLogicTest, NothingSelectedInTheChosenListLeavesSpeedAlone) {
    settings("[Download]\nSpeed=384000\n");
    Values v = load('.', {});
    v.speed.kind = Kind::Modem;  // the modem list was never given an entry
    save(v, false, {});
    // NothingSelected leaves the stored speed as it was.
    EXPECT_EQ(dlmain::speed(), 384000);
}

TEST_F(OptionsLogicTest, DefaultsWithoutAnySettingsFile) {
    library();
    bool caption = false;
    // load passes the detection setting to this callback; with no settings file it is true.
    const Values v = load('.', [&](bool detect) { caption = detect; });
    EXPECT_TRUE(caption);
    // Sections come from headers.ini in header order, and folders from the first section's file.
    EXPECT_EQ(v.sections, (std::vector<std::string>{"Software", "Music"}));
    EXPECT_EQ(v.defaultSection, 0);
    EXPECT_EQ(v.folders, (std::vector<std::string>{"Games", "Tools"}));
    EXPECT_EQ(v.defaultCat, 0);
    EXPECT_EQ(v.promptDays, "10");
    EXPECT_EQ(v.deleteDays, "30");
    EXPECT_EQ(v.toolAlignPosition, 2);
    EXPECT_EQ(v.toolButtons,
              (std::array<bool, 9>{true, true, true, true, true, true, true, false, false}));
    EXPECT_EQ(v.defaultRoot, defaultLibraryRoot());
}

TEST_F(OptionsLogicTest, PositionsOutsideTheirListsSelectNothingAndStoreMinusOne) {
    library();
    settings(
        "[Download]\nDefaultSection=2\nDefaultCat=0\nOpenWhen=7\n"
        "[Management]\nDeleteType=-3\n[Main]\nToolAlign=9\n");
    const Values v = load('.', {});
    // DefaultSection=2 is past the two sections, so no folder list is loaded and the category can
    // select nothing.
    EXPECT_EQ(v.defaultSection, -1);
    EXPECT_TRUE(v.folders.empty());
    EXPECT_EQ(v.defaultCat, -1);
    EXPECT_EQ(v.openWhen, -1);
    EXPECT_EQ(v.deleteType, -1);
    EXPECT_EQ(v.toolAlignPosition, -1);
    save(v, false, {});
    EXPECT_EQ(dlmain::defaultSectionForDeletion(), -1);
    EXPECT_EQ(dlmain::defaultCatForDeletion(), -1);
    // The unselected section and category are stored as -1, while an unselected tool alignment is
    // stored as 0.
    EXPECT_EQ(dlmain::toolAlign(), 0);

    // The second section's folder list.
    settings("[Download]\nDefaultSection=1\nDefaultCat=0\n");
    const Values music = load('.', {});
    EXPECT_EQ(music.folders, std::vector<std::string>{"Jazz"});
    EXPECT_EQ(music.defaultCat, 0);
}

TEST_F(OptionsLogicTest, EmptyValuesAndFallbackPaths) {
    settings(
        "[Main]\nScannerPath=/opt/scan\nBrowserPath=/opt/web\n"
        "[ToolBar]\nVirusCL=\n");
    Values v = load('.', {});
    EXPECT_EQ(v.commandLine, "/opt/scan");  // "CommandLine" absent: ScannerPath
    EXPECT_EQ(v.browserCL, "/opt/web");
    EXPECT_EQ(v.virusCL, "");  // present but empty: empty, not the fallback
}

// Each applier logs whether the keys it follows are already on disk. "startup 0+-" means AutoStart
// was written but DownloadDetect was not yet, so each applier runs right after its own group of
// keys and before the next group.
TEST_F(OptionsLogicTest, SaveWritesEveryKeyInOrderAndAppliesBetweenTheWrites) {
    library();
    Values v = load('.', {});
    v.autoStart = false;
    v.downloadDetect = false;
    v.showMenu = true;
    v.commandLine = "";
    v.toolButtons[7] = true;
    v.browserCL = "/usr/bin/firefox";
    v.toolAlignPosition = 0;
    v.speed = {Kind::Other, -1, -1, "512", SpeedUnit::Kbps};

    std::vector<std::string> log;
    auto has = [](const char* section, const char* key) {
        return dlmain::file().hasKey(section, key) ? std::string("+") : std::string("-");
    };
    Appliers a;
    a.startupOperation = [&](bool on) {
        log.push_back("startup " + std::to_string(on) + has("General", "AutoStart") +
                      has("Download", "DownloadDetect"));
    };
    a.setDetectionCaption = [&](bool on) {
        log.push_back("caption " + std::to_string(on) + has("Download", "DownloadDetect") +
                      has("Management", "DeleteType"));
    };
    a.applyShowMenu = [&](bool on) {
        log.push_back("menu " + std::to_string(on) + has("Management", "ShowMenu") +
                      has("Download", "DefaultSection"));
    };
    a.enableScanCommand = [&](bool on) {
        log.push_back("scan " + std::to_string(on) + has("VirusScanner", "ScanWhenDone") +
                      has("ToolBar", "New"));
    };
    a.rebuildToolbar = [&] { log.push_back("toolbar" + has("Main", "ShowToolLabels")); };
    a.downloadsChanged = [&] {
        log.push_back("downloads" + has("Downloads", "Simultaneous") +
                      has("Downloads", "NotifyFailures"));
    };

    // false: no toolbar box was clicked, so rebuildToolbar is not called.
    save(v, false, a);
    EXPECT_EQ(log, (std::vector<std::string>{"startup 0+-", "caption 0+-", "menu 1+-", "scan 0+-",
                                             "downloads++"}));
    // The file started empty, so sections appear in the order save writes them. Position 0 for the
    // tool alignment is stored as ToolAlign=1.
    EXPECT_EQ(readFile(profile_.path("dlmain.ini")),
              "[General]\nAutoStart=0\n"
              "[Download]\nDownloadDetect=0\nDefaultSection=0\nDefaultCat=0\nOpenWhen=0\n"
              "AutoMin=1\nSpeed=512000\n"
              "[Management]\nDeleteType=0\nConfirmDelete=1\nConfirmCatDelete=1\n"
              "DefaultRoot=" +
                  defaultLibraryRoot() +
                  "\nPromptIfNotOpened=1\nPromptDays=10\nAutoDelete=0\nDeleteDays=30\n"
                  "ShowMenu=1\n"
                  "[VirusScanner]\nCommandLine=\nParameters=\nScanWhenDone=0\n"
                  "[ToolBar]\nNew=1\nDelete=1\nOptions=1\nReport=1\nProps=1\nStyle=1\nHelp=1\n"
                  "Browser=1\nBrowserCL=/usr/bin/firefox\nVirus=0\nVirusCL=\n"
                  "[Main]\nToolAlign=1\nShowToolLabels=1\n"
                  "[Downloads]\nSimultaneous=3\nConnections=4\nSpeedLimit=0\nResumeAtStart=1\n"
                  "CompletionNotice=0\nNotifyFailures=1\n");

    // The toolbar is rebuilt only after a toolbar box was clicked, and last.
    log.clear();
    // With true, rebuildToolbar becomes the sixth call.
    save(v, true, a);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back(), "toolbar+");
}

// "Proxy" in "Download": empty and absent by default, written once set, and cleared again.
TEST_F(OptionsLogicTest, ProxyIsKeptInTheDownloadSection) {
    library();
    Values v = load('.', {});
    EXPECT_EQ(v.proxy, "");
    save(v, false, {});
    // An empty proxy writes no Proxy key at all.
    EXPECT_FALSE(dlmain::file().hasKey("Download", "Proxy"));
    v.proxy = "http://proxy.test:3128";
    save(v, false, {});
    EXPECT_EQ(dlmain::proxy(), "http://proxy.test:3128");
    // A fresh load shows the stored proxy.
    EXPECT_EQ(load('.', {}).proxy, "http://proxy.test:3128");
    v.proxy.clear();
    save(v, false, {});
    EXPECT_EQ(dlmain::proxy(), "");
}

// The downloads list's settings: shown as stored (with the readers' rules),
// saved as shown, and a count or limit outside its range never reaches the file.
TEST_F(OptionsLogicTest, DownloadsSettingsLoadAndSave) {
    Values v = load('.', {});
    EXPECT_EQ(v.simultaneous, 3);
    EXPECT_EQ(v.connections, 4);
    EXPECT_EQ(v.speedLimit, 0);
    EXPECT_TRUE(v.resumeAtStart);
    EXPECT_EQ(v.completionNotice, dlmain::CompletionNotice::MessageBox);
    EXPECT_TRUE(v.notifyFailures);

    settings(
        "[Downloads]\nSimultaneous=45\nConnections=40\nSpeedLimit=-3\nResumeAtStart=0\n"
        "CompletionNotice=2\nNotifyFailures=0\n");
    v = load('.', {});
    // Loaded values follow the readers' rules: 45 simultaneous becomes 20, 40 connections becomes
    // 16, and a negative limit becomes 0.
    EXPECT_EQ(v.simultaneous, 20);
    EXPECT_EQ(v.connections, 16);
    EXPECT_EQ(v.speedLimit, 0);
    EXPECT_FALSE(v.resumeAtStart);
    EXPECT_EQ(v.completionNotice, dlmain::CompletionNotice::Both);
    EXPECT_FALSE(v.notifyFailures);

    std::vector<std::int64_t> told;  // the limit on disk when the list is told
    Appliers a;
    a.downloadsChanged = [&] { told.push_back(dlmain::simultaneousDownloads()); };
    // 0 is below the range and is stored as 1. The later 21 is stored as 20.
    v.simultaneous = 0;
    v.resumeAtStart = true;
    v.completionNotice = dlmain::CompletionNotice::Notification;
    save(v, false, a);
    // downloadsChanged runs only after the new limit is on disk.
    EXPECT_EQ(told, std::vector<std::int64_t>{1});
    EXPECT_EQ(dlmain::file().readString("Downloads", "Simultaneous", ""), "1");
    EXPECT_TRUE(dlmain::resumeUnfinishedAtStart());
    EXPECT_EQ(dlmain::completionNotice(), dlmain::CompletionNotice::Notification);
    // NotifyFailures=0 from the loaded file is saved as it was.
    EXPECT_FALSE(dlmain::notifyFailures());
    v.simultaneous = 21;
    save(v, false, a);
    EXPECT_EQ(told, (std::vector<std::int64_t>{1, 20}));
    EXPECT_EQ(dlmain::file().readString("Downloads", "Simultaneous", ""), "20");

    // Connections and the global limit: kept as given within their ranges, brought to the
    // nearer end outside them; the list is told once both are on disk.
    const struct {
        std::int64_t connections, speedLimit;
        const char *storedConnections, *storedLimit;
    } cases[] = {
        {1, 0, "1", "0"},
        {16, 2048, "16", "2048"},
        {0, -1, "1", "0"},
        {17, dlmain::kMaxSpeedLimit + 1, "16", "1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedConnections);
        std::vector<std::string> seen;
        a.downloadsChanged = [&] {
            seen.push_back(std::to_string(dlmain::connectionsPerDownload()) + " " +
                           std::to_string(dlmain::globalSpeedLimit()));
        };
        v.connections = c.connections;
        v.speedLimit = c.speedLimit;
        save(v, false, a);
        EXPECT_EQ(dlmain::file().readString("Downloads", "Connections", ""), c.storedConnections);
        EXPECT_EQ(dlmain::file().readString("Downloads", "SpeedLimit", ""), c.storedLimit);
        // Exactly one call per save, and it sees both stored values.
        EXPECT_EQ(seen,
                  std::vector<std::string>{std::string(c.storedConnections) + " " + c.storedLimit});
    }
}

TEST_F(OptionsLogicTest, RefusedWriteStopsTheSaveBeforeAnythingIsApplied) {
    // A directory at the settings path makes every write to it fail.
    std::filesystem::create_directory(profile_.path("dlmain.ini"));
    const Values v = load('.', {});
    bool applied = false;
    Appliers a;
    a.startupOperation = [&](bool) { applied = true; };
    try {
        // The first write is refused and throws before any applier runs, so startupOperation never
        // sets applied.
        save(v, true, a);
        FAIL() << "the write was not refused";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + profile_.path("dlmain.ini"));
    }
    EXPECT_FALSE(applied);
}

}  // namespace
}  // namespace fm::preferences

namespace fm::autostart {
namespace {

TEST(Autostart, ExecValueQuotesThePathForTheDesktopEntry) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/fetchmoor", "\"/usr/bin/fetchmoor\""},
        {"/home/a b/fetchmoor", "\"/home/a b/fetchmoor\""},
        // Inside quotes '"', '`', '$' and '\' get a backslash, then the
        // string escapes double every backslash; '%' would be a field code.
        {"/opt/\"x\"/f", "\"/opt/\\\\\"x\\\\\"/f\""},
        {"/opt/$HOME/`f`", "\"/opt/\\\\$HOME/\\\\`f\\\\`\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/f", "\"/opt/100%%/f\""},
        {"/opt/new\nline", "\"/opt/new\\nline\""},
    };
    // A newline becomes the two characters backslash and n, keeping Exec on one line.
    for (const auto& c : cases)
        EXPECT_EQ(execValue(c.path), c.exec) << c.path;
}

TEST(Autostart, EntryIsCreatedReplacedAndRemovedUnderTheConfigHome) {
    test::TempProfile profile;
    ::setenv("XDG_CONFIG_HOME", (profile.dir() + "cfg").c_str(), 1);
    // entryPath reads XDG_CONFIG_HOME each time it is called.
    EXPECT_EQ(entryPath(), profile.dir() + "cfg/autostart/Fetchmoor.desktop");
    createEntry("/old/fetchmoor");
    // A second create replaces the first entry instead of failing.
    createEntry("/usr/bin/fetchmoor");
    std::ifstream in(entryPath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), entryText("/usr/bin/fetchmoor"));
    EXPECT_NE(text.str().find("\nExec=\"/usr/bin/fetchmoor\"\n"), std::string::npos);
    removeEntry();
    EXPECT_FALSE(std::filesystem::exists(entryPath()));
    removeEntry();  // absent: no complaint

    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(entryPath(),
              std::string(std::getenv("HOME")) + "/.config/autostart/Fetchmoor.desktop");
    // The autostart directory cannot be made: the user is told which file.
    const std::string blocker = profile.dir() + "file";
    // A plain file stands where the config directory should be, so the autostart directory under
    // it cannot be created.
    std::ofstream(blocker) << "x";
    ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    try {
        createEntry("/usr/bin/fetchmoor");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message names the entry file, not the directory that could not be made.
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + blocker + "/autostart/Fetchmoor.desktop");
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace fm::autostart
