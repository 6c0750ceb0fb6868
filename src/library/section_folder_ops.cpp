/*
 * Validates and carries out the creation and renaming of sections and folders. A typed name is
 * trimmed of spaces and tabs, checked by refuseBadName or the same steps inline, then checked
 * against the catalogue and the name-clash helpers; every refusal is thrown as NameRefused before
 * anything changes. Creation leaves all writing to Catalogue::appendSection or appendFolder.
 * Renames record each no-replace rename in a local Moves object, so a failure in any later step,
 * including the final catalogue write, renames everything back in reverse order before the
 * exception goes on to the caller.
 */
#include "library/section_folder_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "library/catalogue.h"
#include "library/name_clash.h"
#include "core/ini_file.h"
#include "core/no_replace_rename.h"

namespace fm {
namespace {

// Only spaces and tabs count here, so a name containing a line break keeps it after trimming.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// stat follows symbolic links, so a link to a directory counts as a directory here and in isFile's
// case as a file.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps a lone "/" intact: "///" gives "/", "/lib/Games//" gives "/lib/Games".
std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An empty path becomes "/", so newSectionLocation with an empty base yields "/<name>/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The directory a path names, without its last component, ending in '/'.
std::string parentOf(const std::string& location) {
    // "/lib/Games/" gives "/lib/"; "Games" with no slash gives "", which renameSection later
    // refuses as a section without a recorded location.
    const std::string dir = withoutSlash(location);
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
        return {};
    return dir.substr(0, slash + 1);
}

// Renames done so far, undone in reverse order when a later step fails.
class Moves {
  public:
    // Throws LibraryError when the system refuses, and when anything is
    // already at `to`: a rename never replaces a file or directory.
    void move(const std::string& from, const std::string& to) {
        // renameNoReplace returns an error number for strerror, 0 on success.
        if (const int err = renameNoReplace(from, to); err != 0) {
            throw LibraryError("Unable to rename \"" + from + "\" to \"" + to +
                               "\": " + std::strerror(err));
        }
        // Recorded only after success, so undo never reverses a rename that did not happen.
        done_.emplace_back(from, to);
    }
    // The results of the reverse renames are not checked, which keeps undo from throwing while a
    // catch block is rethrowing the first exception.
    void undo() noexcept {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it)
            renameNoReplace(it->second, it->first);
        done_.clear();
    }

  private:
    std::vector<std::pair<std::string, std::string>> done_;
};

// The refusal for a typed section or folder name that breaks the name rules
// (forbidden character, empty, "." or ".."), with `emptyMessage` for a name
// that is empty after trimming.
void refuseBadName(std::string_view typed, NameKind kind, const char* emptyMessage) {
    // The forbidden-character test runs on the raw text; only then is it trimmed, so "   " is
    // refused with emptyMessage rather than a name problem.
    if (hasForbiddenCharacter(typed))
        throw NameRefused(nameProblem(typed, kind));
    const std::string name = trimmedName(typed);
    if (name.empty())
        throw NameRefused(emptyMessage);
    const std::string problem = nameProblem(name, kind);
    if (!problem.empty())
        throw NameRefused(problem);
}

}  // namespace

// "  Games\t" gives "Games"; text of blanks only gives "".
std::string trimmedName(std::string_view name) {
    std::size_t b = 0, e = name.size();
    while (b < e && isBlank(name[b]))
        ++b;
    while (e > b && isBlank(name[e - 1]))
        --e;
    return std::string(name.substr(b, e - b));
}

// The exact path is tried first; otherwise the last component is looked up within its parent by
// resolveDirectoryCase and that result is tested, so "/lib/games" is found when "/lib/Games"
// exists. A path without a slash gets only the exact test.
bool directoryExistsAnyCase(const std::string& path) {
    const std::string dir = withoutSlash(path);
    if (isDirectory(dir))
        return true;
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
        return false;
    return isDirectory(resolveDirectoryCase(dir.substr(0, slash + 1), dir.substr(slash + 1)));
}

