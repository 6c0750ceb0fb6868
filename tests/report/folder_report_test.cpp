// The folder report text, its records, the file list, saving and the
// printed layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/catalogue.h"
#include "library/records.h"
#include "report/folder_report.h"
#include "core/ini_file.h"
#include "support/temp_profile.h"

using namespace fm;
namespace fs = std::filesystem;

namespace {

// Expected report text is built with these runs of spaces so column padding can be counted rather
// than typed.
std::string blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

// Writes in binary mode and truncates any existing file; the temporary stream closes at the end of
// the statement, so the bytes are on disk before the next line runs.
void touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the file back byte for byte, in binary mode, so CR LF pairs and non-UTF-8 bytes are
// compared as stored.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets its own TempProfile, so catalogues, info files and folders never carry over
// between tests.
class FolderReportTest : public ::testing::Test {
  protected:
    test::TempProfile profile;
    std::string lib() const { return profile.path("lib/"); }
    // Section Programs with folder Games; returns the folder directory.
    std::string gamesFolder() {
        // The tests write files straight into the directory this returns and then list it, so it
        // has to exist once this runs.
        Catalogue cat;
        cat.appendSection("Programs", lib() + "Programs/");
        cat.appendFolder(1, "Programs", "Games", 46);
        return cat.folderDirectory(1, "Games");
    }
    // A fresh Catalogue is enough here: the info file path is taken from the section and folder
    // names alone, which lets a test ask for it before gamesFolder runs.
    std::string gamesInfo() const { return Catalogue().folderInfoFile("Programs", "Games"); }
};

// The worked example: default fields, a.zip with a 20-character Source and
// setup.exe without a record, listed from the folder directory.
TEST_F(FolderReportTest, DefaultFieldsExampleByteForByte) {
    // Name column: the longest name, "setup.exe", is 9 characters, so the column is 9 + 2 = 11.
    // Source column: the 20-character Source gives 22. Dates take 12. A missing value prints as
    // ten dashes.
    const std::string dir = gamesFolder();
    touch(dir + "setup.exe");
    touch(dir + "a.zip");
    const std::string info = gamesInfo();
    writeRecordKey(info, "a.zip", rec::kDesc, "Archive");
    writeRecordKey(info, "a.zip", rec::kSource, "http://example.org/a");  // 20 characters
    writeRecordKey(info, "a.zip", rec::kDateDownloaded, "01/02/2024");
    writeRecordKey(info, "a.zip", rec::kLastOpened, "03/02/2024");  // not a default field

    // Files are listed from the directory, so a.zip comes before setup.exe. The LastOpened key is
    // written but must not appear, because Opened is not a default field.
    const ReportSubject subject{"Programs", "Games", listFolderFiles(dir)};
    const std::string expected =
        "FILENAME   SOURCE                DOWNLOADED  DESCRIPTION\r\n"
        "\r\n"
        "a.zip      http://example.org/a  01/02/2024  Archive\r\n"
        "setup.exe  ----------            ----------  ----------\r\n";
    EXPECT_EQ(folderReport(ReportFields{}, subject), expected);
}

// One table row: a label for the trace, the checked fields, the files with their records, and the
// exact expected text.
struct FieldCase {
    const char* what;
    ReportFields fields;
    std::vector<ReportFile> files;
    std::string expected;
};

// A record; nullptr stands for an absent key.
ReportRecord full(const char* source, const char* downloaded, const char* opened,
                  const char* scanned, const char* desc) {
    // nullptr gives an absent key, while "" gives a stored empty value. The report treats these
    // two differently: only stored values count towards a column's width.
    auto v = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
    return ReportRecord{v(source), v(downloaded), v(opened), v(scanned), v(desc)};
}

// The flags are positional: name, source, downloaded, opened, scanned, description.
ReportFields only(bool name, bool source, bool dl, bool op, bool sc, bool desc) {
    return ReportFields{name, source, dl, op, sc, desc};
}

TEST(FolderReportText, FieldCombinations) {
    const std::vector<ReportFile> two = {
        {"readme.txt", full("ftp://h/r", "1/2/24", "1/3/24", "1/4/24", "Read me")},
        {"x", {}},
    };
    const std::vector<FieldCase> cases = {
        {"only Description: no leading blanks", only(false, false, false, false, false, true), two,
         "DESCRIPTION\r\n\r\nRead me\r\n----------\r\n"},
        {"only File Name: no trailing padding on file lines",
         only(true, false, false, false, false, false), two,
         "FILENAME    \r\n\r\nreadme.txt\r\nx\r\n"},
        {"names shorter than 8: heading column 10 wide, name column NW + 2",
         only(true, false, false, true, false, false),
         {{"a", {}}, {"bb", full("s", "d", "o", "v", "e")}},
         "FILENAME  OPENED      \r\n\r\n"
         "a   ----------\r\n"
         "bb  o\r\n"},
        {"every field; dates padded to 12 after their own value",
         only(true, true, true, true, true, true), two,
         "FILENAME    SOURCE     DOWNLOADED  OPENED      SCANNED     DESCRIPTION\r\n\r\n"
         "readme.txt  ftp://h/r  1/2/24      1/3/24      1/4/24      Read me\r\n"
         "x" +
             blanks(11) + "---------- ----------  ----------  ----------  ----------\r\n"},
        {"Source after a skipped name column starts the line",
         only(false, true, false, false, true, false), two,
         "SOURCE     SCANNED     \r\n\r\n"
         "ftp://h/r  1/4/24\r\n"
         "---------- ----------\r\n"},
        {"values longer than their column run into the next value",
         only(true, false, true, false, false, true),
         {{"n", full("", "2024-01-02 10:11", "", "", "long date")}},
         "FILENAME  DOWNLOADED  DESCRIPTION\r\n\r\n"
         "n  2024-01-02 10:11long date\r\n"},
        {"SW counts only stored sources; empty stays empty",
         only(false, true, false, false, false, true),
         {{"a", full("", nullptr, nullptr, nullptr, "A")}, {"b", {}}},
         "SOURCEDESCRIPTION\r\n\r\n"
         "  A\r\n"
         "--------------------\r\n"},
        {"no field checked: empty lines only", only(false, false, false, false, false, false), two,
         "\r\n\r\n\r\n\r\n"},
        {"no files: heading and empty line",
         ReportFields{},
         {},
         "FILENAME  SOURCEDOWNLOADED  DESCRIPTION\r\n\r\n"},
    };
    // SCOPED_TRACE puts the case label into every failure, so a mismatch shows which combination
    // broke.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(folderReportText(c.fields, c.files), c.expected);
    }
}

