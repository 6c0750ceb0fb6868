// What the download dialog reads from and writes to the settings, the
// catalogue and the file records: its defaults, its section and folder
// choice, the saved defaults and the file record of a download.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/records.h"

namespace fm {

class Clock;

// The options the dialog loads when it opens (SetDefaults).
struct AskerDefaults {
    bool promptIfNotOpened = true;   // cbPrompt
    std::string promptDays = "10";   // meDays
    bool autoDelete = false;         // cbAutoDelete
    std::string deleteDays = "30";   // meDeleteDays
    bool downloadDetect = true;      // cbEnableDetect
    std::int64_t openWhen = 0;       // cbOpenWhen item index
    bool showDetails = true;         // cbDetails
    bool autoMinimize = false;       // cbMinimize
    bool autoClose = false;          // cbClose
    bool autoPaste = false;          // cbPaste
    bool promptDone = true;          // cbPromptDone
    bool scannerConfigured = false;  // cbAutoScan enabled
    bool scanWhenDone = false;       // cbAutoScan checked
};
// Reads them from dlmain.ini, with each key's default.
AskerDefaults readAskerDefaults();

// The section and folder choice (SetDefaultPlace). An index outside its list
// selects nothing (-1).
struct AskerPlace {
    std::vector<std::string> sections;
    int sectionIndex = -1;
    std::vector<std::string> folders;  // of the selected section
    int folderIndex = -1;
    bool downloadDetect = true;
};
AskerPlace readDefaultPlace();
// The folders of a section, in order (cbSectionChange); empty for none.
std::vector<std::string> foldersOf(const std::string& section);

// The values SaveSettings writes: the dialog's controls.
struct AskerSettings {
    int openWhen = 0;
    int sectionIndex = -1;  // -1 when nothing is selected
    int folderIndex = -1;
    bool downloadDetect = true;
    bool showDetails = true;
    bool autoMinimize = false;
    bool autoClose = false;
    bool autoPaste = false;
    bool promptDone = true;
    bool promptIfNotOpened = true;
    std::string promptDays;
    bool autoDelete = false;
    std::string deleteDays;
    bool scanWhenDone = false;
};
// Writes the defaults into dlmain.ini in one replacement of the file, keys in
// this order: [Download] OpenWhen, DefaultSection, DefaultCat, DownloadDetect,
// ShowDetails, AutoMinimize, AutoClose, AutoPaste, PromptDone; [Management]
// PromptIfNotOpened, PromptDays, AutoDelete, DeleteDays; [VirusScanner]
// ScanWhenDone. Throws IniWriteError ("Unable to write to <path>").
void saveAskerSettings(const AskerSettings& settings);

// SaveDownloadInfo: the record of `fileName` in the info file of section and
// folder (saveDownloadRecord: Desc ... ScanWhenDone, DateDownloaded today),
// then [Download] DownloadDetect, then the defaults when `saveDefaults`.
// A record is written only where it can belong to a file: with a section, a
// folder and a usable file name; otherwise only the settings are written, so
// closing a dialog that names no file leaves no stray "<section>-.ini" or
// nameless record behind.
void saveDownloadInfo(const std::string& section, const std::string& folder,
                      const std::string& fileName, const DownloadRecord& record, bool saveDefaults,
                      const AskerSettings& settings, const Clock& clock);

// The folder directory a download of section `sectionIndex` (from 0) and
// folder goes to, ending in '/'. Throws LibraryError when there is none.
std::string askerFolderDirectory(int sectionIndex, const std::string& folder);

}  // namespace fm
