#include "library/section_folder_delete_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/catalogue.h"
#include "library/library_fakes.h"
#include "library/records.h"
#include "core/dlmain.h"
#include "core/ini_file.h"

namespace fm {
namespace {

namespace fs = std::filesystem;

class DeleteMoveTest : public test::LibraryTest {
  protected:
    std::string root() const { return profile.path("lib/"); }
    int addSection(const std::string& name, const std::vector<std::string>& folders = {}) {
        const int n = cat.appendSection(name, root() + name + "/");
        for (std::size_t i = 0; i < folders.size(); ++i)
            cat.appendFolder(n, name, folders[i], static_cast<int>(i) + 10);
        return n;
    }
    static void write(const std::string& path, const std::string& text = "x") {
        std::ofstream(path) << text;
    }
    std::string info(const std::string& s, const std::string& f) const {
        return cat.folderInfoFile(s, f);
    }

    Catalogue cat;
};

TEST(NextCurrentFolder, ChoosesNeighbourOrNone) {
    struct Case {
        int count, number, expected;
    };
    for (const Case c : {Case{1, 1, -1}, Case{0, 1, -1}, Case{5, 1, 1}, Case{5, 3, 1},
                         Case{5, 5, 3}, Case{2, 2, 0}}) {
        EXPECT_EQ(nextCurrentFolderIndex(c.count, c.number), c.expected)
            << c.count << " buttons, folder " << c.number;
    }
}

TEST_F(DeleteMoveTest, DeletingAFolderRemovesFilesInfoFileAndResetsTheDefaultFolder) {
    const int n = addSection("Programs", {"Games", "Tools"});
    write(root() + "Programs/Games/x.zip");
    fs::create_directories(root() + "Programs/Games/sub/deeper");
    write(root() + "Programs/Games/sub/deeper/y.txt");
    writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "d");
    writeRecordKey(info("Programs", "Tools"), "t.zip", rec::kDesc, "kept");
    dlmain::setDefaultCat(0);  // position 0 = folder 1 = Games

