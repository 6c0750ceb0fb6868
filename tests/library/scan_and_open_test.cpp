#include "library/scan_and_open.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/catalogue.h"
#include "library/records.h"
#include "library_fakes.h"
#include "core/ini_file.h"

namespace fm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

TEST(SplitParameters, BlanksSeparateAndQuotesGroup) {
    struct Case {
        std::string text;
        Args args;
    };
    for (const Case& c : std::vector<Case>{
             {"", {}},
             {"   ", {}},
             {"/A", {"/A"}},
             {"  -r   --bell\t-i ", {"-r", "--bell", "-i"}},
             {"--log \"/tmp/my log.txt\" -v", {"--log", "/tmp/my log.txt", "-v"}},
             {"a\"b c\"d", {"ab cd"}},
             {"\"\" x", {"", "x"}},
             {"\"unclosed quote", {"unclosed quote"}},
             {"C:\\Scan\\ /S", {"C:\\Scan\\", "/S"}},
             {"; rm -rf ~ $(x) `y`", {";", "rm", "-rf", "~", "$(x)", "`y`"}},
         }) {
        EXPECT_EQ(splitParameters(c.text), c.args) << c.text;
    }
}

TEST(ScanStart, OneFileOrTheWholeFolder) {
    struct Case {
        const char* label;
        std::string folderPath;
        std::vector<std::string> selected;
        std::string parameters;
        Args args;
    };
    for (const Case& c : std::vector<Case>{
             {"one file",
              "/lib/Programs/Games",
              {"setup.exe"},
              "/A",
              {"/lib/Programs/Games/setup.exe", "/A"}},
             {"no parameters: the path alone",
              "/lib/Programs/Games",
              {"setup.exe"},
              "",
              {"/lib/Programs/Games/setup.exe"}},
             {"no second separator",
              "/lib/Programs/Games/",
              {"setup.exe"},
              "",
              {"/lib/Programs/Games/setup.exe"}},
             {"three files scan the folder as held",
              "/lib/Programs/Games",
              {"a", "b", "c"},
              "/A",
              {"/lib/Programs/Games", "/A"}},
             {"two files, trailing separator kept",
              "/lib/Programs/Games/",
              {"a", "b"},
              "",
              {"/lib/Programs/Games/"}},
             {"a name that looks like an option stays a path",
              "/lib/x",
              {"-rf"},
              "",
              {"/lib/x/-rf"}},
         }) {
        SCOPED_TRACE(c.label);
        auto start = scanStartFor("/usr/bin/clamscan", c.parameters, c.folderPath, c.selected);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->program, "/usr/bin/clamscan");
        EXPECT_EQ(start->args, c.args);
    }
    EXPECT_FALSE(scanStartFor("/usr/bin/clamscan", "", "/lib", {}));
}

class ScanAndOpenTest : public test::LibraryTest {
  protected:
    void SetUp() override {
        IniFile dlmain(profilePath("dlmain.ini"));
        dlmain.writeString("VirusScanner", "CommandLine", "/opt/scanner/scan");
        dlmain.writeString("VirusScanner", "Parameters", "/A");
        info = Catalogue().folderInfoFile("Programs", "Games");
        for (const char* r : {"a.exe", "b.exe", "gone.exe"})
            writeRecordKey(info, r, "Desc", r);
    }
    std::string dir() const { return profilePath("lib/Programs/Games"); }

    test::FakeShell shell;
    test::FakeView view;
    test::FakePrompter prompter;
    std::string info;
};

TEST_F(ScanAndOpenTest, SingleScanDatesTheSelectedRecordOnly) {
    auto date = scanSelection(shell, clock, "Programs", "Games", dir(), {"new.exe"});
    EXPECT_EQ(date, "03/15/24");
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0].program, "/opt/scanner/scan");
    EXPECT_THAT(shell.started[0].args, ElementsAre(dir() + "/new.exe", "/A"));
    EXPECT_EQ(readRecordKey(info, "new.exe", "LastScanned", ""), "03/15/24");
    EXPECT_EQ(readRecordKey(info, "a.exe", "LastScanned", "none"), "none");
}

TEST_F(ScanAndOpenTest, FolderScanDatesEveryRecordOfTheFolder) {
    scanSelection(shell, clock, "Programs", "Games", dir(), {"a.exe", "b.exe", "c.exe"});
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_THAT(shell.started[0].args, ElementsAre(dir(), "/A"));
    for (const std::string& r : recordNames(info))
        EXPECT_EQ(readRecordKey(info, r, "LastScanned", ""), "03/15/24") << r;
    EXPECT_THAT(recordNames(info), ElementsAre("a.exe", "b.exe", "gone.exe"));
}

