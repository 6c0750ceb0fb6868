/*
 * Exercises the Catalogue, which keeps library sections and their folder lists in INI files under
 * the fixture's profile and makes a directory for each section and folder. The tests check both
 * what the catalogue answers and which files and directories it leaves behind. The fixture builds
 * sections only through appendSection and appendFolder, so each test starts from what those public
 * calls write. tree() snapshots every path under the profile, so a refused call can be shown to
 * have written nothing. The cases cover the first-run default library, lookups with duplicate or
 * case-differing names, shared info files, renumbering after removal and exchange, the order of
 * directory and INI writes, name checks and relative locations.
 */
#include "library/catalogue.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "library/names.h"
#include "library_fakes.h"
#include "core/ini_file.h"

namespace fm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Adds a Catalogue to the base fixture. root() is the lib/ directory inside the profile, so
// section and folder directories stay apart from the INI files that the checks find at the
// profile's top level.
class CatalogueTest : public test::LibraryTest {
  protected:
    std::string root() const { return profile.path("lib/"); }

    // A section with folders, appended through the public operations.
    int addSection(const std::string& name, const std::vector<std::string>& folders = {}) {
        // appendSection returns the new section's number, and appendFolder needs that number along
        // with the name. The icon 7 is never checked by the tests that use this helper.
        const int n = cat.appendSection(name, root() + name + "/");
        for (const std::string& f : folders)
            cat.appendFolder(n, name, f, 7);
        return n;
    }

    // Every path below the profile directory, relative to it.
    std::set<std::string> tree() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(profile.dir())) {
            // Cutting off profile.dir().size() characters works because dir() ends in a separator,
            // as the profile.dir() + "Programs/" comparisons show. Entries therefore come out like
            // "lib/S".
            out.insert(e.path().string().substr(profile.dir().size()));
        }
        return out;
    }

    Catalogue cat;
};

// One expected default folder: the number of the section it belongs to, its name and its icon
// number.
struct DefaultFolderRow {
    int section;
    std::string folder;
    int icon;
};

TEST_F(CatalogueTest, FirstRunBuildsTheDefaultLibraryOnceUnderDefaultRoot) {
    // DefaultRoot in dlmain.ini decides where the default sections go. The next test shows the
    // profile directory is used when it is absent.
    IniFile(profilePath("dlmain.ini")).writeString("Main", "DefaultRoot", root());

    EXPECT_TRUE(cat.createDefaultLibraryIfFirstRun());

    EXPECT_THAT(cat.sectionNames(), ElementsAre("Programs", "Research", "Internet"));
    EXPECT_EQ(cat.sectionLocation(1), root() + "Programs/");
    EXPECT_EQ(cat.sectionLocation(3), root() + "Internet/");
    const std::vector<DefaultFolderRow> rows = {
        {1, "Productivity", 39}, {1, "Games", 46},     {1, "Utilities", 1}, {1, "Applications", 21},
        {2, "School", 15},       {2, "Office", 30},    {2, "Home", 32},     {3, "FTP Files", 3},
        {3, "E-Mail Files", 44}, {3, "Web Files", 43},
    };
    std::set<std::string> directories;
    int folders = 0;
    // Counting every folder gives 4 + 3 + 3 = 10, so an extra default folder fails the test even
    // if each row below matches.
    for (int n = 1; n <= 3; ++n)
        folders += static_cast<int>(cat.folderNames(cat.sectionName(n)).size());
    EXPECT_EQ(folders, 10);
    for (const auto& row : rows) {
        const std::string section = cat.sectionName(row.section);
        const int m = cat.categoryNumber(section, row.folder);
        ASSERT_GT(m, 0) << row.folder;
        EXPECT_EQ(cat.folderIcon(section, m), row.icon) << row.folder;
        directories.insert(cat.folderDirectory(row.section, row.folder));
    }
    EXPECT_THAT(cat.folderNames("Programs"),
                ElementsAre("Productivity", "Games", "Utilities", "Applications"));
    for (int n = 1; n <= 3; ++n)
        directories.insert(cat.sectionLocation(n));
    // 10 folder directories plus 3 section locations make 13 distinct paths, so no two of them
    // share a directory.
    EXPECT_EQ(directories.size(), 13u);
    for (const auto& d : directories)
        EXPECT_TRUE(exists(d)) << d;
    // Reading with a default of true proves FirstRun was actually written as false, not merely
    // left absent.
    EXPECT_FALSE(IniFile(profilePath("dlmain.ini")).readBool("Main", "FirstRun", true));

    // Never again, even after every section is gone.
    for (int i = 0; i < 3; ++i)
        cat.removeSectionEntry(1);
    // Removing section 1 three times empties the list because later sections move down. The
    // cleared FirstRun flag, not an empty list, is what stops a rebuild.
    EXPECT_FALSE(cat.createDefaultLibraryIfFirstRun());
    EXPECT_EQ(cat.sectionCount(), 0);
}

