// The download dialog's rules without a window: defaults, saved settings and
// records, states, statistics figures, start checks and window-title search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "download/asker_settings.h"
#include "download/asker_state.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

// Returns one fixed time, so whatever saveDownloadInfo stamps as DateDownloaded is the same on
// every run.
class FixedClock : public Clock {
  public:
    std::time_t now() const override { return 1700000000; }
};

// Reads the whole file in binary mode, so the text compared is exactly the bytes on disk, line
// ends included.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Positions of the keys in the text must be increasing.
void expectInOrder(const std::string& text, const std::vector<std::string>& keys) {
    // Each search starts one character past the previous match, so a key is accepted only after
    // the one before it. The leading newline and the trailing '=' make each match a whole key at
    // the start of a line. For example, "\nPrompt=" does not match inside "\nPromptDays=", so the
    // two keys are told apart.
    std::size_t at = 0;
    for (const auto& key : keys) {
        const auto found = text.find("\n" + key + "=", at);
        // ASSERT_ inside a void helper ends only this helper on failure; the expectations that
        // follow in the calling test still run.
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order in\n" << text;
        at = found + 1;
    }
}

// Every test gets a fresh TempProfile and a catalogue of two sections: "Programs" with the folders
// "Utilities" and "Games", and "Empty" with none. Members are built before the constructor body
// runs, so profile.dir() already names the temporary profile when the catalogue is written.
class AskerSettingsTest : public ::testing::Test {
  protected:
    AskerSettingsTest() {
        Catalogue cat;
        // appendSection returns the number under which this section's folders are then added.
        const int n = cat.appendSection("Programs", profile.dir() + "Library/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
        cat.appendFolder(n, "Programs", "Games", 2);
        cat.appendSection("Empty", profile.dir() + "Library/Empty/");
    }
    test::TempProfile profile;
    FixedClock clock;
};

// With nothing saved, each reader returns its built-in value. The place lists the sections in
// catalogue order and selects the first. The folders listed are those of that first section, and
// the first of them is selected.
TEST_F(AskerSettingsTest, DefaultsOfAnEmptySettingsFile) {
    const AskerDefaults d = readAskerDefaults();
    EXPECT_TRUE(d.promptIfNotOpened);
    EXPECT_EQ(d.promptDays, "10");
    EXPECT_FALSE(d.autoDelete);
    EXPECT_EQ(d.deleteDays, "30");
    EXPECT_TRUE(d.downloadDetect);
    EXPECT_EQ(d.openWhen, 0);
    EXPECT_TRUE(d.showDetails);
    EXPECT_FALSE(d.autoMinimize);
    EXPECT_FALSE(d.autoClose);
    EXPECT_FALSE(d.autoPaste);
    EXPECT_TRUE(d.promptDone);
    EXPECT_FALSE(d.scannerConfigured);
    EXPECT_FALSE(d.scanWhenDone);

    const AskerPlace place = readDefaultPlace();
    EXPECT_EQ(place.sections, (std::vector<std::string>{"Programs", "Empty"}));
    EXPECT_EQ(place.sectionIndex, 0);
    EXPECT_EQ(place.folders, (std::vector<std::string>{"Utilities", "Games"}));
    EXPECT_EQ(place.folderIndex, 0);
}

// Each case is {stored section, stored folder, expected section index, expected folder index,
// expected folder count}. An index that is negative or past the end selects nothing rather than
// being clamped. A valid section keeps its selection and its folder list even when the folder
// index is out of range.
TEST_F(AskerSettingsTest, PlaceIndexesOutsideTheListsSelectNothing) {
    struct Case {
        std::int64_t section, cat;
        int wantSection, wantFolder;
        std::size_t folders;
    };
    // For example, {0, 2, 0, -1, 2}: section 0 is Programs with two folders, so folder 2 is past
    // the end and becomes -1 while both folders stay listed. {1, 0, 1, -1, 0} selects Empty, which
    // has no folder to select.
    for (const Case c : {Case{0, 1, 0, 1, 2}, Case{5, 0, -1, -1, 0}, Case{-1, 0, -1, -1, 0},
                         Case{0, 2, 0, -1, 2}, Case{1, 0, 1, -1, 0}}) {
        dlmain::setDefaultSection(c.section);
        dlmain::setDefaultCat(c.cat);
        const AskerPlace place = readDefaultPlace();
        EXPECT_EQ(place.sectionIndex, c.wantSection) << c.section;
        EXPECT_EQ(place.folderIndex, c.wantFolder) << c.section << "/" << c.cat;
        EXPECT_EQ(place.folders.size(), c.folders);
    }
}

// saveAskerSettings puts all fourteen keys into dlmain.ini in one fixed order. Every value here
// differs from its default, so each one is seen to be written.
TEST_F(AskerSettingsTest, SaveSettingsWritesEveryKeyInOrderInOneFile) {
    AskerSettings s;
    s.openWhen = 1;
    // A section index of -1, meaning nothing selected, is stored as is and read back as -1.
    s.sectionIndex = -1;
    s.folderIndex = 1;
    s.downloadDetect = false;
    s.showDetails = false;
    s.autoMinimize = true;
    s.autoClose = true;
    s.autoPaste = true;
    s.promptDone = false;
    s.promptIfNotOpened = false;
    s.promptDays = "7";
    s.autoDelete = true;
    s.deleteDays = "15";
    s.scanWhenDone = true;
    saveAskerSettings(s);

    const std::string text = slurp(profileFile("dlmain.ini"));
    expectInOrder(text,
                  {"OpenWhen", "DefaultSection", "DefaultCat", "DownloadDetect", "ShowDetails",
                   "AutoMinimize", "AutoClose", "AutoPaste", "PromptDone", "PromptIfNotOpened",
                   "PromptDays", "AutoDelete", "DeleteDays", "ScanWhenDone"});
    // Read back through the readers everybody else uses.
    EXPECT_EQ(dlmain::openWhen(), 1);
    EXPECT_EQ(dlmain::defaultSection(), -1);
    EXPECT_EQ(dlmain::defaultCat(), 1);
    EXPECT_FALSE(dlmain::downloadDetect());
    EXPECT_FALSE(dlmain::showDetails());
    EXPECT_TRUE(dlmain::autoMinimize());
    EXPECT_TRUE(dlmain::autoClose());
    EXPECT_TRUE(dlmain::autoPaste());
    EXPECT_FALSE(dlmain::promptDone());
    EXPECT_FALSE(dlmain::promptIfNotOpened());
    EXPECT_EQ(dlmain::promptDaysText(), "7");
    EXPECT_TRUE(dlmain::autoDelete());
    EXPECT_EQ(dlmain::deleteDaysText(), "15");
    EXPECT_TRUE(dlmain::scanWhenDone());
}

// saveDownloadInfo writes the record into a file named "<section>-<folder>.ini", under a group
// named after the file, and then saves the dialog settings. The default place is written only when
// saveDefaults is true.
TEST_F(AskerSettingsTest, DownloadInfoWritesTheRecordThenTheSettings) {
    DownloadRecord r;
    r.desc = "A tool";
    r.source = "http://h/tool.zip";
    r.openWhen = 1;
    r.prompt = true;
    r.promptDays = "10";
    r.autoDelete = false;
    r.deleteDays = "30";
    r.scanWhenDone = true;
    AskerSettings s;
    s.downloadDetect = false;
    s.promptDays = "10";
    s.deleteDays = "30";

    // The fixed clock supplies the DateDownloaded value.
    saveDownloadInfo("Programs", "Utilities", "tool.zip", r, /*saveDefaults=*/false, s, clock);
    const std::string info = profile.path("Programs-Utilities.ini");
    const std::string text = slurp(info);
    EXPECT_NE(text.find("[tool.zip]"), std::string::npos) << text;
    expectInOrder(text, {"Desc", "Source", "OpenWhen", "Prompt", "PromptDays", "Delete",
                         "DeleteDays", "DateDownloaded", "ScanWhenDone"});
    EXPECT_EQ(readRecordKey(info, "tool.zip", "Source", ""), "http://h/tool.zip");
    EXPECT_EQ(readRecordKey(info, "tool.zip", "OpenWhen", ""), "1");
    // DownloadDetect is written even though saveDefaults is false, so the settings and the default
    // place are saved separately.
    EXPECT_FALSE(dlmain::downloadDetect());
    // Without "save as default" the defaults stay unwritten.
    EXPECT_FALSE(dlmain::file().hasKey("Download", "DefaultSection"));

    // The same call with saveDefaults true adds the default place.
    saveDownloadInfo("Programs", "Utilities", "tool.zip", r, /*saveDefaults=*/true, s, clock);
    EXPECT_TRUE(dlmain::file().hasKey("Download", "DefaultSection"));
}

// An empty section, an empty folder, an empty name, ".." and a name with a slash each must leave
// no record file in the profile.
TEST_F(AskerSettingsTest, NoRecordWithoutAPlaceOrAUsableName) {
    AskerSettings s;
    DownloadRecord r;
    for (const auto& [section, folder, name] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Programs", "", "a.zip"},
             {"", "Utilities", "a.zip"},
             {"Programs", "Utilities", ""},
             {"Programs", "Utilities", ".."},
             {"Programs", "Utilities", "a/b"}}) {
        saveDownloadInfo(section, folder, name, r, false, s, clock);
    }
    // Only these names may be present; any Programs-*.ini or Empty-*.ini file would mean a record
    // was written.
    for (const auto& entry : std::filesystem::directory_iterator(profile.dir())) {
        const std::string n = entry.path().filename().string();
        EXPECT_TRUE(n == "dlmain.ini" || n == "headers.ini" || n == "Programs.ini" ||
                    n == "Empty.ini" || n == "Library")
            << "unexpected file " << n;
    }
    // The settings are still saved when the record is refused.
    EXPECT_TRUE(dlmain::file().hasKey("Download", "DownloadDetect"));
}