TEST_F(ScanAndOpenTest, NoScannerConfiguredStartsAndWritesNothing) {
    IniFile(profilePath("dlmain.ini")).writeString("VirusScanner", "CommandLine", "");
    EXPECT_EQ(scanSelection(shell, clock, "Programs", "Games", dir(), {"a.exe"}), std::nullopt);
    EXPECT_THAT(shell.started, IsEmpty());
    EXPECT_FALSE(hasRecordKey(info, "a.exe", "LastScanned"));
}

TEST_F(ScanAndOpenTest, DownloadScanFindsTheRecordWithoutRegardToCase) {
    writeRecordKey(info, "zip.exe", "Desc", "z");
    view.firstSelected = "zip.exe";
    virusScan(shell, clock, true, dir() + "/Zip.EXE", "Programs", "Games", &view);
    EXPECT_EQ(readRecordKey(info, "zip.exe", "LastScanned", ""), "03/15/24");
    EXPECT_THAT(recordNames(info), ElementsAre("a.exe", "b.exe", "gone.exe", "zip.exe"));
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_THAT(shell.started[0].args, ElementsAre(dir() + "/Zip.EXE"));  // no Parameters
    EXPECT_THAT(view.virusChecked, ElementsAre("03/15/24"));

    // The panel is refreshed only for the exact name, and only when showing.
    view.virusChecked.clear();
    view.firstSelected = "Zip.EXE";
    virusScan(shell, clock, true, dir() + "/Zip.EXE", "Programs", "Games", &view);
    view.firstSelected = "zip.exe";
    view.showing = false;
    virusScan(shell, clock, true, dir() + "/Zip.EXE", "Programs", "Games", &view);
    EXPECT_THAT(view.virusChecked, IsEmpty());

    // Box unchecked: nothing at all.
    shell.started.clear();
    virusScan(shell, clock, false, dir() + "/a.exe", "Programs", "Games", &view);
    EXPECT_THAT(shell.started, IsEmpty());
    EXPECT_FALSE(hasRecordKey(info, "a.exe", "LastScanned"));

    // No record: no date, but the file is scanned all the same.
    virusScan(shell, clock, true, dir() + "/norecord.bin", "Programs", "Games", nullptr);
    EXPECT_EQ(shell.started.size(), 1u);
    EXPECT_THAT(recordNames(info), ElementsAre("a.exe", "b.exe", "gone.exe", "zip.exe"));
}

TEST_F(ScanAndOpenTest, OpeningDatesEachFileAndFileExecOnlyDates) {
    EXPECT_EQ(
        openSelection(shell, prompter, clock, "Programs", "Games", dir() + "/", {"a.exe", "b.exe"}),
        "03/15/24");
    EXPECT_THAT(prompter.messages, IsEmpty());
    EXPECT_THAT(shell.opened, ElementsAre(dir() + "/a.exe", dir() + "/b.exe"));
    EXPECT_EQ(readRecordKey(info, "a.exe", "LastOpened", ""), "03/15/24");
    EXPECT_EQ(readRecordKey(info, "b.exe", "LastOpened", ""), "03/15/24");
    EXPECT_FALSE(hasRecordKey(info, "gone.exe", "LastOpened"));

    shell.opened.clear();
    fileExec(clock, dir() + "/GONE.exe", "Programs", "Games");
    EXPECT_THAT(shell.opened, IsEmpty());
    EXPECT_THAT(shell.started, IsEmpty());
    EXPECT_EQ(readRecordKey(info, "gone.exe", "LastOpened", ""), "03/15/24");
}

