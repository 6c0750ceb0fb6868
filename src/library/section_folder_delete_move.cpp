/*
 * Deletes and moves sections and folders of the library: their directories on disk, their info
 * files in the profile directory and their catalogue entries. Before touching the disk, each entry
 * point rejects a section location that is relative or reduces to the root, and a folder name
 * isSafePathComponent refuses, by throwing LibraryError. A folder move takes two calls:
 * moveFolderContents creates the target directory and catalogue entry and moves the entries, then
 * finishFolderMove removes the source entry and renames the info file under the target name it
 * returned. Failures on single entries are mostly swallowed, so whatever could not be handled
 * stays where it was.
 */
#include "library/section_folder_delete_move.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "library/catalogue.h"
#include "library/name_clash.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/no_replace_rename.h"

namespace fm {
namespace fs = std::filesystem;
namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative char values
// other than EOF.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An empty text stays empty, which checkLocation then rejects.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// A Location that deleting or moving may work below: absolute and not the
// root. Anything else would let a damaged catalogue aim a deletion at the
// whole disk or at the program's working directory.
void checkLocation(const std::string& location) {
    const std::string dir = withSlash(location);
    // The root is caught after lexical normalisation, so a location that only reduces to "/" once
    // "." and ".." are resolved is refused as well.
    if (dir.empty() || dir.front() != '/' || fs::path(dir).lexically_normal() == fs::path("/"))
        throw LibraryError("\"" + location + "\" cannot be used as a section location.");
}

void checkFolderName(const std::string& folder) {
    if (!isSafePathComponent(folder))
        throw LibraryError("\"" + folder + "\" cannot be used as a folder name.");
}

std::string systemReason(const std::error_code& ec) {
    return ec.message();
}

// Moves one entry; across file systems by copy and then removal of the
// original once the copy is complete. Failures leave the entry in place.
void moveEntry(const fs::path& from, const fs::path& to) {
    // Any result other than EXDEV ends here, whether the rename succeeded or failed for another
    // reason; only a move across file systems falls back to copying.
    if (renameNoReplace(from.string(), to.string()) != EXDEV)
        return;
    std::error_code exists;
    // symlink_status makes a dangling symlink at the target count as present.
    if (fs::exists(fs::symlink_status(to, exists)))
        return;  // never onto something already there, nor removing it after a failed copy
    std::error_code copyError;
    // copy_symlinks copies links as links instead of copying what they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (copyError) {
        std::error_code ignore;
        // A partial copy is removed, so the source stays the one complete copy.
        fs::remove_all(to, ignore);
        return;
    }
    std::error_code ignore;
    // Errors are ignored here, so a failed removal leaves the entry in both places.
    fs::remove_all(from, ignore);
}

}  // namespace

// Traced: fewer than two buttons gives -1; folder 1 gives 1; folder 4 gives 2.
int nextCurrentFolderIndex(int buttonCount, int folderNumber) {
    if (buttonCount < 2)
        return -1;
    if (folderNumber <= 1)
        return 1;
    return folderNumber - 2;
}

void removeDirectoryTree(const std::string& directory) {
    std::string dir = directory;
    // Trailing slashes are dropped so that symlink_status looks at a link itself rather than
    // through it; one character is always kept so "/" stays "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    // An absent path is not an error.
    if (ec || !fs::exists(status))
        return;
    fs::remove_all(dir, ec);
    if (ec)
        throw LibraryError("Unable to remove directory " + directory + ": " + systemReason(ec));
}

int deleteFolderFiles(const Catalogue& catalogue, const std::string& section,
                      const std::string& location, const std::string& folder) {
    checkFolderName(folder);
    checkLocation(location);
    const int number = catalogue.categoryNumber(section, folder);
    // The stored default is one lower than the folder number: folder 3 with a stored default of 2
    // resets it to 0. A number of 0 never resets it.
    if (number != 0 && number == dlmain::defaultCatForDeletion() + 1)
        dlmain::setDefaultCat(0);
    removeDirectoryTree(resolveDirectoryCase(withSlash(location), folder));
    const std::string info = catalogue.folderInfoFile(section, folder);
    std::error_code ec;
    // A missing info file is not an error.
    fs::remove(info, ec);
    return number;
}