TEST(FolderReportText, CountsCharactersNotBytes) {
    // "café" is five bytes but four characters; a byte that is not UTF-8
    // (0xFF) is one character and stays in the text as stored.
    const std::vector<ReportFile> files = {
        {"caf\xC3\xA9.zip", full("\xFF\xFE", "d", "", "", "x\xFFy")},
        {"long-name.zip", full("abc", "d", "", "", "z")},
    };
    // Names are measured in characters. "café.zip" is 8 and "long-name.zip" is 13, so the column
    // is 15 and "café.zip" gets 7 blanks. For Source, "\xFF\xFE" counts 2 and "abc" counts 3, so
    // the column is 5. The 6-letter heading therefore runs straight into DESCRIPTION.
    const std::string text = folderReportText(only(true, true, false, false, false, true), files);
    const std::string expected = "FILENAME" + blanks(7) + "SOURCEDESCRIPTION\r\n\r\n" +
                                 "caf\xC3\xA9.zip" + blanks(7) + "\xFF\xFE" + blanks(3) +
                                 "x\xFFy\r\n" + "long-name.zip  abc  z\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(reportLength("caf\xC3\xA9"), 4u);
    EXPECT_EQ(reportLength("\xE2\x82"), 2u);          // cut sequence: two odd bytes
    EXPECT_EQ(reportLength("\xC0\xAF"), 2u);          // overlong '/': not a character
    EXPECT_EQ(reportLength("\xF0\x9F\x93\xA6"), 1u);  // one emoji
}

