#include "library/library_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "library/records.h"
#include "library_fakes.h"

namespace fm {
namespace {

class LibrarySessionTest : public test::LibraryTest {
  protected:
    LibrarySessionTest() : session(profile.profile()) {
        Catalogue& cat = session.catalogue();
        const int games = cat.appendSection("Games", root() + "Games/");
        cat.appendFolder(games, "Games", "Action", 3);
        cat.appendFolder(games, "Games", "Puzzle", 4);
        const int tools = cat.appendSection("Tools", root() + "Tools/");
        cat.appendFolder(tools, "Tools", "Action", 5);
    }
    std::string root() const { return profile.path("lib/"); }
    // Every listed folder's directory, so moves and drops have somewhere to go.
    void makeDirectories() {
        for (const char* dir : {"Games/Action", "Games/Puzzle", "Tools/Action"})
            std::filesystem::create_directories(root() + dir);
    }
    static std::vector<std::string> listed(const std::string& directory) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    LibrarySession session;
    test::FakePrompter prompter;
};

// The state is kept by identity: two folders of one name in two sections stay
// apart, and the directory and info file follow the section, not the name.
TEST_F(LibrarySessionTest, SelectionByIdentity) {
    EXPECT_EQ(session.directory(), "");
    EXPECT_EQ(session.infoFile(), "");

    SessionUpdate update = session.selectSection(2);
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(update.directory, root() + "Tools/");
    EXPECT_EQ(session.section(), "Tools");
    EXPECT_FALSE(session.hasFolder());

    update = session.selectFolder("Action");
    EXPECT_EQ(update.directory, root() + "Tools/Action/");
    EXPECT_EQ(session.infoFile(), profile.path("Tools-Action.ini"));

    session.selectSection(1);
    session.selectFolder("Action");
    EXPECT_EQ(session.directory(), root() + "Games/Action/");
    EXPECT_EQ(session.infoFile(), profile.path("Games-Action.ini"));

    // Out of range: nothing is current.
    session.selectSection(3);
    EXPECT_EQ(session.sectionNumber(), 0);
    EXPECT_EQ(session.folder(), "");
    EXPECT_EQ(session.directory(), "");
}

// The panel's record belongs to its folder: leaving the folder lets it go, so
// a later save cannot write it into another folder's info file.
TEST_F(LibrarySessionTest, RecordFollowsItsFolder) {
    session.selectSection(1);
    session.selectFolder("Action");
    session.selectRecord("setup.exe");
    session.selectFolder("Action");
    EXPECT_EQ(session.record(), "setup.exe");
    session.selectFolder("Puzzle");
    EXPECT_EQ(session.record(), "");

    session.selectRecord("a.zip");
    session.selectSection(2);
    EXPECT_EQ(session.record(), "");
}

TEST_F(LibrarySessionTest, SidebarFromTheCatalogue) {
    const std::vector<SidebarSection> sidebar = session.sidebar();
    ASSERT_EQ(sidebar.size(), 2u);
    EXPECT_EQ(sidebar[0].caption, "Games");
    ASSERT_EQ(sidebar[0].folders.size(), 2u);
    EXPECT_EQ(sidebar[0].folders[1].name, "Puzzle");
    EXPECT_EQ(sidebar[0].folders[1].icon, 4);
    EXPECT_EQ(sidebar[1].folders[0].icon, 5);
}

// Renames keep the state pointing at the renamed section or folder; a refusal
// comes back as the message and changes nothing.
TEST_F(LibrarySessionTest, RenamesFollowTheState) {
    session.selectSection(1);
    session.selectFolder("Action");
    session.selectRecord("setup.exe");

    SessionUpdate update = session.renameFolder("Shooters");
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(session.folder(), "Shooters");
    EXPECT_EQ(update.directory, root() + "Games/Shooters/");
    EXPECT_EQ(session.record(), "");
    EXPECT_EQ(session.catalogue().folderName("Games", 1), "Shooters");

    update = session.renameFolder("Puzzle");
    EXPECT_FALSE(update.changed);
    EXPECT_FALSE(update.message.empty());
    EXPECT_EQ(session.folder(), "Shooters");

    update = session.renameSection("Play");
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(session.section(), "Play");
    EXPECT_EQ(session.sectionLocation(), root() + "Play/");
    EXPECT_EQ(update.directory, root() + "Play/Shooters/");
    EXPECT_EQ(session.infoFile(), profile.path("Play-Shooters.ini"));

    update = session.renameSection("Tools");
    EXPECT_FALSE(update.changed);
    EXPECT_FALSE(update.message.empty());
    EXPECT_EQ(session.section(), "Play");
}

// Deleting lets the record go; a deleted section leaves nothing current, a
// section whose entry stays keeps the state; refusals come back as messages.
TEST_F(LibrarySessionTest, Deleting) {
    session.selectSection(1);
    session.selectFolder("Puzzle");
    touchFile(root() + "Games/Puzzle/p.zip");
    session.selectRecord("p.zip");
    int number = 0;
    SessionUpdate update = session.deleteFolderFiles(number);
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(number, 2);
    EXPECT_FALSE(exists(root() + "Games/Puzzle"));
    EXPECT_EQ(session.record(), "");
    // The entry is the window's to remove, after it has chosen the next folder.
    EXPECT_EQ(session.catalogue().folderName("Games", 2), "Puzzle");

    session.selectSection(2);
    SectionDeleteOptions keepEntry;
    keepEntry.sectionInfo = false;
    update = session.deleteSection(keepEntry);
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(session.section(), "Tools");
    EXPECT_EQ(update.directory, root() + "Tools/");

    update = session.deleteSection(SectionDeleteOptions{});
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(session.sectionNumber(), 0);
    EXPECT_EQ(session.catalogue().sectionNames(), std::vector<std::string>{"Games"});

    // Nothing current: nothing to delete.
    update = session.deleteSection(SectionDeleteOptions{});
    EXPECT_FALSE(update.changed);
    update = session.deleteFolderFiles(number);
    EXPECT_FALSE(update.changed);
    EXPECT_EQ(number, 0);
}

// The Source link: plain text does nothing, a page goes to the desktop, a
// program or archive comes back as a download into the current folder under
// the listed file's name.
TEST_F(LibrarySessionTest, SourceLink) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        session.sourceLink("just notes.exe", "d", "setup.exe")));
    const auto page = session.sourceLink("www.example.org/page.html", "d", "setup.exe");
    ASSERT_TRUE(std::holds_alternative<std::string>(page));
    EXPECT_EQ(std::get<std::string>(page), "http://www.example.org/page.html");

    // No section current: the dialog keeps its own defaults.
    auto link = session.sourceLink("ftp://host/pub/tool.exe", "A tool", "tool (1).exe");
    ASSERT_TRUE(std::holds_alternative<DownloadPrefill>(link));
    EXPECT_EQ(std::get<DownloadPrefill>(link).section, "");

    session.selectSection(2);
    session.selectFolder("Action");
    link = session.sourceLink("ftp://host/pub/tool.exe", "A tool", "tool (1).exe");
    ASSERT_TRUE(std::holds_alternative<DownloadPrefill>(link));
    const DownloadPrefill& prefill = std::get<DownloadPrefill>(link);
    EXPECT_EQ(prefill.protocolTag, "ftp");
    EXPECT_EQ(prefill.url, "ftp://host/pub/tool.exe");
    EXPECT_EQ(prefill.description, "A tool");
    EXPECT_EQ(prefill.targetFileName, "tool.exe");
    EXPECT_EQ(prefill.urlBase, "ftp://host/pub/");
    EXPECT_EQ(prefill.fileName, "tool (1).exe");
    EXPECT_EQ(prefill.section, "Tools");
    EXPECT_EQ(prefill.folder, "Action");
    EXPECT_TRUE(prefill.fromLibrary);
}

