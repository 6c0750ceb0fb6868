/*
 * Tests the housekeeping scan by building a small library in a temporary profile and driving one
 * `Housekeeping::scanforevents` pass at a time against a fake prompter, shell, view and clock.
 * Each test writes records into a folder's info file, creates or leaves out the matching files,
 * scripts the prompter's answers in the order questions will be asked, then checks the questions,
 * the files opened or deleted and the records left behind. Settings go into `dlmain.ini` before
 * the run, and later runs in one test see the info file as the previous run left it.
 */
#include "library/housekeeping.h"
#include "library/scan_and_open.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ini_file.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library_fakes.h"

namespace fm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A library with one section "Programs" holding the folders "Empty" and
// "Games"; records go into the info file of "Games".
class HousekeepingTest : public test::LibraryTest {
  protected:
    void SetUp() override {
        Catalogue cat;
        // `appendSection` returns the section number that `appendFolder` needs; the fourth
        // argument of `appendFolder` is the folder's icon.
        const int n = cat.appendSection("Programs", profilePath("lib/Programs/"));
        cat.appendFolder(n, "Programs", "Empty", 0);
        cat.appendFolder(n, "Programs", "Games", 46);
        // `dir` is joined directly with record names (`dir + name`), so each expected path is
        // built the same way the scan builds it.
        dir = cat.folderDirectory(n, "Games");
        info = cat.folderInfoFile("Programs", "Games");
    }

    // A record; the file exists on disk unless `present` is false.
    void record(const std::string& name, std::vector<std::pair<std::string, std::string>> keys,
                bool present = true) {
        // Every record gets a `Desc` key, so even a call with no keys, such as `undated.bin`,
        // leaves a record in the info file.
        writeRecordKey(info, name, "Desc", name);
        for (const auto& [k, v] : keys)
            writeRecordKey(info, name, k, v);
        // Passing false keeps the record but leaves no file, which is how the missing-file cleanup
        // is exercised.
        if (present)
            touchFile(dir + name);
    }

    void run() {
        // A fresh `Housekeeping` is built for each run, so only the info file, the settings and
        // the fakes carry over between runs; the callback counts how often it is invoked.
        Housekeeping(prompter, shell, clock, &view, [this] { ++pendingRuns; }).scanforevents();
    }

    // Only the texts are kept, so the wording and order of questions can be compared with the
    // static text builders.
    std::vector<std::string> questionTexts() const {
        std::vector<std::string> texts;
        for (const auto& q : prompter.questions)
            texts.push_back(q.text);
        return texts;
    }

    void setting(const std::string& key, const std::string& value) {
        // The scan reads `PromptDays`, `ConfirmDelete` and `DeleteType` from this section, as the
        // tests below rely on.
        IniFile(profilePath("dlmain.ini")).writeString("Management", key, value);
    }

    test::FakePrompter prompter;
    test::FakeShell shell;
    test::FakeView view;
    int pendingRuns = 0;
    std::string dir, info;
};

// The other tests build their expected questions with these same functions, so this test alone
// fixes the exact wording.
TEST_F(HousekeepingTest, QuestionTextsAreExact) {
    EXPECT_EQ(Housekeeping::reminderText("a.zip", "Games", "Programs"),
              "Note from Fetchmoor: the file: \"a.zip\", in folder \"Games\" of section "
              "\"Programs\" has not been opened yet.  Would you like to open it now?");
    EXPECT_EQ(Housekeeping::scheduledDeletionText("a.zip"),
              "Fetchmoor has scheduled the following file for deletion today: \"a.zip\".  Do "
              "you wish to proceed with its removal?");
    EXPECT_EQ(Housekeeping::dueDeletionText("a.zip"),
              "The following file is due for deletion: a.zip.  Do you wish to proceed with its "
              "removal?");
}

TEST_F(HousekeepingTest, SectionsWithoutFoldersAreNotScanned) {
    test::TempProfile bare;
    Catalogue cat;
    cat.appendSection("Lonely", bare.path("lib/Lonely/"));
    const std::string orphan = cat.folderInfoFile("Lonely", "Ghost");
    writeRecordKey(orphan, "gone.bin", "Delete", "1");
    // The info file of a folder that no catalogue lists is not touched: its record survives and no
    // question is asked.
    run();
    EXPECT_THAT(prompter.questions, IsEmpty());
    EXPECT_THAT(recordNames(orphan), ElementsAre("gone.bin"));
}

