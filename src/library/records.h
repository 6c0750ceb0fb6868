// File records: one INI section per downloaded file, named like the file, in
// the folder's info file "<section>-<folder>.ini" (Catalogue::folderInfoFile).
// Record and key names match without regard to case.
//
// Keys (all optional): Desc, Source, Notes, OpenWhen, Prompt, PromptDays,
// Delete, DeleteDays, AlterDeleteOn, DateDownloaded, ScanWhenDone, LastOpened,
// LastScanned, OpenPrompt, Incomplete, Checksum, Verified. Dates are short
// dates (library/short_date.h).
// Multi-key writes go through IniFile::update, so each composite operation
// below is one atomic replacement of the info file.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fm {

class Clock;
class IniDocument;

// Key names, spelt as written.
namespace rec {
inline constexpr const char* kDesc = "Desc";
inline constexpr const char* kSource = "Source";
inline constexpr const char* kNotes = "Notes";
inline constexpr const char* kOpenWhen = "OpenWhen";
inline constexpr const char* kPrompt = "Prompt";
inline constexpr const char* kPromptDays = "PromptDays";
inline constexpr const char* kDelete = "Delete";
inline constexpr const char* kDeleteDays = "DeleteDays";
inline constexpr const char* kAlterDeleteOn = "AlterDeleteOn";
inline constexpr const char* kDateDownloaded = "DateDownloaded";
inline constexpr const char* kScanWhenDone = "ScanWhenDone";
inline constexpr const char* kLastOpened = "LastOpened";
inline constexpr const char* kLastScanned = "LastScanned";
inline constexpr const char* kOpenPrompt = "OpenPrompt";
// "<bytes written>/<size>" while the file is a partial download ("?" for a
// size the server never gave); removed when the download completes.
inline constexpr const char* kIncomplete = "Incomplete";
// The checksum the file was checked against when it was downloaded, in its
// stored form ("sha256:<hex>"), and when it matched: the short date and the
// time of day (formatShortDateTime). No Verified: it did not match, or the
// file was downloaded again without a check since.
inline constexpr const char* kChecksum = "Checksum";
inline constexpr const char* kVerified = "Verified";
// Placeholder texts the readers use as defaults.
inline constexpr const char* kClickToEdit = "Click here to edit";
inline constexpr const char* kNever = "Never";
}  // namespace rec

// --- the five primitive operations (ReadRecordKey ... DeleteRecordKey) ---

// The stored text, or `defaultValue` when the record or key is absent.
std::string readRecordKey(const std::string& infoFile, const std::string& record,
                          const std::string& key, const std::string& defaultValue);
// Whole-number and boolean reads: text that is not a whole number (INI rules:
// decimal, or "0x" hex) reads as the default.
std::int64_t readRecordInteger(const std::string& infoFile, const std::string& record,
                               const std::string& key, std::int64_t defaultValue);
bool readRecordBool(const std::string& infoFile, const std::string& record, const std::string& key,
                    bool defaultValue);
// True when the key is present (possibly empty).
bool hasRecordKey(const std::string& infoFile, const std::string& record, const std::string& key);
// Stores the value, creating file and record when needed.
void writeRecordKey(const std::string& infoFile, const std::string& record, const std::string& key,
                    const std::string& text);
// All keys of one record with their values, in file order: one lookup for
// callers that show a whole record (cheaper than a read per key).
std::vector<std::pair<std::string, std::string>> recordEntries(const std::string& infoFile,
                                                               const std::string& record);
// Names of all records in file order; empty for an absent file.
std::vector<std::string> recordNames(const std::string& infoFile);
void eraseRecord(const std::string& infoFile, const std::string& record);
void deleteRecordKey(const std::string& infoFile, const std::string& record,
                     const std::string& key);

// The records of one info file as they stand at one moment: one look at the
// file (a stat when it is cached) for any number of reads, where each
// primitive above looks again. For whoever goes through a whole folder or a
// whole record; take a new one after anything that may have written the file.
class RecordsSnapshot {
  public:
    explicit RecordsSnapshot(const std::string& infoFile);

    std::vector<std::string> names() const;
    // As readRecordKey, readRecordInteger, readRecordBool, hasRecordKey and
    // recordEntries read them.
    std::string read(const std::string& record, const std::string& key,
                     const std::string& defaultValue) const;
    std::int64_t readInteger(const std::string& record, const std::string& key,
                             std::int64_t defaultValue) const;
    bool readBool(const std::string& record, const std::string& key, bool defaultValue) const;
    bool has(const std::string& record, const std::string& key) const;
    std::vector<std::pair<std::string, std::string>> entries(const std::string& record) const;

  private:
    std::shared_ptr<const IniDocument> doc_;
};

// --- notes ---

// The byte that stands for a line break inside a stored "Notes" value.
inline constexpr char kNotesSeparator = '\xFF';
// Joins the lines of a text (breaks "\r\n", "\n" or "\r") with 0xFF.
std::string encodeNotes(const std::string& text);
// Splits a stored value at each 0xFF; an empty last piece is dropped.
std::vector<std::string> decodeNotes(const std::string& stored);

