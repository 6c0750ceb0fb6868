/*
 * Places files dropped on the library's windows into a target directory, either copying or moving
 * them, and reports dropped folders through the given Prompter instead of adding them. dropFiles()
 * asks before replacing an existing file, can end the whole drop early, and, when DropRecords are
 * given, carries each placed file's record through copyRecord(). It returns what it handled and
 * placed. dropFilesOnWindow() only moves, never replaces, and silently skips what it cannot place.
 * Both use moveFile(), which never overwrites and falls back to copy-and-remove across
 * filesystems.
 */
#include "library/file_drops.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/no_replace_rename.h"
#include "core/prompter.h"
#include "library/records.h"

namespace fm {
namespace fs = std::filesystem;

namespace {
// Used only to compare directories without regard to case.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
}  // namespace

std::string droppedFolderOnPaneMessage(const std::string& path) {
    return "Cannot add the folder \"" + path + "\".";
}

// Unlike the pane message, this one has no final period.
std::string droppedFolderOnButtonMessage(const std::string& path) {
    return "Cannot add the folder \"" + path + "\"";
}

std::string replaceQuestion(const std::string& fileName) {
    return "This folder already contains a file called \"" + fileName +
           "\".  Do you want to replace the existing file?";
}

// Keeps the final '/': "/a/b.txt" gives "/a/". A path without '/' gives "", which sameDirectory
// then reads as "/".
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Example: "/A/b" and "/a/B/" count as the same directory. The comparison is on text only, so
// links and "." segments are not resolved.
bool sameDirectory(const std::string& a, const std::string& b) {
    auto norm = [](std::string d) {
        if (d.empty() || d.back() != '/')
            d += '/';
        return upper(d);
    };
    return norm(a) == norm(b);
}

// renameNoReplace gives 0 on success and an error number otherwise. Only EXDEV (different
// filesystems) falls back to copying and then removing the source. If that removal fails, false is
// returned even though the copy stays at the target.
bool moveFile(const std::string& from, const std::string& to) {
    // Never onto an existing file: the caller asked the user and removed it
    // first where replacing was wanted.
    const int err = renameNoReplace(from, to);
    if (err != EXDEV)
        return err == 0;
    if (!copyFile(from, to))
        return false;
    std::error_code ec;
    fs::remove(from, ec);
    return !ec;
}

// With copy_options::none an existing target is an error, so copying never overwrites either.
bool copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::none, ec);
    return !ec;
}

DropResult dropFiles(Prompter& prompter, const std::vector<std::string>& paths,
                     const std::string& targetDirectory, bool move,
                     const std::function<std::string(const std::string&)>& folderMessage,
                     const std::optional<DropRecords>& records,
                     const std::function<void()>& pending) {
    // result.handled counts every path, including folders and skipped names.
    DropResult result;
    std::string target = targetDirectory;
    if (!target.empty() && target.back() != '/')
        target += '/';
    for (const std::string& path : paths) {
        ++result.handled;
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            prompter.message(folderMessage(path));
            continue;
        }
        const std::string name = fs::path(path).filename().string();
        // A name that is no file name ("x/" or "..") would land outside.
        if (name.empty() || name == "." || name == "..")
            continue;
        const std::string targetPath = target + name;
        // symlink_status makes a dangling symbolic link count as an existing target.
        if (fs::exists(fs::symlink_status(targetPath, ec))) {
            // A file dropped onto its own directory would replace itself, so the whole drop ends
            // here, without asking and without the remaining paths.
            if (sameDirectory(directoryOf(path), target)) {
                result.ended = true;
                return result;
            }
            const PromptAnswer answer =
                prompter.ask(filemsg::kConfirmReplaceCaption, replaceQuestion(name),
                             PromptIcon::Warning, PromptButtons::YesNoCancel, PromptAnswer::No);
            if (answer == PromptAnswer::Cancel) {
                result.ended = true;
                result.cancelled = true;
                return result;
            }
            // No, like any answer other than Yes or Cancel, skips only this file.
            if (answer != PromptAnswer::Yes)
                continue;
            // A removal error is ignored; if the target remains, the move or copy then fails.
            fs::remove(targetPath, ec);
        }
        const bool done = move ? moveFile(path, targetPath) : copyFile(path, targetPath);
        // pending runs after every attempted transfer, whether it succeeded or not, but not for
        // paths skipped earlier.
        if (pending)
            pending();
        if (!done)
            continue;
        result.placed.push_back(name);
        if (records) {
            // The record comes from the source info file only when the file was dropped from
            // records->sourceDirectory; otherwise an empty source name is passed. The last
            // argument is true only for a move out of that directory.
            const bool fromSource = sameDirectory(directoryOf(path), records->sourceDirectory);
            copyRecord(fromSource ? records->sourceInfoFile : std::string(),
                       records->targetInfoFile, name, move && fromSource);
        }
    }
    return result;
}

void dropFilesOnWindow(Prompter& prompter, const std::vector<std::string>& paths,
                       const std::string& targetDirectory, const std::function<void()>& afterEach) {
    std::string target = targetDirectory;
    if (!target.empty() && target.back() != '/')
        target += '/';
    for (const std::string& path : paths) {
        // Paths longer than 254 bytes are skipped with no message and no afterEach.
        if (path.size() > 254)
            continue;
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            prompter.message(droppedFolderOnButtonMessage(path));
        } else {
            const std::string name = fs::path(path).filename().string();
            const std::string targetPath = target + name;
            // Never onto an existing file: rename would replace it silently.
            if (!name.empty() && name != "." && name != ".." &&
                !fs::exists(fs::symlink_status(targetPath, ec)))
                moveFile(path, targetPath);
        }
        // afterEach runs for each path within the length limit, folders and skipped names
        // included.
        if (afterEach)
            afterEach();
    }
}

}  // namespace fm
