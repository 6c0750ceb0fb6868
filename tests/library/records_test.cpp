#include "library/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "library_fakes.h"

namespace fm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class RecordsTest : public test::LibraryTest {
  protected:
    std::string info() const { return profilePath("Programs-Games.ini"); }
    std::string other() const { return profilePath("Internet-Web Files.ini"); }
    std::vector<std::string> keysOf(const std::string& file, const std::string& record) const {
        std::vector<std::string> keys;
        for (const auto& [k, v] : IniFile(file).sectionEntries(record))
            keys.push_back(k);
        return keys;
    }
};

TEST_F(RecordsTest, DownloadRecordKeysInOrderAndReSavingReplacesInPlace) {
    DownloadRecord r{"A game", "http://h/setup.exe", 1, true, "10", false, "30", true};
    saveDownloadRecord(info(), "setup.exe", r, clock);
    EXPECT_THAT(IniFile(info()).sectionEntries("setup.exe"),
                ElementsAre(Pair("Desc", "A game"), Pair("Source", "http://h/setup.exe"),
                            Pair("OpenWhen", "1"), Pair("Prompt", "1"), Pair("PromptDays", "10"),
                            Pair("Delete", "0"), Pair("DeleteDays", "30"),
                            Pair("DateDownloaded", "03/15/24"), Pair("ScanWhenDone", "1")));

    // Keys of other writers stay where they are; ours are replaced in place.
    writeRecordKey(info(), "setup.exe", "LastOpened", "01/01/24");
    clock.set(test::FakeClock::local(2024, 3, 16));
    r.desc = "Renamed";
    saveDownloadRecord(info(), "SETUP.EXE", r, clock);
    EXPECT_THAT(keysOf(info(), "setup.exe"),
                ElementsAre("Desc", "Source", "OpenWhen", "Prompt", "PromptDays", "Delete",
                            "DeleteDays", "DateDownloaded", "ScanWhenDone", "LastOpened"));
    EXPECT_EQ(readRecordKey(info(), "Setup.exe", "desc", ""), "Renamed");
    EXPECT_EQ(readRecordKey(info(), "setup.exe", "DateDownloaded", ""), "03/16/24");
    EXPECT_THAT(recordNames(info()), ElementsAre("setup.exe"));
}

TEST_F(RecordsTest, PrimitivesOnAbsentAndPresentRecords) {
    EXPECT_THAT(recordNames(info()), IsEmpty());
    EXPECT_EQ(readRecordKey(info(), "a", "Desc", "dflt"), "dflt");
    writeRecordKey(info(), "b", "Desc", "  padded  ");
    writeRecordKey(info(), "a", "Desc", "");
    EXPECT_THAT(recordNames(info()), ElementsAre("b", "a"));
    EXPECT_EQ(readRecordKey(info(), "b", "Desc", ""), "padded");
    EXPECT_EQ(readRecordKey(info(), "a", "Desc", "dflt"), "");
    EXPECT_TRUE(hasRecordKey(info(), "a", "Desc"));
    writeRecordKey(info(), "a", "Source", "u");
    EXPECT_THAT(recordEntries(info(), "A"), ElementsAre(Pair("Desc", ""), Pair("Source", "u")));
    deleteRecordKey(info(), "a", "Desc");
    EXPECT_FALSE(hasRecordKey(info(), "a", "Desc"));
    eraseRecord(info(), "B");
    EXPECT_THAT(recordNames(info()), ElementsAre("a"));
}

TEST_F(RecordsTest, NumbersAndBooleansThatDoNotParseReadAsTheDefault) {
    struct Case {
        std::string stored;
        std::int64_t asInteger;  // default 30
        bool asBool;             // default false
    };
    for (const Case& c : std::vector<Case>{{"5", 5, true},
                                           {"0", 0, false},
                                           {"0x1E", 30, true},
                                           {"-2", -2, true},
                                           {"yes", 30, false},
                                           {"", 30, false},
                                           {"12abc", 30, false},
                                           {" 7 ", 7, true}}) {
        SCOPED_TRACE(c.stored);
        writeRecordKey(info(), "f", "DeleteDays", c.stored);
        writeRecordKey(info(), "f", "Delete", c.stored);
        EXPECT_EQ(readRecordInteger(info(), "f", "DeleteDays", 30), c.asInteger);
        EXPECT_EQ(readRecordBool(info(), "f", "Delete", false), c.asBool);
    }
}