TEST_F(FolderReportTest, RecordsAsTheReadersSeeThem) {
    const std::string info = gamesInfo();
    gamesFolder();
    // Case-insensitive record names, placeholders stored by the panel, an
    // empty stored value, and a value far over the readers' limit.
    writeRecordKey(info, "SETUP.EXE", rec::kDesc, "Click here to edit");
    writeRecordKey(info, "SETUP.EXE", rec::kSource, "");
    writeRecordKey(info, "big.iso", rec::kSource, "http://h/" + std::string(5000, 'q'));
    // Records are looked up without regard to case: the key stored as SETUP.EXE is found for
    // setup.exe, and the name returned is the one asked for. none.bin has no record, so every
    // field comes back absent.
    const auto files = reportFiles(info, {"setup.exe", "big.iso", "none.bin"});
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "setup.exe");
    EXPECT_EQ(files[0].record.desc, std::optional<std::string>("Click here to edit"));
    EXPECT_EQ(files[0].record.source, std::optional<std::string>(""));
    EXPECT_FALSE(files[0].record.dateDownloaded);
    // The 5000-character source comes back exactly as the reader returns it, not as it was
    // written.
    EXPECT_EQ(*files[1].record.source, readRecordKey(info, "big.iso", rec::kSource, ""));
    EXPECT_FALSE(files[2].record.source || files[2].record.desc || files[2].record.lastOpened ||
                 files[2].record.lastScanned || files[2].record.dateDownloaded);

    // The long value makes a long line, not a broken one.
    const std::string text = folderReport(only(true, true, false, false, false, true),
                                          {"Programs", "Games", {"big.iso", "setup.exe"}});
    const std::size_t sw = files[1].record.source->size();
    EXPECT_EQ(sw, IniDocument::kMaxValueLength);
    // setup.exe's stored empty Source still fills the full column, sw + 2 blanks. The name column
    // is 9 + 2, so "big.iso" gets 4 blanks.
    EXPECT_NE(
        text.find("setup.exe  " + blanks(static_cast<int>(sw) + 2) + "Click here to edit\r\n"),
        std::string::npos);
    EXPECT_NE(text.find("big.iso    " + *files[1].record.source + "  ----------\r\n"),
              std::string::npos);
}

// A value longer than the readers return is cut where they cut it, also where the bytes at
// the limit only look like a UTF-8 character (a surrogate, an overlong form, a code past
// Unicode): the report shows what the information panel shows.
TEST_F(FolderReportTest, LongValuesAreCutWhereTheReadersCutThem) {
    const std::string info = gamesInfo();
    gamesFolder();
    struct Case {
        const char* what;
        std::size_t at;  // where the bytes start; the limit is 1023
        std::string seq;
    } cases[] = {
        {"euro sign across the limit", 1022, "\xE2\x82\xAC"},
        {"emoji across the limit", 1021, "\xF0\x9F\x93\xA6"},
        {"lead byte without continuation", 1022, "\xE2z"},
        {"encoded surrogate across the limit", 1022, "\xED\xA0\x80"},
        {"overlong form across the limit", 1022, "\xE0\x80\x80"},
        {"code past Unicode across the limit", 1021, "\xF4\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each value puts the sequence at the given offset and follows it with "tail", so the byte
        // limit always falls inside or just after the sequence.
        const std::string value = std::string(c.at, 'v') + c.seq + "tail";
        writeRecordKey(info, "f.bin", rec::kDesc, value);
        const auto files = reportFiles(info, {"f.bin"});
        ASSERT_TRUE(files.at(0).record.desc);
        // The report's copy must match the reader's copy in length. Both cut the same stored
        // value, so the cut point is the same even where the bytes only look like a character.
        EXPECT_EQ(files[0].record.desc->size(),
                  readRecordKey(info, "f.bin", rec::kDesc, "").size());
    }
}

TEST_F(FolderReportTest, FolderWithoutRecordsShowsPlaceholders) {
    const std::string dir = gamesFolder();
    touch(dir + "one.bin");
    touch(dir + "two.bin");
    // No info file exists, so every record is absent.
    ASSERT_FALSE(fs::exists(gamesInfo()));
    const ReportFields all{true, true, true, true, true, true};
    // With no stored source the Source column is 0 wide. The two ten-dash placeholders for Source
    // and Downloaded therefore meet as twenty dashes, and "SOURCE" runs into "DOWNLOADED" in the
    // heading.
    const std::string line = "--------------------  ----------  ----------  ----------\r\n";
    const std::string expected =
        "FILENAME  SOURCEDOWNLOADED  OPENED      SCANNED     DESCRIPTION\r\n\r\n"
        "one.bin  " +
        line + "two.bin  " + line;
    EXPECT_EQ(folderReport(all, {"Programs", "Games", listFolderFiles(dir)}), expected);
    // Nothing current: the same placeholders, no info file is made up.
    EXPECT_EQ(folderReport(all, {"", "", {"one.bin", "two.bin"}}), expected);
}

TEST_F(FolderReportTest, ListsFilesAsThePaneDoes) {
    const std::string dir = lib() + "d/";
    fs::create_directories(dir + "sub");
    // Names are written in an order different from the expected one, so the listing's own sort is
    // what gets checked.
    for (const char* name : {"b.txt", "A.txt", ".hidden", "C.txt", "a.txt"})
        touch(dir + name);
    fs::create_symlink(dir + "b.txt", dir + "link-to-b");
    fs::create_symlink(dir + "gone", dir + "dangling");
    fs::create_symlink(dir + "sub", dir + "link-to-sub");
    // Expected: sorted without regard to case, with "A.txt" ahead of "a.txt". Hidden files and a
    // link to a file are listed. The subdirectory, the dangling link and the link to a directory
    // are not.
    EXPECT_EQ(listFolderFiles(dir), (std::vector<std::string>{".hidden", "A.txt", "a.txt", "b.txt",
                                                              "C.txt", "link-to-b"}));
    // A missing directory and an empty path both give an empty list rather than an error.
    EXPECT_TRUE(listFolderFiles(lib() + "missing/").empty());
    EXPECT_TRUE(listFolderFiles("").empty());
}

TEST_F(FolderReportTest, SaveReplacesTheFileWithTheExactBytes) {
    const std::string path = profile.path("Games.txt");
    // The 4096-byte old file is longer than the new text, so leftover bytes would show if the file
    // were not truncated.
    touch(path, std::string(4096, 'o'));  // a longer old report must not show through
    // The text includes CR LF and a lone 0xFF so that any newline or encoding change would break
    // the comparison.
    const std::string text = "FILENAME  \r\n\r\n\xFF\r\n";
    saveReportFile(path, text);
    EXPECT_EQ(slurp(path), text);
}

TEST_F(FolderReportTest, SaveFailuresCarryTheSystemReason) {
    struct Case {
        std::string path;
        std::string reason;
    };
    // The reason text is the system's message for the failing path. The full message format is
    // "Unable to write to <path>: <reason>".
    std::vector<Case> cases = {
        {profile.path("no-such-dir/r.txt"), "No such file or directory"},
        {profile.dir(), "Is a directory"},
    };
    // A full disk shows at write time; it must not pass as saved.
    if (::access("/dev/full", W_OK) == 0)
        cases.push_back({"/dev/full", "No space left on device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            saveReportFile(c.path, std::string(70000, 'x'));
            // Reached only if saveReportFile returned without throwing, which would count a failed
            // write as saved.
            ADD_FAILURE() << "no error";
        } catch (const ReportWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.path + ": " + c.reason);
        }
    }
}

