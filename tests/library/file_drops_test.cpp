/*
 * Tests dropFiles and dropFilesOnWindow, which put dropped files into a library folder's
 * directory. They ask through a FakePrompter before replacing a file and, when DropRecords are
 * given, carry each file's record between the folders' info files. The fixture builds a Programs
 * section with Games and Utilities folders and a desk directory outside the library. drop() passes
 * records built from the Games info file, the Utilities info file and the Games directory, while
 * pane drops pass none. Answers are queued on the prompter beforehand, and its questions and
 * messages are read back afterwards.
 */
#include "library/file_drops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "library/catalogue.h"
#include "library/library_fakes.h"
#include "library/records.h"

namespace fm {
namespace {

namespace fs = std::filesystem;

class DropTest : public test::LibraryTest {
  protected:
    // The base SetUp runs first, ahead of any catalogue write.
    void SetUp() override {
        test::LibraryTest::SetUp();
        const int n = cat.appendSection("Programs", root() + "Programs/");
        cat.appendFolder(n, "Programs", "Games", 1);
        cat.appendFolder(n, "Programs", "Utilities", 2);
        // desk lies outside lib/ and provides files that come from outside the library.
        fs::create_directories(profile.path("desk"));
    }
    std::string root() const { return profile.path("lib/"); }
    std::string games() const { return root() + "Programs/Games/"; }
    std::string utilities() const { return root() + "Programs/Utilities/"; }
    // Each folder's info file comes from the catalogue, so the tests follow its naming rather than
    // hard-coding a path.
    std::string gamesInfo() const { return cat.folderInfoFile("Programs", "Games"); }
    std::string utilitiesInfo() const { return cat.folderInfoFile("Programs", "Utilities"); }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The same three values are used for every drop, whatever the source path.
    DropRecords records() const { return {gamesInfo(), utilitiesInfo(), games()}; }
    DropResult drop(const std::vector<std::string>& paths, const std::string& target, bool move,
                    bool withRecords = true) {
        // droppedFolderOnButtonMessage supplies the text shown when a dropped path is a directory.
        // The pane test passes the other variant.
        return dropFiles(prompter, paths, target, move, droppedFolderOnButtonMessage,
                         withRecords ? std::optional<DropRecords>(records()) : std::nullopt);
    }