TEST_F(CatalogueTest, DefaultLibraryWithoutRootGoesToTheProfileAndKeepsExistingSections) {
    addSection("Mine", {"Stuff"});
    cat.createDefaultLibrary();
    EXPECT_THAT(cat.sectionNames(), ElementsAre("Mine", "Programs", "Research", "Internet"));
    // Without DefaultRoot the default sections go straight under the profile directory. Programs
    // is section 2 because Mine already holds 1.
    EXPECT_EQ(cat.sectionLocation(2), profile.dir() + "Programs/");
    // The default folders belong to the new sections, not to section 1.
    EXPECT_THAT(cat.folderNames("Mine"), ElementsAre("Stuff"));
    EXPECT_EQ(cat.folderDirectory(2, "Games"), profile.dir() + "Programs/Games/");
    EXPECT_TRUE(exists(profile.dir() + "Programs/Games"));
    // Games is created only under Programs. No default folder directory appears under the existing
    // section.
    EXPECT_FALSE(exists(root() + "Mine/Games"));
}

TEST_F(CatalogueTest, LookupsReturnTheHighestExactMatch) {
    addSection("Same", {"A", "B", "A"});
    addSection("Other");
    addSection("Same", {"X"});
    // "Same" is both section 1 and section 3, and the later one, 3, is returned. Matching is
    // exact, so a change of case or a trailing blank fails, and 0 means not found.
    EXPECT_EQ(cat.headerNumber("Same"), 3);
    EXPECT_EQ(cat.headerNumber("same"), 0);
    EXPECT_EQ(cat.headerNumber("Same "), 0);
    EXPECT_EQ(cat.headerNumber("Missing"), 0);
    // Both "Same" sections share one folder list: the list is named by the name.
    EXPECT_THAT(cat.folderNames("Same"), ElementsAre("A", "B", "A", "X"));
    // A appears at positions 1 and 3 of the shared list, and the higher, 3, is returned.
    EXPECT_EQ(cat.categoryNumber("Same", "A"), 3);
    EXPECT_EQ(cat.categoryNumber("Same", "a"), 0);
    EXPECT_EQ(cat.categoryNumber("Nowhere", "A"), 0);
}

TEST_F(CatalogueTest, NamesDifferingInCaseAreTwoEntriesButOneDirectoryAndOneInfoFile) {
    const int n = addSection("Programs", {"Games"});
    // The spelling that differs only in case becomes a second entry, numbered 2, not a match for
    // "Games".
    EXPECT_EQ(cat.appendFolder(n, "Programs", "games", 3), 2);
    EXPECT_EQ(cat.categoryNumber("Programs", "games"), 2);
    EXPECT_EQ(cat.categoryNumber("Programs", "Games"), 1);
    // The existing directory "Games" was adopted, no "games" made beside it.
    EXPECT_FALSE(exists(root() + "Programs/games"));
    // The new entry resolves to the existing "Games" directory rather than its own spelling.
    EXPECT_EQ(cat.folderDirectory(n, "games"), root() + "Programs/Games/");
    // Writing through "Games" first means Programs-Games.ini exists before the other spellings are
    // looked up. Both are then expected to resolve to that one file.
    IniFile(cat.folderInfoFile("Programs", "Games")).writeString("setup.exe", "Desc", "d");
    EXPECT_EQ(cat.folderInfoFile("Programs", "games"), profilePath("Programs-Games.ini"));
    EXPECT_EQ(cat.folderInfoFile("PROGRAMS", "GAMES"), profilePath("Programs-Games.ini"));
    // A name with no directory yet keeps its own spelling.
    EXPECT_EQ(cat.folderDirectory(n, "Tools"), root() + "Programs/Tools/");
}