    const int m = deleteFolderFiles(cat, "Programs", cat.sectionLocation(n), "Games");
    EXPECT_EQ(m, 1);
    EXPECT_FALSE(fs::exists(root() + "Programs/Games"));
    EXPECT_FALSE(fs::exists(info("Programs", "Games")));
    EXPECT_TRUE(fs::exists(info("Programs", "Tools")));
    EXPECT_TRUE(fs::is_directory(root() + "Programs/Tools"));
    // The entry is the caller's to remove, after it chose the next folder.
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Games", "Tools"}));
}

TEST_F(DeleteMoveTest, DefaultFolderIsResetOnlyWhenItIsTheDeletedOne) {
    const int n = addSection("Programs", {"Games", "Tools"});
    // Absent key: never equal (default -1 + 1 = 0 is no folder number).
    deleteFolderFiles(cat, "Programs", cat.sectionLocation(n), "Games");
    EXPECT_FALSE(dlmain::file().hasKey("Download", "DefaultCat"));
    dlmain::setDefaultCat(0);
    deleteFolderFiles(cat, "Programs", cat.sectionLocation(n), "Tools");
    EXPECT_EQ(dlmain::defaultCat(), 0);
    dlmain::setDefaultCat(1);
    deleteFolderFiles(cat, "Programs", cat.sectionLocation(n), "Tools");  // Tools is folder 2
    EXPECT_EQ(dlmain::defaultCat(), 0);
}

TEST_F(DeleteMoveTest, HostileNamesNeverReachOutsideTheirDirectory) {
    // A victim beside the library that a damaged catalogue might aim at.
    fs::create_directories(profile.path("victim"));
    write(profile.path("victim/keep.txt"));
    fs::create_directories(root() + "Programs");
    write(root() + "Programs/keep-too.txt");
    const std::string location = root() + "Programs/";

    for (const std::string name : {"..", ".", "", "../../victim", "a/../.."}) {
        EXPECT_THROW(deleteFolderFiles(cat, "Programs", location, name), LibraryError) << name;
    }
    for (const std::string badLocation : {"", "/", "relative/dir/", "//"}) {
        EXPECT_THROW(deleteFolderFiles(cat, "Programs", badLocation, "Games"), LibraryError)
            << badLocation;
    }
    // A section whose Location is the root is refused before anything goes.
    IniFile(cat.headersFile()).writeString("Main", "NumHeads", "1");
    IniFile(cat.headersFile()).writeString("Header1", "Name", "Root");
    IniFile(cat.headersFile()).writeString("Header1", "Location", "/");
    EXPECT_THROW(deleteSection(cat, 1, {true, true, true}), LibraryError);
    EXPECT_EQ(cat.sectionCount(), 1);

    // A symbolic link inside a folder goes as a link; its target stays.
    const int n = addSection("Games", {"Arcade"});
    fs::create_symlink(profile.path("victim"), root() + "Games/Arcade/link");
    deleteFolderFiles(cat, "Games", cat.sectionLocation(n), "Arcade");
    EXPECT_FALSE(fs::exists(root() + "Games/Arcade"));
    EXPECT_TRUE(fs::exists(profile.path("victim/keep.txt")));
    EXPECT_TRUE(fs::exists(root() + "Programs/keep-too.txt"));
}

TEST_F(DeleteMoveTest, AFolderDirectoryThatCannotBeRemovedStopsBeforeTheInfoFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root removes anything";
    const int n = addSection("Programs", {"Games"});
    write(root() + "Programs/Games/x.zip");
    writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "d");
    fs::permissions(root() + "Programs", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_THROW(deleteFolderFiles(cat, "Programs", cat.sectionLocation(n), "Games"), LibraryError);
    fs::permissions(root() + "Programs", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(fs::exists(info("Programs", "Games")));
}

TEST_F(DeleteMoveTest, DeletingASectionFollowsEachBox) {
    struct Case {
        SectionDeleteOptions options;
        bool directoryGone, listGone, entryGone;
    };
    const std::vector<Case> cases = {
        {{true, true, true}, true, true, true},       {{true, true, false}, false, true, true},
        {{false, true, true}, true, true, false},     {{true, false, false}, false, false, true},
        {{false, false, false}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.options.sectionInfo) + std::to_string(c.options.folderInfo) +
                     std::to_string(c.options.files));
        fs::remove_all(root());
        for (const auto& e : fs::directory_iterator(profile.dir()))
            if (e.path().extension() == ".ini")
                fs::remove(e.path());
        IniFile::clearCache();
        addSection("First", {"A"});
        const int n = addSection("Games", {"Arcade", "Puzzle"});
        addSection("Games-Old", {"Retro"});
        addSection("Last");
        write(root() + "Games/loose.txt");
        write(root() + "Games/Arcade/x.zip");
        writeRecordKey(info("Games", "Arcade"), "x.zip", rec::kDesc, "d");
        writeRecordKey(info("Games", "Puzzle"), "p.zip", rec::kDesc, "d");
        writeRecordKey(info("Games-Old", "Retro"), "r.zip", rec::kDesc, "other section");
        write(profile.path("Games-stray.txt"));  // the pattern's three-letter extension

        EXPECT_EQ(deleteSection(cat, n, c.options), "Games");
        EXPECT_EQ(!fs::exists(root() + "Games"), c.directoryGone);
        EXPECT_EQ(!fs::exists(cat.sectionListFile("Games")), c.listGone);
        // The info files go in every case; those of "Games-Old" never.
        EXPECT_FALSE(fs::exists(info("Games", "Arcade")));
        EXPECT_FALSE(fs::exists(info("Games", "Puzzle")));
        EXPECT_FALSE(fs::exists(profile.path("Games-stray.txt")));
        EXPECT_TRUE(fs::exists(info("Games-Old", "Retro")));
        EXPECT_TRUE(fs::exists(cat.sectionListFile("Games-Old")));
        if (c.entryGone) {
            EXPECT_EQ(cat.sectionNames(), (std::vector<std::string>{"First", "Games-Old", "Last"}));
            EXPECT_EQ(cat.sectionLocation(2), root() + "Games-Old/");
        } else {
            EXPECT_EQ(cat.sectionNames().size(), 4u);
        }
    }
}

TEST_F(DeleteMoveTest, DeletingTheDefaultSectionResetsBothDefaults) {
    addSection("First", {"A"});
    const int n = addSection("Second", {"B"});
    dlmain::setDefaultSection(1);
    dlmain::setDefaultCat(3);
    deleteSection(cat, n, {true, true, false});
    EXPECT_EQ(dlmain::defaultSection(), 0);
    EXPECT_EQ(dlmain::defaultCat(), 0);

    // Another section than the default leaves them alone.
    dlmain::setDefaultSection(0);
    dlmain::setDefaultCat(3);
    addSection("Third");
    deleteSection(cat, 2, {true, true, false});
    EXPECT_EQ(dlmain::defaultCat(), 3);
}

TEST(ClashFreeName, NumbersAClashingName) {
    EXPECT_EQ(clashFreeFolderName({"Tools"}, "Games"), "Games");
    EXPECT_EQ(clashFreeFolderName({"Games"}, "Games"), "Games1");
    EXPECT_EQ(clashFreeFolderName({"Games", "Games1"}, "Games"), "Games2");
    EXPECT_EQ(clashFreeFolderName({"Games", "Games2"}, "Games"), "Games1");
}

TEST_F(DeleteMoveTest, MovingAFolderWithANameClashNumbersItAndCarriesFilesAndRecords) {
    const int source = addSection("Programs", {"Tools", "Games", "Office"});
    const int target = addSection("Fun", {"Games", "Games1"});
    write(root() + "Programs/Games/x.zip", "payload");
    fs::create_directories(root() + "Programs/Games/sub");
    write(root() + "Programs/Games/sub/y.txt");
    writeRecordKey(info("Programs", "Games"), "x.zip", rec::kDesc, "moved record");
    write(info("Fun", "Games2"), "[stale]\nDesc=old\n");

    const FolderMove move = moveFolderContents(cat, source, 2, target);
    EXPECT_EQ(move.targetName, "Games2");
    EXPECT_EQ(move.targetNumber, 3);
    EXPECT_TRUE(move.sourceFound);
    EXPECT_EQ(cat.folderIcon("Fun", 3), 11);  // the icon of Programs' folder 2
    EXPECT_TRUE(fs::exists(root() + "Fun/Games2/x.zip"));
    EXPECT_TRUE(fs::exists(root() + "Fun/Games2/sub/y.txt"));
    EXPECT_FALSE(fs::exists(root() + "Programs/Games"));

    finishFolderMove(cat, "Programs", 2, "Games", "Fun", move.targetName);
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Tools", "Office"}));
    EXPECT_EQ(cat.folderNames("Fun"), (std::vector<std::string>{"Games", "Games1", "Games2"}));
    EXPECT_FALSE(fs::exists(info("Programs", "Games")));
    EXPECT_EQ(readRecordKey(info("Fun", "Games2"), "x.zip", rec::kDesc, "?"), "moved record");
    EXPECT_EQ(recordNames(info("Fun", "Games2")), std::vector<std::string>{"x.zip"});
}

TEST_F(DeleteMoveTest, MoveStopsWhenTheTargetDirectoryExistsOrTheSourceIsGone) {
    const int source = addSection("Programs", {"Games"});
    const int target = addSection("Fun");
    // An unlisted directory of that name in the target: nothing changes.
    fs::create_directories(root() + "Fun/Games");
    write(root() + "Programs/Games/x.zip");
    EXPECT_THROW(moveFolderContents(cat, source, 1, target), DirectoryError);
    EXPECT_TRUE(cat.folderNames("Fun").empty());
    EXPECT_TRUE(fs::exists(root() + "Programs/Games/x.zip"));

    fs::remove_all(root() + "Fun/Games");
    fs::remove_all(root() + "Programs/Games");
    const FolderMove move = moveFolderContents(cat, source, 1, target);
    EXPECT_FALSE(move.sourceFound);
    // The new, empty folder stays in the target; the source entry too.
    EXPECT_EQ(cat.folderNames("Fun"), std::vector<std::string>{"Games"});
    EXPECT_EQ(cat.folderNames("Programs"), std::vector<std::string>{"Games"});
    EXPECT_EQ(moveSourceMissingMessage("Games"),
              "There was an error while moving the folder \"Games\".  Its corresponding folder "
              "could not be found.");
}

// Section "A" holds folder "B-C"; folder "C" moving into section "A-B" would
// take its info file "A-B-C.ini". The move is refused before anything
// changes, and A's records stay.
TEST_F(DeleteMoveTest, AMoveWhoseInfoFileWouldTakeAnotherFoldersIsRefused) {
    addSection("A", {"B-C"});
    const int target = addSection("A-B");
    const int source = addSection("Z", {"C"});
    writeRecordKey(info("A", "B-C"), "a.zip", rec::kDesc, "A's record");
    writeRecordKey(info("Z", "C"), "z.zip", rec::kDesc, "Z's record");
    write(root() + "Z/C/z.zip");

    try {
        moveFolderContents(cat, source, 1, target);
        FAIL() << "the move went ahead";
    } catch (const LibraryError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "That name would share the file \"A-B-C.ini\" with the folder \"B-C\" of "
                  "section \"A\", please choose another name.");
    }
    EXPECT_TRUE(cat.folderNames("A-B").empty());
    EXPECT_FALSE(fs::exists(root() + "A-B/C"));
    EXPECT_TRUE(fs::exists(root() + "Z/C/z.zip"));
    EXPECT_EQ(readRecordKey(info("A", "B-C"), "a.zip", rec::kDesc, "?"), "A's record");
    EXPECT_EQ(readRecordKey(info("Z", "C"), "z.zip", rec::kDesc, "?"), "Z's record");
}

