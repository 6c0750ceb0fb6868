// The housekeeping scan run once at each start after the first: reminders of
// files never opened, clean-up of records whose files are gone, and due
// automatic deletions, asking first unless "ConfirmDelete" is off.
//
// Settings (dlmain.ini, [Management]): PromptDays (10), ConfirmDelete (1),
// DeleteType (0 = Trash, otherwise permanent).
//
// A record that carries the Incomplete key (a partial download) gets no
// reminder: there is nothing to open yet.
//
// Questions go through the Prompter with title "Confirm", a question icon and
// Yes/No buttons. Any error outside the reminder step (a date that does not
// parse, a refused write) ends the scan at once and silently: what was done
// stays done, the rest waits for the next start.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "library/records.h"

namespace fm {

class Clock;
class LibraryView;
class Prompter;
class Shell;

class Housekeeping {
  public:
    // `view` may be null (no library window). `letPendingMessagesRun` is
    // called between steps and records (QCoreApplication::processEvents in
    // the program); it may be empty.
    Housekeeping(Prompter& prompter, Shell& shell, const Clock& clock, LibraryView* view,
                 std::function<void()> letPendingMessagesRun = {});

    // Runs the scan (scanforevents). Gate: nothing happens unless some
    // section has at least one folder.
    void scanforevents();

    // The question texts, exactly as shown.
    static std::string reminderText(const std::string& file, const std::string& folder,
                                    const std::string& section);
    static std::string scheduledDeletionText(const std::string& file);  // base DateDownloaded
    static std::string dueDeletionText(const std::string& file);        // base AlterDeleteOn/today

  private:
    void scanRecord(const std::string& section, const std::string& folder,
                    const std::string& location, const std::string& infoFile,
                    const std::string& record);
    // Whether it asked (and so may have written the record).
    bool reminderStep(const std::string& section, const std::string& folder,
                      const std::string& infoFile, const RecordsSnapshot& records,
                      const std::string& record, const std::string& filePath);
    void deleteDueFile(const std::string& filePath);
    void pending();
    // The day of a stored date, through a cache: a large folder holds the
    // same few dates many times. Ends the scan when it does not parse.
    std::time_t dayOf(const std::string& text);
    std::time_t todayCached();

    std::unordered_map<std::string, std::time_t> days_;
    std::unordered_map<std::string, std::time_t> reminderDays_;  // by DateDownloaded
    std::time_t todayFor_ = -1;
    std::time_t today_ = 0;
    std::optional<std::int64_t> promptDays_;
    std::optional<RecordsSnapshot> snapshot_;

    Prompter& prompter_;
    Shell& shell_;
    const Clock& clock_;
    LibraryView* view_;
    std::function<void()> letPendingMessagesRun_;
};

}  // namespace fm
