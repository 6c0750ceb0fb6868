/*
 * Exercises IniFile and IniDocument against real files in a temporary profile: reading and number
 * parsing, rewrites that keep untouched lines byte for byte, names matched without case, the
 * shared cache and how it notices outside edits, malformed bytes, private file modes, and writes
 * refused by permissions, size limits or a crash. Files are written and read back with plain
 * stream I/O, so each check sees the bytes on disk rather than the class's own view. Tests that
 * need another user or a resource limit run their body in a forked child through inChild, which
 * reports a result or the IniWriteError text over a pipe.
 */
#include "core/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_profile.h"

namespace fm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Binary mode keeps CR, NUL and high bytes exactly as stored. A file that cannot be opened yields
// an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plain file I/O, as another program (or an editor) would change the file.
void writeBytes(const std::string& path, const std::string& bytes) {
    // trunc replaces the whole contents, so each case in a loop starts from exactly the given
    // bytes and nothing left over from a longer earlier case.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names in a directory that are neither "." nor "..".
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list instead of an error.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    // Sorted so the ElementsAre checks do not depend on readdir order.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh temporary profile. The trust age is a static setting, so TearDown puts it
// back to -1 after tests such as AgedFileIsValidatedByItsStamp set it to 0; otherwise it would
// carry into later tests.
class IniTest : public ::testing::Test {
  protected:
    void TearDown() override { IniFile::setTrustAge(-1); }
    test::TempProfile profile;
};

// ------------------------------------------------------------ reading

struct ReadCase {
    // Shown by SCOPED_TRACE when an expectation in the loop fails.
    const char* name;
    // Raw bytes of the whole file, written before each read.
    std::string file;
    const char* section;
    const char* key;
    std::string text;      // readString with default "DEF"
    std::int64_t integer;  // readInteger with default 77
};

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// Each row is checked both as text and as an integer. For example, "010" reads as 10 because
// leading zeros are decimal, not octal; "0x1F" reads as 31; and 9223372036854775808, one past
// INT64_MAX, falls back to 77 while its text reads unchanged. The last three rows pin the
// 1023-byte cut. With 1022 x's followed by a two-byte UTF-8 character, keeping byte 1023 would
// split that character, so only the 1022 x's remain. Bytes that are not UTF-8 are cut at exactly
// 1023.
const ReadCase kReadCases[] = {
    {"plain", "[Main]\nKey=value\n", "Main", "Key", "value", 77},
    {"names ignore case", "[MAIN]\nkEY=v\n", "main", "Key", "v", 77},
    {"blanks around key and value", "[Main]\n  Key \t=  spaced  value \t\n", "Main", "Key",
     "spaced  value", 77},
    {"blanks in the names asked for", "[ Main ]\nKey=v\n", " Main", "Key ", "v", 77},
    {"empty value is empty text but default number", "[Main]\nKey=\n", "Main", "Key", "", 77},
    {"blank value", "[Main]\nKey=   \n", "Main", "Key", "", 77},
    {"absent key", "[Main]\nOther=1\n", "Main", "Key", "DEF", 77},
    {"absent section", "[Main]\nKey=1\n", "Else", "Key", "DEF", 77},
    {"key before any section belongs to none", "Key=1\n[Main]\n", "Main", "Key", "DEF", 77},
    {"commented key", "[Main]\n;Key=1\n", "Main", "Key", "DEF", 77},
    {"decimal", "[Main]\nKey=42\n", "Main", "Key", "42", 42},
    {"leading zeros", "[Main]\nKey=010\n", "Main", "Key", "010", 10},
    {"negative", "[Main]\nKey=-17\n", "Main", "Key", "-17", -17},
    {"plus sign", "[Main]\nKey=+5\n", "Main", "Key", "+5", 5},
    {"hex", "[Main]\nKey=0x1F\n", "Main", "Key", "0x1F", 31},
    {"hex upper X", "[Main]\nKey=0Xff\n", "Main", "Key", "0Xff", 255},
    {"hex one digit", "[Main]\nKey=0x1\n", "Main", "Key", "0x1", 1},
    {"bare 0x is no number", "[Main]\nKey=0x\n", "Main", "Key", "0x", 77},
    {"bad hex digit", "[Main]\nKey=0x1G\n", "Main", "Key", "0x1G", 77},
    {"trailing text", "[Main]\nKey=12abc\n", "Main", "Key", "12abc", 77},
    {"inner blank", "[Main]\nKey=1 2\n", "Main", "Key", "1 2", 77},
    {"sign alone", "[Main]\nKey=-\n", "Main", "Key", "-", 77},
    {"int64 max", "[Main]\nKey=9223372036854775807\n", "Main", "Key", "9223372036854775807",
     INT64_MAX},
    {"int64 min", "[Main]\nKey=-9223372036854775808\n", "Main", "Key", "-9223372036854775808",
     INT64_MIN},
    {"overflow", "[Main]\nKey=9223372036854775808\n", "Main", "Key", "9223372036854775808", 77},
    {"equals sign in value", "[Main]\nKey=a=b\n", "Main", "Key", "a=b", 77},
    {"UTF-8 byte-order mark before the first section", "\xEF\xBB\xBF[Main]\nKey=v\n", "Main", "Key",
     "v", 77},
    {"CRLF lines", "[Main]\r\nKey=v\r\n", "Main", "Key", "v", 77},
    {"no final newline", "[Main]\nKey=12", "Main", "Key", "12", 12},
    {"first of duplicated keys", "[Main]\nKey=1\nKEY=2\n", "Main", "Key", "1", 1},
    {"first of duplicated sections", "[Main]\nKey=1\n[main]\nKey=2\n", "Main", "Key", "1", 1},
    {"section name holding ]", "[a]b]\nKey=v\n", "a]b", "Key", "v", 77},
    {"bytes kept, 0xFF included",
     "[Main]\nKey=a\xFF"
     "b\xFE\x01\n",
     "Main", "Key",
     "a\xFF"
     "b\xFE\x01",
     77},
    {"long value cut at 1023", "[Main]\nKey=" + repeat('x', 1100) + "\n", "Main", "Key",
     repeat('x', 1023), 77},
    {"cut never splits a UTF-8 character",
     "[Main]\nKey=" + repeat('x', 1022) + "\xC3\xA9" + "tail\n", "Main", "Key", repeat('x', 1022),
     77},
    {"cut of non-UTF-8 bytes is by byte", "[Main]\nKey=" + repeat('\xFF', 1100) + "\n", "Main",
     "Key", repeat('\xFF', 1023), 77},
};

// One file name is rewritten for every case, and the cache is shared by path. Each iteration
// therefore also depends on the outside write being noticed before the next read.
TEST_F(IniTest, ReadCases) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        writeBytes(profile.path("t.ini"), c.file);
        IniFile ini(profile.path("t.ini"));
        EXPECT_EQ(ini.readString(c.section, c.key, "DEF"), c.text);
        EXPECT_EQ(ini.readInteger(c.section, c.key, 77), c.integer);
    }
}