// --- partial downloads ---

struct IncompleteMark {
    std::int64_t written = 0;
    std::int64_t size = -1;  // -1: unknown
};
// "18400000/200000000", or "18400000/?" for an unknown size.
std::string incompleteValue(const IncompleteMark& mark);
// The stored value back; nullopt for anything else than two whole numbers
// of decimal digits (the second may be "?") joined by '/'.
std::optional<IncompleteMark> parseIncompleteValue(const std::string& value);
// Each one atomic write of the info file.
void markIncomplete(const std::string& infoFile, const std::string& record,
                    const IncompleteMark& mark);
void clearIncomplete(const std::string& infoFile, const std::string& record);

// --- checksums ---

// After a downloaded file was checked against `checksum` (stored form):
// Checksum := checksum, and Verified := the moment when it matched, else
// Verified removed. One atomic write; the record's other keys stay.
void saveChecksumCheck(const std::string& infoFile, const std::string& record,
                       const std::string& checksum, std::optional<std::time_t> verifiedAt);
// The file was downloaded again without a check: an earlier Verified no
// longer speaks for it and goes; Checksum stays as what was expected.
void forgetVerification(const std::string& infoFile, const std::string& record);

// A record name as the INI facility matches it (trimmed, ASCII letters in
// lower case), so a directory listing can be paired with records by lookup.
std::string matchingRecordName(std::string_view name);
// The records of the file that carry the Incomplete key, by
// matchingRecordName, with their marks (nullopt when the value is not one).
// One parse of the file for a whole folder listing.
std::unordered_map<std::string, std::optional<IncompleteMark>> incompleteRecords(
    const std::string& infoFile);

// --- composite operations ---

// What the download dialog records for a file.
struct DownloadRecord {
    std::string desc;
    std::string source;
    int openWhen = 0;           // 0 "I'll do it manually", 1 "Immediately after ..."
    bool prompt = false;        // "Prompt me in"
    std::string promptDays;     // text of the dialog's day field
    bool autoDelete = false;    // "Automatically delete this file after"
    std::string deleteDays;     // text of the dialog's day field
    bool scanWhenDone = false;  // automatic virus scan after download
};

// Writes Desc, Source, OpenWhen, Prompt, PromptDays, Delete, DeleteDays,
// DateDownloaded (today), ScanWhenDone in this order into the record named
// `fileName` (existing keys are replaced in place), in one write.
void saveDownloadRecord(const std::string& infoFile, const std::string& fileName,
                        const DownloadRecord& values, const Clock& clock);

// Copies Desc, Source, Notes, Delete, AlterDeleteOn, OpenWhen, DeleteDays,
// LastOpened, LastScanned, DateDownloaded, OpenPrompt (absent keys get the
// readers' defaults: "Click here to edit", "0", "30", "", "Never", "1"), then
// Checksum and Verified where present, into the record of the same name in
// the target file; when `move`, then erases
// the source record. Copying a record onto itself (same file) only keeps it.
void copyRecord(const std::string& sourceInfoFile, const std::string& targetInfoFile,
                const std::string& record, bool move);

enum class RecordDate { LastOpened, LastScanned };
// Writes today's date into LastOpened or LastScanned of one record.
void touchRecordDate(const std::string& infoFile, const std::string& record, RecordDate which,
                     const Clock& clock);
// Writes today's date into that key of every record of the file, in file
// order, in one write (the folder scan).
void touchAllRecordDates(const std::string& infoFile, RecordDate which, const Clock& clock);

// When `shownDays` differs as text from the stored DeleteDays (default "00"):
// AlterDeleteOn := today, then DeleteDays := shownDays. Returns whether it wrote.
bool saveDeleteDays(const std::string& infoFile, const std::string& record,
                    const std::string& shownDays, const Clock& clock);

// --- rules ---

// Days left before automatic deletion. Base day: AlterDeleteOn when present
// and not empty, else DateDownloaded (today when absent). remaining =
// DeleteDays (default 30) - (today - base). nullopt when the base date does
// not parse in the current locale.
std::optional<std::int64_t> daysRemaining(const std::string& infoFile, const std::string& record,
                                          const Clock& clock);
// Due for deletion: Delete is true and daysRemaining() <= 0. nullopt when
// the date does not parse.
std::optional<bool> dueForDeletion(const std::string& infoFile, const std::string& record,
                                   const Clock& clock);
// Due for the not-opened reminder: DateDownloaded present and not empty,
// today on or after its day + promptDays, LastOpened absent or empty and
// OpenPrompt true (default). nullopt when DateDownloaded does not parse.
std::optional<bool> reminderDue(const std::string& infoFile, const std::string& record,
                                std::int64_t promptDays, const Clock& clock);

}  // namespace fm