TEST_F(HousekeepingTest, AReminderWhoseFileCannotBeOpenedSaysSoAndAsksAgainLater) {
    record("old.zip", {{"DateDownloaded", daysAgo(10)}});
    // Opening this path fails, so the test expects the failure message and neither `LastOpened`
    // nor `OpenPrompt` written, which means the reminder will come again.
    shell.unopenable = {dir + "old.zip"};
    prompter.answers = {PromptAnswer::Yes};
    run();
    EXPECT_THAT(shell.opened, ElementsAre(dir + "old.zip"));
    EXPECT_THAT(prompter.messages, ElementsAre(openFailedText(dir + "old.zip")));
    EXPECT_FALSE(hasRecordKey(info, "old.zip", "LastOpened"));
    EXPECT_FALSE(hasRecordKey(info, "old.zip", "OpenPrompt"));
}

// With the default delay, downloads 10 and 12 days old are reminded and one 9 days old is not. Any
// `LastOpened` key suppresses the reminder however old the download is.
TEST_F(HousekeepingTest, RemindersAnsweredYesOpenAndNoSilence) {
    record("old.zip", {{"DateDownloaded", daysAgo(10)}});
    record("declined.zip", {{"DateDownloaded", daysAgo(12)}});
    record("recent.zip", {{"DateDownloaded", daysAgo(9)}});
    record("moved.zip", {{"DateDownloaded", daysAgo(30)}, {"LastOpened", "Never"}});
    // Answers are consumed in question order, and questions follow record order, so Yes goes to
    // `old.zip` and No goes to `declined.zip`.
    prompter.answers = {PromptAnswer::Yes, PromptAnswer::No};
    run();

    ASSERT_EQ(prompter.questions.size(), 2u);
    EXPECT_EQ(prompter.questions[0].title, "Confirm");
    EXPECT_EQ(prompter.questions[0].icon, PromptIcon::Question);
    EXPECT_EQ(prompter.questions[0].buttons, PromptButtons::YesNo);
    EXPECT_THAT(questionTexts(),
                ElementsAre(Housekeeping::reminderText("old.zip", "Games", "Programs"),
                            Housekeeping::reminderText("declined.zip", "Games", "Programs")));
    EXPECT_THAT(shell.opened, ElementsAre(dir + "old.zip"));
    // A Yes opens the file and stamps `LastOpened` with today's short date; a No writes
    // `OpenPrompt` as "0" instead.
    EXPECT_EQ(readRecordKey(info, "old.zip", "LastOpened", ""), "03/15/24");
    EXPECT_EQ(readRecordKey(info, "declined.zip", "OpenPrompt", ""), "0");
    EXPECT_GT(pendingRuns, 4);

    // Answered questions are not asked again.
    prompter.questions.clear();
    run();
    EXPECT_THAT(prompter.questions, IsEmpty());
}

// An `Incomplete` key stops the reminder whether or not its value parses, as with `garbled.iso`.
TEST_F(HousekeepingTest, PartialDownloadsGetNoReminderButTheirOtherStepsRun) {
    record("old.zip", {{"DateDownloaded", daysAgo(20)}});
    record("partial.iso", {{"DateDownloaded", daysAgo(20)}, {"Incomplete", "1024/4096"}});
    record("garbled.iso", {{"DateDownloaded", daysAgo(20)}, {"Incomplete", "half"}});
    // Automatic deletion stays as it is for a partial file.
    record("stale.iso", {{"DateDownloaded", daysAgo(40)},
                         {"Delete", "1"},
                         {"DeleteDays", "30"},
                         {"Incomplete", "1/?"}});
    // No goes to the `old.zip` reminder and Yes to the `stale.iso` deletion, which removes that
    // record: download day plus 30 days is already past.
    prompter.answers = {PromptAnswer::No, PromptAnswer::Yes};
    run();
    EXPECT_THAT(questionTexts(),
                ElementsAre(Housekeeping::reminderText("old.zip", "Games", "Programs"),
                            Housekeeping::scheduledDeletionText("stale.iso")));
    EXPECT_THAT(recordNames(info), ElementsAre("old.zip", "partial.iso", "garbled.iso"));
    EXPECT_FALSE(hasRecordKey(info, "partial.iso", "OpenPrompt"));

    // Once complete, the file is reminded of like any other.
    clearIncomplete(info, "partial.iso");
    prompter.questions.clear();
    // `old.zip` was answered No and `garbled.iso` is still incomplete, so only the now-complete
    // file is asked about.
    run();
    EXPECT_THAT(questionTexts(),
                ElementsAre(Housekeeping::reminderText("partial.iso", "Games", "Programs")));
}

