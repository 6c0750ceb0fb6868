#include "library/library_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <variant>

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

    LibrarySession session;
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

}  // namespace
}  // namespace fm