// A folder moved to another section takes its files, record and icon; a
// name taken there gets a number; the current folder's place goes to the
// folder that follows it, and the record the panel showed is let go.
TEST_F(LibrarySessionTest, MovedFolderTakesItsFilesAndRecords) {
    makeDirectories();
    touchFile(root() + "Games/Action/a.zip");
    writeRecordKey(profile.path("Games-Action.ini"), "a.zip", rec::kDesc, "the game");
    session.selectSection(1);
    session.selectFolder("Action");
    session.selectRecord("a.zip");

    const FolderMoveUpdate update = session.moveFolderToSection(1, 1, 2);
    EXPECT_EQ(update.message, "");
    EXPECT_TRUE(update.added);
    EXPECT_TRUE(update.removed);
    EXPECT_EQ(update.targetName, "Action1");
    EXPECT_TRUE(update.currentLeft);
    EXPECT_EQ(update.nextFolder, 1);
    EXPECT_EQ(update.directory, root() + "Games/Puzzle/");
    EXPECT_EQ(session.folder(), "Puzzle");
    EXPECT_EQ(session.record(), "");

    const Catalogue& cat = session.catalogue();
    EXPECT_EQ(cat.folderNames("Games"), std::vector<std::string>{"Puzzle"});
    EXPECT_EQ(cat.folderNames("Tools"), (std::vector<std::string>{"Action", "Action1"}));
    EXPECT_EQ(cat.folderIcon("Tools", 2), 3);
    EXPECT_FALSE(exists(root() + "Games/Action"));
    EXPECT_EQ(listed(root() + "Tools/Action1"), std::vector<std::string>{"a.zip"});
    EXPECT_EQ(readRecordKey(profile.path("Tools-Action1.ini"), "a.zip", rec::kDesc, "?"),
              "the game");
    EXPECT_FALSE(exists(profile.path("Games-Action.ini")));
}

