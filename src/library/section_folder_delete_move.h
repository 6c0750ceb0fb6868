// Deleting and moving sections and folders, and what their Properties dialog
// shows. The library window drives these in its order: the downloaded files
// and directories first, then the info files, then the catalogue, so a
// failure part-way leaves the catalogue listing what is still there.
//
// Deleting is permanent and silent. It never reaches outside the directory
// being deleted: a folder name that is not one safe path component, or a
// section whose Location is empty, relative or the root, is refused before
// anything is removed; symbolic links inside are removed as links, never
// followed.
//
// Failures are LibraryError whose what() is the message the user sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/names.h"

namespace fm {

class Catalogue;

namespace delmsg {
inline constexpr const char* kConfirmDeleteCaption = "Confirm Delete";
inline constexpr const char* kConfirmFolderDelete =
    "There are either files or file information still located in this folder, are you sure you "
    "want to delete it?";
}  // namespace delmsg

// The folder that becomes current after folder `folderNumber` (from 1) leaves
// a page of `buttonCount` buttons (counted before removal): its index from 0
// among the buttons as they stand before removal, or -1 for none.
int nextCurrentFolderIndex(int buttonCount, int folderNumber);

// Removes a directory with everything in it. Throws LibraryError with the
// system's reason when the directory itself cannot be removed; a missing
// directory is no error.
void removeDirectoryTree(const std::string& directory);

// --- deleting a folder (DelCat) ---

// Resets "DefaultCat" to 0 when it names this folder (m = DefaultCat + 1),
// removes the folder directory with its contents and then the folder info
// file. Returns the folder's number m (0 when it is not listed). When the
// directory cannot be removed, throws and leaves the info file. The catalogue
// entry is left to the caller (Catalogue::removeFolderEntry(section, m)), who
// first chooses the next current folder.
int deleteFolderFiles(const Catalogue& catalogue, const std::string& section,
                      const std::string& location, const std::string& folder);

// --- deleting a section (DelSection) ---

struct SectionDeleteOptions {
    bool sectionInfo = true;  // cbSectionInfo: the catalogue entry (and the page)
    bool folderInfo = true;   // cbCategory: the section folder list
    bool files = false;       // cbFolders: the section directory with all its files
};

// Deletes section `sectionNumber` (from 1) as the Confirm Delete dialog asks:
// "DefaultSection"/"DefaultCat" reset when it is the default section; the
// directory tree when asked (a failure throws and stops there); the info
// files "<name>-*.???" of the profile (never those that belong to another
// listed section's folders); the folder list when asked; the Header entry
// when asked (later sections move down). Returns the section's name.
std::string deleteSection(Catalogue& catalogue, int sectionNumber,
                          const SectionDeleteOptions& options);

// --- moving a folder to another section (MoveCatToSection) ---

// `old` when the names hold no folder of that name, else old followed by the
// smallest k >= 1 that makes a name not among them ("Games", "Games1" ->
// "Games2").
std::string clashFreeFolderName(const std::vector<std::string>& existing, const std::string& old);

struct FolderMove {
    std::string targetName;   // the folder's name in the target section
    int targetNumber = 0;     // its Cat<n> there
    bool sourceFound = true;  // false: the source directory had gone (see below)
};

inline constexpr const char* kMoveSourceMissing =
    "There was an error while moving the folder \"<old>\".  Its corresponding folder could not "
    "be found.";
std::string moveSourceMissingMessage(const std::string& folder);

// Steps up to the files: creates the target directory (one level; an existing
// one refuses the move with DirectoryError before anything changes), appends
// the folder with the source folder's icon to the target list, moves the
// contents of the source directory into it, then removes the source
// directory when it is empty. When the source directory does not exist,
// returns sourceFound false and the caller stops there (the new, empty folder
// stays in the target section).
FolderMove moveFolderContents(Catalogue& catalogue, int sourceSectionNumber, int folderNumber,
                              int targetSectionNumber);

// The rest, after the caller chose the next current folder: removes Cat<m>
// of the source list and carries the info file over to the target name
// (replacing a stale one there).
void finishFolderMove(Catalogue& catalogue, const std::string& sourceSection, int folderNumber,
                      const std::string& folder, const std::string& targetSection,
                      const std::string& targetName);

// --- Properties ---

struct FolderStats {
    std::int64_t files = 0;   // regular files directly in the directory
    std::uint64_t bytes = 0;  // their sizes; unreadable files add nothing
};
FolderStats folderStats(const std::string& directory);
// Bytes / 1024 rounded to the nearest whole number (halves to even) + "k".
std::string kilobytesText(std::uint64_t bytes);

// "NumCats" of the section's list as text, "0" when absent.
std::string folderCountText(const Catalogue& catalogue, const std::string& section);

// Writes "Icon" of Cat<m>.
void setFolderIcon(const Catalogue& catalogue, const std::string& section, int folderNumber,
                   int icon);

}  // namespace fm
