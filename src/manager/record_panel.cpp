/*
 * Holds the information panel's data rules over a folder's info file, read as an IniDocument keyed
 * by record name. loadPanelRecord opens the file afresh, reads each key with a fallback and works
 * out the auto-delete countdown from a base date and the stored day count. writePanelRecords and
 * writePanelField push the panel's values back inside one IniFile::update call covering all given
 * records, through the shared writeField switch. Days are rewritten only when their text changes,
 * and that also restamps the countdown's base date. Notes pass through encodeNotes and decodeNotes
 * to convert between the field's lines and the stored form.
 */
#include "manager/record_panel.h"

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/human_units.h"
#include "core/ini_file.h"
#include "download/checksum.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "library/short_date.h"

namespace fm {
namespace {

// A present key returns its stored text even when empty; the fallback covers only a missing key.
std::string valueOr(const IniDocument& doc, const std::string& record, const char* key,
                    const std::string& fallback) {
    const std::string* v = doc.find(record, key);
    return v ? *v : fallback;
}

// Any nonzero integer reads as true. A missing key or one that is not an integer gives the
// fallback.
bool boolOr(const IniDocument& doc, const std::string& record, const char* key, bool fallback) {
    std::int64_t n = 0;
    const std::string* v = doc.find(record, key);
    if (!v || !parseIniInteger(*v, n))
        return fallback;
    return n != 0;
}

// The comparison is text with text, so "7" and "07" differ. Only a real change moves AlterDeleteOn
// to today and restarts the countdown, while rewriting the same days keeps the old base date. A
// missing DeleteDays compares as "00".
void writeDays(IniDocument& doc, const std::string& record, const std::string& days,
               const std::string& today) {
    if (valueOr(doc, record, rec::kDeleteDays, "00") == days)
        return;
    doc.set(record, rec::kAlterDeleteOn, today);
    doc.set(record, rec::kDeleteDays, days);
}

// Every field is written unconditionally except Days, which goes through writeDays. AutoDelete is
// stored as "1" or "0", which boolOr reads back.
void writeField(IniDocument& doc, const std::string& record, PanelField field,
                const PanelValues& values, const std::string& today) {
    switch (field) {
        case PanelField::Description:
            doc.set(record, rec::kDesc, values.desc);
            break;
        case PanelField::Source:
            doc.set(record, rec::kSource, values.source);
            break;
        case PanelField::Notes:
            doc.set(record, rec::kNotes, notesToStored(values.notes));
            break;
        case PanelField::AutoDelete:
            doc.set(record, rec::kDelete, values.autoDelete ? "1" : "0");
            break;
        case PanelField::Days:
            writeDays(doc, record, values.days, today);
            break;
    }
}

}  // namespace

std::string incompleteText(const IncompleteMark& progress) {
    return "Incomplete: " + humanSize(progress.written) + " of " + humanSize(progress.size);
}

// The algorithm name comes from parseChecksum when the stored text parses; otherwise the whole
// stored text takes its place. The verified text is appended as stored.
std::string checksumStatusText(const PanelRecord& record) {
    if (record.checksum.empty())
        return {};
    const auto parsed = parseChecksum(record.checksum);
    const std::string name = parsed ? checksumAlgorithmName(parsed->algorithm) : record.checksum;
    return record.verified.empty() ? name + " not verified" : name + " verified " + record.verified;
}

PanelRecord loadPanelRecord(const std::string& infoFile, const std::string& record,
                            const Clock& clock) {
    // Shared, not copied: a folder of many files has a large info file.
    const std::shared_ptr<const IniDocument> shared = IniFile(infoFile).document();
    const IniDocument& doc = *shared;
    PanelRecord r;
    // The key's presence alone marks the record incomplete; a value that does not parse leaves
    // progress at its default.
    if (const std::string* mark = doc.find(record, rec::kIncomplete)) {
        r.incomplete = true;
        if (const std::optional<IncompleteMark> progress = parseIncompleteValue(*mark))
            r.progress = *progress;
    }
    r.dateDownloaded = valueOr(doc, record, rec::kDateDownloaded, "");
    r.values.autoDelete = boolOr(doc, record, rec::kDelete, false);
    r.values.desc = valueOr(doc, record, rec::kDesc, rec::kClickToEdit);
    r.values.source = valueOr(doc, record, rec::kSource, rec::kClickToEdit);
    r.values.notes = notesFromStored(valueOr(doc, record, rec::kNotes, rec::kClickToEdit));
    r.lastScanned = valueOr(doc, record, rec::kLastScanned, rec::kNever);
    r.lastOpened = valueOr(doc, record, rec::kLastOpened, rec::kNever);
    r.checksum = valueOr(doc, record, rec::kChecksum, "");
    r.verified = valueOr(doc, record, rec::kVerified, "");
    // With auto-delete off there is no countdown: the stored days text is shown as it is and the
    // record is never due.
    if (!r.values.autoDelete) {
        r.values.days = valueOr(doc, record, rec::kDeleteDays, "30");
        return r;
    }
    // The countdown base is the date the days were last changed, else the download date, else
    // today. With today as the base, the full DeleteDays remain.
    std::string base = valueOr(doc, record, rec::kAlterDeleteOn, "");
    if (base.empty())
        base = valueOr(doc, record, rec::kDateDownloaded, todayText(clock));
    const auto baseDay = parseShortDate(base);
    // An unparsable base leaves values.days empty and daysKnown false.
    if (!baseDay) {
        r.daysKnown = false;
        return r;
    }
    // A DeleteDays value that is missing or not an integer counts as 30.
    std::int64_t deleteDays = 30;
    if (const std::string* v = doc.find(record, rec::kDeleteDays);
        v && !parseIniInteger(*v, deleteDays))
        deleteDays = 30;
    // Example: DeleteDays 30 and a base ten days ago give 30 - 10 = 20, shown as "20". A base 30
    // or more days ago gives 0 or less, shown as "00" and due.
    const std::int64_t remaining = deleteDays - daysBetween(*baseDay, today(clock));
    if (remaining > 0) {
        r.values.days = std::to_string(remaining);
    } else {
        r.values.days = "00";
        r.due = true;
    }
    return r;
}

// Names keep their input order. A name whose stat fails for any reason, not only absence, is
// dropped.
std::vector<std::string> namesOfPresentFiles(const std::string& folderDirectory,
                                             const std::vector<std::string>& names) {
    std::vector<std::string> present;
    for (const std::string& name : names) {
        struct stat st {};
        if (::stat(filePathIn(folderDirectory, name).c_str(), &st) == 0)
            present.push_back(name);
    }
    return present;
}

void writePanelRecords(const std::string& infoFile, const std::vector<std::string>& records,
                       const PanelValues& values, const Clock& clock) {
    // An empty list returns before the info file is opened at all.
    if (records.empty())
        return;
    // Today is computed once, outside the update, so every record in the batch gets the same
    // AlterDeleteOn.
    const std::string today = todayText(clock);
    IniFile(infoFile).update([&](IniDocument& doc) {
        for (const std::string& record : records) {
            // Each record receives all five fields in this fixed order before the next record
            // starts.
            for (PanelField f : {PanelField::Description, PanelField::Source, PanelField::Notes,
                                 PanelField::AutoDelete, PanelField::Days})
                writeField(doc, record, f, values, today);
        }
    });
}

void writePanelField(const std::string& infoFile, const std::vector<std::string>& records,
                     PanelField field, const PanelValues& values, const Clock& clock) {
    if (records.empty())
        return;
    const std::string today = todayText(clock);
    IniFile(infoFile).update([&](IniDocument& doc) {
        for (const std::string& record : records)
            writeField(doc, record, field, values, today);
    });
}

std::string notesToStored(const std::string& fieldText) {
    return encodeNotes(fieldText);
}

// The decoded pieces are joined with '\n' and no trailing separator; nothing decoded gives an
// empty string.
std::string notesFromStored(const std::string& stored) {
    std::string text;
    const std::vector<std::string> lines = decodeNotes(stored);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace fm