// Which folder is current after a move, for each place of the moved folder
// and the current one (folders A, B, C; numbers as they stand afterwards).
TEST_F(LibrarySessionTest, FolderCurrentAfterAMove) {
    struct Case {
        int moved;
        const char* current;
        bool left;
        int next;
        const char* after;
    };
    const Case cases[] = {
        {1, "A", true, 1, "B"},   // the first: the one after it
        {2, "B", true, 1, "A"},   // else the one before it
        {3, "C", true, 2, "B"},   //
        {1, "C", false, 0, "C"},  // another folder stays current though its number changes
        {2, "", false, 0, ""},    // no folder current
    };
    Catalogue& cat = session.catalogue();
    int n = 0;
    for (const Case& c : cases) {
        const std::string source = "S" + std::to_string(++n);
        const int s = cat.appendSection(source, root() + source + "/");
        const int t = cat.appendSection("T" + source, root() + "T" + source + "/");
        std::filesystem::create_directories(root() + "T" + source);
        for (const char* f : {"A", "B", "C"}) {
            cat.appendFolder(s, source, f, 0);
            std::filesystem::create_directories(root() + source + "/" + f);
        }
        session.selectSection(s);
        session.selectFolder(c.current);
        const FolderMoveUpdate update = session.moveFolderToSection(s, c.moved, t);
        SCOPED_TRACE(source);
        EXPECT_TRUE(update.removed);
        EXPECT_EQ(update.currentLeft, c.left);
        EXPECT_EQ(update.nextFolder, c.next);
        EXPECT_EQ(session.folder(), c.after);
        if (c.next > 0) {
            EXPECT_EQ(cat.folderName(source, c.next), c.after);
        }
    }
}

// A refused move changes nothing: the files, the lists, the state. A source
// directory that had gone stops the move after the target gained the folder.
TEST_F(LibrarySessionTest, RefusedMoveLeavesEverything) {
    makeDirectories();
    touchFile(root() + "Games/Puzzle/p.zip");
    writeRecordKey(profile.path("Games-Puzzle.ini"), "p.zip", rec::kDesc, "mine");
    std::filesystem::create_directories(root() + "Tools/Puzzle");  // in the way
    session.selectSection(1);
    session.selectFolder("Puzzle");
    session.selectRecord("p.zip");

    FolderMoveUpdate update = session.moveFolderToSection(1, 2, 2);
    EXPECT_FALSE(update.message.empty());
    EXPECT_FALSE(update.added);
    EXPECT_FALSE(update.removed);
    const Catalogue& cat = session.catalogue();
    EXPECT_EQ(cat.folderNames("Games"), (std::vector<std::string>{"Action", "Puzzle"}));
    EXPECT_EQ(cat.folderNames("Tools"), std::vector<std::string>{"Action"});
    EXPECT_EQ(listed(root() + "Games/Puzzle"), std::vector<std::string>{"p.zip"});
    EXPECT_EQ(readRecordKey(profile.path("Games-Puzzle.ini"), "p.zip", rec::kDesc, "?"), "mine");
    EXPECT_EQ(session.folder(), "Puzzle");
    EXPECT_EQ(session.record(), "p.zip");

    // Nothing to move: the same section, a folder out of range.
    EXPECT_FALSE(session.moveFolderToSection(1, 2, 1).added);
    EXPECT_FALSE(session.moveFolderToSection(1, 3, 2).added);
    EXPECT_EQ(cat.folderNames("Tools"), std::vector<std::string>{"Action"});

    std::filesystem::remove_all(root() + "Games/Action");
    update = session.moveFolderToSection(1, 1, 2);
    EXPECT_EQ(update.message,
              "There was an error while moving the folder \"Action\".  Its corresponding folder "
              "could not be found.");
    EXPECT_TRUE(update.added);
    EXPECT_FALSE(update.removed);
    EXPECT_EQ(cat.folderNames("Games"), (std::vector<std::string>{"Action", "Puzzle"}));
    EXPECT_EQ(session.folder(), "Puzzle");
}

