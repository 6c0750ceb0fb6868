// The wizard's search for installed web browsers and virus scanners.
//
// One depth-first walk per root, first match only: in each directory the
// files are looked at before any subdirectory is entered, so for every name
// the first file met by the walk is the one found, exactly as if each name
// were searched on its own. All names are looked for in one walk, which
// reads every directory once instead of once per name.
//
// Names match without regard to case ("IEXPLORE.EXE" finds iexplore.exe).
// Only executable regular files count (a link counts as what it points to).
// Directories that cannot be listed are skipped without a message. Symbolic
// links to directories are never entered, and a directory reached twice
// (bind mounts) is walked once: visited directories are remembered by
// device and inode. Subdirectories are walked in name order (ignoring case)
// so that the result does not depend on how the file system orders entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

namespace fm::detection {

// The two browser slots of the wizard's page 2. On this platform the Mozilla
// family stands where Netscape stood and the Chromium family where Internet
// Explorer stood; the Windows names are still found (under Wine, say).
enum class Browser { InternetExplorer, Netscape };

struct BrowserName {
    const char* fileName;
    Browser slot;
};

// In order of preference per slot: the first one found fills the slot.
inline constexpr BrowserName kBrowserNames[] = {
    {"chromium", Browser::InternetExplorer},
    {"chromium-browser", Browser::InternetExplorer},
    {"google-chrome", Browser::InternetExplorer},
    {"google-chrome-stable", Browser::InternetExplorer},
    {"IEXPLORE.EXE", Browser::InternetExplorer},
    {"firefox", Browser::Netscape},
    {"firefox-esr", Browser::Netscape},
    {"NETSCAPE.EXE", Browser::Netscape},
};

struct ScannerName {
    const char* fileName;
    const char* description;
};

// In the order their list items are appended.
inline constexpr ScannerName kScannerNames[] = {
    {"clamscan", "ClamAV for Linux - clamscan"},
    {"clamdscan", "ClamAV Daemon for Linux - clamdscan"},
    {"SCAN32.EXE", "McAfee VirusScan for Windows - scan32.exe"},
    {"SCAN95.EXE", "McAfee VirusScan for Windows - scan95.exe"},
    {"SCAN.EXE", "McAfee VirusScan for DOS - scan.exe"},
    {"NAVW32.EXE", "Norton AntiVirus for Windows - navw32.exe"},
    {"NAVW.EXE", "Norton AntiVirus for Windows - navw.exe"},
    {"NAV.EXE", "Norton AntiVirus for DOS - nav.exe"},
    {"MSAV.EXE", "Microsoft AntiVirus for DOS - msav.exe"},
    {"TBSCAN.EXE", "ThunderByte Anti-Virus - tbscan.exe"},
};

// The caption of a browser slot's check box on the wizard's page 2: the name
// of the browser whose program `path` is ("&Firefox", "&Google Chrome"...;
// the Windows names keep their captions "&Netscape (2.0+)" and "&Internet
// Explorer (3.0+)"), the program's own file name for any other program, and
// the family's usual browser while the slot is empty.
std::string browserCaption(Browser slot, const std::string& path);

// The fixed items 0 and 1 of the scanner list.
inline constexpr const char* kNoScannerItem = "Do not configure a scanner at this time.";
inline constexpr const char* kOwnScannerItem = "I wish to specify my own scanner.";
// Between a scanner's description and its path; the list shows only the
// description, the path being far to the right.
inline constexpr std::size_t kItemGap = 38;

// "<description>" + 38 blanks + the full path.
std::string scannerItem(const std::string& description, const std::string& path);
// The path in a list item: from the first "c:\" (items of the original
// Windows form) or the first '/' that follows the gap of blanks, to the end;
// an item holding neither is taken whole.
std::string pathOfItem(std::string_view item);

// Where the search looks: the directories of PATH first, in their order, then
// the usual launcher directories, so that a browser's
// start script in a bin directory wins over the binary deep in a lib
// directory, then the trees programs are installed in. Roots that do not
// exist are skipped by the walk.
std::vector<std::string> defaultRoots();

struct Found {
    std::string directory;  // ends in '/'
    std::string name;       // as the file system spells it
    std::string path() const { return directory + name; }
};

struct Result {
    std::string ieLocation;  // full path, empty when not found
    std::string nsLocation;
    std::vector<std::string> scannerItems;  // in kScannerNames order
};

// What a running search reports to the window that waits for it.
struct Progress {
    std::atomic<std::uint64_t> directories{0};
    std::atomic<bool> cancel{false};
};

// Test seam: how a directory is opened; nullptr means it cannot be listed.
using DirectoryOpener = std::function<DIR*(const std::string& path)>;

// The walk. `names` are matched without regard to case; the result holds,
// per name, the first file found (empty Found::name when none). Safe to run
// on a worker thread; `progress` may be null.
std::vector<Found> findFirst(const std::vector<std::string>& roots,
                             const std::vector<std::string>& names, Progress* progress = nullptr,
                             const DirectoryOpener& opener = {});

// The whole detection: browsers, then scanners.
Result detect(const std::vector<std::string>& roots, Progress* progress = nullptr,
              const DirectoryOpener& opener = {});

}  // namespace fm::detection