// AskerMachine holds the dialog's idle and transferring states. Idle offers "&Download" and allows
// Exit and closing. begin switches the button to "&Abort" and disables Exit, Details and closing
// until the transfer ends.
TEST(AskerMachine, IdleAndTransferringStates) {
    test::TempProfile profile;
    AskerMachine m;
    EXPECT_STREQ(m.buttonCaption(), "&Download");
    EXPECT_TRUE(m.exitEnabled());
    EXPECT_TRUE(m.mayClose());
    m.begin();
    EXPECT_STREQ(m.buttonCaption(), "&Abort");
    EXPECT_FALSE(m.exitEnabled());
    EXPECT_FALSE(m.detailsEnabled());
    EXPECT_FALSE(m.mayClose());
    m.redirectSeen = true;
    // Aborting marks the transfer as aborted and ended early, drops the redirect flag, and allows
    // closing again.
    m.abortDownload();
    EXPECT_TRUE(m.aborted);
    EXPECT_TRUE(m.endedEarly);
    EXPECT_FALSE(m.redirectSeen);
    EXPECT_TRUE(m.mayClose());
    m.begin();
    // The flags are cleared by hand so that endDownload is seen not to set them, unlike
    // abortDownload.
    m.aborted = false;
    m.endedEarly = false;
    m.endDownload();
    EXPECT_FALSE(m.aborted);
    EXPECT_FALSE(m.endedEarly);
    EXPECT_STREQ(m.buttonCaption(), "&Download");
}

