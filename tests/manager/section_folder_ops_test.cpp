#include "library/section_folder_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "library/catalogue.h"
#include "library/library_fakes.h"
#include "library/records.h"
#include "core/ini_file.h"

namespace fm {
namespace {

namespace fs = std::filesystem;

class SectionFolderOpsTest : public test::LibraryTest {
  protected:
    std::string root() const { return profile.path("lib/"); }

    int addSection(const std::string& name, const std::vector<std::string>& folders = {}) {
        const int n = cat.appendSection(name, root() + name + "/");
        for (const std::string& f : folders)
            cat.appendFolder(n, name, f, 5);
        return n;
    }
    static std::string messageOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const NameRefused& e) {
            return e.what();
        }
        return "(accepted)";
    }
    static void write(const std::string& path, const std::string& text = "x") {
        std::ofstream(path) << text;
    }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Catalogue cat;
};

TEST_F(SectionFolderOpsTest, NewSectionRefusalsLeaveTheCatalogueAlone) {
    addSection("Games");
    fs::create_directories(root() + "Taken");
    struct Case {
        std::string name, location, message;
    };
    const std::vector<Case> cases = {
        {"a/b", root() + "a/b/",
         "Section names cannot contain any of the following characters: \\/:*?\"<>|"},
        {"what?", root() + "what?/",
         "Section names cannot contain any of the following characters: \\/:*?\"<>|"},
        {"   ", root(), "Please specify a name for the new section."},
        {"Taken", root() + "Taken/", opmsg::kSectionExists},
        // Another section of that name, though its directory would be new.
        {"Games", root() + "elsewhere/Games/", opmsg::kSectionExists},
        {"..", root() + "../", "\"..\" cannot be used as a section name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf([&] { createSection(cat, c.name, c.location); }), c.message);
        EXPECT_EQ(cat.sectionCount(), 1);
    }
    EXPECT_FALSE(fs::exists(root() + "elsewhere"));
}

TEST_F(SectionFolderOpsTest, NewSectionTrimsTheNameForCatalogueAndDirectory) {
    const std::string location = newSectionLocation(root(), " Music  ");
    EXPECT_EQ(location, root() + "Music/");
    EXPECT_EQ(newSectionLocation(profile.path("lib"), "X"), root() + "X/");

    const CreatedSection s = createSection(cat, " Music  ", location);
    EXPECT_EQ(s.number, 1);
    EXPECT_EQ(s.name, "Music");
    EXPECT_EQ(cat.sectionName(1), "Music");
    EXPECT_EQ(cat.sectionLocation(1), root() + "Music/");
    EXPECT_TRUE(fs::is_directory(root() + "Music"));
}

TEST_F(SectionFolderOpsTest, NewFolderRefusalsAndAdoptingAnExistingDirectory) {
    addSection("Programs", {"Games"});
    struct Case {
        int section;
        std::string name;
        int icon;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, "Games", 3, opmsg::kFolderExistsInSection},
        {0, "a|b", 3, "Folder names cannot contain any of the following characters: \\/:*?\"<>|"},
        {0, "", 3, "Please specify a name for the new folder."},
        {-1, "Tools", 3, opmsg::kNoSectionChosen},
        {1, "Tools", 3, opmsg::kNoSectionChosen},
        {0, "Tools", -1, opmsg::kNoIconChosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf([&] { createFolder(cat, c.section, c.name, c.icon); }), c.message);
        EXPECT_EQ(cat.folderNames("Programs").size(), 1u);
    }

    fs::create_directories(root() + "Programs/Tools");
    write(root() + "Programs/Tools/setup.exe");
    const CreatedFolder f = createFolder(cat, 0, "Tools ", 12);
    EXPECT_EQ(f.sectionNumber, 1);
    EXPECT_EQ(f.number, 2);
    EXPECT_EQ(cat.folderName("Programs", 2), "Tools");
    EXPECT_EQ(cat.folderIcon("Programs", 2), 12);
    EXPECT_TRUE(fs::exists(root() + "Programs/Tools/setup.exe"));
}

TEST_F(SectionFolderOpsTest, RenamingASectionMovesListRecordsAndDirectory) {
    addSection("Programs", {"Games", "Tools"});
    addSection("Other");
    const std::string info = cat.folderInfoFile("Programs", "Games");
    writeRecordKey(info, "x.zip", rec::kDesc, "A game");
    write(root() + "Programs/Games/x.zip");

    const RenameResult r = renameSection(cat, "Programs", root() + "Programs/", "Software");
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.location, root() + "Software/");
    EXPECT_EQ(cat.sectionName(1), "Software");
    EXPECT_EQ(cat.sectionLocation(1), root() + "Software/");
    EXPECT_EQ(cat.folderNames("Software"), (std::vector<std::string>{"Games", "Tools"}));
    EXPECT_FALSE(fs::exists(profile.path("Programs.ini")));
    EXPECT_FALSE(fs::exists(info));
    EXPECT_EQ(readRecordKey(cat.folderInfoFile("Software", "Games"), "x.zip", rec::kDesc, ""),
              "A game");
    EXPECT_TRUE(fs::exists(root() + "Software/Games/x.zip"));
    EXPECT_FALSE(fs::exists(root() + "Programs"));
}

