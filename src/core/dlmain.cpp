/*
 * Typed getters and setters for the settings in the profile file "dlmain.ini", grouped by INI
 * section. Every helper reaches the file through file(), which builds a new IniFile on each call,
 * so each accessor reads or writes one key on its own. Some keys have two getters with different
 * defaults, letting a caller tell an absent key from a stored value. List positions and counts
 * pass through integer32, the Downloads limits are clamped on reading, and the Encodings functions
 * turn stored integers into enums.
 */
#include "core/dlmain.h"

#include <algorithm>
#include <climits>

#include "core/profile.h"

namespace fm::dlmain {

namespace {

std::string text(const char* section, const char* key, const std::string& defaultValue) {
    return file().readString(section, key, defaultValue);
}

std::int64_t integer(const char* section, const char* key, std::int64_t defaultValue) {
    return file().readInteger(section, key, defaultValue);
}

// Keys that hold a list position, a count or a day number were 32-bit
// integers: a value beyond that range is not a valid one and reads as the
// default, rather than being cut to some unrelated position.
std::int64_t integer32(const char* section, const char* key, std::int64_t defaultValue) {
    // A stored 4294967296 exceeds INT32_MAX, so ViewStyle reads as its default 3.
    std::int64_t v = integer(section, key, defaultValue);
    return v < INT32_MIN || v > INT32_MAX ? defaultValue : v;
}

bool boolean(const char* section, const char* key, bool defaultValue) {
    return file().readBool(section, key, defaultValue);
}

void putText(const char* section, const char* key, const std::string& value) {
    file().writeString(section, key, value);
}

void putInteger(const char* section, const char* key, std::int64_t value) {
    file().writeInteger(section, key, value);
}

void putBool(const char* section, const char* key, bool value) {
    file().writeBool(section, key, value);
}

}  // namespace

// A new IniFile is built for the profile path on every call.
IniFile file() {
    return IniFile(profileFile("dlmain.ini"));
}

// ---- Main

bool firstRun() {
    // An absent key reads as true, so a fresh profile counts as a first run.
    return boolean(kMain, "FirstRun", true);
}
void setFirstRun(bool value) {
    putBool(kMain, "FirstRun", value);
}

// The raw number is returned unchecked; viewStyleFromValue applies the 1 to 4 range.
std::int64_t viewStyle() {
    return integer32(kMain, "ViewStyle", 3);
}
void setViewStyle(std::int64_t value) {
    putInteger(kMain, "ViewStyle", value);
}

std::int64_t toolAlign() {
    return integer32(kMain, "ToolAlign", 3);
}
void setToolAlign(std::int64_t value) {
    putInteger(kMain, "ToolAlign", value);
}

bool showToolLabels() {
    return boolean(kMain, "ShowToolLabels", true);
}
void setShowToolLabels(bool value) {
    putBool(kMain, "ShowToolLabels", value);
}

std::int64_t numIcons() {
    return integer32(kMain, "NumIcons", 62);
}
std::string iconFile() {
    return text(kMain, "IconFile", "icons.dll");
}
// Reads DefaultRoot in Main, a different key from DefaultRoot in Management read by
// managementDefaultRoot, though both share the same default.
std::string firstRunRoot() {
    return text(kMain, "DefaultRoot", defaultLibraryRoot());
}

void setIEPath(const std::string& path) {
    putText(kMain, "IEPath", path);
}
void setNSPath(const std::string& path) {
    putText(kMain, "NSPath", path);
}
// An empty default; the ForOptions getters below fall back to this path.
std::string scannerPath() {
    return text(kMain, "ScannerPath", "");
}
std::string browserPath() {
    return text(kMain, "BrowserPath", "");
}

// ---- General

bool autoStart() {
    return boolean(kGeneral, "AutoStart", true);
}
void setAutoStart(bool value) {
    putBool(kGeneral, "AutoStart", value);
}
void setDetectIE(bool value) {
    putBool(kGeneral, "DetectIE", value);
}
void setDetectNS(bool value) {
    putBool(kGeneral, "DetectNS", value);
}

// ---- Download

bool downloadDetect() {
    return boolean(kDownload, "DownloadDetect", true);
}
void setDownloadDetect(bool value) {
    putBool(kDownload, "DownloadDetect", value);
}

std::int64_t defaultSection() {
    return integer32(kDownload, "DefaultSection", 0);
}
// Same key as defaultSection, but an absent key reads as -1 instead of 0.
std::int64_t defaultSectionForDeletion() {
    return integer32(kDownload, "DefaultSection", -1);
}
void setDefaultSection(std::int64_t position) {
    putInteger(kDownload, "DefaultSection", position);
}

std::int64_t defaultCat() {
    return integer32(kDownload, "DefaultCat", 0);
}
// Same key as defaultCat; an absent key reads as -1 instead of 0.
std::int64_t defaultCatForDeletion() {
    return integer32(kDownload, "DefaultCat", -1);
}
void setDefaultCat(std::int64_t position) {
    putInteger(kDownload, "DefaultCat", position);
}

std::int64_t openWhen() {
    return integer32(kDownload, "OpenWhen", 0);
}
void setOpenWhen(std::int64_t position) {
    putInteger(kDownload, "OpenWhen", position);
}

bool autoMin() {
    return boolean(kDownload, "AutoMin", true);
}
void setAutoMin(bool value) {
    putBool(kDownload, "AutoMin", value);
}

// Not range-checked through integer32, so any 64-bit value is returned as stored.
std::int64_t speed() {
    return integer(kDownload, "Speed", 28800);
}
// Same key as speed, but an absent key reads as 0 instead of 28800.
std::int64_t speedForStartupCheck() {
    return integer(kDownload, "Speed", 0);
}
void setSpeed(std::int64_t bitsPerSecond) {
    putInteger(kDownload, "Speed", bitsPerSecond);
}

std::string proxy() {
    return text(kDownload, "Proxy", "");
}
void setProxy(const std::string& url) {
    putText(kDownload, "Proxy", url);
}

bool showDetails() {
    return boolean(kDownload, "ShowDetails", true);
}
void setShowDetails(bool value) {
    putBool(kDownload, "ShowDetails", value);
}
bool autoMinimize() {
    return boolean(kDownload, "AutoMinimize", false);
}
void setAutoMinimize(bool value) {
    putBool(kDownload, "AutoMinimize", value);
}
bool autoClose() {
    return boolean(kDownload, "AutoClose", false);
}
void setAutoClose(bool value) {
    putBool(kDownload, "AutoClose", value);
}
bool autoPaste() {
    return boolean(kDownload, "AutoPaste", false);
}
void setAutoPaste(bool value) {
    putBool(kDownload, "AutoPaste", value);
}
bool promptDone() {
    return boolean(kDownload, "PromptDone", true);
}
void setPromptDone(bool value) {
    putBool(kDownload, "PromptDone", value);
}
void setSaveAsDefault(bool value) {
    putBool(kDownload, "SaveAsDefault", value);
}

// ---- Management

std::int64_t deleteType() {
    return integer32(kManagement, "DeleteType", 0);
}
void setDeleteType(std::int64_t position) {
    putInteger(kManagement, "DeleteType", position);
}
bool confirmDelete() {
    return boolean(kManagement, "ConfirmDelete", true);
}
void setConfirmDelete(bool value) {
    putBool(kManagement, "ConfirmDelete", value);
}
bool confirmCatDelete() {
    return boolean(kManagement, "ConfirmCatDelete", true);
}
void setConfirmCatDelete(bool value) {
    putBool(kManagement, "ConfirmCatDelete", value);
}

std::string managementDefaultRoot() {
    return text(kManagement, "DefaultRoot", defaultLibraryRoot());
}
void setManagementDefaultRoot(const std::string& path) {
    putText(kManagement, "DefaultRoot", path);
}

bool promptIfNotOpened() {
    return boolean(kManagement, "PromptIfNotOpened", true);
}
void setPromptIfNotOpened(bool value) {
    putBool(kManagement, "PromptIfNotOpened", value);
}
// PromptDays is read both as text (default "10") and as a number (default 10); its setter stores
// text.
std::string promptDaysText() {
    return text(kManagement, "PromptDays", "10");
}
// A stored text that is not a number is handled by readInteger, not here.
std::int64_t promptDays() {
    return integer32(kManagement, "PromptDays", 10);
}
void setPromptDaysText(const std::string& value) {
    putText(kManagement, "PromptDays", value);
}
bool autoDelete() {
    return boolean(kManagement, "AutoDelete", false);
}
void setAutoDelete(bool value) {
    putBool(kManagement, "AutoDelete", value);
}
std::string deleteDaysText() {
    return text(kManagement, "DeleteDays", "30");
}
void setDeleteDaysText(const std::string& value) {
    putText(kManagement, "DeleteDays", value);
}
bool showMenu() {
    return boolean(kManagement, "ShowMenu", false);
}
void setShowMenu(bool value) {
    putBool(kManagement, "ShowMenu", value);
}

// ---- VirusScanner

std::string commandLine() {
    return text(kVirusScanner, "CommandLine", "");
}
// When VirusScanner/CommandLine is absent, Main/ScannerPath is used; scannerPath() is evaluated on
// every call, even when the key exists.
std::string commandLineForOptions() {
    return text(kVirusScanner, "CommandLine", scannerPath());
}
void setCommandLine(const std::string& path) {
    putText(kVirusScanner, "CommandLine", path);
}
std::string parameters() {
    return text(kVirusScanner, "Parameters", "");
}
void setParameters(const std::string& value) {
    putText(kVirusScanner, "Parameters", value);
}
bool scanWhenDone() {
    return boolean(kVirusScanner, "ScanWhenDone", false);
}
void setScanWhenDone(bool value) {
    putBool(kVirusScanner, "ScanWhenDone", value);
}

// ---- ToolBar

const char* toolButtonKey(ToolButton button) {
    // The final "" is reached only by a value outside the listed enumerators.
    switch (button) {
        case ToolButton::New:
            return "New";
        case ToolButton::Delete:
            return "Delete";
        case ToolButton::Props:
            return "Props";
        case ToolButton::Options:
            return "Options";
        case ToolButton::Report:
            return "Report";
        case ToolButton::Style:
            return "Style";
        case ToolButton::Help:
            return "Help";
        case ToolButton::Browser:
            return "Browser";
        case ToolButton::Virus:
            return "Virus";
    }
    return "";
}

bool toolButtonShown(ToolButton button) {
    // Browser and Virus are hidden until set; every other button is shown by default.
    const bool shownByDefault = button != ToolButton::Browser && button != ToolButton::Virus;
    return boolean(kToolBar, toolButtonKey(button), shownByDefault);
}

void setToolButtonShown(ToolButton button, bool shown) {
    putBool(kToolBar, toolButtonKey(button), shown);
}

std::string browserCL() {
    return text(kToolBar, "BrowserCL", "");
}
// Falls back to Main/BrowserPath when ToolBar/BrowserCL is absent.
std::string browserCLForOptions() {
    return text(kToolBar, "BrowserCL", browserPath());
}
void setBrowserCL(const std::string& path) {
    putText(kToolBar, "BrowserCL", path);
}
std::string virusCL() {
    return text(kToolBar, "VirusCL", "");
}
// Falls back to Main/ScannerPath when ToolBar/VirusCL is absent.
std::string virusCLForOptions() {
    return text(kToolBar, "VirusCL", scannerPath());
}
void setVirusCL(const std::string& path) {
    putText(kToolBar, "VirusCL", path);
}

// ---- Downloads

std::int64_t simultaneousDownloads() {
    // Clamped only on reading: a stored value above kMaxSimultaneous reads as kMaxSimultaneous,
    // while the setter stores any value unchanged.
    return std::clamp(integer(kDownloads, "Simultaneous", 3), kMinSimultaneous, kMaxSimultaneous);
}
void setSimultaneousDownloads(std::int64_t n) {
    putInteger(kDownloads, "Simultaneous", n);
}

// A negative stored limit reads as 0.
std::int64_t globalSpeedLimit() {
    return std::clamp(integer(kDownloads, "SpeedLimit", 0), std::int64_t{0}, kMaxSpeedLimit);
}
void setGlobalSpeedLimit(std::int64_t kibPerSecond) {
    putInteger(kDownloads, "SpeedLimit", kibPerSecond);
}

// Like Simultaneous, the stored value is kept and only the value read is brought into range.
std::int64_t connectionsPerDownload() {
    return std::clamp(integer(kDownloads, "Connections", 4), kMinConnections, kMaxConnections);
}
void setConnectionsPerDownload(std::int64_t n) {
    putInteger(kDownloads, "Connections", n);
}

bool resumeUnfinishedAtStart() {
    return boolean(kDownloads, "ResumeAtStart", true);
}
void setResumeUnfinishedAtStart(bool on) {
    putBool(kDownloads, "ResumeAtStart", on);
}

CompletionNotice completionNotice() {
    // Stored 1 and 2 map to Notification and Both; 0, an absent key and any other number give
    // MessageBox.
    switch (integer(kDownloads, "CompletionNotice", 0)) {
        case 1:
            return CompletionNotice::Notification;
        case 2:
            return CompletionNotice::Both;
        default:
            return CompletionNotice::MessageBox;
    }
}
void setCompletionNotice(CompletionNotice notice) {
    // Stores the enum's underlying integer.
    putInteger(kDownloads, "CompletionNotice", static_cast<std::int64_t>(notice));
}

bool notifyFailures() {
    return boolean(kDownloads, "NotifyFailures", true);
}
void setNotifyFailures(bool on) {
    putBool(kDownloads, "NotifyFailures", on);
}

// ---- Encodings

std::optional<ViewStyle> viewStyleFromValue(std::int64_t value) {
    // Only 1 to 4 are accepted; 0 or 5 give nullopt.
    if (value < 1 || value > 4)
        return std::nullopt;
    return static_cast<ViewStyle>(value);
}

std::int64_t viewStyleValue(ViewStyle style) {
    return static_cast<std::int64_t>(style);
}

// The same 1 to 4 range as for view styles.
std::optional<ToolAlign> toolAlignFromValue(std::int64_t value) {
    if (value < 1 || value > 4)
        return std::nullopt;
    return static_cast<ToolAlign>(value);
}

std::int64_t toolAlignValue(ToolAlign align) {
    return static_cast<std::int64_t>(align);
}

}  // namespace fm::dlmain