// The progress object measures only the current run. transferStart gives the start tick, and
// documentBegin takes the total size and the bytes already on disk.
TEST(AskerProgress, SpeedTimerFiguresOverAResumedTransfer) {
    test::TempProfile profile;
    AskerProgress p;
    p.transferStart(1000);
    // Resumed at 1000 of 101000 bytes. The bytes already on disk came in an
    // earlier run: they count in neither the speed nor the average.
    p.documentBegin(101000, 1000);
    p.progress(15400);  // 14400 bytes in 5 s: 2880 bytes per second
    // tick takes the current tick and the potential speed. The shown speed is ten times the byte
    // rate, so 2880 bytes per second becomes "28800 bps", which is 100% of the potential 28800.
    SpeedTickFigures f = p.tick(6000, 28800);
    EXPECT_EQ(f.speed, "28800 bps");
    EXPECT_EQ(f.percent, "100% of Potential Speed");
    ASSERT_TRUE(f.hasEtaAndAverage);
    // 14400 bytes in 5000 ms: 2 bytes/ms whole; (101000-15400)/2 = 42800 ms.
    EXPECT_EQ(f.eta, "00:00:42");
    EXPECT_EQ(f.average, "30000 bps");
    // The next tick measures only what came since.
    f = p.tick(11000, 28800);
    // Nothing arrived between the ticks at 6000 and 11000, so the speed is 0 and the percent is
    // left without a number.
    EXPECT_EQ(f.speed, "0 bps");
    EXPECT_EQ(f.percent, "% of Potential Speed");
    // More data than announced: the bar's end moves with it.
    p.progress(120000);
    // Progress past the announced size raises the maximum to the new count, and the bar shows
    // full.
    EXPECT_EQ(p.maximum(), 120000);
    EXPECT_TRUE(p.atMaximum());
}