std::string deleteSection(Catalogue& catalogue, int sectionNumber,
                          const SectionDeleteOptions& options) {
    const std::string name = catalogue.sectionName(sectionNumber);
    const std::string location = catalogue.sectionLocation(sectionNumber);
    // The same off-by-one rule as for folders; deleting the default section also clears the
    // default folder.
    if (sectionNumber == dlmain::defaultSectionForDeletion() + 1) {
        dlmain::setDefaultSection(0);
        dlmain::setDefaultCat(0);
    }
    if (options.files) {
        // The location is checked only when files are to be removed.
        checkLocation(location);
        removeDirectoryTree(location);
    }

    // The files of the profile that belong to other sections: their folder
    // lists and their folders' info files. A name pattern alone would take
    // them too when another section's name starts with this one's and a
    // hyphen ("Games" and "Games-Old").
    const std::string profile = catalogue.profileDirectory();
    // Compared against lower-cased file names, so these four are never removed by the scan below.
    std::set<std::string> keep = {"headers.ini", "dlmain.ini", "registry.ini", "downloads.ini"};
    const std::vector<std::string> sections = catalogue.sectionNames();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string& other = sections[i];
        // Skips this section's own slot, empty names and any other entry that has the same name.
        if (static_cast<int>(i) + 1 == sectionNumber || other.empty() || other == name)
            continue;
        try {
            // A section or folder whose file name the catalogue refuses simply adds nothing to the
            // kept set.
            keep.insert(lower(fs::path(catalogue.sectionListFile(other)).filename().string()));
        } catch (const LibraryError&) {
        }
        for (const std::string& folder : catalogue.folderNames(other)) {
            try {
                keep.insert(
                    lower(fs::path(catalogue.folderInfoFile(other, folder)).filename().string()));
            } catch (const LibraryError&) {
            }
        }
    }

    // With an empty or unsafe name, no profile file is removed, the folder list included.
    if (!name.empty() && isSafePathComponent(name)) {
        const std::string prefix = lower(name) + "-";
        std::error_code ec;
        // The scan stops at the first iteration error; files not yet visited stay.
        for (fs::directory_iterator it(profile, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError))
                continue;
            const std::string file = it->path().filename().string();
            const std::string low = lower(file);
            const std::size_t dot = low.rfind('.');
            // "<name>-*.???": a hyphen after the name, and an extension of
            // three characters.
            if (!low.starts_with(prefix) || dot == std::string::npos || dot < prefix.size() ||
                low.size() - dot - 1 != 3 || keep.count(low))
                continue;
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
        if (options.folderInfo) {
            const std::string list = catalogue.sectionListFile(name);
            // The list file goes only when no other section's list or info file has the same name.
            if (!keep.count(lower(fs::path(list).filename().string()))) {
                std::error_code removeError;
                fs::remove(list, removeError);
            }
        }
    }
    if (options.sectionInfo)
        catalogue.removeSectionEntry(sectionNumber);
    // The name was read before the entry was removed, so it is still available to return.
    return name;
}

// Comparison is exact and case-sensitive; with "Tools" and "Tools1" taken, "Tools" becomes
// "Tools2".
std::string clashFreeFolderName(const std::vector<std::string>& existing, const std::string& old) {
    auto taken = [&](const std::string& n) {
        return std::find(existing.begin(), existing.end(), n) != existing.end();
    };
    if (!taken(old))
        return old;
    for (unsigned long k = 1;; ++k) {
        const std::string candidate = old + std::to_string(k);
        if (!taken(candidate))
            return candidate;
    }
}

std::string moveSourceMissingMessage(const std::string& folder) {
    return "There was an error while moving the folder \"" + folder +
           "\".  Its corresponding folder could not be found.";
}