// base "/lib", typed " Games " gives "/lib/Games/".
std::string newSectionLocation(const std::string& base, std::string_view typedName) {
    return withSlash(base) + trimmedName(typedName) + "/";
}

// The location is tested as given, not rebuilt from the name, so it must be the text
// newSectionLocation produced; sectionFileClash gets no old name to exclude.
CreatedSection createSection(Catalogue& catalogue, std::string_view typedName,
                             const std::string& location) {
    refuseBadName(typedName, NameKind::Section, opmsg::kSectionEmpty);
    const std::string name = trimmedName(typedName);
    if (directoryExistsAnyCase(location) || catalogue.headerNumber(name) != 0)
        throw NameRefused(opmsg::kSectionExists);
    if (std::string clash = sectionFileClash(catalogue, name, {}); !clash.empty())
        throw NameRefused(clash);
    CreatedSection created;
    created.location = withSlash(location);
    created.number = catalogue.appendSection(name, created.location);
    created.name = name;
    return created;
}

// sectionIndex counts from 0 while section numbers count from 1, so -1 (none chosen) becomes 0 and
// is refused with kNoSectionChosen, as is any index past the last section.
CreatedFolder createFolder(Catalogue& catalogue, int sectionIndex, std::string_view typedName,
                           int icon) {
    refuseBadName(typedName, NameKind::Folder, "Please specify a name for the new folder.");
    const std::string name = trimmedName(typedName);
    const int number = sectionIndex + 1;
    if (sectionIndex < 0 || number > catalogue.sectionCount())
        throw NameRefused(opmsg::kNoSectionChosen);
    if (icon < 0)
        throw NameRefused(opmsg::kNoIconChosen);
    const std::string section = catalogue.sectionName(number);
    if (catalogue.categoryNumber(section, name) != 0)
        throw NameRefused(opmsg::kFolderExistsInSection);
    if (std::string clash = folderFileClash(catalogue, section, name, {}); !clash.empty())
        throw NameRefused(clash);
    CreatedFolder created;
    created.sectionNumber = number;
    created.number = catalogue.appendFolder(number, section, name, icon);
    created.name = name;
    return created;
}

// Both the raw and the trimmed text are compared with the old name, so retyping " Games" for
// "Games" returns changed false with nothing touched.
RenameResult renameSection(Catalogue& catalogue, const std::string& oldName,
                           const std::string& location, std::string_view typedNewName) {
    const std::string name = trimmedName(typedNewName);
    if (typedNewName == oldName || name == oldName)
        return {false, oldName, location};
    if (hasForbiddenCharacter(typedNewName))
        throw NameRefused(nameProblem(typedNewName, NameKind::Section));
    // The new directory keeps the old parent; when the location has no slash the parent is empty
    // and the refusal for that comes only after the name checks.
    const std::string parent = parentOf(location);
    const std::string newLocation = parent + name + "/";
    if (name.empty())
        throw NameRefused(opmsg::kSectionEmpty);
    if (directoryExistsAnyCase(newLocation))
        throw NameRefused(opmsg::kSectionExists);
    if (const std::string problem = nameProblem(name, NameKind::Section); !problem.empty())
        throw NameRefused(problem);
    if (catalogue.headerNumber(name) != 0)
        throw NameRefused(opmsg::kSectionExists);
    if (std::string clash = sectionFileClash(catalogue, name, oldName); !clash.empty())
        throw NameRefused(clash);
    // Looked up after all name checks; 0 means the old name is not listed in the header file.
    const int n = catalogue.headerNumber(oldName);
    if (n == 0)
        throw LibraryError("The section \"" + oldName + "\" is not in the library.");
    if (parent.empty())
        throw LibraryError("No location is recorded for the section \"" + oldName + "\".");

    // Read before anything moves, because the list file holding these names is renamed below.
    const std::vector<std::string> folders = catalogue.folderNames(oldName);
    Moves moves;
    try {
        // The INI files first: the folder list and every folder's records.
        const std::string oldList = catalogue.sectionListFile(oldName);
        if (isFile(oldList))
            moves.move(oldList, catalogue.profileDirectory() + name + ".ini");
        for (const std::string& folder : folders) {
            // A folder name that is not one safe path component is skipped, so its info file stays
            // under the old section name.
            if (!isSafePathComponent(folder))
                continue;
            const std::string oldInfo = catalogue.folderInfoFile(oldName, folder);
            if (isFile(oldInfo))
                moves.move(oldInfo, catalogue.profileDirectory() + name + "-" + folder + ".ini");
        }
        // Then the directory. A section whose directory has gone (deleted
        // outside the program) has nothing to move.
        const std::string oldDir = withoutSlash(location);
        // If this move fails, the catch block puts the INI files back under the old name.
        if (isDirectory(oldDir))
            moves.move(oldDir, withoutSlash(newLocation));
        // Last the catalogue, in one write.
        const std::string header = "Header" + std::to_string(n);
        // If this write throws, every rename above is undone, so disk and catalogue both still
        // show the old name.
        IniFile(catalogue.headersFile()).update([&](IniDocument& doc) {
            doc.set(header, "Name", name);
            doc.set(header, "Location", newLocation);
        });
    } catch (...) {
        moves.undo();
        throw;
    }
    return {true, name, newLocation};
}