TEST_F(SectionFolderOpsTest, SectionRenameRefusalsAndSameName) {
    addSection("Programs", {"Games"});
    addSection("Other");
    fs::create_directories(root() + "Busy");
    struct Case {
        std::string name, message;
    };
    const std::vector<Case> cases = {
        {"a:b", "Section names cannot contain any of the following characters: \\/:*?\"<>|"},
        {"  ", "Please specify a name for the new section."},
        {"Busy", opmsg::kSectionExists},
        {"busy", opmsg::kSectionExists},  // the directory differs only in case
        {"Other", opmsg::kSectionExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf([&] { renameSection(cat, "Programs", root() + "Programs/", c.name); }),
                  c.message);
        EXPECT_EQ(cat.sectionName(1), "Programs");
        EXPECT_TRUE(fs::is_directory(root() + "Programs/Games"));
    }
    EXPECT_FALSE(renameSection(cat, "Programs", root() + "Programs/", "Programs").changed);
    EXPECT_FALSE(renameSection(cat, "Programs", root() + "Programs/", "Programs ").changed);
}

TEST_F(SectionFolderOpsTest, RefusedDirectoryMoveUndoesTheFileMovesAndKeepsTheCatalogue) {
    addSection("Programs", {"Games"});
    const std::string info = cat.folderInfoFile("Programs", "Games");
    writeRecordKey(info, "x.zip", rec::kDesc, "kept");
    // A plain file where the directory would go: the system refuses the move.
    write(root() + "Software");

    try {
        renameSection(cat, "Programs", root() + "Programs/", "Software");
        FAIL() << "the rename went through";
    } catch (const NameRefused&) {
        FAIL() << "refused as a name";
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to rename"), std::string::npos) << e.what();
    }
    EXPECT_EQ(cat.sectionName(1), "Programs");
    EXPECT_EQ(cat.sectionLocation(1), root() + "Programs/");
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Games"}));
    EXPECT_EQ(readRecordKey(info, "x.zip", rec::kDesc, ""), "kept");
    EXPECT_FALSE(fs::exists(profile.path("Software.ini")));
    EXPECT_TRUE(fs::is_directory(root() + "Programs/Games"));
}

TEST_F(SectionFolderOpsTest, SectionWhoseDirectoryIsGoneIsRenamedInTheCatalogue) {
    addSection("Programs", {"Games"});
    fs::remove_all(root() + "Programs");
    const RenameResult r = renameSection(cat, "Programs", root() + "Programs/", "Software");
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(cat.sectionName(1), "Software");
    EXPECT_EQ(cat.folderNames("Software"), (std::vector<std::string>{"Games"}));
}

TEST_F(SectionFolderOpsTest, RenamingAFolderMovesRecordsAndDirectory) {
    addSection("Programs", {"Games", "Tools"});
    const std::string info = cat.folderInfoFile("Programs", "Games");
    writeRecordKey(info, "x.zip", rec::kDesc, "A game");
    write(root() + "Programs/Games/x.zip");

    const RenameResult r = renameFolder(cat, "Programs", root() + "Programs/", "Games", "Fun ");
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.name, "Fun");
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Fun", "Tools"}));
    EXPECT_EQ(cat.folderIcon("Programs", 1), 5);
    EXPECT_EQ(readRecordKey(cat.folderInfoFile("Programs", "Fun"), "x.zip", rec::kDesc, ""),
              "A game");
    EXPECT_FALSE(fs::exists(info));
    EXPECT_TRUE(fs::exists(root() + "Programs/Fun/x.zip"));

    struct Case {
        std::string name, message;
    };
    fs::create_directories(root() + "Programs/Stray");
    const std::vector<Case> cases = {
        {"Tools", opmsg::kFolderExists},
        {"Stray", opmsg::kFolderExists},
        {" ", opmsg::kFolderRenameEmpty},
        {"a*b", "Folder names cannot contain any of the following characters: \\/:*?\"<>|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            messageOf([&] { renameFolder(cat, "Programs", root() + "Programs/", "Fun", c.name); }),
            c.message);
        EXPECT_EQ(cat.folderName("Programs", 1), "Fun");
    }
    EXPECT_FALSE(renameFolder(cat, "Programs", root() + "Programs/", "Fun", "Fun").changed);

    // Refused by the file system: everything stays as it was.
    write(root() + "Programs/Blocked");
    EXPECT_THROW(renameFolder(cat, "Programs", root() + "Programs/", "Fun", "Blocked"),
                 LibraryError);
    EXPECT_EQ(cat.folderName("Programs", 1), "Fun");
    EXPECT_EQ(readRecordKey(cat.folderInfoFile("Programs", "Fun"), "x.zip", rec::kDesc, ""),
              "A game");
}

