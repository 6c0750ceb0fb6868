// The library window's file actions as rules: the file menu's captions, the
// delete confirmations, files dropped on the window, and the tool bar's
// layout rules. The window asks these and shows the answers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dlmain.h"
#include "library/library_session.h"

namespace fm {

class Prompter;

// --- file menu (PopupMenu1) ---

struct FileMenuCaptions {
    std::string open, del, scan;
};
FileMenuCaptions fileMenuCaptions(int selectedCount);

namespace filemsg {
inline constexpr const char* kConfirmFileDeleteCaption = "Confirm File Delete";
inline constexpr const char* kConfirmReplaceCaption = "Confirm File Replace";
inline constexpr const char* kNoSection =
    "You must create a section and folder for these files to be placed in.";
inline constexpr const char* kEmptySection =
    "You cannot add files to an empty section.  Please create a folder for these files to be "
    "placed in.";
}  // namespace filemsg

// The question before deleting the selected files: with one file its name,
// with several their count.
std::string fileDeleteQuestion(bool recycle, const std::vector<std::string>& selected);

// The Source link's rules live with the library session.

// --- drops ---

enum class DropChoice { Move, Copy, Cancel };

// The two folder messages of a dropped directory.
std::string droppedFolderOnPaneMessage(const std::string& path);    // with a final period
std::string droppedFolderOnButtonMessage(const std::string& path);  // without
std::string replaceQuestion(const std::string& fileName);

// The directory part of a path (up to and including its last '/').
std::string directoryOf(const std::string& path);
// Both directories compared as the drop rules do: upper-cased, with a final '/'.
bool sameDirectory(const std::string& a, const std::string& b);

// Moves (rename; copy and delete across file systems) or copies one file,
// never onto an existing one (a caller that replaces removes it first).
// False when it did not happen.
bool moveFile(const std::string& from, const std::string& to);
bool copyFile(const std::string& from, const std::string& to);

struct DropResult {
    int handled = 0;                  // paths looked at before the drop ended
    bool ended = false;               // stopped early (same directory, or Cancel)
    bool cancelled = false;           // the replace question was cancelled
    std::vector<std::string> placed;  // file names that reached the folder
};

// Records carried with a drop on a folder button: from the current folder's
// info file into the target's, erasing the source record on a move. Only
// files that come from `sourceDirectory` (the folder the pane shows) take
// their record from there; a file from anywhere else gets a record of
// default values, so a namesake's record in the shown folder stays where it
// is.
struct DropRecords {
    std::string sourceInfoFile;
    std::string targetInfoFile;
    std::string sourceDirectory;
};

// Files dropped into `targetDirectory` (ending in '/') after the drop menu
// chose move or copy. For each path: a directory is refused with
// `folderMessage`; an existing file of that name ends the drop when the path
// comes from the target directory itself, otherwise asks the replace question
// (Cancel ends, No skips, Yes replaces). With `records`, each file that
// reached the folder takes its record along; a file that could not be moved
// or copied keeps its record where it was. `pending` runs after each path.
DropResult dropFiles(Prompter& prompter, const std::vector<std::string>& paths,
                     const std::string& targetDirectory, bool move,
                     const std::function<std::string(const std::string&)>& folderMessage,
                     const std::optional<DropRecords>& records,
                     const std::function<void()>& pending = {});

// Files dropped elsewhere on the window: each is moved (never copied, no
// question, no record); a directory is refused with the button message;
// paths longer than 254 characters are skipped. `afterEach` runs after each.
void dropFilesOnWindow(Prompter& prompter, const std::vector<std::string>& paths,
                       const std::string& targetDirectory,
                       const std::function<void()>& afterEach = {});

// --- tool bar ---

// The view styles in the order of their menu items (File menu and Style button).
inline constexpr dlmain::ViewStyle kViewStyleItems[4] = {
    dlmain::ViewStyle::LargeIcons, dlmain::ViewStyle::SmallIcons, dlmain::ViewStyle::List,
    dlmain::ViewStyle::Details};

struct ToolbarButtons {
    bool newButton = true, deleteButton = true, props = true, style = true, report = true;
    bool browser = false, scanner = false, options = true, help = true;
    bool any() const;
};
// s2: one of New, Delete, File Info, View Style and one of Browser, Scanner,
// Options, Help (Report does not count). s3: Browser or Scanner, and Options
// or Help.
bool separator2Shown(const ToolbarButtons& b);
bool separator3Shown(const ToolbarButtons& b);
// Width of a vertical bar with labels: the widest shown caption at 96 dpi;
// nullopt with no button shown (the width stays).
std::optional<int> properWidth(const ToolbarButtons& b);

}  // namespace fm