    Catalogue cat;
    test::FakePrompter prompter;
};

TEST_F(DropTest, MoveAndCopyBetweenFoldersCarryTheRecord) {
    write(games() + "x.zip", "zip");
    // The source record gets two keys. The copy below is expected to write all eleven.
    writeRecordKey(gamesInfo(), "x.zip", rec::kDesc, "the game");
    writeRecordKey(gamesInfo(), "x.zip", rec::kSource, "http://h/x.zip");

    // A copy leaves the file and its record in Games as well.
    DropResult r = drop({games() + "x.zip"}, utilities(), /*move=*/false);
    EXPECT_EQ(r.placed, std::vector<std::string>{"x.zip"});
    EXPECT_TRUE(fs::exists(games() + "x.zip"));
    EXPECT_TRUE(fs::exists(utilities() + "x.zip"));
    EXPECT_EQ(readRecordKey(gamesInfo(), "x.zip", rec::kDesc, "?"), "the game");
    EXPECT_EQ(readRecordKey(utilitiesInfo(), "x.zip", rec::kDesc, "?"), "the game");
    // All eleven keys are written.
    EXPECT_EQ(recordEntries(utilitiesInfo(), "x.zip").size(), 11u);

    // The copy and its record are removed so the move starts with an empty target.
    fs::remove(utilities() + "x.zip");
    eraseRecord(utilitiesInfo(), "x.zip");
    r = drop({games() + "x.zip"}, utilities(), /*move=*/true);
    EXPECT_FALSE(fs::exists(games() + "x.zip"));
    EXPECT_EQ(read(utilities() + "x.zip"), "zip");
    // A move erases the record from the source info file.
    EXPECT_TRUE(recordNames(gamesInfo()).empty());
    EXPECT_EQ(readRecordKey(utilitiesInfo(), "x.zip", rec::kSource, "?"), "http://h/x.zip");
    // Nothing in the target had the same name, so no question was asked.
    EXPECT_TRUE(prompter.questions.empty());
}

TEST_F(DropTest, ReplaceQuestionYesNoCancel) {
    write(games() + "a.zip", "new a");
    write(games() + "b.zip", "new b");
    write(games() + "c.zip", "new c");
    for (const char* n : {"a.zip", "b.zip", "c.zip"}) {
        write(utilities() + n, std::string("old ") + n);
        writeRecordKey(gamesInfo(), n, rec::kDesc, std::string("games ") + n);
        writeRecordKey(utilitiesInfo(), n, rec::kDesc, std::string("utilities ") + n);
    }
    const std::vector<std::string> paths = {games() + "a.zip", games() + "b.zip",
                                            games() + "c.zip"};
    // Yes on a, No on b, Cancel on c.
    prompter.answers = {PromptAnswer::Yes, PromptAnswer::No, PromptAnswer::Cancel};
    // Answers are used in order: Yes replaces a, No skips b, and Cancel at c stops the drop and
    // sets cancelled.
    const DropResult r = drop(paths, utilities(), /*move=*/true);
    ASSERT_EQ(prompter.questions.size(), 3u);
    EXPECT_EQ(prompter.questions[0].title, "Confirm File Replace");
    EXPECT_EQ(prompter.questions[0].text,
              "This folder already contains a file called \"a.zip\".  Do you want to replace the "
              "existing file?");
    EXPECT_EQ(prompter.questions[0].buttons, PromptButtons::YesNoCancel);
    EXPECT_EQ(prompter.questions[0].icon, PromptIcon::Warning);
    // Enter must keep the existing file.
    for (const test::Question& q : prompter.questions)
        EXPECT_EQ(q.defaultButton, PromptAnswer::No) << q.text;
    EXPECT_TRUE(r.cancelled);

    // The replaced file gets the new contents and the Games record, and both the source file and
    // its record are gone.
    EXPECT_EQ(read(utilities() + "a.zip"), "new a");
    EXPECT_FALSE(fs::exists(games() + "a.zip"));
    EXPECT_EQ(readRecordKey(utilitiesInfo(), "a.zip", rec::kDesc, "?"), "games a.zip");
    EXPECT_EQ(readRecordKey(gamesInfo(), "a.zip", rec::kDesc, "<gone>"), "<gone>");
    // b and c are untouched on both sides: the skipped one and the one where the drop was
    // cancelled.
    for (const char* n : {"b.zip", "c.zip"}) {
        EXPECT_EQ(read(utilities() + n), std::string("old ") + n);
        EXPECT_TRUE(fs::exists(games() + n));
        EXPECT_EQ(readRecordKey(gamesInfo(), n, rec::kDesc, "?"), std::string("games ") + n);
        EXPECT_EQ(readRecordKey(utilitiesInfo(), n, rec::kDesc, "?"),
                  std::string("utilities ") + n);
    }
}

TEST_F(DropTest, DirectoriesAreRefusedAndTheRestGoesOn) {
    fs::create_directories(profile.path("desk/folder"));
    write(profile.path("desk/one.txt"), "1");
    write(profile.path("desk/two.txt"), "2");
    const DropResult r = dropFiles(
        prompter,
        {profile.path("desk/one.txt"), profile.path("desk/folder"), profile.path("desk/two.txt")},
        games(), false, droppedFolderOnPaneMessage, std::nullopt);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"Cannot add the folder \"" +
                                                          profile.path("desk/folder") + "\"."});
    // The directory is skipped and the drop carries on, placing the other files in their original
    // order.
    EXPECT_EQ(r.placed, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_TRUE(fs::exists(games() + "two.txt"));
    EXPECT_TRUE(recordNames(gamesInfo()).empty());  // no records for pane drops
    EXPECT_EQ(droppedFolderOnButtonMessage("/p"), "Cannot add the folder \"/p\"");
}

TEST_F(DropTest, FilesFromTheTargetFolderItselfEndTheDrop) {
    write(games() + "x.zip", "x");
    writeRecordKey(gamesInfo(), "x.zip", rec::kDesc, "keep");
    // Dropping files from the target directory into itself sets ended, asks nothing and leaves the
    // record as it was.
    const DropResult r = drop({games() + "x.zip"}, games(), true);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_EQ(readRecordKey(gamesInfo(), "x.zip", rec::kDesc, "?"), "keep");
}

TEST_F(DropTest, AFailedMoveKeepsTheSourceRecord) {
    writeRecordKey(gamesInfo(), "ghost.zip", rec::kDesc, "still here");
    // ghost.zip has a record but no file, so the move places nothing and neither info file
    // changes.
    const DropResult r = drop({games() + "ghost.zip"}, utilities(), true);
    EXPECT_TRUE(r.placed.empty());
    EXPECT_EQ(readRecordKey(gamesInfo(), "ghost.zip", rec::kDesc, "?"), "still here");
    EXPECT_TRUE(recordNames(utilitiesInfo()).empty());
}

TEST_F(DropTest, AFileFromElsewhereGetsDefaultsAndLeavesANamesakesRecord) {
    write(games() + "x.zip", "games copy");
    writeRecordKey(gamesInfo(), "x.zip", rec::kDesc, "the games record");
    write(profile.path("desk/x.zip"), "from the desktop");
    // A file from outside the library gets a default record in Utilities. Its namesake's record in
    // Games is left alone.
    drop({profile.path("desk/x.zip")}, utilities(), /*move=*/true);
    EXPECT_EQ(read(utilities() + "x.zip"), "from the desktop");
    EXPECT_EQ(readRecordKey(gamesInfo(), "x.zip", rec::kDesc, "?"), "the games record");
    EXPECT_EQ(readRecordKey(utilitiesInfo(), "x.zip", rec::kDesc, "?"), rec::kClickToEdit);
    EXPECT_EQ(readRecordKey(utilitiesInfo(), "x.zip", rec::kLastOpened, "?"), rec::kNever);
}

TEST_F(DropTest, WindowDropsMoveButNeverReplace) {
    write(profile.path("desk/new.txt"), "new");
    write(profile.path("desk/taken.txt"), "dropped");
    write(games() + "taken.txt", "existing");
    fs::create_directories(profile.path("desk/dir"));
    int after = 0;
    // "desk/" plus 260 characters makes an over-long path, and that is the one entry skipped. The
    // callback runs for the other three, including the refused directory and the file that was not
    // replaced.
    dropFilesOnWindow(prompter,
                      {profile.path("desk/new.txt"), profile.path("desk/taken.txt"),
                       profile.path("desk/dir"), profile.path("desk/") + std::string(260, 'l')},
                      games(), [&] { ++after; });
    EXPECT_EQ(after, 3);  // the over-long path is skipped
    EXPECT_TRUE(fs::exists(games() + "new.txt"));
    EXPECT_FALSE(fs::exists(profile.path("desk/new.txt")));
    // The existing file keeps its contents, and the dropped one stays on the desk.
    EXPECT_EQ(read(games() + "taken.txt"), "existing");
    EXPECT_TRUE(fs::exists(profile.path("desk/taken.txt")));
    // The window variant's message has no trailing period.
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"Cannot add the folder \"" +
                                                          profile.path("desk/dir") + "\""});
}

}  // namespace
}  // namespace fm