TEST_F(ScanAndOpenTest, AFileTheDesktopCannotOpenIsSaidAndKeepsItsDate) {
    const std::string b = dir() + "/b.exe";
    shell.unopenable = {b};
    // One of two opened: the other is said, and only the opened one is dated.
    EXPECT_EQ(
        openSelection(shell, prompter, clock, "Programs", "Games", dir() + "/", {"a.exe", "b.exe"}),
        "03/15/24");
    EXPECT_THAT(shell.opened, ElementsAre(dir() + "/a.exe", b));
    EXPECT_THAT(prompter.messages, ElementsAre(openFailedText(b)));
    EXPECT_EQ(openFailedText(b), "Unable to open " + b +
                                     "\rThe desktop has no program set up to open this kind of "
                                     "file, or the program could not be started.");
    EXPECT_EQ(readRecordKey(info, "a.exe", "LastOpened", ""), "03/15/24");
    EXPECT_FALSE(hasRecordKey(info, "b.exe", "LastOpened"));

    // None opened: no date for the panel either.
    prompter.messages.clear();
    EXPECT_EQ(openSelection(shell, prompter, clock, "Programs", "Games", dir() + "/", {"b.exe"}),
              std::nullopt);
    EXPECT_THAT(prompter.messages, ElementsAre(openFailedText(b)));
    EXPECT_FALSE(hasRecordKey(info, "b.exe", "LastOpened"));
}

// A finished download does what its record asks, found without regard to case: the scan,
// then the opening; a file the desktop cannot open is said and not dated.
TEST_F(ScanAndOpenTest, AFinishedDownloadDoesWhatItsRecordAsks) {
    struct Case {
        const char* label;
        const char* scanWhenDone;  // nullptr: no key
        const char* openWhen;
        bool opens;  // the desktop has a program for it
        bool scanned;
        bool opened;
    };
    for (const Case& c : std::vector<Case>{
             {"neither", "0", "0", true, false, false},
             {"no keys", nullptr, nullptr, true, false, false},
             {"scan only", "1", "0", true, true, false},
             {"open only", "0", "1", true, false, true},
             {"both", "1", "1", true, true, true},
             {"cannot be opened", "1", "1", false, true, false},
         }) {
        SCOPED_TRACE(c.label);
        shell.started.clear();
        shell.opened.clear();
        shell.unopenable.clear();
        prompter.messages.clear();
        eraseRecord(info, "done.zip");
        writeRecordKey(info, "done.zip", rec::kDesc, "Done");
        if (c.scanWhenDone)
            writeRecordKey(info, "done.zip", rec::kScanWhenDone, c.scanWhenDone);
        if (c.openWhen)
            writeRecordKey(info, "done.zip", rec::kOpenWhen, c.openWhen);
        const std::string path = dir() + "/Done.ZIP";
        if (!c.opens)
            shell.unopenable = {path};

        finishDownloadedFile(shell, prompter, clock, path, "Programs", "Games", nullptr);

        ASSERT_EQ(shell.started.size(), c.scanned ? 1u : 0u);
        if (c.scanned) {
            EXPECT_THAT(shell.started[0].args, ElementsAre(path));
        }
        EXPECT_EQ(hasRecordKey(info, "done.zip", rec::kLastScanned), c.scanned);
        EXPECT_EQ(shell.opened.size(), c.openWhen && std::string(c.openWhen) == "1" ? 1u : 0u);
        EXPECT_EQ(hasRecordKey(info, "done.zip", rec::kLastOpened), c.opened);
        EXPECT_EQ(prompter.messages, c.opens ? std::vector<std::string>{}
                                             : std::vector<std::string>{openFailedText(path)});
    }
    // No record: nothing asked, nothing done.
    shell.started.clear();
    shell.opened.clear();
    finishDownloadedFile(shell, prompter, clock, dir() + "/stray.bin", "Programs", "Games",
                         nullptr);
    EXPECT_THAT(shell.started, IsEmpty());
    EXPECT_THAT(shell.opened, IsEmpty());
    EXPECT_THAT(recordNames(info), ElementsAre("a.exe", "b.exe", "gone.exe", "done.zip"));
}

TEST_F(ScanAndOpenTest, DeleteAndMoveHandOverToTheShell) {
    int pending = 0;
    const std::string path = dir() + "/" + std::string(300, 'n');  // never shortened
    deleteFile(shell, path, true, [&] { ++pending; });
    deleteFile(shell, "/x/y", false);
    EXPECT_EQ(pending, 2);
    ASSERT_EQ(shell.deleted.size(), 2u);
    EXPECT_EQ(shell.deleted[0].path, path);
    EXPECT_TRUE(shell.deleted[0].toTrash);
    EXPECT_FALSE(shell.deleted[1].toTrash);
    moveFiles(shell, "/lib/A/F", "/lib/B/F");
    EXPECT_THAT(shell.moved,
                ElementsAre(std::pair<std::string, std::string>("/lib/A/F", "/lib/B/F")));
}

}  // namespace
}  // namespace fm