TEST_F(CatalogueTest, HyphenatedNamesShareOneInfoFile) {
    addSection("X-Y", {"Z"});
    addSection("X", {"Y-Z"});
    // Section and folder names are joined with a hyphen, so "X-Y" + "Z" and "X" + "Y-Z" both name
    // X-Y-Z.ini.
    EXPECT_EQ(cat.folderInfoFile("X-Y", "Z"), cat.folderInfoFile("X", "Y-Z"));
    EXPECT_EQ(cat.folderInfoFile("X-Y", "Z"), profilePath("X-Y-Z.ini"));
}

TEST_F(CatalogueTest, SectionsNamedLikeTheProgramsOwnFilesShareThem) {
    IniFile(profilePath("dlmain.ini")).writeBool("Main", "FirstRun", false);
    addSection("headers", {"F1", "F2"});
    addSection("dlmain", {"G"});
    EXPECT_EQ(cat.sectionCount(), 2);
    EXPECT_THAT(cat.sectionNames(), ElementsAre("headers", "dlmain"));
    EXPECT_THAT(cat.folderNames("headers"), ElementsAre("F1", "F2"));
    EXPECT_THAT(cat.folderNames("dlmain"), ElementsAre("G"));
    // The section "headers" keeps its folder list in headers.ini, the same file as the section
    // list. So NumCats 2 sits beside NumHeads 2 in the Main group.
    IniFile headers(profilePath("headers.ini"));
    EXPECT_EQ(headers.readInteger("Main", "NumHeads", 0), 2);
    EXPECT_EQ(headers.readInteger("Main", "NumCats", 0), 2);
    EXPECT_FALSE(IniFile(profilePath("dlmain.ini")).readBool("Main", "FirstRun", true));
}

TEST_F(CatalogueTest, CountsAndKeysReadWhateverSpellingTheFileUses) {
    // The file name, count key, group names and key names use unusual case. Every spelling is
    // expected to be read.
    IniFile(profilePath("Headers.ini")).update([&](IniDocument& d) {
        d.set("Main", "Numheads", "2");
        d.set("header1", "name", "S");
        d.set("HEADER2", "Location", root());
    });
    IniFile(profilePath("S.ini")).update([](IniDocument& d) {
        d.set("Main", "Numcats", "2");
        d.set("Cat1", "Name", "F");
        d.set("Cat2", "Icon", "x");  // no name, icon not a number
    });
    // The catalogue adopts the existing "Headers.ini" spelling instead of making a second file.
    EXPECT_EQ(cat.headersFile(), profilePath("Headers.ini"));
    // Header2 has no Name, so it reads as empty. Header1 has no Location, so section 1's location
    // is empty.
    EXPECT_THAT(cat.sectionNames(), ElementsAre("S", ""));
    EXPECT_EQ(cat.sectionLocation(1), "");
    EXPECT_THAT(cat.folderNames("S"), ElementsAre("F", ""));
    // Both a missing icon and a non-numeric one read as 0.
    EXPECT_EQ(cat.folderIcon("S", 1), 0);
    EXPECT_EQ(cat.folderIcon("S", 2), 0);
    EXPECT_THAT(cat.folderNames("Absent"), IsEmpty());
    // An append under the other spelling continues the same count.
    cat.appendSection("T", root() + "T");
    EXPECT_EQ(cat.sectionCount(), 3);
    // The location passed without a trailing slash comes back with one. The new section takes
    // number 3, continuing the count read from "Numheads".
    EXPECT_EQ(cat.sectionLocation(3), root() + "T/");
}

// The section position to remove, and the names expected to remain in order.
struct RemoveCase {
    int remove;
    std::vector<std::string> left;
};