TEST_F(RecordsTest, NotesUseTheFFByteForLineBreaks) {
    struct Case {
        std::string text;
        std::string stored;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"one\r\ntwo\r\nthree", "one\xFFtwo\xFFthree", {"one", "two", "three"}},
        {"one\ntwo\n", "one\xFFtwo\xFF", {"one", "two"}},
        {"a\r\n\r\nb",
         "a\xFF\xFF"
         "b",
         {"a", "", "b"}},
        {"", "", {}},
        {"caf\xC3\xA9", "caf\xC3\xA9", {"caf\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeNotes(c.text), c.stored);
        writeRecordKey(info(), "f", "Notes", encodeNotes(c.text));
        const std::string back = readRecordKey(info(), "f", "Notes", "?");
        EXPECT_EQ(back, c.stored);
        EXPECT_EQ(decodeNotes(back), c.lines);
    }
    // Stored as one line in the file.
    writeRecordKey(info(), "f", "Notes", encodeNotes("x\r\ny"));
    std::ifstream in(info(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find("Notes=x\xFFy\n"), std::string::npos);
}

TEST_F(RecordsTest, CopyCarriesElevenKeysWithDefaultsAndMoveErasesTheSource) {
    writeRecordKey(info(), "a.zip", "Desc", "Archive");
    writeRecordKey(info(), "a.zip", "Prompt", "1");
    writeRecordKey(info(), "a.zip", "ScanWhenDone", "1");
    writeRecordKey(info(), "a.zip", "Delete", "yes");  // not a number: false
    writeRecordKey(info(), "a.zip", "DateDownloaded", "03/01/24");
    copyRecord(info(), other(), "a.zip", false);
    EXPECT_THAT(
        IniFile(other()).sectionEntries("a.zip"),
        ElementsAre(Pair("Desc", "Archive"), Pair("Source", "Click here to edit"),
                    Pair("Notes", "Click here to edit"), Pair("Delete", "0"),
                    Pair("AlterDeleteOn", ""), Pair("OpenWhen", "0"), Pair("DeleteDays", "30"),
                    Pair("LastOpened", "Never"), Pair("LastScanned", "Never"),
                    Pair("DateDownloaded", "03/01/24"), Pair("OpenPrompt", "1")));
    EXPECT_THAT(recordNames(info()), ElementsAre("a.zip"));

    copyRecord(info(), other(), "A.ZIP", true);
    EXPECT_THAT(recordNames(info()), IsEmpty());
    EXPECT_THAT(recordNames(other()), ElementsAre("a.zip"));
    // "Never" is a value: the moved file counts as opened.
    EXPECT_EQ(reminderDue(other(), "a.zip", 0, clock), std::optional<bool>(false));
}

TEST_F(RecordsTest, MovingARecordOntoItsOwnFileKeepsIt) {
    writeRecordKey(info(), "a.zip", "Desc", "Keep me");
    copyRecord(info(), profilePath("programs-games.ini"), "a.zip", true);
    EXPECT_EQ(readRecordKey(info(), "a.zip", "Desc", ""), "Keep me");
}

TEST_F(RecordsTest, TouchingDatesAndSavingDeleteDays) {
    writeRecordKey(info(), "one", "Desc", "1");
    writeRecordKey(info(), "two", "Desc", "2");
    touchRecordDate(info(), "new", RecordDate::LastOpened, clock);
    EXPECT_EQ(readRecordKey(info(), "new", "LastOpened", ""), "03/15/24");
    touchAllRecordDates(info(), RecordDate::LastScanned, clock);
    for (const char* r : {"one", "two", "new"})
        EXPECT_EQ(readRecordKey(info(), r, "LastScanned", ""), "03/15/24") << r;
    touchAllRecordDates(other(), RecordDate::LastScanned, clock);  // absent file stays absent
    EXPECT_FALSE(exists(other()));

    // No DeleteDays stored: "00" differs from "30", so the countdown restarts.
    EXPECT_TRUE(saveDeleteDays(info(), "one", "30", clock));
    EXPECT_THAT(keysOf(info(), "one"),
                ElementsAre("Desc", "LastScanned", "AlterDeleteOn", "DeleteDays"));
    EXPECT_EQ(readRecordKey(info(), "one", "AlterDeleteOn", ""), "03/15/24");
    clock.set(test::FakeClock::local(2024, 3, 20));
    EXPECT_FALSE(saveDeleteDays(info(), "one", "30", clock));
    EXPECT_EQ(readRecordKey(info(), "one", "AlterDeleteOn", ""), "03/15/24");
    // The panel shows the days remaining; saving those keeps the due day.
    EXPECT_EQ(daysRemaining(info(), "one", clock), 25);
    EXPECT_TRUE(saveDeleteDays(info(), "one", "25", clock));
    EXPECT_EQ(daysRemaining(info(), "one", clock), 25);
}

struct CountdownCase {
    const char* label;
    std::optional<long> alterAgo;       // AlterDeleteOn, days ago
    std::optional<long> downloadedAgo;  // DateDownloaded, days ago
    std::string deleteDays;             // "" = absent
    bool autoDelete;
    std::optional<std::int64_t> remaining;
    std::optional<bool> due;
};

TEST_F(RecordsTest, DaysRemainingAndDueDeletion) {
    const std::vector<CountdownCase> cases = {
        {"from download day", std::nullopt, 10, "30", true, 20, false},
        {"download day default 30", std::nullopt, 30, "", true, 0, true},
        {"changed days count from AlterDeleteOn", 5, 40, "5", true, 0, true},
        {"four days of five", 4, 40, "5", true, 1, false},
        {"no dates at all: today", std::nullopt, std::nullopt, "0", true, 0, true},
        {"overdue but deletion off", std::nullopt, 90, "30", false, -60, false},
        {"non-numeric days read as 30", std::nullopt, 30, "soon", true, 0, true},
        {"most negative count saturates", std::nullopt, 30, "-9223372036854775808", true, INT64_MIN,
         true},
    };
    for (const CountdownCase& c : cases) {
        SCOPED_TRACE(c.label);
        eraseRecord(info(), "f");
        writeRecordKey(info(), "f", "Delete", c.autoDelete ? "1" : "0");
        if (c.alterAgo)
            writeRecordKey(info(), "f", "AlterDeleteOn", daysAgo(*c.alterAgo));
        if (c.downloadedAgo)
            writeRecordKey(info(), "f", "DateDownloaded", daysAgo(*c.downloadedAgo));
        if (!c.deleteDays.empty())
            writeRecordKey(info(), "f", "DeleteDays", c.deleteDays);
        EXPECT_EQ(daysRemaining(info(), "f", clock), c.remaining);
        EXPECT_EQ(dueForDeletion(info(), "f", clock), c.due);
    }
    // An empty AlterDeleteOn falls back to the download day.
    writeRecordKey(info(), "g", "AlterDeleteOn", "");
    writeRecordKey(info(), "g", "DateDownloaded", daysAgo(3));
    EXPECT_EQ(daysRemaining(info(), "g", clock), 27);
    // A date of another format is a failure, not a guess.
    writeRecordKey(info(), "g", "AlterDeleteOn", "15.03.2024");
    writeRecordKey(info(), "g", "Delete", "1");
    EXPECT_EQ(daysRemaining(info(), "g", clock), std::nullopt);
    EXPECT_EQ(dueForDeletion(info(), "g", clock), std::nullopt);
}

TEST_F(RecordsTest, NotOpenedReminderRule) {
    struct Case {
        const char* label;
        std::string downloaded;  // "" = absent
        std::string lastOpened;  // "" = absent
        std::string openPrompt;  // "" = absent
        std::int64_t promptDays;
        std::optional<bool> due;
    };
    const std::vector<Case> cases = {
        {"ten days, delay ten", daysAgo(10), "", "", 10, true},
        {"nine days, delay ten", daysAgo(9), "", "", 10, false},
        {"opened", daysAgo(20), "03/01/24", "", 10, false},
        {"moved record says Never", daysAgo(20), "Never", "", 10, false},
        {"reminder declined", daysAgo(20), "", "0", 10, false},
        {"delay zero, today", daysAgo(0), "", "", 0, true},
        {"absurd delay", daysAgo(400), "", "", 99999999999, false},
        {"no download day", "", "", "", 0, false},
        {"unparsable download day", "2024-03-01", "", "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        eraseRecord(info(), "f");
        writeRecordKey(info(), "f", "Desc", "x");
        if (!c.downloaded.empty())
            writeRecordKey(info(), "f", "DateDownloaded", c.downloaded);
        if (!c.lastOpened.empty())
            writeRecordKey(info(), "f", "LastOpened", c.lastOpened);
        if (!c.openPrompt.empty())
            writeRecordKey(info(), "f", "OpenPrompt", c.openPrompt);
        EXPECT_EQ(reminderDue(info(), "f", c.promptDays, clock), c.due);
    }
}

TEST_F(RecordsTest, IncompleteValuesRoundTripAndGarbageReadsAsNone) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::int64_t, std::int64_t>> mark;  // written, size
    };
    const std::vector<Case> cases = {
        {"0/0", {{0, 0}}},
        {"18400000/200000000", {{18400000, 200000000}}},
        {"5/?", {{5, -1}}},
        {"999999999999999999/?", {{999999999999999999, -1}}},  // 18 digits: the largest kept
        {"250/200", {{250, 200}}},  // more than the announced size: still a mark
        {"", std::nullopt},
        {"/", std::nullopt},
        {"12", std::nullopt},
        {"12/", std::nullopt},
        {"/12", std::nullopt},
        {"?/12", std::nullopt},
        {"-1/12", std::nullopt},
        {"+1/12", std::nullopt},
        {"1/-12", std::nullopt},
        {"0x10/20", std::nullopt},
        {"1 /2", std::nullopt},
        {"1/2/3", std::nullopt},
        {"1/??", std::nullopt},
        {"1/2 bytes", std::nullopt},
        {"9999999999999999999/1", std::nullopt},  // would overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<IncompleteMark> got = parseIncompleteValue(c.text);
        ASSERT_EQ(got.has_value(), c.mark.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->written, c.mark->first);
        EXPECT_EQ(got->size, c.mark->second);
        EXPECT_EQ(incompleteValue(*got), c.text);
    }
    EXPECT_EQ(incompleteValue({}), "0/?");
}

TEST_F(RecordsTest, MarkingAndClearingIncompleteLeaveTheRestOfTheRecord) {
    DownloadRecord r{"A game", "http://h/setup.exe", 0, true, "10", false, "30", false};
    saveDownloadRecord(info(), "setup.exe", r, clock);
    saveDownloadRecord(info(), "other.exe", r, clock);
    const auto before = IniFile(info()).sectionEntries("setup.exe");

    markIncomplete(info(), "setup.exe", {1024, 4096});
    EXPECT_EQ(readRecordKey(info(), "setup.exe", rec::kIncomplete, ""), "1024/4096");
    markIncomplete(info(), "SETUP.EXE", {2048, -1});  // names match without regard to case
    EXPECT_EQ(readRecordKey(info(), "setup.exe", rec::kIncomplete, ""), "2048/?");
    EXPECT_EQ(keysOf(info(), "setup.exe").size(), before.size() + 1);

    clearIncomplete(info(), "setup.exe");
    EXPECT_EQ(IniFile(info()).sectionEntries("setup.exe"), before);
    EXPECT_THAT(recordNames(info()), ElementsAre("setup.exe", "other.exe"));

    // Clearing what is not there writes nothing, and creates no record.
    clearIncomplete(info(), "setup.exe");
    clearIncomplete(info(), "never.exe");
    clearIncomplete(other(), "never.exe");
    EXPECT_THAT(recordNames(info()), ElementsAre("setup.exe", "other.exe"));
    EXPECT_FALSE(IniFile(other()).exists());
}

// What a download's checksum check leaves in its record: one write each, the rest of the record
// untouched, and the keys go with the record when it is copied or moved.
TEST_F(RecordsTest, ChecksumCheckKeysAndTheirWayWithTheRecord) {
    DownloadRecord r{"A game", "http://h/setup.exe", 0, true, "10", false, "30", false};
    saveDownloadRecord(info(), "setup.exe", r, clock);
    const auto before = IniFile(info()).sectionEntries("setup.exe");
    const std::string sha = "sha256:" + std::string(64, 'e');

    saveChecksumCheck(info(), "SETUP.EXE", sha, clock.now());
    EXPECT_EQ(readRecordKey(info(), "setup.exe", rec::kChecksum, ""), sha);
    // The record's short date, and the time of day.
    EXPECT_EQ(readRecordKey(info(), "setup.exe", rec::kVerified, ""), "03/15/24 12:00");
    auto entries = IniFile(info()).sectionEntries("setup.exe");
    ASSERT_EQ(entries.size(), before.size() + 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), entries.begin()));

    // Carried by a copy, in place of what the target's record had.
    writeRecordKey(other(), "setup.exe", rec::kVerified, "stale");
    copyRecord(info(), other(), "setup.exe", false);
    EXPECT_EQ(readRecordKey(other(), "setup.exe", rec::kChecksum, ""), sha);
    EXPECT_EQ(readRecordKey(other(), "setup.exe", rec::kVerified, ""), "03/15/24 12:00");

    // A check that failed: the checksum stays, the verification goes.
    saveChecksumCheck(info(), "setup.exe", "md5:" + std::string(32, '0'), std::nullopt);
    EXPECT_EQ(readRecordKey(info(), "setup.exe", rec::kChecksum, ""),
              "md5:" + std::string(32, '0'));
    EXPECT_FALSE(hasRecordKey(info(), "setup.exe", rec::kVerified));
    // A file moved over the copy brings its own state: no verification left behind.
    copyRecord(info(), other(), "setup.exe", true);
    EXPECT_FALSE(hasRecordKey(other(), "setup.exe", rec::kVerified));
    EXPECT_THAT(recordNames(info()), IsEmpty());

    // Downloaded again without a check: only Verified goes; nothing is written where there is
    // nothing to forget.
    saveChecksumCheck(other(), "setup.exe", sha, clock.now());
    forgetVerification(other(), "setup.exe");
    EXPECT_EQ(readRecordKey(other(), "setup.exe", rec::kChecksum, ""), sha);
    EXPECT_FALSE(hasRecordKey(other(), "setup.exe", rec::kVerified));
    EXPECT_EQ(readRecordKey(other(), "setup.exe", rec::kDesc, ""), "A game");
    forgetVerification(profilePath("Programs-None.ini"), "never.exe");
    EXPECT_FALSE(IniFile(profilePath("Programs-None.ini")).exists());
}

