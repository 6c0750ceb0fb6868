// The information panel's rules: what it shows of a file record, how it
// writes the record back, the notes conversion and the source link test.
// The panel keeps no copy of a record: every load and save opens the
// folder's info file again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/records.h"

namespace fm {

class Clock;

// The notes field takes at most this many characters.
inline constexpr int kMaxNotesLength = 440;

// The texts of the panel's editable fields.
struct PanelValues {
    std::string desc;
    std::string source;
    std::string notes;  // the field's text, lines separated by '\n'
    bool autoDelete = false;
    std::string days;  // the days field as it stands
};

// A record as the panel shows it.
struct PanelRecord {
    PanelValues values;
    std::string dateDownloaded;  // "" when absent
    std::string lastOpened;      // "Never" when absent
    std::string lastScanned;     // "Never" when absent
    // False when the base date of the deletion countdown does not parse in
    // the current locale: the days field and "Due for deletion" then keep
    // what they showed before (values.days is empty).
    bool daysKnown = true;
    bool due = false;  // show "Due for deletion"
    // The record carries the Incomplete key; progress holds its figures, -1
    // for each one the value does not give.
    bool incomplete = false;
    IncompleteMark progress{-1, -1};
    // What the file was checked against when it was downloaded ("" when it was given none),
    // and when it matched ("" when it did not, or not yet).
    std::string checksum;
    std::string verified;
};

// "SHA-256 verified 12/13/26 10:02", "SHA-256 not verified"; "" for a record without a
// checksum. A stored checksum of no known kind shows as it is.
std::string checksumStatusText(const PanelRecord& record);

// "Incomplete: 18.4 MB of 200 MB"; an unknown figure shows as "?".
std::string incompleteText(const IncompleteMark& progress);

// Reads the record (defaults: "Click here to edit" for description, source
// and notes; "Never" for the two dates; "Auto-Delete in" off). Days: with
// auto-delete on, the days remaining (a plain number when above 0, else
// "00" and due); with it off, the stored "DeleteDays" text (default "30").
PanelRecord loadPanelRecord(const std::string& infoFile, const std::string& record,
                            const Clock& clock);

// DoWrite for each record in order (MultiWrite for several): "Desc",
// "Source", "Notes", "Delete", then the days (when they differ as text from
// the stored "DeleteDays", read with default "00": "AlterDeleteOn" := today,
// "DeleteDays" := days). Field texts are written as they stand, placeholders
// included. One atomic write of the info file for all records.
void writePanelRecords(const std::string& infoFile, const std::vector<std::string>& records,
                       const PanelValues& values, const Clock& clock);

// The names whose file is still in the folder directory. The panel can still
// show a file deleted meanwhile (an automatic deletion, another program);
// writing its fields then would bring back the record just erased.
std::vector<std::string> namesOfPresentFiles(const std::string& folderDirectory,
                                             const std::vector<std::string>& names);

enum class PanelField { Description, Source, Notes, AutoDelete, Days };

// WriteSingle: only what belongs to `field`, into every record in order, in
// one write.
void writePanelField(const std::string& infoFile, const std::vector<std::string>& records,
                     PanelField field, const PanelValues& values, const Clock& clock);

// NotesToString: the field's lines joined with the 0xFF separator.
std::string notesToStored(const std::string& fieldText);
// ReadNotes: a stored value as the field's text (lines joined with '\n'; an
// empty last piece dropped).
std::string notesFromStored(const std::string& stored);

}  // namespace fm