TEST_F(CatalogueTest, RemovingASectionClosesTheGap) {
    // Positions 0 and 5 lie outside the four sections, and removing them is expected to change
    // nothing.
    for (const RemoveCase& c : std::vector<RemoveCase>{{1, {"B", "C", "D"}},
                                                       {2, {"A", "C", "D"}},
                                                       {4, {"A", "B", "C"}},
                                                       {0, {"A", "B", "C", "D"}},
                                                       {5, {"A", "B", "C", "D"}}}) {
        SCOPED_TRACE(c.remove);
        // A fresh TempProfile and Catalogue per case keep removals from piling up. The checks read
        // headers.ini from that fresh profile.
        test::TempProfile fresh;
        Catalogue local;
        for (std::string name : {"A", "B", "C", "D"})
            local.appendSection(name, fresh.path("lib/" + name + "/"));
        local.removeSectionEntry(c.remove);
        EXPECT_EQ(local.sectionNames(), c.left);
        IniFile headers(fresh.path("headers.ini"));
        // Header4 survives only when nothing was removed. After a real removal the later entries
        // move down and the last group goes.
        EXPECT_EQ(headers.hasSection("Header4"), c.left.size() == 4);
        for (int n = 1; n <= static_cast<int>(c.left.size()); ++n) {
            // Each location moves down together with its name.
            EXPECT_EQ(local.sectionLocation(n),
                      fresh.path("lib/" + c.left[static_cast<std::size_t>(n - 1)] + "/"));
        }
        // Nothing but headers.ini changes: the directories stay.
        EXPECT_TRUE(exists(fresh.path("lib/A")));
        EXPECT_TRUE(exists(fresh.path("lib/D")));
    }
}

TEST_F(CatalogueTest, RemovingAFolderKeepsNameBeforeIconInEveryEntry) {
    const int n = cat.appendSection("S", root() + "S/");
    cat.appendFolder(n, "S", "F1", 1);
    cat.appendFolder(n, "S", "F2", 2);
    cat.appendFolder(n, "S", "F3", 3);
    cat.removeFolderEntry("S", 1);
    EXPECT_THAT(cat.folderNames("S"), ElementsAre("F2", "F3"));
    IniFile list(profilePath("S.ini"));
    // The later entries are rewritten one place down, and ElementsAre checks that Name still comes
    // before Icon in each group.
    EXPECT_THAT(list.sectionEntries("Cat1"), ElementsAre(Pair("Name", "F2"), Pair("Icon", "2")));
    EXPECT_THAT(list.sectionEntries("Cat2"), ElementsAre(Pair("Name", "F3"), Pair("Icon", "3")));
    EXPECT_FALSE(list.hasSection("Cat3"));
    cat.removeFolderEntry("S", 2);
    EXPECT_THAT(cat.folderNames("S"), ElementsAre("F2"));
    EXPECT_EQ(list.readInteger("Main", "NumCats", -1), 1);
}

TEST_F(CatalogueTest, ExchangingFoldersSwapsNamesAndIcons) {
    const int n = cat.appendSection("S", root() + "S/");
    cat.appendFolder(n, "S", "F1", 11);
    cat.appendFolder(n, "S", "F2", 22);
    cat.appendFolder(n, "S", "F3", 33);
    // Swapping 3 and 1 exchanges both names and icons and leaves 2 where it was.
    cat.exchangeFolderEntries("S", 3, 1);
    EXPECT_THAT(cat.folderNames("S"), ElementsAre("F3", "F2", "F1"));
    EXPECT_EQ(cat.folderIcon("S", 1), 33);
    EXPECT_EQ(cat.folderIcon("S", 3), 11);
    EXPECT_THAT(IniFile(profilePath("S.ini")).sectionEntries("Cat1"),
                ElementsAre(Pair("Name", "F3"), Pair("Icon", "33")));
    // Position 4 does not exist among three folders, so the exchange does nothing.
    cat.exchangeFolderEntries("S", 1, 4);  // out of range: nothing
    EXPECT_THAT(cat.folderNames("S"), ElementsAre("F3", "F2", "F1"));
}

TEST_F(CatalogueTest, AppendsCreateDirectoriesBeforeAnyIniFile) {
    try {
        // An empty location fails with the bare message and no path.
        cat.appendSection("S", "");
        FAIL() << "empty location accepted";
    } catch (const DirectoryError& e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
    touchFile(profilePath("plainfile"));
    try {
        // A plain file blocks the path, and the message names the path that runs through it.
        cat.appendSection("S", profilePath("plainfile/S/"));
        FAIL() << "location below a file accepted";
    } catch (const DirectoryError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("Unable to create directory " +
                                                    profilePath("plainfile")));
    }
    // Neither failure wrote headers.ini, which shows the directory is made before any INI write.
    EXPECT_FALSE(exists(profilePath("headers.ini")));

    // Deep parents are made; a folder whose directory cannot be made leaves
    // the folder list untouched.
    const int n = cat.appendSection("S", root() + "a/b/c/S");
    // All the missing parents a/b/c are created along with S.
    EXPECT_TRUE(exists(root() + "a/b/c/S"));
    // A plain file occupies the path the folder's directory would need.
    touchFile(root() + "a/b/c/S/Blocked");
    EXPECT_THROW(cat.appendFolder(n, "S", "Blocked", 0), DirectoryError);
    EXPECT_FALSE(exists(profilePath("S.ini")));
    // There is no section 9, so this fails with a LibraryError and again leaves S.ini unwritten.
    EXPECT_THROW(cat.appendFolder(9, "S", "NoSuchSection", 0), LibraryError);
    EXPECT_FALSE(exists(profilePath("S.ini")));
}

