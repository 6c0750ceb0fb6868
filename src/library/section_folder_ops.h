// Creating and renaming sections and folders: the checks the New Section and
// New Folder dialogs and the in-place renames make, and the order in which
// the disk and the catalogue change.
//
// Order on disk: creation makes the directory first and then writes the
// catalogue; renaming moves the INI files first, then the directory, then
// writes the catalogue. Downloaded files inside the directories are never
// touched.
//
// Names are used without surrounding blanks: INI values lose them when read
// back, so a name stored with a trailing blank would no longer match the
// directory made from it.
//
// Every refusal is a NameRefused whose what() is the message the user sees;
// the caller shows it and leaves the dialog or edit box open. Other
// failures (a directory that cannot be created or moved, a catalogue that
// cannot be written) are LibraryError / IniWriteError with a clear message,
// and leave the catalogue as it was.
#pragma once

#include <string>
#include <string_view>

#include "library/names.h"

namespace fm {

class Catalogue;

// A name the user typed was refused; what() is the message to show.
class NameRefused : public LibraryError {
  public:
    using LibraryError::LibraryError;
};

namespace opmsg {
inline constexpr const char* kSectionExists =
    "That section already exists, please choose another name.";
inline constexpr const char* kSectionEmpty = "Please specify a name for the new section.";
inline constexpr const char* kFolderExistsInSection =
    "That folder already exists under that section, please choose another name.";
inline constexpr const char* kFolderExists =
    "That folder already exists, please choose another name.";
inline constexpr const char* kFolderRenameEmpty = "Please specify a name for this folder.";
inline constexpr const char* kNoSectionChosen = "Please choose a section for the new folder.";
inline constexpr const char* kNoIconChosen = "Please choose an icon for the new folder.";
}  // namespace opmsg

// The name without leading and trailing blanks (spaces and tabs).
std::string trimmedName(std::string_view name);

// True when a directory of that path (with or without a final '/') exists,
// also when only a directory differing in letter case exists.
bool directoryExistsAnyCase(const std::string& path);

// --- New Section ---

// What the dialog's location field shows: base (with a final '/' added when
// missing) + trimmed name + '/'.
std::string newSectionLocation(const std::string& base, std::string_view typedName);

struct CreatedSection {
    int number = 0;  // Header<number>, from 1
    std::string name;
    std::string location;
};

// Checks in the dialog's order (forbidden character, empty name, location
// already a directory or name already a section), then appends the section
// (directory first, then headers.ini).
CreatedSection createSection(Catalogue& catalogue, std::string_view typedName,
                             const std::string& location);

// --- New Folder ---

struct CreatedFolder {
    int sectionNumber = 0;
    int number = 0;  // Cat<number>, from 1
    std::string name;
};

// sectionIndex counts from 0 (-1: none chosen); icon -1: none chosen. A folder
// whose directory exists already adopts it with the files in it.
CreatedFolder createFolder(Catalogue& catalogue, int sectionIndex, std::string_view typedName,
                           int icon);

// --- renames ---

struct RenameResult {
    bool changed = false;  // false: same name, nothing to do
    std::string name;      // the name now recorded
    std::string location;  // sections: the new Location (ends in '/')
};

// Renames the section `oldName` whose Location is `location`. The section
// list file and every folder info file follow the name; the directory moves
// to the same parent under the new name. A directory that the system refuses
// to move stops the rename with the INI files moved back, so nothing points
// at a directory that does not exist; a section whose directory is missing
// is renamed in the catalogue alone.
RenameResult renameSection(Catalogue& catalogue, const std::string& oldName,
                           const std::string& location, std::string_view typedNewName);

// Renames folder `oldName` of section `sectionName` (Location `location`):
// info file first, then the directory, then Cat<m>'s Name. Failures as for
// renameSection.
RenameResult renameFolder(Catalogue& catalogue, const std::string& sectionName,
                          const std::string& location, const std::string& oldName,
                          std::string_view typedNewName);

}  // namespace fm
