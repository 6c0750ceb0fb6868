// The catalogue of the download library: which sections and folders exist, in
// which order, where their directories are and which icon each folder shows.
//
// Files, all in the profile directory:
//   headers.ini         [Main] NumHeads=N; [Header<n>] Name=, Location=
//   "<section>.ini"     [Main] NumCats=M;  [Cat<m>]    Name=, Icon=
// Numbers run contiguously from 1; the number order is the display order.
// A Location is an absolute directory ending in '/'; the folder directory is
// Location + folder name + '/'.
//
// Nothing is cached: every call opens the INI file it needs (the INI layer
// keeps parsed copies, validated on each call). Names are compared exactly,
// with regard to case; when several entries match, the highest number wins.
// On disk, a directory or file whose name differs only in case resolves to
// the existing one (folder "games" is directory "Games" when that exists).
//
// Method names are the operation names of the design in camelCase
// (SectionCount -> sectionCount, AppendFolder -> appendFolder, ...).
//
// Errors: LibraryError / DirectoryError (library/names.h) for refused names
// and directories that cannot be created; IniWriteError for refused writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "library/names.h"

namespace fm {

class Catalogue {
  public:
    // The catalogue of the profile the process runs with (Profile::current(),
    // asked at each call).
    Catalogue() = default;
    // The catalogue of the given profile.
    explicit Catalogue(const Profile& profile) : profile_(profile) {}

    // The profile directory in use, ending in '/'.
    std::string profileDirectory() const;
    // Path of headers.ini (an existing case variant wins).
    std::string headersFile() const;
    // Path of the section's folder list "<section>.ini". Throws LibraryError
    // when the name cannot be a file name (empty, ".", "..", holds '/').
    std::string sectionListFile(const std::string& section) const;

    // --- section list (headers.ini) ---

    // N from "NumHeads" ("Numheads" is the same key); 0 when absent.
    int sectionCount() const;
    // "Name" of Header1..HeaderN in order; a missing name reads as "".
    std::vector<std::string> sectionNames() const;
    // "Name" of Header<n>; "" when absent.
    std::string sectionName(int sectionNumber) const;
    // Highest n whose Name equals `section` exactly; 0 when none.
    int headerNumber(const std::string& section) const;
    // "Location" of Header<n>; "" when absent. A relative Location is taken
    // relative to the profile directory, never the working directory.
    std::string sectionLocation(int sectionNumber) const;

    // --- folder lists ---

    // "Name" of Cat1..CatM of the section's folder list; empty when the list
    // is absent or the section name is unusable as a file name.
    std::vector<std::string> folderNames(const std::string& section) const;
    // "Name" of Cat<m> of the section's folder list; "" when absent.
    std::string folderName(const std::string& section, int folderNumber) const;
    // Highest m whose Name equals `folder` exactly; 0 when none.
    int categoryNumber(const std::string& section, const std::string& folder) const;
    // "Icon" of Cat<m>; 0 when absent or not a number.
    int folderIcon(const std::string& section, int folderNumber) const;

    // --- paths ---

    // Location of the section + folder name + '/'. When no directory of that
    // exact spelling exists but one differing only in case does, that one is
    // returned. Throws LibraryError when the folder name is not a safe path
    // component or the section has no Location.
    std::string folderDirectory(int sectionNumber, const std::string& folder) const;
    // profile + "<section>-<folder>.ini" (an existing case variant wins).
    // Throws LibraryError when the joined name is not a safe file name.
    std::string folderInfoFile(const std::string& section, const std::string& folder) const;

    // --- changes ---

    // Creates `location` with its parents, then NumHeads := N+1 and Name,
    // Location of Header<N+1>. A location without a final '/' gets one.
    // Names are stored without surrounding blanks (INI values lose them).
    // Refuses a bad name (checkName Section) and an empty location
    // ("Unable to create directory") before touching anything. Returns N+1.
    int appendSection(const std::string& name, const std::string& location);
    // Creates Location + folder + '/' (reusing an existing directory, also one
    // differing only in case), then NumCats := M+1 and Name, then Icon, of
    // Cat<M+1>. Returns the new number as read back from NumCats.
    int appendFolder(int sectionNumber, const std::string& section, const std::string& folder,
                     int icon);
    // Removes Header<n>, moving the later entries down; touches only headers.ini.
    // Out-of-range numbers change nothing.
    void removeSectionEntry(int sectionNumber);
    // Removes Cat<m> of the section's list, moving the later entries down.
    void removeFolderEntry(const std::string& section, int folderNumber);
    // Swaps Name and Icon of two folder entries (one atomic write).
    void exchangeFolderEntries(const std::string& section, int first, int second);

    // --- first run ---

    // The default library (three sections, ten folders, thirteen
    // directories), appended without clearing anything first. The root is
    // [Main] DefaultRoot of dlmain.ini, read afresh per section, else
    // the profile's defaultLibraryRoot().
    void createDefaultLibrary();
    // When [Main] FirstRun of dlmain.ini is true (default true) and no library
    // exists yet (library/first_run.h): builds the default library, then
    // writes FirstRun=0. Returns whether it did.
    bool createDefaultLibraryIfFirstRun();

    // Creates the directory and every missing parent. Throws DirectoryError:
    // "Unable to create directory" for an empty path, else
    // "Unable to create directory <path>: <system reason>".
    static void createDirectories(const std::string& path);

  private:
    std::optional<Profile> profile_;  // none: the current profile
};

// Location + folder, with the case of an existing directory (see above),
// without validation. For callers that already hold a location.
std::string resolveDirectoryCase(const std::string& parent, const std::string& name);

}  // namespace fm
