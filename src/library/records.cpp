#include "library/records.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/clock.h"
#include "core/ini_file.h"
#include "library/short_date.h"

namespace fm {

namespace {

const char* dateKey(RecordDate which) {
    return which == RecordDate::LastOpened ? rec::kLastOpened : rec::kLastScanned;
}

std::string boolText(bool b) {
    return b ? "1" : "0";
}

bool boolOf(const std::string* text, bool defaultValue) {
    std::int64_t v;
    if (!text || !parseIniInteger(*text, v))
        return defaultValue;
    return v != 0;
}

}  // namespace

std::string readRecordKey(const std::string& infoFile, const std::string& record,
                          const std::string& key, const std::string& defaultValue) {
    return IniFile(infoFile).readString(record, key, defaultValue);
}

std::int64_t readRecordInteger(const std::string& infoFile, const std::string& record,
                               const std::string& key, std::int64_t defaultValue) {
    return IniFile(infoFile).readInteger(record, key, defaultValue);
}

bool readRecordBool(const std::string& infoFile, const std::string& record, const std::string& key,
                    bool defaultValue) {
    return IniFile(infoFile).readBool(record, key, defaultValue);
}

bool hasRecordKey(const std::string& infoFile, const std::string& record, const std::string& key) {
    return IniFile(infoFile).hasKey(record, key);
}

void writeRecordKey(const std::string& infoFile, const std::string& record, const std::string& key,
                    const std::string& text) {
    IniFile(infoFile).writeString(record, key, text);
}

std::vector<std::pair<std::string, std::string>> recordEntries(const std::string& infoFile,
                                                               const std::string& record) {
    return IniFile(infoFile).sectionEntries(record);
}

std::vector<std::string> recordNames(const std::string& infoFile) {
    return IniFile(infoFile).sectionNames();
}

void eraseRecord(const std::string& infoFile, const std::string& record) {
    IniFile(infoFile).eraseSection(record);
}

void deleteRecordKey(const std::string& infoFile, const std::string& record,
                     const std::string& key) {
    IniFile(infoFile).deleteKey(record, key);
}

RecordsSnapshot::RecordsSnapshot(const std::string& infoFile)
    : doc_(IniFile(infoFile).document()) {}

std::vector<std::string> RecordsSnapshot::names() const {
    return doc_->sectionNames();
}

std::string RecordsSnapshot::read(const std::string& record, const std::string& key,
                                  const std::string& defaultValue) const {
    std::optional<std::string> v = doc_->read(record, key);
    return v ? std::move(*v) : defaultValue;
}

std::int64_t RecordsSnapshot::readInteger(const std::string& record, const std::string& key,
                                          std::int64_t defaultValue) const {
    std::int64_t v;
    return parseIniInteger(read(record, key, ""), v) ? v : defaultValue;
}

bool RecordsSnapshot::readBool(const std::string& record, const std::string& key,
                               bool defaultValue) const {
    return readInteger(record, key, defaultValue ? 1 : 0) != 0;
}

bool RecordsSnapshot::has(const std::string& record, const std::string& key) const {
    return doc_->find(record, key) != nullptr;
}

std::vector<std::pair<std::string, std::string>> RecordsSnapshot::entries(
    const std::string& record) const {
    return doc_->entries(record);
}

std::string incompleteValue(const IncompleteMark& mark) {
    return std::to_string(mark.written) + "/" +
           (mark.size < 0 ? std::string("?") : std::to_string(mark.size));
}

namespace {

// Decimal digits only: no sign, no blanks, no hex, nothing that overflows.
std::optional<std::int64_t> wholeBytes(std::string_view text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<IncompleteMark> parseIncompleteValue(const std::string& value) {
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string_view text(value);
    const std::optional<std::int64_t> written = wholeBytes(text.substr(0, slash));
    if (!written)
        return std::nullopt;
    const std::string_view size = text.substr(slash + 1);
    if (size == "?")
        return IncompleteMark{*written, -1};
    const std::optional<std::int64_t> total = wholeBytes(size);
    if (!total)
        return std::nullopt;
    return IncompleteMark{*written, *total};
}

void markIncomplete(const std::string& infoFile, const std::string& record,
                    const IncompleteMark& mark) {
    writeRecordKey(infoFile, record, rec::kIncomplete, incompleteValue(mark));
}

void clearIncomplete(const std::string& infoFile, const std::string& record) {
    deleteRecordKey(infoFile, record, rec::kIncomplete);
}

void saveChecksumCheck(const std::string& infoFile, const std::string& record,
                       const std::string& checksum, std::optional<std::time_t> verifiedAt) {
    IniFile(infoFile).update([&](IniDocument& doc) {
        doc.set(record, rec::kChecksum, checksum);
        if (verifiedAt)
            doc.set(record, rec::kVerified, formatShortDateTime(*verifiedAt));
        else
            doc.removeKey(record, rec::kVerified);
    });
}

void forgetVerification(const std::string& infoFile, const std::string& record) {
    IniFile file(infoFile);
    if (file.hasKey(record, rec::kVerified))
        file.deleteKey(record, rec::kVerified);
}

std::string matchingRecordName(std::string_view name) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::unordered_map<std::string, std::optional<IncompleteMark>> incompleteRecords(
    const std::string& infoFile) {
    std::unordered_map<std::string, std::optional<IncompleteMark>> marks;
    const std::shared_ptr<const IniDocument> doc = IniFile(infoFile).document();
    for (const auto& [record, value] : doc->sectionsWithKey(rec::kIncomplete))
        marks.emplace(matchingRecordName(record), parseIncompleteValue(value));
    return marks;
}

std::string encodeNotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += kNotesSeparator;
        } else if (c == '\n') {
            out += kNotesSeparator;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> decodeNotes(const std::string& stored) {
    std::vector<std::string> lines;
    std::string piece;
    for (char c : stored) {
        if (c == kNotesSeparator) {
            lines.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        lines.push_back(std::move(piece));
    return lines;
}

void saveDownloadRecord(const std::string& infoFile, const std::string& fileName,
                        const DownloadRecord& v, const Clock& clock) {
    const std::string today = todayText(clock);
    IniFile(infoFile).update([&](IniDocument& doc) {
        doc.set(fileName, rec::kDesc, v.desc);
        doc.set(fileName, rec::kSource, v.source);
        doc.set(fileName, rec::kOpenWhen, std::to_string(v.openWhen));
        doc.set(fileName, rec::kPrompt, boolText(v.prompt));
        doc.set(fileName, rec::kPromptDays, v.promptDays);
        doc.set(fileName, rec::kDelete, boolText(v.autoDelete));
        doc.set(fileName, rec::kDeleteDays, v.deleteDays);
        doc.set(fileName, rec::kDateDownloaded, today);
        doc.set(fileName, rec::kScanWhenDone, boolText(v.scanWhenDone));
    });
}

void copyRecord(const std::string& sourceInfoFile, const std::string& targetInfoFile,
                const std::string& record, bool move) {
    IniFile source(sourceInfoFile), target(targetInfoFile);
    const IniDocument from = source.snapshot();
    auto text = [&](const char* key, const char* defaultValue) {
        const std::string* v = from.find(record, key);
        return v ? *v : std::string(defaultValue);
    };
    const std::pair<const char*, std::string> values[] = {
        {rec::kDesc, text(rec::kDesc, rec::kClickToEdit)},
        {rec::kSource, text(rec::kSource, rec::kClickToEdit)},
        {rec::kNotes, text(rec::kNotes, rec::kClickToEdit)},
        {rec::kDelete, boolText(boolOf(from.find(record, rec::kDelete), false))},
        {rec::kAlterDeleteOn, text(rec::kAlterDeleteOn, "")},
        {rec::kOpenWhen, text(rec::kOpenWhen, "0")},
        {rec::kDeleteDays, text(rec::kDeleteDays, "30")},
        {rec::kLastOpened, text(rec::kLastOpened, rec::kNever)},
        {rec::kLastScanned, text(rec::kLastScanned, rec::kNever)},
        {rec::kDateDownloaded, text(rec::kDateDownloaded, "")},
        {rec::kOpenPrompt, boolText(boolOf(from.find(record, rec::kOpenPrompt), true))},
    };
    const bool sameFile = source.resolvedPath() == target.resolvedPath();
    target.update([&](IniDocument& doc) {
        for (const auto& [key, value] : values)
            doc.set(record, key, value);
        // What the file was checked against goes with it; nothing stands in when absent.
        for (const char* key : {rec::kChecksum, rec::kVerified}) {
            if (const std::string* v = from.find(record, key))
                doc.set(record, key, *v);
            else if (!sameFile)
                doc.removeKey(record, key);
        }
    });
    // Moving a record onto itself must not end in erasing it.
    if (move && !sameFile)
        source.eraseSection(record);
}

void touchRecordDate(const std::string& infoFile, const std::string& record, RecordDate which,
                     const Clock& clock) {
    writeRecordKey(infoFile, record, dateKey(which), todayText(clock));
}

void touchAllRecordDates(const std::string& infoFile, RecordDate which, const Clock& clock) {
    IniFile file(infoFile);
    if (!file.exists())
        return;
    const std::string today = todayText(clock);
    file.update([&](IniDocument& doc) {
        for (const std::string& name : doc.sectionNames())
            doc.set(name, dateKey(which), today);
    });
}

bool saveDeleteDays(const std::string& infoFile, const std::string& record,
                    const std::string& shownDays, const Clock& clock) {
    IniFile file(infoFile);
    if (file.readString(record, rec::kDeleteDays, "00") == shownDays)
        return false;
    const std::string today = todayText(clock);
    file.update([&](IniDocument& doc) {
        doc.set(record, rec::kAlterDeleteOn, today);
        doc.set(record, rec::kDeleteDays, shownDays);
    });
    return true;
}

std::optional<std::int64_t> daysRemaining(const std::string& infoFile, const std::string& record,
                                          const Clock& clock) {
    IniFile file(infoFile);
    std::string base = file.readString(record, rec::kAlterDeleteOn, "");
    if (base.empty())
        base = file.readString(record, rec::kDateDownloaded, todayText(clock));
    const std::optional<std::time_t> baseDay = parseShortDate(base);
    if (!baseDay)
        return std::nullopt;
    const long elapsed = daysBetween(*baseDay, today(clock));
    std::int64_t remaining;
    // A hand-edited huge count saturates instead of overflowing.
    if (__builtin_sub_overflow(file.readInteger(record, rec::kDeleteDays, 30),
                               static_cast<std::int64_t>(elapsed), &remaining)) {
        remaining = elapsed > 0 ? INT64_MIN : INT64_MAX;
    }
    return remaining;
}

std::optional<bool> dueForDeletion(const std::string& infoFile, const std::string& record,
                                   const Clock& clock) {
    if (!readRecordBool(infoFile, record, rec::kDelete, false))
        return false;
    const std::optional<std::int64_t> remaining = daysRemaining(infoFile, record, clock);
    if (!remaining)
        return std::nullopt;
    return *remaining <= 0;
}

std::optional<bool> reminderDue(const std::string& infoFile, const std::string& record,
                                std::int64_t promptDays, const Clock& clock) {
    IniFile file(infoFile);
    const std::string downloaded = file.readString(record, rec::kDateDownloaded, "");
    if (downloaded.empty())
        return false;
    const std::optional<std::time_t> day = parseShortDate(downloaded);
    if (!day)
        return std::nullopt;
    const std::time_t reminderDay = reduceToDay(addDays(*day, static_cast<long>(promptDays)));
    return today(clock) >= reminderDay && file.readString(record, rec::kLastOpened, "").empty() &&
           file.readBool(record, rec::kOpenPrompt, true);
}

}  // namespace fm