TEST_F(DeleteMoveTest, FolderStatsAndKilobytes) {
    addSection("Programs", {"Empty", "Full"});
    const FolderStats empty = folderStats(root() + "Programs/Empty/");
    EXPECT_EQ(empty.files, 0);
    EXPECT_EQ(kilobytesText(empty.bytes), "0k");
    write(root() + "Programs/Full/a", std::string(1536, 'a'));
    write(root() + "Programs/Full/b", std::string(1000, 'b'));
    fs::create_directories(root() + "Programs/Full/dir");
    write(root() + "Programs/Full/dir/inner", std::string(5000, 'c'));
    const FolderStats full = folderStats(root() + "Programs/Full/");
    EXPECT_EQ(full.files, 2);
    EXPECT_EQ(full.bytes, 2536u);

    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    for (const Case c : {Case{511, "0k"}, Case{512, "0k"}, Case{513, "1k"}, Case{1536, "2k"},
                         Case{2560, "2k"}, Case{2561, "3k"}, Case{5ull << 40, "5368709120k"}}) {
        EXPECT_EQ(kilobytesText(c.bytes), c.text) << c.bytes;
    }
}

TEST_F(DeleteMoveTest, FolderCountAndIcon) {
    addSection("Programs", {"A", "B"});
    addSection("None");
    EXPECT_EQ(folderCountText(cat, "Programs"), "2");
    EXPECT_EQ(folderCountText(cat, "None"), "0");
    setFolderIcon(cat, "Programs", 2, 7);
    EXPECT_EQ(cat.folderIcon("Programs", 2), 7);
    EXPECT_EQ(cat.folderIcon("Programs", 1), 10);
}

}  // namespace
}  // namespace fm
