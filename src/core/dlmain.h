// Typed access to every key of dlmain.ini, the one settings file.
//
// Each function opens the file afresh (through the INI cache, which sees
// every earlier write), so a value written by one window is what the next
// read anywhere returns. Nothing here keeps values. Readers take the
// defaults below when a key is absent or not a valid number; where two
// windows read one key with different defaults, there are two readers, named
// after the one that differs. Writers throw IniWriteError when the file
// cannot be written; keys written before stay written.
//
// The "Position" section (library window bounds) is the tray's business and
// is read and written there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/ini_file.h"

namespace fm::dlmain {

// Section and key names as they are written (matching ignores case).
inline constexpr const char* kMain = "Main";
inline constexpr const char* kGeneral = "General";
inline constexpr const char* kDownload = "Download";
inline constexpr const char* kManagement = "Management";
inline constexpr const char* kVirusScanner = "VirusScanner";
inline constexpr const char* kToolBar = "ToolBar";
inline constexpr const char* kDownloads = "Downloads";

// The settings file of the current profile.
IniFile file();

// ---- Main

bool firstRun();  // default true
void setFirstRun(bool value);

std::int64_t viewStyle();  // raw value, default 3; see viewStyleFromValue
void setViewStyle(std::int64_t value);

std::int64_t toolAlign();  // raw value, default 3; see toolAlignFromValue
void setToolAlign(std::int64_t value);

bool showToolLabels();  // default true
void setShowToolLabels(bool value);

std::int64_t numIcons();  // default 62; never written
std::string iconFile();   // default "icons.dll", relative to the profile; never written

// Root of the default library built on the first run; default
// defaultLibraryRoot() (the profile directory, or the user's download
// directory + "Fetchmoor/" for the XDG profile). Never written.
std::string firstRunRoot();

void setIEPath(const std::string& path);  // never read
void setNSPath(const std::string& path);  // never read
std::string scannerPath();                // default empty; never written
std::string browserPath();                // default empty; never written

// ---- General

bool autoStart();  // default true
void setAutoStart(bool value);
void setDetectIE(bool value);  // never read
void setDetectNS(bool value);  // never read

// ---- Download

bool downloadDetect();  // default true
void setDownloadDetect(bool value);

std::int64_t defaultSection();  // Options dialog and download dialog: default 0
// The check made when a section is deleted: default -1, so an absent key
// never equals the position of the deleted section.
std::int64_t defaultSectionForDeletion();
void setDefaultSection(std::int64_t position);

std::int64_t defaultCat();             // default 0
std::int64_t defaultCatForDeletion();  // default -1, as above
void setDefaultCat(std::int64_t position);

std::int64_t openWhen();  // default 0; also spelled "Openwhen" (the same key)
void setOpenWhen(std::int64_t position);

bool autoMin();  // default true
void setAutoMin(bool value);

std::int64_t speed();                 // Options dialog, statistics: default 28800
std::int64_t speedForStartupCheck();  // library window start-up: default 0 (not configured)
void setSpeed(std::int64_t bitsPerSecond);

// "Proxy" in "Download": a proxy URL for HTTP(S) downloads that takes precedence over the
// environment's; default empty (the environment decides).
std::string proxy();
void setProxy(const std::string& url);

bool showDetails();  // default true
void setShowDetails(bool value);
bool autoMinimize();  // default false
void setAutoMinimize(bool value);
bool autoClose();  // default false
void setAutoClose(bool value);
bool autoPaste();  // default false
void setAutoPaste(bool value);
bool promptDone();  // default true
void setPromptDone(bool value);
void setSaveAsDefault(bool value);  // never read

// ---- Management

std::int64_t deleteType();  // default 0 (0 recycle bin, 1 permanently)
void setDeleteType(std::int64_t position);
bool confirmDelete();  // default true
void setConfirmDelete(bool value);
bool confirmCatDelete();  // default true
void setConfirmCatDelete(bool value);

// Root for new sections; default defaultLibraryRoot().
std::string managementDefaultRoot();
void setManagementDefaultRoot(const std::string& path);

bool promptIfNotOpened();  // default true
void setPromptIfNotOpened(bool value);
std::string promptDaysText();  // Options and download dialogs: the text, default "10"
std::int64_t promptDays();     // housekeeping: the integer rule, default 10
void setPromptDaysText(const std::string& text);
bool autoDelete();  // default false
void setAutoDelete(bool value);
std::string deleteDaysText();  // default "30"
void setDeleteDaysText(const std::string& text);
bool showMenu();  // default false; also spelled "Showmenu"
void setShowMenu(bool value);

// ---- VirusScanner

std::string commandLine();            // scanning, file pane, download dialog: default empty
std::string commandLineForOptions();  // Options dialog: default scannerPath()
void setCommandLine(const std::string& path);
std::string parameters();  // default empty
void setParameters(const std::string& text);
bool scanWhenDone();  // default false
void setScanWhenDone(bool value);

// ---- ToolBar (also written "Toolbar": the same section)

enum class ToolButton { New, Delete, Props, Options, Report, Style, Help, Browser, Virus };
const char* toolButtonKey(ToolButton button);
// New..Help default true, Browser and Virus default false.
bool toolButtonShown(ToolButton button);
void setToolButtonShown(ToolButton button, bool shown);

std::string browserCL();            // toolbar: default empty
std::string browserCLForOptions();  // Options dialog: default browserPath()
void setBrowserCL(const std::string& path);
std::string virusCL();            // toolbar: default empty
std::string virusCLForOptions();  // Options dialog: default scannerPath()
void setVirusCL(const std::string& path);

// ---- Downloads (the downloads list and its queue)

// How many downloads of the list run at once: 1..20, default 3. A stored
// value outside that range is brought to the nearer end; one that is no
// number reads as the default.
inline constexpr std::int64_t kMinSimultaneous = 1;
inline constexpr std::int64_t kMaxSimultaneous = 20;
std::int64_t simultaneousDownloads();
void setSimultaneousDownloads(std::int64_t n);

// Bandwidth all downloads together may take, KiB/s: 0..kMaxSpeedLimit, 0 (the
// default) for none. Stored values outside the range are brought to the nearer
// end; one that is no number reads as 0. Also the range of a download's own limit.
inline constexpr std::int64_t kMaxSpeedLimit = 1024 * 1024;  // 1 GiB/s
std::int64_t globalSpeedLimit();
void setGlobalSpeedLimit(std::int64_t kibPerSecond);

// Connections one HTTP(S) download may open: 1..16, default 4; read like
// "Simultaneous".
inline constexpr std::int64_t kMinConnections = 1;
inline constexpr std::int64_t kMaxConnections = 16;
std::int64_t connectionsPerDownload();
void setConnectionsPerDownload(std::int64_t n);

bool resumeUnfinishedAtStart();  // default true
void setResumeUnfinishedAtStart(bool on);

// How a finished download is announced. Any other stored value reads as
// MessageBox, the way it was announced before notifications existed.
enum class CompletionNotice { MessageBox = 0, Notification = 1, Both = 2 };
CompletionNotice completionNotice();
void setCompletionNotice(CompletionNotice notice);

bool notifyFailures();  // default true
void setNotifyFailures(bool on);

// ---- Encodings

// "ViewStyle": 1 large icons, 2 list, 3 details, 4 small icons.
enum class ViewStyle { LargeIcons = 1, List = 2, Details = 3, SmallIcons = 4 };
// nullopt for any other value: the view stays as it is.
std::optional<ViewStyle> viewStyleFromValue(std::int64_t value);
std::int64_t viewStyleValue(ViewStyle style);

// "ToolAlign": 1 left, 2 right, 3 top, 4 bottom.
enum class ToolAlign { Left = 1, Right = 2, Top = 3, Bottom = 4 };
std::optional<ToolAlign> toolAlignFromValue(std::int64_t value);
std::int64_t toolAlignValue(ToolAlign align);
// The Options dialog's list ("Left", "Right", "Top", "Bottom") shows the
// value at position value - 1 and stores position + 1. A stored value out
// of 1..4 gives a position out of the list, which selects nothing.
inline std::int64_t toolAlignListPosition(std::int64_t value) {
    return value - 1;
}
inline std::int64_t toolAlignFromListPosition(std::int64_t position) {
    return position + 1;
}

}  // namespace fm::dlmain