TEST_F(HousekeepingTest, ReminderDelayComesFromTheSettings) {
    // A zero delay makes a download of today due for a reminder in the same run.
    setting("PromptDays", "0");
    record("today.zip", {{"DateDownloaded", daysAgo(0)}});
    run();
    EXPECT_THAT(questionTexts(),
                ElementsAre(Housekeeping::reminderText("today.zip", "Games", "Programs")));
}

TEST_F(HousekeepingTest, RecordsOfMissingFilesLiveUntilTheEndOfTheirDownloadDay) {
    record("today.bin", {{"DateDownloaded", daysAgo(0)}}, false);
    record("yesterday.bin", {{"DateDownloaded", daysAgo(1)}, {"OpenPrompt", "0"}}, false);
    record("undated.bin", {}, false);
    record("emptydate.bin", {{"DateDownloaded", ""}}, false);
    record("present.bin", {{"DateDownloaded", ""}});
    // Records of missing files dated before today, or with no date or an empty date, are dropped.
    // A present file's record stays, but its empty `DateDownloaded` key is removed.
    run();
    EXPECT_THAT(recordNames(info), ElementsAre("today.bin", "present.bin"));
    EXPECT_FALSE(hasRecordKey(info, "present.bin", "DateDownloaded"));

    // The next day the record of today's vanished download goes too.
    clock.set(test::FakeClock::local(2024, 3, 16, 0, 1));
    run();
    EXPECT_THAT(recordNames(info), ElementsAre("present.bin"));
    EXPECT_THAT(prompter.questions, IsEmpty());
}

struct DueCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> keys;
    // Whether a deletion question is expected at all.
    bool asked;
    // Chooses `dueDeletionText` over `scheduledDeletionText`; in the table it is set where the
    // base is not the download day, that is `AlterDeleteOn` or no date at all.
    bool secondForm;
};

// The due day is the base plus `DeleteDays` (30 by default), where the base is `AlterDeleteOn`,
// else `DateDownloaded`, else today. For example, a download 30 days ago plus 30 is due today,
// while 29 days ago is not. The extreme counts show that the largest value never becomes due and
// the most negative one is due at once.
TEST_F(HousekeepingTest, DueDeletionsAskInTheRightFormAndYesDeletesToTheTrash) {
    const std::vector<DueCase> cases = {
        {"download day plus default 30",
         {{"DateDownloaded", daysAgo(30)}, {"LastOpened", "x"}, {"Delete", "1"}},
         true,
         false},
        {"29 of 30 days",
         {{"DateDownloaded", daysAgo(29)}, {"LastOpened", "x"}, {"Delete", "1"}},
         false,
         false},
        {"changed days, five of five",
         {{"DateDownloaded", daysAgo(9)},
          {"LastOpened", "x"},
          {"AlterDeleteOn", daysAgo(5)},
          {"DeleteDays", "5"},
          {"Delete", "1"}},
         true,
         true},
        {"changed days, four of five",
         {{"DateDownloaded", daysAgo(9)},
          {"LastOpened", "x"},
          {"AlterDeleteOn", daysAgo(4)},
          {"DeleteDays", "5"},
          {"Delete", "1"}},
         false,
         true},
        {"no dates: base today, zero days", {{"DeleteDays", "0"}, {"Delete", "1"}}, true, true},
        {"no dates: base today, one day", {{"DeleteDays", "1"}, {"Delete", "1"}}, false, true},
        {"deletion off", {{"DateDownloaded", daysAgo(90)}, {"LastOpened", "x"}}, false, false},
        {"largest count is never due",
         {{"DateDownloaded", daysAgo(30)},
          {"LastOpened", "x"},
          {"DeleteDays", "9223372036854775807"},
          {"Delete", "1"}},
         false,
         false},
        {"most negative count is due at once",
         {{"DateDownloaded", daysAgo(1)},
          {"LastOpened", "x"},
          {"DeleteDays", "-9223372036854775808"},
          {"Delete", "1"}},
         true,
         false},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a single `f.bin` record and empty fakes, and a single Yes answer.
        eraseRecord(info, "f.bin");
        prompter.questions.clear();
        shell.deleted.clear();
        prompter.answers = {PromptAnswer::Yes};
        record("f.bin", c.keys);
        run();
        if (!c.asked) {
            EXPECT_THAT(prompter.questions, IsEmpty());
            EXPECT_THAT(recordNames(info), ElementsAre("f.bin"));
            continue;
        }
        EXPECT_THAT(questionTexts(),
                    ElementsAre(c.secondForm ? Housekeeping::dueDeletionText("f.bin")
                                             : Housekeeping::scheduledDeletionText("f.bin")));
        ASSERT_EQ(shell.deleted.size(), 1u);
        EXPECT_EQ(shell.deleted[0].path, dir + "f.bin");
        EXPECT_TRUE(shell.deleted[0].toTrash);
        EXPECT_THAT(recordNames(info), IsEmpty());
    }
    // Four cases are asked and answered Yes, and each deletion refreshes and updates the view
    // once.
    EXPECT_EQ(view.refreshes, 4);
    EXPECT_EQ(view.updates, 4);
}