// A drop on a folder of the current section carries each file's record from
// the current folder; the panel's record is let go. A drop on the pane goes
// into the current folder.
TEST_F(LibrarySessionTest, DropsGoWhereTheSessionSays) {
    makeDirectories();
    touchFile(root() + "Games/Action/x.zip");
    writeRecordKey(profile.path("Games-Action.ini"), "x.zip", rec::kDesc, "the game");
    session.selectSection(1);
    session.selectFolder("Action");
    session.selectRecord("x.zip");

    const DropTarget target = session.folderDropTarget(1, 2);
    EXPECT_TRUE(target.accepted);
    EXPECT_EQ(target.directory, root() + "Games/Puzzle/");
    DropUpdate update =
        session.dropOnFolder(prompter, {root() + "Games/Action/x.zip"}, 1, 2, /*move=*/true);
    EXPECT_TRUE(update.accepted);
    EXPECT_FALSE(update.current);
    EXPECT_EQ(update.result.placed, std::vector<std::string>{"x.zip"});
    EXPECT_EQ(listed(root() + "Games/Action"), std::vector<std::string>{});
    EXPECT_EQ(readRecordKey(profile.path("Games-Puzzle.ini"), "x.zip", rec::kDesc, "?"),
              "the game");
    EXPECT_TRUE(recordNames(profile.path("Games-Action.ini")).empty());
    EXPECT_EQ(session.record(), "");

    std::filesystem::create_directories(profile.path("desk"));
    touchFile(profile.path("desk/new.txt"));
    EXPECT_TRUE(session.paneDropTarget({profile.path("desk/new.txt")}).accepted);
    update = session.dropOnPane(prompter, {profile.path("desk/new.txt")}, /*move=*/false);
    EXPECT_TRUE(update.current);
    EXPECT_EQ(listed(root() + "Games/Action"), std::vector<std::string>{"new.txt"});
    EXPECT_TRUE(recordNames(profile.path("Games-Action.ini")).empty());  // no records on the pane

    touchFile(profile.path("desk/moved.txt"));
    update = session.dropOnWindow(prompter, {profile.path("desk/moved.txt")}, 1, 1);
    EXPECT_TRUE(update.current);
    EXPECT_TRUE(exists(root() + "Games/Action/moved.txt"));
    EXPECT_FALSE(exists(profile.path("desk/moved.txt")));

    // A folder of another section takes the files into its own directory, even
    // where the current section has a folder of the same name.
    touchFile(profile.path("desk/tool.txt"));
    EXPECT_EQ(session.folderDropTarget(2, 1).directory, root() + "Tools/Action/");
    update = session.dropOnWindow(prompter, {profile.path("desk/tool.txt")}, 2, 1);
    EXPECT_FALSE(update.current);
    EXPECT_TRUE(exists(root() + "Tools/Action/tool.txt"));
    EXPECT_FALSE(exists(root() + "Games/Action/tool.txt"));
    EXPECT_TRUE(prompter.questions.empty());
}

// A refused drop changes nothing and says why when the user can act on it.
TEST_F(LibrarySessionTest, RefusedDropsChangeNothing) {
    makeDirectories();
    std::filesystem::create_directories(profile.path("desk"));
    touchFile(profile.path("desk/f.txt"));
    touchFile(root() + "Games/Action/own.zip");
    const std::vector<std::string> desk = {profile.path("desk/f.txt")};

    test::TempProfile emptyProfile;
    LibrarySession empty(emptyProfile.profile());
    EXPECT_EQ(empty.paneDropTarget(desk).message,
              "You must create a section and folder for these files to be placed in.");
    const std::string emptySection =
        "You cannot add files to an empty section.  Please create a folder for these files to "
        "be placed in.";
    // No section current.
    EXPECT_EQ(session.paneDropTarget(desk).message, emptySection);
    const int bare = session.catalogue().appendSection("Bare", root() + "Bare/");
    session.selectSection(bare);
    EXPECT_EQ(session.paneDropTarget(desk).message, emptySection);
    // A section with folders but none current, files from the current
    // folder itself, an empty drop: refused without a word.
    session.selectSection(1);
    EXPECT_EQ(session.paneDropTarget(desk).message, "");
    EXPECT_FALSE(session.paneDropTarget(desk).accepted);
    session.selectFolder("Action");
    EXPECT_FALSE(session.paneDropTarget({root() + "Games/Action/own.zip"}).accepted);
    EXPECT_FALSE(session.paneDropTarget({}).accepted);
    // Folders that are not there.
    for (const auto& [section, folder] : {std::pair{1, 3}, {0, 1}, {4, 1}, {bare, 1}})
        EXPECT_FALSE(session.folderDropTarget(section, folder).accepted) << section << folder;

    session.selectFolder("");
    EXPECT_FALSE(session.dropOnPane(prompter, desk, true).accepted);
    EXPECT_FALSE(session.dropOnFolder(prompter, desk, 1, 3, true).accepted);
    EXPECT_FALSE(session.dropOnWindow(prompter, desk, 1, 3).accepted);
    EXPECT_TRUE(exists(profile.path("desk/f.txt")));
    EXPECT_EQ(listed(root() + "Games/Action"), std::vector<std::string>{"own.zip"});
    EXPECT_EQ(listed(root() + "Games/Puzzle"), std::vector<std::string>{});
    EXPECT_TRUE(prompter.messages.empty());
}

}  // namespace
}  // namespace fm
