#include "library/housekeeping.h"

#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "library/catalogue.h"
#include "library/library_view.h"
#include "library/names.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "library/short_date.h"

namespace fm {

namespace {

const char* const kNoData = "NODATA";

// Raised inside the walk to end the scan: a date that does not parse.
class ScanStop : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::time_t parseOrStop(const std::string& text) {
    if (auto day = parseShortDate(text))
        return *day;
    throw ScanStop("unparsable date: " + text);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Housekeeping::Housekeeping(Prompter& prompter, Shell& shell, const Clock& clock, LibraryView* view,
                           std::function<void()> letPendingMessagesRun)
    : prompter_(prompter),
      shell_(shell),
      clock_(clock),
      view_(view),
      letPendingMessagesRun_(std::move(letPendingMessagesRun)) {}

std::string Housekeeping::reminderText(const std::string& file, const std::string& folder,
                                       const std::string& section) {
    return "Note from Fetchmoor: the file: \"" + file + "\", in folder \"" + folder +
           "\" of section \"" + section +
           "\" has not been opened yet.  Would you like to open it now?";
}

std::string Housekeeping::scheduledDeletionText(const std::string& file) {
    return "Fetchmoor has scheduled the following file for deletion today: \"" + file +
           "\".  Do you wish to proceed with its removal?";
}

std::string Housekeeping::dueDeletionText(const std::string& file) {
    return "The following file is due for deletion: " + file +
           ".  Do you wish to proceed with its removal?";
}

void Housekeeping::pending() {
    if (letPendingMessagesRun_)
        letPendingMessagesRun_();
}

void Housekeeping::scanforevents() {
    const Catalogue catalogue;
    days_.clear();
    reminderDays_.clear();
    todayFor_ = -1;
    promptDays_.reset();
    try {
        bool anyFolder = false;
        for (const std::string& section : catalogue.sectionNames()) {
            if (!catalogue.folderNames(section).empty()) {
                anyFolder = true;
                break;
            }
        }
        if (!anyFolder)
            return;

        const int sections = catalogue.sectionCount();
        for (int n = 1; n <= sections; ++n) {
            // A section without a Location has no files to look after; the
            // sections after it still get their turn.
            if (catalogue.sectionLocation(n).empty())
                continue;
            const std::string section = catalogue.sectionName(n);
            const std::vector<std::string> folders = catalogue.folderNames(section);
            for (const std::string& folder : folders) {
                const std::string directory = catalogue.folderDirectory(n, folder);
                const std::string infoFile = catalogue.folderInfoFile(section, folder);
                // Taken once: records added meanwhile wait for the next start.
                const std::vector<std::string> records = recordNames(infoFile);
                snapshot_.reset();
                for (const std::string& record : records) {
                    // A record named "../x" (a hand-edited file) would point
                    // outside the folder: it is left alone, never acted on.
                    if (!isSafePathComponent(record))
                        continue;
                    scanRecord(section, folder, directory, infoFile, record);
                    pending();
                }
            }
        }
    } catch (const std::exception&) {
        // By design the scan ends silently at the first error (a date of
        // another locale, a refused write); the rest waits for the next start.
    }
    // A held look at the file would make the next write copy it first.
    snapshot_.reset();
}

std::time_t Housekeeping::dayOf(const std::string& text) {
    if (auto known = days_.find(text); known != days_.end())
        return known->second;
    const std::time_t day = parseOrStop(text);
    days_.emplace(text, day);
    return day;
}

std::time_t Housekeeping::todayCached() {
    // The clock may pass midnight during a long scan: asked at every call,
    // the day worked out again only when the clock has moved.
    const std::time_t now = clock_.now();
    if (now != todayFor_) {
        today_ = today(clock_);
        todayFor_ = now;
    }
    return today_;
}

bool Housekeeping::reminderStep(const std::string& section, const std::string& folder,
                                const std::string& infoFile, const RecordsSnapshot& records,
                                const std::string& record, const std::string& filePath) {
    try {
        // A partial download has nothing to open yet.
        if (records.has(record, rec::kIncomplete))
            return false;
        const std::string downloaded = records.read(record, rec::kDateDownloaded, "");
        if (downloaded.empty())
            return false;
        if (!promptDays_)
            promptDays_ = dlmain::promptDays();
        // Each mktime() looks at the time zone file again: once per date.
        auto known = reminderDays_.find(downloaded);
        if (known == reminderDays_.end()) {
            known = reminderDays_
                        .emplace(downloaded, reduceToDay(addDays(dayOf(downloaded),
                                                                 static_cast<long>(*promptDays_))))
                        .first;
        }
        const std::time_t reminderDay = known->second;
        if (todayCached() < reminderDay)
            return false;
        if (!records.read(record, rec::kLastOpened, "").empty())
            return false;
        if (!records.readBool(record, rec::kOpenPrompt, true))
            return false;
        // Let go of the look at the file (`records` is not read again), so
        // the write below need not copy it.
        snapshot_.reset();
        const PromptAnswer answer = prompter_.ask("Confirm", reminderText(record, folder, section),
                                                  PromptIcon::Question, PromptButtons::YesNo);
        if (answer == PromptAnswer::Yes) {
            if (shell_.openDocument(filePath))
                touchRecordDate(infoFile, record, RecordDate::LastOpened, clock_);
            else
                prompter_.message(openFailedText(filePath));
        } else {
            writeRecordKey(infoFile, record, rec::kOpenPrompt, "0");
        }
        return true;
    } catch (const std::exception&) {
        // An error here only ends the reminder; the record's other steps run.
        return true;
    }
}

void Housekeeping::scanRecord(const std::string& section, const std::string& folder,
                              const std::string& directory, const std::string& infoFile,
                              const std::string& record) {
    const std::string filePath = directory + record;
    // One look at the info file serves every read until something may have
    // written it: our own writes, a question (its dialog runs the event
    // loop) or the pending messages. Without pending messages nothing else
    // runs meanwhile, and one look serves the folder's records one after
    // another.
    std::optional<RecordsSnapshot>& snapshot = snapshot_;
    auto records = [&]() -> const RecordsSnapshot& {
        if (!snapshot)
            snapshot.emplace(infoFile);
        return *snapshot;
    };
    auto step = [&] {
        pending();
        if (letPendingMessagesRun_)
            snapshot.reset();
    };

    // Step 1: reminder of a file never opened.
    if (reminderStep(section, folder, infoFile, records(), record, filePath))
        snapshot.reset();
    step();

    // Step 2: an empty download day is no day at all.
    if (records().read(record, rec::kDateDownloaded, kNoData).empty()) {
        snapshot.reset();
        deleteRecordKey(infoFile, record, rec::kDateDownloaded);
    }
    step();

    // Step 3: the file is gone. Its record lives on only until the end of
    // the download day, while a download started today may still be running.
    if (!fileExists(filePath)) {
        const std::time_t now = clock_.now();
        bool erase;
        if (!records().has(record, rec::kDateDownloaded)) {
            erase = true;
        } else {
            const std::string downloaded = records().read(record, rec::kDateDownloaded, "");
            erase = downloaded.empty() || addDays(dayOf(downloaded), 1) < now;
        }
        if (erase) {
            snapshot.reset();
            eraseRecord(infoFile, record);
            return;
        }
    }
    step();

    // Step 4: the base day of the deletion countdown.
    const std::string alter = records().read(record, rec::kAlterDeleteOn, "");
    const std::string downloaded = records().read(record, rec::kDateDownloaded, "");
    bool firstForm;
    std::time_t baseDay;
    if (alter.empty() && !downloaded.empty()) {
        firstForm = true;
        baseDay = dayOf(downloaded);
    } else {
        firstForm = false;
        if (alter.empty()) {
            snapshot.reset();
            deleteRecordKey(infoFile, record, rec::kAlterDeleteOn);
            baseDay = todayCached();
        } else {
            baseDay = dayOf(alter);
        }
    }
    const long elapsed = daysBetween(baseDay, todayCached());
    step();

    // Step 5: a due automatic deletion.
    // DeleteDays - elapsed > 0, without the overflow of a hand-edited huge value.
    if (records().readInteger(record, rec::kDeleteDays, 30) > elapsed)
        return;
    if (!records().readBool(record, rec::kDelete, false))
        return;
    snapshot.reset();
    if (!dlmain::confirmDelete()) {
        deleteDueFile(filePath);
        eraseRecord(infoFile, record);
        return;
    }
    const std::string text = firstForm ? scheduledDeletionText(record) : dueDeletionText(record);
    if (prompter_.ask("Confirm", text, PromptIcon::Question, PromptButtons::YesNo) ==
        PromptAnswer::Yes) {
        deleteDueFile(filePath);
        eraseRecord(infoFile, record);
    } else {
        writeRecordKey(infoFile, record, rec::kDelete, "0");
        if (view_ && view_->firstSelectedFileName() == record)
            view_->clearAutoDeleteBox();
    }
}

void Housekeeping::deleteDueFile(const std::string& filePath) {
    const bool toTrash = dlmain::deleteType() == 0;
    // Whether the file went is not examined: the record goes regardless.
    deleteFile(shell_, filePath, toTrash, letPendingMessagesRun_);
    if (view_) {
        view_->refreshKeepingSelection();
        view_->updateAfterDeletion();
    }
}

}  // namespace fm