TEST_F(HousekeepingTest, DecliningADeletionSwitchesItOffAndClearsTheShownBox) {
    // The base is 3 days ago plus 2 days, so both records are past due and each gets a question.
    record("keep.bin", {{"AlterDeleteOn", daysAgo(3)}, {"DeleteDays", "2"}, {"Delete", "1"}});
    record("other.bin", {{"AlterDeleteOn", daysAgo(3)}, {"DeleteDays", "2"}, {"Delete", "1"}});
    view.firstSelected = "keep.bin";
    prompter.answers = {PromptAnswer::No, PromptAnswer::No};
    run();
    EXPECT_EQ(prompter.questions.size(), 2u);
    EXPECT_THAT(shell.deleted, IsEmpty());
    EXPECT_EQ(readRecordKey(info, "keep.bin", "Delete", ""), "0");
    EXPECT_EQ(readRecordKey(info, "other.bin", "Delete", ""), "0");
    // The shown auto-delete box is cleared only for the record the view shows first, not for
    // `other.bin`.
    EXPECT_EQ(view.autoDeleteCleared, 1);
    EXPECT_TRUE(exists(dir + "keep.bin"));
    prompter.questions.clear();
    run();
    EXPECT_THAT(prompter.questions, IsEmpty());
}

TEST_F(HousekeepingTest, WithoutConfirmationDueFilesGoAtOnceAndDeleteTypeOneIsPermanent) {
    // Without confirmation no question is asked. `DeleteType` 1 makes the shell delete without the
    // trash.
    setting("ConfirmDelete", "0");
    setting("DeleteType", "1");
    record("due.bin", {{"DateDownloaded", daysAgo(40)}, {"LastOpened", "x"}, {"Delete", "1"}});
    record("fine.bin", {{"DateDownloaded", daysAgo(2)}, {"LastOpened", "x"}, {"Delete", "1"}});
    run();
    EXPECT_THAT(prompter.questions, IsEmpty());
    ASSERT_EQ(shell.deleted.size(), 1u);
    EXPECT_EQ(shell.deleted[0].path, dir + "due.bin");
    EXPECT_FALSE(shell.deleted[0].toTrash);
    EXPECT_FALSE(exists(dir + "due.bin"));
    EXPECT_THAT(recordNames(info), ElementsAre("fine.bin"));
}

