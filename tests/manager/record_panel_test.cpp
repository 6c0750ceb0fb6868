#include "manager/record_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ini_file.h"
#include "library/library_fakes.h"
#include "library/library_session.h"
#include "library/records.h"

namespace fm {
namespace {

class RecordPanelTest : public test::LibraryTest {
  protected:
    std::string info() const { return profile.path("Programs-Games.ini"); }
    void put(const std::string& record, const std::string& key, const std::string& value) {
        writeRecordKey(info(), record, key, value);
    }
    std::string get(const std::string& record, const std::string& key) {
        return readRecordKey(info(), record, key, "<absent>");
    }
};

TEST_F(RecordPanelTest, AFileWithoutARecordShowsThePlaceholders) {
    const PanelRecord r = loadPanelRecord(info(), "new.zip", clock);
    EXPECT_EQ(r.values.desc, "Click here to edit");
    EXPECT_EQ(r.values.source, "Click here to edit");
    EXPECT_EQ(r.values.notes, "Click here to edit");
    EXPECT_FALSE(r.values.autoDelete);
    EXPECT_EQ(r.values.days, "30");
    EXPECT_EQ(r.dateDownloaded, "");
    EXPECT_EQ(r.lastOpened, "Never");
    EXPECT_EQ(r.lastScanned, "Never");
    EXPECT_FALSE(r.due);

    // Saving what is shown creates the record, placeholders included.
    writePanelRecords(info(), {"new.zip"}, r.values, clock);
    EXPECT_EQ(get("new.zip", "Desc"), "Click here to edit");
    EXPECT_EQ(get("new.zip", "Source"), "Click here to edit");
    EXPECT_EQ(get("new.zip", "Notes"), "Click here to edit");
    EXPECT_EQ(get("new.zip", "Delete"), "0");
    EXPECT_EQ(get("new.zip", "AlterDeleteOn"), daysAgo(0));
    EXPECT_EQ(get("new.zip", "DeleteDays"), "30");
}

TEST_F(RecordPanelTest, DaysFieldCountsDownAndSavingKeepsTheDueDay) {
    struct Case {
        std::string downloaded, alterDeleteOn, deleteDays;
        bool autoDelete;
        std::string days;
        bool due;
    };
    const std::vector<Case> cases = {
        {daysAgo(4), "", "10", true, "6", false},
        {daysAgo(9), "", "10", true, "1", false},
        {daysAgo(10), "", "10", true, "00", true},
        {daysAgo(40), "", "10", true, "00", true},
        {daysAgo(40), daysAgo(2), "10", true, "8", false},  // AlterDeleteOn is the base
        {daysAgo(4), "", "", true, "26", false},            // DeleteDays defaults to 30
        {daysAgo(4), "", "10", false, "10", false},         // off: the stored text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downloaded + "/" + c.alterDeleteOn + "/" + c.deleteDays);
        IniFile(info()).eraseSection("f");
        put("f", "DateDownloaded", c.downloaded);
        if (!c.alterDeleteOn.empty())
            put("f", "AlterDeleteOn", c.alterDeleteOn);
        if (!c.deleteDays.empty())
            put("f", "DeleteDays", c.deleteDays);
        put("f", "Delete", c.autoDelete ? "1" : "0");
        const PanelRecord r = loadPanelRecord(info(), "f", clock);
        EXPECT_TRUE(r.daysKnown);
        EXPECT_EQ(r.values.days, c.days);
        EXPECT_EQ(r.due, c.due);
    }

    // Saving without touching: the countdown restarts today with the same due day.
    IniFile(info()).eraseSection("f");
    put("f", "DateDownloaded", daysAgo(4));
    put("f", "Delete", "1");
    put("f", "DeleteDays", "10");
    writePanelRecords(info(), {"f"}, loadPanelRecord(info(), "f", clock).values, clock);
    EXPECT_EQ(get("f", "AlterDeleteOn"), daysAgo(0));
    EXPECT_EQ(get("f", "DeleteDays"), "6");
    clock.set(clock.now() + 3 * 86400);
    EXPECT_EQ(loadPanelRecord(info(), "f", clock).values.days, "3");
}

TEST_F(RecordPanelTest, UnparseableDateLeavesTheDaysUnknown) {
    put("f", "DateDownloaded", "the fifth of May");
    put("f", "Delete", "1");
    put("f", "Desc", "still read");
    const PanelRecord r = loadPanelRecord(info(), "f", clock);
    EXPECT_FALSE(r.daysKnown);
    EXPECT_EQ(r.values.desc, "still read");
}

TEST_F(RecordPanelTest, SingleFieldWritesTouchOnlyThatKeyOfEverySelectedRecord) {
    put("a", "Desc", "A");
    put("a", "Source", "http://a/");
    put("b", "Desc", "B");
    put("b", "Source", "http://b/");
    PanelValues v;
    v.desc = "C";
    v.source = "ignored";
    v.days = "5";
    writePanelField(info(), {"a", "b"}, PanelField::Description, v, clock);
    EXPECT_EQ(get("a", "Desc"), "C");
    EXPECT_EQ(get("b", "Desc"), "C");
    EXPECT_EQ(get("a", "Source"), "http://a/");
    EXPECT_EQ(get("b", "Source"), "http://b/");
    EXPECT_EQ(get("b", "DeleteDays"), "<absent>");

    writePanelField(info(), {"b"}, PanelField::Days, v, clock);
    EXPECT_EQ(get("b", "DeleteDays"), "5");
    EXPECT_EQ(get("b", "AlterDeleteOn"), daysAgo(0));
    EXPECT_EQ(get("a", "DeleteDays"), "<absent>");
}

TEST_F(RecordPanelTest, MultiWriteGivesEveryRecordThePanelInOneWrite) {
    put("a", "Desc", "A");
    put("b", "Desc", "B");
    PanelValues v = loadPanelRecord(info(), "a", clock).values;
    writePanelRecords(info(), {"a", "b"}, v, clock);
    EXPECT_EQ(get("b", "Desc"), "A");
    EXPECT_EQ(get("b", "Source"), "Click here to edit");
    EXPECT_EQ(recordNames(info()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RecordPanelTest, NotesAreStoredWithTheSeparatorByte) {
    PanelValues v;
    v.notes = "one\ntwo\nthree";
    writePanelField(info(), {"n"}, PanelField::Notes, v, clock);
    EXPECT_EQ(get("n", "Notes"), "one\xFFtwo\xFFthree");
    EXPECT_EQ(loadPanelRecord(info(), "n", clock).values.notes, "one\ntwo\nthree");
    EXPECT_EQ(notesFromStored("one\xFFtwo\xFF"), "one\ntwo");
    EXPECT_EQ(notesToStored("a\r\nb"),
              "a\xFF"
              "b");
}

TEST(RecordPanelRules, SourceIsALinkOnlyForItsBeginnings) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://host/file.zip", true}, {"www.host.com", true},
        {"ftp://host/pub/a.exe", true}, {"ftp.host.com/a", true},
        {"https://host/a.zip", true},   {"HTTPS://host/", false},
        {"HTTP://host/", false},        {"httpsx://host/", false},
        {"Click here to edit", false},  {"", false},
        {" http://host/", false},
    };
    for (const auto& [text, link] : cases)
        EXPECT_EQ(sourceIsLink(text), link) << text;
}

}  // namespace
}  // namespace fm