// The folder is checked before the name, so two empty inputs give the folder message. ".", ".."
// and "../x" are refused with the name quoted. A name with '=' in it passes and gives an empty
// string.
TEST(AskerRules, StartProblems) {
    test::TempProfile profile;
    EXPECT_EQ(startProblem("", "a.zip"), kNoFolderMessage);
    EXPECT_EQ(startProblem("", ""), kNoFolderMessage);
    EXPECT_EQ(startProblem("Games", ""), kEmptyFileNameMessage);
    EXPECT_EQ(startProblem("Games", "."), "\".\" cannot be used as a file name.");
    EXPECT_EQ(startProblem("Games", ".."), "\"..\" cannot be used as a file name.");
    EXPECT_EQ(startProblem("Games", "../x"), "\"../x\" cannot be used as a file name.");
    EXPECT_EQ(startProblem("Games", "a.zip"), "");
    EXPECT_EQ(startProblem("Games", "get.cgif=a.zip"), "");
}

// https shares the http transfer tag. Other tags pass through unchanged, and the comparison is
// case-sensitive, so "HTTP" is not mapped.
TEST(AskerRules, ProtocolForTheTransfer) {
    test::TempProfile profile;
    EXPECT_EQ(transferProtocolTag("http"), "http");
    EXPECT_EQ(transferProtocolTag("https"), "http");
    EXPECT_EQ(transferProtocolTag("ftp"), "ftp");
    EXPECT_EQ(transferProtocolTag("ie"), "ie");
    EXPECT_EQ(transferProtocolTag("HTTP"), "HTTP");
}

// findPartialWindow matches the needle case-insensitively anywhere in a title and returns the
// first matching index. Both the second and third titles contain it, and 1 is returned.
TEST(AskerRules, FindPartialWindowAndTheIeDescription) {
    test::TempProfile profile;
    const std::vector<std::string> titles = {"Terminal", "Some page - Microsoft INTERNET explorer",
                                             "Other - Internet Explorer"};
    EXPECT_EQ(findPartialWindow(titles, "Internet Explorer"), 1u);
    EXPECT_EQ(findPartialWindow(titles, "terminal"), 0u);
    EXPECT_EQ(findPartialWindow(titles, "nothing"), std::nullopt);
    // Only the first 255 characters of a title count.
    const std::vector<std::string> longTitle = {std::string(250, 'x') + "Internet Explorer"};
    EXPECT_EQ(findPartialWindow(longTitle, "Internet Explorer"), std::nullopt);
    // Characters, not bytes: "\xd0\xb6" is one.
    std::string cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += "\xd0\xb6";
    EXPECT_EQ(findPartialWindow({cyrillic + "Internet Explorer"}, "internet explorer"), 0u);
    EXPECT_EQ(findPartialWindow({cyrillic + std::string(50, 'x') + "Internet Explorer"},
                                "internet explorer"),
              std::nullopt);

    // Only the exact description "IE" is replaced: by the first title containing "Internet
    // Explorer", or by an empty string when there is none. A different case or a trailing space
    // keeps the description as given.
    EXPECT_EQ(descriptionForShow("IE", titles), titles[1]);
    EXPECT_EQ(descriptionForShow("IE", {"Terminal"}), "");
    EXPECT_EQ(descriptionForShow("ie", titles), "ie");
    EXPECT_EQ(descriptionForShow("IE ", titles), "IE ");
}

// The completion text separates its lines with \r. The byte count must survive values beyond 32
// bits. The client height is 403 with the details shown and 305 without, the same heights the
// dialog tests check.
TEST(AskerRules, Texts) {
    test::TempProfile profile;
    EXPECT_EQ(completionMessage("a.zip", "Programs", "Games"),
              "Download Complete for a.zip\r\rThis file has been placed in the following "
              "area:\r\rSection: Programs\rFolder: Games");
    EXPECT_EQ(receivedLine(5000000000LL), "Received 5000000000 bytes");
    EXPECT_EQ(lastPathComponent("/a/b/c.zip"), "c.zip");
    EXPECT_EQ(askerClientHeight(true), 403);
    EXPECT_EQ(askerClientHeight(false), 305);
}

}  // namespace
}  // namespace fm