TEST_F(HousekeepingTest, AnUnparsableDateEndsTheScanAtThatRecord) {
    setting("ConfirmDelete", "0");
    // `first.bin` is deleted before the scan reaches `foreign.bin`, whose date is not in the C
    // locale's short form. From there the scan stops, so the due `later.bin` and the missing
    // `gone.bin` both keep their records, and the foreign value is left unchanged.
    record("first.bin", {{"DateDownloaded", daysAgo(40)}, {"LastOpened", "x"}, {"Delete", "1"}});
    record("foreign.bin", {{"AlterDeleteOn", "15.03.2024"}, {"Delete", "1"}});
    record("later.bin", {{"DateDownloaded", daysAgo(40)}, {"LastOpened", "x"}, {"Delete", "1"}});
    record("gone.bin", {}, false);
    run();
    EXPECT_THAT(recordNames(info), ElementsAre("foreign.bin", "later.bin", "gone.bin"));
    ASSERT_EQ(shell.deleted.size(), 1u);
    EXPECT_EQ(shell.deleted[0].path, dir + "first.bin");
    EXPECT_EQ(readRecordKey(info, "foreign.bin", "AlterDeleteOn", ""), "15.03.2024");

    // A foreign download day of a missing file stops the scan too, while in
    // the reminder step it only skips the reminder.
    test::TempProfile other;
    // Calling `SetUp` again rebuilds the catalogue and reassigns `dir` and `info` before the
    // second scenario.
    SetUp();
    record("a.bin", {{"DateDownloaded", "2024-03-01"}}, false);
    // Without the stop, this undated missing-file record would be dropped.
    record("b.bin", {}, false);
    run();
    EXPECT_THAT(recordNames(info), ElementsAre("a.bin", "b.bin"));
    EXPECT_THAT(prompter.questions, IsEmpty());
}

TEST_F(HousekeepingTest, RecordNamesThatLeaveTheFolderAreLeftAlone) {
    setting("ConfirmDelete", "0");
    touchFile(profilePath("lib/Programs/victim.txt"));
    // These names point outside the folder's directory. The file they point to must survive, and
    // their records must stay, while `ok.bin` is still deleted.
    writeRecordKey(info, "../victim.txt", "Delete", "1");
    writeRecordKey(info, "../victim.txt", "DeleteDays", "0");
    writeRecordKey(info, "..", "Delete", "1");
    record("ok.bin", {{"DeleteDays", "0"}, {"Delete", "1"}});
    run();
    EXPECT_TRUE(exists(profilePath("lib/Programs/victim.txt")));
    ASSERT_EQ(shell.deleted.size(), 1u);
    EXPECT_EQ(shell.deleted[0].path, dir + "ok.bin");
    EXPECT_THAT(recordNames(info), ElementsAre("../victim.txt", ".."));
}

// A hand-edited catalogue whose first section has no "Location": that
// section is passed over and the scan goes on with the next one.
TEST_F(HousekeepingTest, ASectionWithoutLocationIsSkippedAndTheScanGoesOn) {
    setting("ConfirmDelete", "0");
    record("due.bin", {{"DeleteDays", "0"}, {"Delete", "1"}});
    // The real section is moved to `Header2`, and `Header1` is left with only a name, so the first
    // section has no location.
    IniFile(profilePath("headers.ini")).update([](IniDocument& doc) {
        const std::string name = *doc.find("Header1", "Name");
        const std::string location = *doc.find("Header1", "Location");
        doc.set("Main", "NumHeads", "2");
        doc.removeSection("Header1");
        doc.set("Header1", "Name", "Nowhere");
        doc.set("Header2", "Name", name);
        doc.set("Header2", "Location", location);
    });
    IniFile(profilePath("Nowhere.ini")).update([](IniDocument& doc) {
        doc.set("Main", "NumCats", "1");
        doc.set("Cat1", "Name", "Lost");
    });
    // A due record sits in the unlocated section's folder and must not be acted on.
    writeRecordKey(profilePath("Nowhere-Lost.ini"), "old.bin", "Delete", "1");
    run();
    ASSERT_EQ(shell.deleted.size(), 1u);
    EXPECT_EQ(shell.deleted[0].path, dir + "due.bin");
    EXPECT_THAT(recordNames(info), IsEmpty());
    EXPECT_THAT(recordNames(profilePath("Nowhere-Lost.ini")), ElementsAre("old.bin"));
}

}  // namespace
}  // namespace fm
