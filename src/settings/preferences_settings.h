// The rules of the Options dialog: what it shows for the stored settings
// (GetSettings, in its order), what OK checks, and what OK writes and applies
// (cmdOKClick, in its order). The dialog only moves values between these
// structures and its controls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dlmain.h"
#include "settings/speed.h"

namespace fm::preferences {

inline constexpr const char* kInvalidNumberMessage = "Please specify a valid numeric value.";

// The three speed choices as the controls hold them. An index of -1 means
// nothing selected in that list.
struct SpeedSelection {
    SpeedChoice::Kind kind = SpeedChoice::Kind::Modem;
    int modemIndex = -1;
    int broadbandIndex = -1;
    std::string otherText;
    SpeedUnit unit = SpeedUnit::Kbps;
    char decimalSeparator = '.';  // the user's locale's, which otherText is read with
};

// What the selection stores in "Speed".
struct SpeedToStore {
    enum class Status {
        Value,            // store `value`
        NothingSelected,  // the chosen list has no entry selected: "Speed" is not written
        NotANumber,       // Other holds no number above zero: refuse with kInvalidNumberMessage
    };
    Status status = Status::NothingSelected;
    std::int64_t value = 0;
};
SpeedToStore speedToStore(const SpeedSelection& selection);

// A stored value as the controls show it: only the list of the chosen kind
// gets an index (the other list keeps what it showed), and Other gets a
// number and unit that store the same value again.
SpeedSelection speedSelectionFor(std::int64_t storedValue, char decimalSeparator);

// The nine toolbar boxes in the order of dlmain::ToolButton.
inline constexpr std::array<dlmain::ToolButton, 9> kToolButtons = {
    dlmain::ToolButton::New,     dlmain::ToolButton::Delete,  dlmain::ToolButton::Props,
    dlmain::ToolButton::Options, dlmain::ToolButton::Report,  dlmain::ToolButton::Style,
    dlmain::ToolButton::Help,    dlmain::ToolButton::Browser, dlmain::ToolButton::Virus,
};

// Every value the dialog shows. Positions are list positions counted from
// 0; one outside its list selects nothing (-1 is "nothing selected").
struct Values {
    // General
    bool autoStart = true;
    bool downloadDetect = true;
    // Management
    std::int64_t deleteType = 0;
    bool confirmDelete = true;
    bool confirmCatDelete = true;
    std::string defaultRoot;
    bool promptIfNotOpened = true;
    std::string promptDays = "10";
    bool autoDelete = false;
    std::string deleteDays = "30";
    bool showMenu = false;
    // Download
    std::vector<std::string> sections;
    std::int64_t defaultSection = 0;
    std::vector<std::string> folders;  // of the selected section
    std::int64_t defaultCat = 0;
    std::int64_t openWhen = 0;
    bool autoMin = true;
    SpeedSelection speed;
    std::string proxy;  // "Proxy": a proxy URL for downloads; empty: the environment's
    // Virus Control
    std::string commandLine;
    std::string parameters;
    bool scanWhenDone = false;
    // Toolbar
    std::array<bool, 9> toolButtons{true, true, true, true, true, true, true, false, false};
    std::string browserCL;
    std::string virusCL;
    std::int64_t toolAlignPosition = 2;  // "Top"
    bool showToolLabels = true;
    // Downloads (the downloads list)
    std::int64_t simultaneous = 3;
    std::int64_t connections = 4;  // per download
    std::int64_t speedLimit = 0;   // KiB/s over all downloads; 0: none
    bool resumeAtStart = true;
    dlmain::CompletionNotice completionNotice = dlmain::CompletionNotice::MessageBox;
    bool notifyFailures = true;
};

// The folders of the section at `position` of `sections` (folder-list
// refill); empty when the position selects no section.
std::vector<std::string> foldersOfSection(const std::vector<std::string>& sections,
                                          std::int64_t position);

// GetSettings: reads headers.ini and dlmain.ini in the designed order, with
// the defaults of each key; stored positions outside their lists become -1. `setDetectionCaption`
// runs right after "DownloadDetect" is read.
Values load(char decimalSeparator, const std::function<void(bool)>& setDetectionCaption);

// Keys of dlmain.ini written together as one replacement of the file: one
// flush to disk instead of one per key (OK writes some thirty keys), and a
// refused write leaves none of the batch half-done.
class SettingsBatch {
  public:
    SettingsBatch& text(const char* section, const char* key, const std::string& value);
    SettingsBatch& integer(const char* section, const char* key, std::int64_t value);
    SettingsBatch& boolean(const char* section, const char* key, bool value);
    // Throws IniWriteError when refused; then nothing of the batch is written.
    void commit();

  private:
    struct Entry {
        const char* section;
        const char* key;
        std::string value;
    };
    std::vector<Entry> entries_;
};

// What OK applies besides writing; each may be empty.
struct Appliers {
    std::function<void(bool)> startupOperation;  // the start-up entry, after "AutoStart"
    std::function<void(bool)> setDetectionCaption;
    std::function<void(bool)> applyShowMenu;      // library window's file list menu
    std::function<void(bool)> enableScanCommand;  // "&Scan for Viruses"
    std::function<void()> rebuildToolbar;         // only when a toolbar box was clicked
    std::function<void()> downloadsChanged;       // the downloads list's settings are stored
};

// cmdOKClick from the first write on. The speed must have been checked
// (speedToStore not NotANumber) before. The keys between two applications
// are written as one batch, in the designed order. A refused write throws
// IniWriteError; the batches written before it stay written and nothing
// after it is written or applied.
void save(const Values& values, bool toolbarChanged, const Appliers& appliers);

}  // namespace fm::preferences