// Same check order and rollback as renameSection, with the directory test made inside the
// section's location.
RenameResult renameFolder(Catalogue& catalogue, const std::string& sectionName,
                          const std::string& location, const std::string& oldName,
                          std::string_view typedNewName) {
    const std::string name = trimmedName(typedNewName);
    if (typedNewName == oldName || name == oldName)
        return {false, oldName, location};
    if (hasForbiddenCharacter(typedNewName))
        throw NameRefused(nameProblem(typedNewName, NameKind::Folder));
    if (name.empty())
        throw NameRefused(opmsg::kFolderRenameEmpty);
    if (directoryExistsAnyCase(withSlash(location) + name))
        throw NameRefused(opmsg::kFolderExists);
    if (const std::string problem = nameProblem(name, NameKind::Folder); !problem.empty())
        throw NameRefused(problem);
    if (catalogue.categoryNumber(sectionName, name) != 0)
        throw NameRefused(opmsg::kFolderExists);
    if (std::string clash = folderFileClash(catalogue, sectionName, name, oldName); !clash.empty())
        throw NameRefused(clash);
    // Found before anything moves; 0 means the folder is not listed in this section.
    const int m = catalogue.categoryNumber(sectionName, oldName);
    if (m == 0)
        throw LibraryError("The folder \"" + oldName + "\" is not in the section \"" + sectionName +
                           "\".");

    Moves moves;
    try {
        // The info file follows the name as "<section>-<new name>.ini" in the profile directory.
        const std::string oldInfo = catalogue.folderInfoFile(sectionName, oldName);
        if (isFile(oldInfo)) {
            moves.move(oldInfo, catalogue.profileDirectory() + sectionName + "-" + name + ".ini");
        }
        // resolveDirectoryCase finds the directory even when its letter case differs from the
        // recorded name; the target uses the new name exactly as typed and trimmed.
        const std::string oldDir = withoutSlash(resolveDirectoryCase(location, oldName));
        if (isDirectory(oldDir))
            moves.move(oldDir, withSlash(location) + name);
        // Only Cat<m>'s Name changes; a write failure here undoes both renames above.
        IniFile(catalogue.sectionListFile(sectionName))
            .writeString("Cat" + std::to_string(m), "Name", name);
    } catch (...) {
        moves.undo();
        throw;
    }
    return {true, name, location};
}

}  // namespace fm