FolderMove moveFolderContents(Catalogue& catalogue, int sourceSectionNumber, int folderNumber,
                              int targetSectionNumber) {
    const std::string source = catalogue.sectionName(sourceSectionNumber);
    const std::string target = catalogue.sectionName(targetSectionNumber);
    const std::string old = catalogue.folderName(source, folderNumber);
    checkFolderName(old);
    const std::string sourceLocation = catalogue.sectionLocation(sourceSectionNumber);
    const std::string targetLocation = catalogue.sectionLocation(targetSectionNumber);
    checkLocation(sourceLocation);
    checkLocation(targetLocation);

    FolderMove move;
    move.targetName = clashFreeFolderName(catalogue.folderNames(target), old);
    // Its records must not land on another folder's info file or the program's own.
    if (std::string clash = folderFileClash(catalogue, target, move.targetName, old, source);
        !clash.empty())
        throw LibraryError(clash);
    const std::string targetDir = withSlash(targetLocation) + move.targetName;
    // mkdir fails with EEXIST on an existing directory, so a move never merges into one; every
    // failure throws.
    if (::mkdir(targetDir.c_str(), 0777) != 0) {
        const int err = errno;
        throw DirectoryError("Unable to create directory " + targetDir + ": " + std::strerror(err));
    }
    // The target entry exists before the source is looked for, so a move with sourceFound false
    // still leaves an empty target directory and its entry.
    move.targetNumber = catalogue.appendFolder(targetSectionNumber, target, move.targetName,
                                               catalogue.folderIcon(source, folderNumber));

    const std::string sourceDir = resolveDirectoryCase(withSlash(sourceLocation), old);
    std::error_code ec;
    // symlink_status makes a symlink to a directory count as no source.
    if (!fs::is_directory(fs::symlink_status(sourceDir, ec))) {
        move.sourceFound = false;
        return move;
    }
    std::vector<fs::path> entries;
    // Listing everything first keeps the move from changing the directory that is being iterated.
    for (fs::directory_iterator it(sourceDir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries)
        moveEntry(entry, fs::path(targetDir) / entry.filename());
    // Only an emptied directory goes; what could not be moved stays with it.
    std::error_code removeError;
    // fs::remove fails on a directory that is not empty; the error is ignored.
    fs::remove(sourceDir, removeError);
    return move;
}

void finishFolderMove(Catalogue& catalogue, const std::string& sourceSection, int folderNumber,
                      const std::string& folder, const std::string& targetSection,
                      const std::string& targetName) {
    // The source entry goes before the info file is looked at, so it is removed even when there is
    // no info file.
    catalogue.removeFolderEntry(sourceSection, folderNumber);
    const std::string from = catalogue.folderInfoFile(sourceSection, folder);
    std::error_code ec;
    // No info file: nothing to rename.
    if (!fs::exists(from, ec))
        return;
    const std::string to = catalogue.folderInfoFile(targetSection, targetName);
    if (to == from)
        return;
    // No entry owns `to` (the move checked that before it began): it is a
    // leftover of a folder deleted outside the program, which goes.
    fs::remove(to, ec);
    // renameNoReplace will not overwrite, so a file appearing at `to` after the removal above
    // raises an error instead of being replaced.
    if (const int err = renameNoReplace(from, to); err != 0)
        throw LibraryError("Unable to rename " + from + " to " + to + ": " + std::strerror(err));
}

FolderStats folderStats(const std::string& directory) {
    FolderStats stats;
    std::error_code ec;
    // Not recursive: subdirectories are neither entered nor counted.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        // A file is counted even when it cannot be opened; only files that open add their size.
        ++stats.files;
        std::ifstream probe(it->path(), std::ios::binary);
        if (!probe)
            continue;
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        if (!sizeError)
            stats.bytes += size;
    }
    return stats;
}

std::string kilobytesText(std::uint64_t bytes) {
    std::uint64_t whole = bytes / 1024;
    const std::uint64_t rest = bytes % 1024;
    // Rounds half to even: 1536 bytes gives "2k", 2560 gives "2k", 1537 gives "2k", 511 gives
    // "0k".
    if (rest > 512 || (rest == 512 && whole % 2 == 1))
        ++whole;
    return std::to_string(whole) + "k";
}

std::string folderCountText(const Catalogue& catalogue, const std::string& section) {
    try {
        // NumCats is returned as stored text, without checking it is a number; "0" when it is
        // absent or the catalogue refuses the section.
        return IniFile(catalogue.sectionListFile(section)).readString("Main", "NumCats", "0");
    } catch (const LibraryError&) {
        return "0";
    }
}

void setFolderIcon(const Catalogue& catalogue, const std::string& section, int folderNumber,
                   int icon) {
    // Folder 3 writes Icon in [Cat3]; unlike folderCountText, a LibraryError from the catalogue
    // reaches the caller.
    IniFile(catalogue.sectionListFile(section))
        .writeInteger("Cat" + std::to_string(folderNumber), "Icon", icon);
}

}  // namespace fm
