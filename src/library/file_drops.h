// Files dropped on the library window as rules: where each goes, the replace
// question, the refused directories and the records that travel with a
// file. The library session runs them with the target it decides.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fm {

class Prompter;

namespace filemsg {
inline constexpr const char* kConfirmReplaceCaption = "Confirm File Replace";
inline constexpr const char* kNoSection =
    "You must create a section and folder for these files to be placed in.";
inline constexpr const char* kEmptySection =
    "You cannot add files to an empty section.  Please create a folder for these files to be "
    "placed in.";
}  // namespace filemsg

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

}  // namespace fm