TEST_F(CatalogueTest, NamesThatCouldLeaveTheLibraryAreRefusedAndNothingIsWritten) {
    // The snapshot taken here is compared after the refusals to prove they wrote no file or
    // directory.
    const std::set<std::string> before = tree();
    struct Case {
        std::string name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"../x", "Section names cannot contain any of the following characters: \\/:*?\"<>|"},
        {"a:b", "Section names cannot contain any of the following characters: \\/:*?\"<>|"},
        {"", "Please specify a name for the new section."},
        {"   ", "Please specify a name for the new section."},
        {"..", "\"..\" cannot be used as a section name."},
        {".", "\".\" cannot be used as a section name."},
        {"a\nb", "\"a\nb\" cannot be used as a section name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            cat.appendSection(c.name, root() + "safe/");
            FAIL() << "accepted";
        } catch (const LibraryError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(tree(), before);

    const int n = addSection("S");
    // Folder names are refused for ".." and path separators as well as for empty names and
    // characters such as "|".
    for (std::string bad : {"..", "../../x", "a/b", "", "x|y"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cat.appendFolder(n, "S", bad, 0), LibraryError);
    }
    // Looking up a directory refuses "." and ".." as well, so no lookup can point outside the
    // section.
    for (std::string bad : {"..", ".", "../../x", "a/b", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cat.folderDirectory(n, bad), LibraryError);
    }
    EXPECT_THROW(cat.sectionListFile("../x"), LibraryError);
    EXPECT_THROW(cat.folderInfoFile("../x", "y"), LibraryError);
    // Unlike the file lookups above, a bad section name gives an empty folder list rather than an
    // exception.
    EXPECT_THAT(cat.folderNames("../x"), IsEmpty());
    EXPECT_FALSE(exists(profilePath("S.ini")));
    // A trailing blank is accepted; name and directory agree without it, as
    // the INI file cannot keep it.
    EXPECT_NO_THROW(cat.appendFolder(n, "S", "Trailing ", 0));
    // The stored name loses its trailing blank. The directory follows that stored name, not the
    // spelling passed in.
    EXPECT_THAT(cat.folderNames("S"), ElementsAre("Trailing"));
    EXPECT_TRUE(exists(cat.folderDirectory(n, "Trailing")));
    EXPECT_FALSE(exists(root() + "S/Trailing "));
}

// A hand-edited relative "Location" follows the profile directory, never the
// directory the program happens to be started from.
TEST_F(CatalogueTest, ARelativeLocationIsTakenRelativeToTheProfile) {
    const std::string cwd = std::filesystem::current_path().string() + "/";
    // "../" + name lands in the profile's parent directory, so the process id keeps concurrent
    // runs apart there.
    const std::string name = "fm-rel-" + std::to_string(::getpid());
    IniFile(profilePath("headers.ini")).update([&](IniDocument& doc) {
        doc.set("Main", "NumHeads", "2");
        doc.set("Header1", "Name", "Up");
        doc.set("Header1", "Location", "../" + name + "/");
        doc.set("Header2", "Name", "Inside");
        doc.set("Header2", "Location", name + "/");
    });
    // Both relative locations are resolved by prefixing the profile directory, ".." included.
    EXPECT_EQ(cat.sectionLocation(1), profile.dir() + "../" + name + "/");
    EXPECT_EQ(cat.sectionLocation(2), profile.dir() + name + "/");
    cat.appendFolder(2, "Inside", "Games", 0);
    EXPECT_EQ(cat.folderDirectory(2, "Games"), profile.dir() + name + "/Games/");
    EXPECT_TRUE(exists(profile.dir() + name + "/Games"));
    EXPECT_FALSE(exists(cwd + name));
}

}  // namespace
}  // namespace fm