TEST_F(RecordsTest, IncompleteRecordsOfAFolderComeFromOneRead) {
    EXPECT_THAT(incompleteRecords(info()), IsEmpty());  // no file yet
    writeRecordKey(info(), "Done.zip", rec::kDesc, "complete");
    writeRecordKey(info(), "Half.ISO", rec::kIncomplete, "10/20");
    writeRecordKey(info(), "unknown.bin", rec::kIncomplete, "10/?");
    writeRecordKey(info(), "broken.bin", rec::kIncomplete, "ten/twenty");
    // A second section of a name already used is never read as the record.
    std::ofstream(info(), std::ios::app) << "[done.ZIP]\nIncomplete=1/2\n";
    IniFile::clearCache();

    const auto marks = incompleteRecords(info());
    EXPECT_EQ(marks.size(), 3u);
    ASSERT_TRUE(marks.contains(matchingRecordName("half.iso")));
    EXPECT_EQ(marks.at("half.iso")->written, 10);
    EXPECT_EQ(marks.at("half.iso")->size, 20);
    EXPECT_EQ(marks.at("unknown.bin")->size, -1);
    ASSERT_TRUE(marks.contains("broken.bin"));
    EXPECT_FALSE(marks.at("broken.bin").has_value());  // still a partial file
    EXPECT_FALSE(marks.contains("done.zip"));
    EXPECT_EQ(matchingRecordName("  Mixed Case.ZIP "), "mixed case.zip");
    EXPECT_EQ(matchingRecordName("\xC3\x84pfel.zip"), "\xC3\x84pfel.zip");  // ASCII only
}

}  // namespace
}  // namespace fm