// Builds expected pages from nested lists of UTF-32 lines, one inner list per page.
std::vector<PrintedPage> pagesOf(std::initializer_list<std::initializer_list<const char32_t*>> p) {
    std::vector<PrintedPage> out;
    for (auto page : p) {
        PrintedPage lines;
        for (const char32_t* line : page)
            lines.emplace_back(line);
        out.push_back(lines);
    }
    return out;
}

TEST(PrintedLayout, ContinuesLongLinesAndBreaksPages) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t columns, rows;
        std::vector<PrintedPage> expected;
    };
    // Trace of the first row: at 3 columns "abcdefg" becomes abc, def and g. The empty line is
    // kept. With 2 rows a page, the pages are [abc, def], [g, ""] and [xy]. In the last row, zero
    // columns and zero rows are treated as 1, so "ab" gives two pages of one character each.
    const std::vector<Case> cases = {
        {"long line continues, empty line kept, pages of two lines", "abcdefg\r\n\r\nxy\r\n", 3, 2,
         pagesOf({{U"abc", U"def"}, {U"g", U""}, {U"xy"}})},
        {"a line exactly as wide as the page takes one printed line", "abc\r\nd\r\n", 3, 10,
         pagesOf({{U"abc", U"d"}})},
        {"characters, not bytes; odd bytes print as themselves, controls as blanks",
         "\xC3\xA9\xFF\tz\r\n", 2, 5, pagesOf({{U"\u00E9\u00FF", U" z"}})},
        {"last line without a line break still prints", "a\r\nb", 5, 5, pagesOf({{U"a", U"b"}})},
        {"empty text: one empty page", "", 80, 60, pagesOf({{}})},
        {"zero columns and rows count as one", "ab\r\n", 0, 0, pagesOf({{U"a"}, {U"b"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pages are compared as whole vectors, so an extra empty page or a missing final line
        // fails the case.
        EXPECT_EQ(printedPages(c.text, c.columns, c.rows), c.expected);
    }
}

}  // namespace