// A section keeps "<section>.ini" and each folder "<section>-<folder>.ini" in
// the profile beside the program's own files; a name that would make two of
// them one file (file names match without regard to case) is refused before
// anything moves, and the file in the way keeps its contents.
TEST_F(SectionFolderOpsTest, NamesWhoseFilesWouldTakeAnotherFileAreRefused) {
    IniFile(profile.path("dlmain.ini")).writeString("Download", "Speed", "28800");
    IniFile(profile.path("registry.ini")).writeString("HKEY_CURRENT_USER\\X", "Y", "1");
    addSection("Programs", {"Games"});
    addSection("A", {"B-C", "B"});
    fs::remove_all(root() + "A/B-C");  // else the directory check refuses "b-c" first
    cat.appendSection("X-Y", root() + "elsewhere/X-Y/");
    addSection("X");
    const std::string headersBefore = readAll(profile.path("headers.ini"));
    const auto own = [](const std::string& file) {
        return "That name is taken by Fetchmoor's own file \"" + file +
               "\", please choose another name.";
    };
    const auto shared = [](const std::string& file, const std::string& holder) {
        return "That name would share the file \"" + file + "\" with " + holder +
               ", please choose another name.";
    };
    struct Case {
        std::string what;
        std::function<void()> action;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"new section headers", [&] { createSection(cat, "headers", root() + "headers/"); },
         own("headers.ini")},
        {"new section DLMain", [&] { createSection(cat, "DLMain", root() + "DLMain/"); },
         own("DLMain.ini")},
        {"new section downloads", [&] { createSection(cat, "downloads", root() + "downloads/"); },
         own("downloads.ini")},
        {"rename to Headers",
         [&] { renameSection(cat, "Programs", root() + "Programs/", "Headers"); },
         own("Headers.ini")},
        {"rename to registry",
         [&] { renameSection(cat, "Programs", root() + "Programs/", "registry"); },
         own("registry.ini")},
        // The list "A-B.ini" is folder B's info file of section A.
        {"new section A-B", [&] { createSection(cat, "A-B", root() + "A-B/"); },
         shared("A-B.ini", "the folder \"B\" of section \"A\"")},
        // A section differing only in case would share the folder list.
        {"rename to x-y", [&] { renameSection(cat, "Programs", root() + "Programs/", "x-y"); },
         shared("x-y.ini", "the section \"X-Y\"")},
        {"new folder Y in X", [&] { createFolder(cat, 3, "Y", 0); },
         shared("X-Y.ini", "the section \"X-Y\"")},
        {"folder B renamed to b-c", [&] { renameFolder(cat, "A", root() + "A/", "B", "b-c"); },
         shared("A-b-c.ini", "the folder \"B-C\" of section \"A\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf(c.action), c.message);
    }
    EXPECT_EQ(readAll(profile.path("headers.ini")), headersBefore);
    EXPECT_EQ(IniFile(profile.path("dlmain.ini")).readString("Download", "Speed", ""), "28800");
    EXPECT_EQ(IniFile(profile.path("registry.ini")).readString("HKEY_CURRENT_USER\\X", "Y", ""),
              "1");
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Games"}));
    EXPECT_EQ(cat.folderNames("A"), (std::vector<std::string>{"B-C", "B"}));
    EXPECT_TRUE(fs::is_directory(root() + "Programs/Games"));
}

// A file of no entry (left behind by hand) where a rename would put an INI
// file: the rename stops with everything moved back, and that file is kept.
TEST_F(SectionFolderOpsTest, RenamesNeverReplaceAFileInTheWay) {
    addSection("Programs", {"Games"});
    const std::string info = cat.folderInfoFile("Programs", "Games");
    writeRecordKey(info, "x.zip", rec::kDesc, "A game");
    write(profile.path("Software-Games.ini"), "[old.zip]\nDescription=kept\n");
    write(profile.path("Fun.ini"), "[Main]\nNumCats=7\n");

    EXPECT_THROW(renameSection(cat, "Programs", root() + "Programs/", "Software"), LibraryError);
    EXPECT_EQ(readAll(profile.path("Software-Games.ini")), "[old.zip]\nDescription=kept\n");
    EXPECT_EQ(cat.sectionName(1), "Programs");
    EXPECT_EQ(readRecordKey(info, "x.zip", rec::kDesc, ""), "A game");
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Games"}));
    EXPECT_FALSE(fs::exists(profile.path("Software.ini")));
    EXPECT_TRUE(fs::is_directory(root() + "Programs/Games"));

    EXPECT_THROW(renameSection(cat, "Programs", root() + "Programs/", "Fun"), LibraryError);
    EXPECT_EQ(readAll(profile.path("Fun.ini")), "[Main]\nNumCats=7\n");
    EXPECT_EQ(cat.folderNames("Programs"), (std::vector<std::string>{"Games"}));

    write(profile.path("Programs-Toys.ini"), "[t.zip]\nDescription=toy\n");
    EXPECT_THROW(renameFolder(cat, "Programs", root() + "Programs/", "Games", "Toys"),
                 LibraryError);
    EXPECT_EQ(readAll(profile.path("Programs-Toys.ini")), "[t.zip]\nDescription=toy\n");
    EXPECT_EQ(readRecordKey(info, "x.zip", rec::kDesc, ""), "A game");
    EXPECT_EQ(cat.folderName("Programs", 1), "Games");
}

}  // namespace
}  // namespace fm