// The program's own files read their values whole; the same document still gives the design's
// readers their cut value.
TEST_F(IniTest, ReadWholeKeepsWhatTheLimitCuts) {
    // 1500 filler bytes plus a two-byte character at the end push the value far past
    // kMaxValueLength, so the whole reading and the cut reading must differ.
    const std::string address = "https://cdn.example/f?sig=" + repeat('x', 1500) + "\xC3\xA9";
    IniFile ini(profile.path("own.ini"));
    ini.writeString("Download1", "Url", address);
    // Clearing the cache makes the snapshot come from disk. That shows the full value was written
    // to the file, not only kept in memory.
    IniFile::clearCache();
    const IniDocument doc = IniFile(profile.path("own.ini")).snapshot();
    // readWhole matches section and key without regard to case, like the other readers.
    EXPECT_TRUE(doc.readWhole("download1", "URL") == address);
    EXPECT_EQ(doc.read("Download1", "Url")->size(), IniDocument::kMaxValueLength);
    // An absent key gives nullopt, not a default.
    EXPECT_EQ(doc.readWhole("Download1", "Missing"), std::nullopt);
}

// readBool follows readInteger: any nonzero number is true, and "0" or "0x0" is false. Text that
// is no number ("", "yes", "true") and an absent key give the default, which is why those rows
// differ between the two columns.
TEST_F(IniTest, BooleansAreIntegersWithDefault) {
    struct Case {
        const char* value;  // nullptr: key absent
        bool withTrueDefault, withFalseDefault;
    };
    const Case cases[] = {
        {"1", true, true},     {"0", false, false},    {"2", true, true}, {"-1", true, true},
        {"0x0", false, false}, {"0x10", true, true},   {"", true, false}, {"yes", true, false},
        {"true", true, false}, {nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        // For the absent case the file still exists, holding the section without a B key.
        writeBytes(profile.path("b.ini"),
                   c.value ? std::string("[S]\nB=") + c.value + "\n" : std::string("[S]\n"));
        IniFile ini(profile.path("b.ini"));
        EXPECT_EQ(ini.readBool("S", "B", true), c.withTrueDefault);
        EXPECT_EQ(ini.readBool("S", "B", false), c.withFalseDefault);
    }
}

TEST_F(IniTest, AbsentFileReadsDefaultsAndIsNotCreated) {
    IniFile ini(profile.path("dlmain.ini"));
    EXPECT_EQ(ini.readString("Main", "IconFile", "icons.dll"), "icons.dll");
    EXPECT_EQ(ini.readInteger("Main", "NumIcons", 62), 62);
    EXPECT_TRUE(ini.readBool("Main", "FirstRun", true));
    EXPECT_THAT(ini.sectionNames(), IsEmpty());
    EXPECT_FALSE(ini.exists());
    // Reading a file that does not exist must not create it or leave any temporary file, so the
    // profile directory stays empty.
    EXPECT_THAT(listDir(profile.dir()), IsEmpty());
}

TEST_F(IniTest, SectionNamesInFileOrder) {
    // The key above the first header belongs to no section. "[ Mid ]" is reported trimmed. "Zeta"
    // and "zeta" both appear, because each header is listed as written, including names that
    // differ only in case.
    writeBytes(profile.path("f.ini"), "top=1\n[Zeta]\nK=1\n[alpha]\n\n[ Mid ]\n[zeta]\n");
    EXPECT_THAT(IniFile(profile.path("f.ini")).sectionNames(),
                ElementsAre("Zeta", "alpha", "Mid", "zeta"));
}

TEST_F(IniTest, SectionEntriesInFileOrderWithKeysAsWritten) {
    writeBytes(profile.path("f.ini"), "[Cat1]\nName = Games\n;note\nIcon=46\n[Cat2]\nName=x\n");
    IniFile ini(profile.path("f.ini"));
    using P = std::pair<std::string, std::string>;
    // "cat1" finds "Cat1". The comment line is skipped, blanks around key and value are trimmed,
    // and keys keep the file's spelling.
    EXPECT_THAT(ini.sectionEntries("cat1"), ElementsAre(P{"Name", "Games"}, P{"Icon", "46"}));
    EXPECT_THAT(ini.sectionEntries("none"), IsEmpty());
}

// ------------------------------------------------------------ writing

TEST_F(IniTest, WritesCreateTheFileWithTheStoredForms) {
    IniFile ini(profile.path("dlmain.ini"));
    ini.writeString("Main", "A", "text");
    ini.writeInteger("Main", "B", -5);
    ini.writeBool("Other", "C", true);
    ini.writeBool("Main", "D", false);
    ini.writeInteger("Main", "E", INT64_MIN);
    // A section is placed where it was first written, and so is each key within it. C therefore
    // lands in [Other] after every [Main] key, even though it was written third. Booleans are
    // stored as 1 or 0, and INT64_MIN is written in full.
    EXPECT_EQ(readBytes(profile.path("dlmain.ini")),
              "[Main]\nA=text\nB=-5\nD=0\nE=-9223372036854775808\n[Other]\nC=1\n");
}

TEST_F(IniTest, RewriteKeepsEverythingElseAsItWas) {
    const std::string before =
        "; settings\n"
        "[Main]\n"
        "  ViewStyle = 3  \n"
        "; toolbar below\n"
        "ToolAlign=3\n"
        "\n"
        "[ToolBar]\n"
        "New=1\n"
        "garbage line without equals\n";
    // The indented key, the trailing blanks, the comments, the blank line and the line without '='
    // must all come back byte for byte.
    writeBytes(profile.path("dlmain.ini"), before);
    IniFile ini(profile.path("dlmain.ini"));

    // A key of another spelling is the same key; it keeps the file's spelling
    // and place. The section of another spelling is the same section.
    ini.writeInteger("main", "TOOLALIGN", 1);
    ini.writeBool("Toolbar", "Delete", false);
    ini.writeString("Main", "New Key", "v");
    // A new key goes right after the last key line of its section. New Key therefore comes before
    // the blank line, and Delete comes before the garbage line, not at the section's very end.
    EXPECT_EQ(readBytes(profile.path("dlmain.ini")),
              "; settings\n"
              "[Main]\n"
              "  ViewStyle = 3  \n"
              "; toolbar below\n"
              "ToolAlign=1\n"
              "New Key=v\n"
              "\n"
              "[ToolBar]\n"
              "New=1\n"
              "Delete=0\n"
              "garbage line without equals\n");
}

TEST_F(IniTest, KeyGoesAfterCommentsOfAnEmptySection) {
    writeBytes(profile.path("f.ini"), "[A]\n; about A\n\n\n[B]\nK=1\n");
    IniFile(profile.path("f.ini")).writeString("a", "K", "v");
    // "a" matches the existing [A], so no new header is made. The key goes straight after the
    // comment, ahead of the blank lines.
    EXPECT_EQ(readBytes(profile.path("f.ini")), "[A]\n; about A\nK=v\n\n\n[B]\nK=1\n");
}

TEST_F(IniTest, DeleteKeyAndEraseSection) {
    writeBytes(profile.path("f.ini"), "[A]\nK=1\nL=2\n[B]\nK=3\n[a]\nK=4\n");
    IniFile ini(profile.path("f.ini"));
    ini.deleteKey("a", "k");
    // deleteKey removes K from both sections whose names match "a", leaving [a] as an empty
    // header. eraseSection then removes both headers.
    EXPECT_EQ(readBytes(profile.path("f.ini")), "[A]\nL=2\n[B]\nK=3\n[a]\n");
    ini.eraseSection("A");  // every section of that name goes, with its keys
    EXPECT_EQ(readBytes(profile.path("f.ini")), "[B]\nK=3\n");
    EXPECT_EQ(ini.readString("A", "L", "gone"), "gone");

    // Deleting what is not there leaves the file alone (not even rewritten).
    struct stat before {};
    ::stat(profile.path("f.ini").c_str(), &before);
    ini.deleteKey("B", "missing");
    ini.eraseSection("missing");
    struct stat after {};
    ::stat(profile.path("f.ini").c_str(), &after);
    // Replacing the file would give it a new inode. An equal st_ino shows that neither call
    // rewrote the file.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(IniTest, ValuesCannotInjectLines) {
    IniFile ini(profile.path("f.ini"));
    ini.writeString("S\n[X]", "K", "a\r\n[Evil]\nX=1");
    // Each CR and LF in a name or value becomes one blank. "S\n[X]" is stored as "S [X]", and the
    // CR LF pair in the value becomes two blanks, so no new header line reaches the file.
    EXPECT_THAT(ini.sectionNames(), ElementsAre("S [X]"));
    EXPECT_EQ(ini.readString("S\n[X]", "K", ""), "a  [Evil] X=1");
    // "F.ini" names the same file as "f.ini" by case folding, and no [Evil] section exists there.
    EXPECT_EQ(IniFile(profile.path("F.ini")).readString("Evil", "X", "none"), "none");
}

TEST_F(IniTest, KeysThatCannotBeReadBackAreRefused) {
    IniFile ini(profile.path("f.ini"));
    ini.writeString("S", "K", "1");
    const std::string before = readBytes(profile.path("f.ini"));
    // None of these keys would read back as given. Empty or blank keys trim to nothing, '=' would
    // split the key, and a leading '[' or ';' would turn the line into a header or a comment.
    for (const char* key : {"", "  ", "a=b", "[x", ";x"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(ini.writeString("S", key, "v"), std::invalid_argument);
    }
    // Each key is refused before anything is written, so the bytes on disk and the earlier key are
    // unchanged.
    EXPECT_EQ(readBytes(profile.path("f.ini")), before);
    EXPECT_EQ(ini.readString("S", "K", ""), "1");
}

TEST_F(IniTest, BinaryValuesRoundTrip) {
    std::string value;
    // Byte values 1 to 255 except CR and LF, which would be turned into blanks. NUL is covered by
    // NulBytesAreOrdinaryBytes.
    for (int c = 1; c < 256; ++c) {
        if (c != '\r' && c != '\n')
            value += static_cast<char>(c);
    }
    value = "x" + value + "y";  // blanks inside survive; only the ends are trimmed
    IniFile ini(profile.path("rec.ini"));
    ini.writeString("file.zip", "Notes", value);
    IniFile::clearCache();  // read back from disk, not from the cache
    // The section and key are asked for in another case, to show that matching still ignores case
    // after reading from disk.
    EXPECT_EQ(IniFile(profile.path("rec.ini")).readString("FILE.ZIP", "notes", ""), value);
}

TEST_F(IniTest, UpdateWritesSeveralKeysAtOnceOrNothing) {
    IniFile ini(profile.path("headers.ini"));
    // Every change made in the lambda goes to one document, which is written once. Sections appear
    // in the order they were first set.
    ini.update([](IniDocument& d) {
        d.set("Main", "NumHeads", "1");
        d.set("Header1", "Name", "Programs");
        d.set("Header1", "Location", "/lib/Programs/");
    });
    EXPECT_EQ(readBytes(profile.path("headers.ini")),
              "[Main]\nNumHeads=1\n[Header1]\nName=Programs\nLocation=/lib/Programs/\n");

    const std::string before = readBytes(profile.path("headers.ini"));
    // The exception leaves update unchanged, and everything set inside the lambda is dropped, so
    // the file keeps its earlier bytes.
    EXPECT_THROW(ini.update([](IniDocument& d) {
        d.set("Main", "NumHeads", "2");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(readBytes(profile.path("headers.ini")), before);
    EXPECT_EQ(ini.readInteger("Main", "NumHeads", 0), 1);  // the cache was not left changed
}

TEST_F(IniTest, ConcurrentWritersLoseNothing) {
    // Transfers may record from other threads: every read-modify-write of
    // the file must see the one before it.
    IniFile::setDurableWrites(false);
    const std::string path = profile.path("rec.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own IniFile, but all share one path and so one cache entry. Four
        // threads times 50 writes spread over five sections give 200 distinct keys, and every one
        // must survive.
        threads.emplace_back([&path, t] {
            IniFile ini(path);
            for (int i = 0; i < 50; ++i) {
                const std::string section = "file" + std::to_string(i % 5) + ".zip";
                ini.writeInteger(section, "T" + std::to_string(t) + "K" + std::to_string(i), i);
                // T<t>K0 is the thread's own first write. A lost update caused by another thread's
                // rewrite would make it read -1.
                EXPECT_EQ(ini.readInteger("file0.zip", "T" + std::to_string(t) + "K0", -1), 0);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    IniFile::setDurableWrites(true);
    IniFile::clearCache();  // read back from disk, not from the cache
    IniFile ini(path);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 50; ++i) {
            const std::string section = "file" + std::to_string(i % 5) + ".zip";
            EXPECT_EQ(
                ini.readInteger(section, "T" + std::to_string(t) + "K" + std::to_string(i), -1), i);
        }
    }
    // 200 replacements of the file must leave no temporary file behind.
    EXPECT_THAT(listDir(profile.dir()), ElementsAre("rec.ini"));
}

// ------------------------------------------------------------ file names

TEST_F(IniTest, FileNamesIgnoreCase) {
    writeBytes(profile.path("dlmain.ini"), "[Main]\nFirstRun=0\n");
    // "dlMain.ini" does not exist as spelled, so the existing "dlmain.ini" in the same directory
    // is found by matching the name without case.
    IniFile other(profile.path("dlMain.ini"));
    EXPECT_TRUE(other.exists());
    EXPECT_FALSE(other.readBool("Main", "FirstRun", true));
    other.writeBool("Main", "FirstRun", true);
    EXPECT_EQ(other.resolvedPath(), profile.path("dlmain.ini"));
    // The write went to the existing file; no second spelling was created.
    EXPECT_THAT(listDir(profile.dir()), ElementsAre("dlmain.ini"));
    EXPECT_EQ(readBytes(profile.path("dlmain.ini")), "[Main]\nFirstRun=1\n");

    // A new file takes the spelling given.
    IniFile(profile.path("Games Folder.INI")).writeString("a", "b", "c");
    EXPECT_THAT(listDir(profile.dir()), ElementsAre("Games Folder.INI", "dlmain.ini"));
}

TEST_F(IniTest, ExactNameWinsWhenBothSpellingsExist) {
    writeBytes(profile.path("a.ini"), "[S]\nK=lower\n");
    writeBytes(profile.path("A.ini"), "[S]\nK=upper\n");
    // When both spellings exist, each path opens its own exact file. Case folding only applies
    // when the exact name is absent.
    EXPECT_EQ(IniFile(profile.path("a.ini")).readString("S", "K", ""), "lower");
    EXPECT_EQ(IniFile(profile.path("A.ini")).readString("S", "K", ""), "upper");
}

TEST_F(IniTest, TwoSpellingsOfOneFileNeverDisagree) {
    // Neither file exists yet. Because both names resolve to one file, a write through either
    // object must be seen by the other at once, and keys that differ only in case stay one key.
    IniFile lower(profile.path("dlmain.ini")), mixed(profile.path("dlMain.ini"));
    EXPECT_EQ(mixed.readInteger("Download", "OpenWhen", 0), 0);  // both cached, absent
    EXPECT_EQ(lower.readInteger("Download", "Openwhen", 0), 0);
    lower.writeInteger("Download", "OpenWhen", 1);
    EXPECT_EQ(mixed.readInteger("Download", "Openwhen", 0), 1);
    mixed.writeInteger("Download", "Openwhen", 0);
    EXPECT_EQ(lower.readInteger("Download", "OpenWhen", 1), 0);
    // The key keeps the spelling of its first write, "OpenWhen".
    EXPECT_EQ(readBytes(profile.path("dlmain.ini")), "[Download]\nOpenWhen=0\n");
}

TEST_F(IniTest, DirectoriesAreNotFoldedTogether) {
    // Case folding does not reach directory names: Dir and dir stay two directories, each holding
    // its own x.ini.
    ASSERT_EQ(::mkdir(profile.path("Dir").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(profile.path("dir").c_str(), 0700), 0);
    IniFile(profile.path("Dir/x.ini")).writeString("S", "K", "upper");
    IniFile(profile.path("dir/x.ini")).writeString("S", "K", "lower");
    EXPECT_EQ(IniFile(profile.path("Dir/x.ini")).readString("S", "K", ""), "upper");
    EXPECT_EQ(IniFile(profile.path("dir/x.ini")).readString("S", "K", ""), "lower");
}

TEST_F(IniTest, WritesThroughASymbolicLinkKeepTheLink) {
    ASSERT_EQ(::mkdir(profile.path("real").c_str(), 0700), 0);
    writeBytes(profile.path("real/dlmain.ini"), "[Main]\nA=1\n");
    // The link target is relative, so it resolves against the link's own directory.
    ASSERT_EQ(::symlink("real/dlmain.ini", profile.path("dlmain.ini").c_str()), 0);
    IniFile ini(profile.path("dlmain.ini"));
    ini.writeString("Main", "B", "2");
    struct stat st {};
    ASSERT_EQ(::lstat(profile.path("dlmain.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The write goes to the target. lstat still sees a link, and the real file holds the new key.
    EXPECT_EQ(readBytes(profile.path("real/dlmain.ini")), "[Main]\nA=1\nB=2\n");
    EXPECT_EQ(ini.readString("Main", "B", ""), "2");
}

// ------------------------------------------------------------ the cache

TEST_F(IniTest, SeesChangesMadeBehindItsBack) {
    const std::string path = profile.path("dlmain.ini");
    IniFile ini(path);
    // There is no file yet, so the default comes back.
    EXPECT_EQ(ini.readInteger("Download", "Speed", 28800), 28800);

    writeBytes(path, "[Download]\nSpeed=1\n");  // created behind the cache
    EXPECT_EQ(ini.readInteger("Download", "Speed", 28800), 1);

    writeBytes(path, "[Download]\nSpeed=2\n");  // same size, same inode, likely the same tick
    // Neither the size nor the inode tells this edit apart, and the mtime may match, so only a
    // comparison of contents reveals it.
    EXPECT_EQ(ini.readInteger("Download", "Speed", 28800), 2);

    writeBytes(path, "[Download]\nSpeed=128000\n");  // another size
    EXPECT_EQ(ini.readInteger("Download", "Speed", 28800), 128000);

    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Once the file is deleted, reads fall back to defaults.
    EXPECT_EQ(ini.readInteger("Download", "Speed", 28800), 28800);

    writeBytes(profile.path("DLMAIN.INI"), "[Download]\nSpeed=3\n");  // another spelling
    // The file reappears under another spelling and is found again, so the resolved name is looked
    // up anew rather than fixed when the object was made.
    EXPECT_EQ(ini.readInteger("Download", "Speed", 28800), 3);
}

TEST_F(IniTest, SeesSameSizeChangeRightAfterItsOwnWrite) {
    IniFile ini(profile.path("dlmain.ini"));
    ini.writeInteger("Download", "Speed", 1);
    // This has the same length as the bytes ini has just written, and it follows at once, so only
    // a content check can reveal the change.
    writeBytes(profile.path("dlmain.ini"), "[Download]\nSpeed=2\n");
    EXPECT_EQ(ini.readInteger("Download", "Speed", 0), 2);
    ini.writeInteger("Download", "OpenWhen", 1);  // a write starts from the file as it is
    EXPECT_EQ(readBytes(profile.path("dlmain.ini")), "[Download]\nSpeed=2\nOpenWhen=1\n");
}

TEST_F(IniTest, AgedFileIsValidatedByItsStamp) {
    // With no waiting period every stat() is trusted at once, as it is for
    // files that have not changed for a while. A change that moves the modification
    // time must still be seen; one in the same tick and of the same size
    // could not be, which is why recent files are compared byte for byte.
    IniFile::setTrustAge(0);
    const std::string path = profile.path("dlmain.ini");
    writeBytes(path, "[Main]\nViewStyle=1\n");
    timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    // Setting both access and modification time to a fixed old moment makes the file count as
    // aged.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("Main", "ViewStyle", 3), 1);
    // The second read relies on the stamp check alone.
    EXPECT_EQ(ini.readInteger("Main", "ViewStyle", 3), 1);

    writeBytes(path, "[Main]\nViewStyle=2\n");  // same size; the mtime is now, not 2001
    EXPECT_EQ(ini.readInteger("Main", "ViewStyle", 3), 2);
}

// ------------------------------------------------------------ malformed files

// What a rewrite must keep of a file: every line, without a CR before its
// LF, each ending in LF.
std::string normalized(const std::string& bytes) {
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += line + "\n";
        pos = end + 1;
    }
    return out;
}

TEST_F(IniTest, MalformedFilesReadAndRewriteWithoutLoss) {
    std::mt19937 rng(20240601);  // fixed seed: the same garbage every run
    std::string garbage;
    for (int i = 0; i < 64 * 1024; ++i)
        garbage += static_cast<char>(rng() & 0xFF);
    const char kNuls[] = "[Main]\nK=a\0b\n\0\0\0\n[\0]\nX\0=1\n";
    // sizeof minus one drops only the terminating NUL, so every NUL inside the literal stays in
    // the string.
    const std::string nuls(kNuls, sizeof kNuls - 1);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"binary garbage", garbage},
        {"NUL bytes", nuls},
        {"one 2 MB line", "[Main]\nK=" + std::string(2 << 20, 'v')},
        {"lines without =", "[Main]\nno equals here\n  \nK=1\njust text"},
        {"odd brackets", "[\n[]\n]\n[[x]]\n=\n==\n=value\n[Main\nK=2\n"},
        {"no final newline", "[Main]\nK=3"},
        {"CR only line ends", "[Main]\rK=4\r"},
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBF[Main]\nK=5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = profile.path("bad.ini");
        writeBytes(path, c.bytes);
        IniFile ini(path);
        (void)ini.readString("Main", "K", "");
        (void)ini.readInteger("Main", "K", 0);
        (void)ini.sectionNames();

        ini.writeString("Added", "Key", "v");
        // Every existing line comes back in normalized form, with the new section appended after
        // the last one.
        EXPECT_EQ(readBytes(path), normalized(c.bytes) + "[Added]\nKey=v\n");
        EXPECT_EQ(ini.readString("Added", "Key", ""), "v");
        ini.eraseSection("Added");
        // Erasing the added section restores exactly the normalized bytes, with no stray header or
        // blank line.
        EXPECT_EQ(readBytes(path), normalized(c.bytes));
    }
}

TEST_F(IniTest, NulBytesAreOrdinaryBytes) {
    // 13 includes the NUL inside the value; building the string from a plain C string would stop
    // at that NUL.
    writeBytes(profile.path("f.ini"), std::string("[Main]\nK=a\0b\n", 13));
    EXPECT_EQ(IniFile(profile.path("f.ini")).readString("Main", "K", ""), std::string("a\0b", 3));
}

// Files are the user's alone whatever the umask: new ones 0600, and a file
// that granted others access loses it at its next write; owner bits stay.
TEST_F(IniTest, WrittenFilesArePrivate) {
    // With umask 0 the modes observed come from IniFile alone. The old mask is put back at the
    // end.
    const mode_t oldMask = ::umask(0);
    const auto modeOf = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    const std::string fresh = profile.path("new.ini");
    IniFile(fresh).writeString("Main", "K", "1");
    EXPECT_EQ(modeOf(fresh), 0600u);
    const struct {
        mode_t before, after;
    } cases[] = {{0644, 0600}, {0666, 0600}, {0660, 0600}, {0700, 0700}, {0600, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string path = profile.path("old.ini");
        writeBytes(path, "[Main]\nK=1\n");
        ::chmod(path.c_str(), c.before);
        // Each case writes through a fresh cache, after the chmod, with no state kept from the
        // previous case.
        IniFile::clearCache();
        IniFile(path).writeString("Main", "K", "2");
        EXPECT_EQ(modeOf(path), c.after);
        EXPECT_EQ(IniFile(path).readString("Main", "K", ""), "2");
    }
    ::umask(oldMask);
}

// ------------------------------------------------------------ refused writes

// Runs body in a forked child and returns what it reports. As root the
// child first becomes an unprivileged user, since permission bits do not
// bind root.
std::string inChild(const std::function<std::string()>& body, bool dropRoot = true) {
    // The pipe carries the report from child to parent. The child ends with _exit, so the forked
    // copy runs no atexit handlers or test-framework teardown.
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (dropRoot && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            out = "could not drop privileges";
        } else {
            try {
                out = body();
            } catch (const IniWriteError& e) {
                out = e.what();
            } catch (const std::exception& e) {
                out = std::string("other exception: ") + e.what();
            }
        }
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gets a note appended to its report; the crash test recognizes
    // SIGXFSZ this way.
    if (!WIFEXITED(status))
        out += " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
    return out;
}

// A directory the child may enter; its mode is set by the test and made
// writable again afterwards so the profile can be removed.
class RefusalTest : public IniTest {
  protected:
    void SetUp() override {
        // 0755 on the profile and 0777 on lib/ let the unprivileged child reach lib/ and write in
        // it until a test restricts it. The chmod after mkdir overrides the umask.
        ASSERT_EQ(::chmod(profile.dir().c_str(), 0755), 0);
        dir = profile.path("lib/");
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        path = dir + "dlmain.ini";
    }
    void TearDown() override {
        ::chmod(dir.c_str(), 0777);
        IniTest::TearDown();
    }
    std::string dir, path;
};

TEST_F(RefusalTest, ReadOnlyDirectory) {
    IniFile ini(path);
    ini.writeString("Main", "Before", "1");
    // The file itself is writable by anyone, so the refusal comes from the 0555 directory alone.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const std::string before = readBytes(path);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);

    std::string report = inChild([&] {
        IniFile(path).writeString("Main", "After", "2");
        return std::string("written");
    });
    EXPECT_EQ(report, "Unable to write to " + path);
    EXPECT_EQ(readBytes(path), before);
    // The parent's cache still holds only the key written before the refusal.
    EXPECT_EQ(ini.readString("Main", "Before", ""), "1");
    EXPECT_EQ(ini.readString("Main", "After", "absent"), "absent");
    // No temporary file is left in the directory.
    EXPECT_THAT(listDir(dir), ElementsAre("dlmain.ini"));
}

TEST_F(RefusalTest, ReadOnlyFileInWritableDirectory) {
    // Replacing by rename would succeed here; the file's own protection wins.
    writeBytes(path, "[Main]\nBefore=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    std::string report = inChild([&] {
        IniFile(path).writeString("Main", "After", "2");
        return std::string("written");
    });
    EXPECT_EQ(report, "Unable to write to " + path);
    EXPECT_EQ(readBytes(path), "[Main]\nBefore=1\n");
    EXPECT_THAT(listDir(dir), ElementsAre("dlmain.ini"));
}

TEST_F(RefusalTest, UnreadableFileIsNotReplacedByWhatLittleWeKnow) {
    writeBytes(path, "[Main]\nBefore=1\n");
    // 0200 lets the owner write but not read. As root, the file is handed to the unprivileged id
    // so that the dropped child owns it.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    std::string report = inChild([&] {
        IniFile ini(path);
        std::string seen = ini.readString("Main", "Before", "default");
        ini.writeString("Main", "After", "2");
        return seen + " then written";
    });
    // The child cannot read, so it gets the default; the write is then refused instead of
    // replacing the file with a document holding only After. The throw replaces the report, so the
    // value seen never reaches it.
    EXPECT_EQ(report, "Unable to write to " + path);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(readBytes(path), "[Main]\nBefore=1\n");
}

TEST_F(RefusalTest, FailureInTheMiddleOfWriting) {
    // A file size limit makes write() fail part-way through the temporary
    // file, as a full disk would. Keys written before the failure stay.
    writeBytes(path, "[Main]\nOld=1\n");
    std::string report = inChild(
        [&] {
            // 4096 bytes is above what the first write needs and below the 8000-byte value. With
            // SIGXFSZ ignored, write() fails with an error instead of killing the child.
            rlimit limit{4096, 4096};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("setrlimit failed");
            IniFile ini(path);
            ini.writeString("Main", "Before", "1");
            ini.writeString("Main", "Big", std::string(8000, 'x'));
            return std::string("written");
        },
        false);
    EXPECT_EQ(report, "Unable to write to " + path);
    // Before was written in full before Big failed. The failed write left the previous file and no
    // temporary behind.
    EXPECT_EQ(readBytes(path), "[Main]\nOld=1\nBefore=1\n");
    EXPECT_THAT(listDir(dir), ElementsAre("dlmain.ini"));
}

TEST_F(RefusalTest, CrashInTheMiddleOfWritingLeavesTheOldFile) {
    writeBytes(path, "[Main]\nOld=1\n");
    // Without SIGXFSZ ignored the child dies inside write(), as on a crash.
    std::string report = inChild(
        [&] {
            rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("setrlimit failed");
            IniFile(path).writeString("Main", "Big", std::string(8000, 'x'));
            return std::string("written");
        },
        false);
    // The child died before writing its report, so only the signal note remains.
    EXPECT_EQ(report, " [child killed by signal " + std::to_string(SIGXFSZ) + "]");
    EXPECT_EQ(readBytes(path), "[Main]\nOld=1\n");
    // The orphaned temporary file does not get in the way of later writes.
    IniFile(path).writeString("Main", "Next", "2");
    // Only Old and Next are present: nothing of the killed write reached the file.
    EXPECT_EQ(readBytes(path), "[Main]\nOld=1\nNext=2\n");
}

TEST_F(RefusalTest, MissingDirectory) {
    const std::string missing = dir + "no/such/dlmain.ini";
    try {
        IniFile(missing).writeString("Main", "K", "v");
        ADD_FAILURE() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + missing).c_str());
        // path() returns the path as given, and the message embeds that same path.
        EXPECT_EQ(e.path(), missing);
    }
}

}  // namespace
}  // namespace fm
