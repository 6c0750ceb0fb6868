#include "library/library_session.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "core/prompter.h"
#include "library/section_folder_ops.h"

namespace fm {

// ------------------------------------------------------------ Source link

std::string sourceExtension(const std::string& source) {
    const std::size_t dot = source.rfind('.');
    if (dot == std::string::npos)
        return {};
    const std::size_t delimiter = source.find_last_of("\\:");
    if (delimiter != std::string::npos && delimiter > dot)
        return {};
    return source.substr(dot);
}

namespace {

std::string afterLastSlash(const std::string& text) {
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The address without the last occurrence of its file name, as a browser's
// hand-over gives the base.
std::string withoutFileName(const std::string& url, const std::string& fileName) {
    std::string base = url;
    if (fileName.empty())
        return base;
    const std::size_t at = base.rfind(fileName);
    if (at != std::string::npos)
        base.erase(at, fileName.size());
    return base;
}

}  // namespace

bool sourceIsLink(const std::string& text) {
    for (const char* prefix : {"http://", "https://", "www.", "ftp://", "ftp."}) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

SourceLinkPlan sourceLinkPlan(const std::string& source) {
    SourceLinkPlan plan;
    plan.url = source;
    const std::string ext = upper(sourceExtension(source));
    plan.download = ext == ".EXE" || ext == ".ZIP";
    if (!plan.download)
        return plan;
    plan.protocolTag = source.compare(0, 3, "ftp") == 0 ? "ftp" : "http";
    plan.fileName = afterLastSlash(source);
    plan.urlBase = withoutFileName(source, plan.fileName);
    plan.targetFileName = afterLastSlash(plan.url);
    return plan;
}

std::string sourceAddress(const std::string& source) {
    if (source.starts_with("www."))
        return "http://" + source;
    if (source.starts_with("ftp."))
        return "ftp://" + source;
    return source;
}

LibrarySession::SourceLink LibrarySession::sourceLink(const std::string& sourceText,
                                                      const std::string& description,
                                                      const std::string& listedFileName) const {
    // Plain text is no link: it is never handed to the desktop as a path.
    if (!sourceIsLink(sourceText))
        return std::monostate{};
    const SourceLinkPlan plan = sourceLinkPlan(sourceText);
    if (!plan.download)
        return sourceAddress(sourceText);
    DownloadPrefill prefill;
    prefill.protocolTag = plan.protocolTag;
    prefill.url = plan.url;
    prefill.description = description;
    prefill.targetFileName = plan.targetFileName;
    prefill.urlBase = plan.urlBase;
    prefill.fileName = listedFileName;
    if (sectionNumber_ > 0) {
        prefill.section = section_;
        prefill.folder = folder_;
    }
    prefill.fromLibrary = true;
    return prefill;
}

// ---------------------------------------------------------------- sidebar

std::vector<SidebarSection> LibrarySession::sidebar() const {
    std::vector<SidebarSection> sections;
    const std::vector<std::string> names = catalogue_.sectionNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SidebarSection section;
        section.name = names[i];
        section.caption = names[i].empty() ? "Header" + std::to_string(i + 1) : names[i];
        if (!names[i].empty()) {
            const std::vector<std::string> folders = catalogue_.folderNames(names[i]);
            for (std::size_t j = 0; j < folders.size(); ++j) {
                const int m = static_cast<int>(j) + 1;
                section.folders.push_back(
                    {folders[j], folders[j].empty() ? "Category" + std::to_string(m) : folders[j],
                     catalogue_.folderIcon(names[i], m)});
            }
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// ------------------------------------------------------------------ state

std::string LibrarySession::directory() const {
    if (sectionNumber_ == 0)
        return {};
    if (folder_.empty())
        return sectionLocation_;
    // A folder whose directory is missing shows as empty: the pane must
    // never keep another folder's list next to this folder's records.
    return resolveDirectoryCase(sectionLocation_, folder_) + "/";
}

std::string LibrarySession::infoFile() const {
    if (!hasFolder())
        return {};
    try {
        return catalogue_.folderInfoFile(section_, folder_);
    } catch (const std::exception&) {
        return {};
    }
}

SessionUpdate LibrarySession::selectSection(int number) {
    record_.clear();
    folder_.clear();
    if (number < 1 || number > catalogue_.sectionCount()) {
        clear();
        return {};
    }
    const bool changed = number != sectionNumber_;
    sectionNumber_ = number;
    section_ = catalogue_.sectionName(number);
    sectionLocation_ = catalogue_.sectionLocation(number);
    return {changed, directory(), {}};
}

SessionUpdate LibrarySession::selectFolder(const std::string& name) {
    if (sectionNumber_ == 0)
        return {};
    const bool changed = name != folder_;
    if (changed)
        record_.clear();
    folder_ = name;
    return {changed, directory(), {}};
}

void LibrarySession::clear() {
    sectionNumber_ = 0;
    section_.clear();
    sectionLocation_.clear();
    folder_.clear();
    record_.clear();
}

// ----------------------------------------------------------------- renames

SessionUpdate LibrarySession::renameSection(const std::string& typedName) {
    if (sectionNumber_ == 0)
        return {};
    RenameResult result;
    try {
        result = fm::renameSection(catalogue_, section_, sectionLocation_, typedName);
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
    if (!result.changed)
        return {};
    section_ = result.name;
    sectionLocation_ = result.location;
    // The folder directories moved with the section.
    return {true, directory(), {}};
}

SessionUpdate LibrarySession::renameFolder(const std::string& typedName) {
    if (!hasFolder())
        return {};
    RenameResult result;
    try {
        result = fm::renameFolder(catalogue_, section_, sectionLocation_, folder_, typedName);
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
    if (!result.changed)
        return {};
    folder_ = result.name;
    // The panel's record belongs to the old info file name, which moved.
    record_.clear();
    return {true, directory(), {}};
}

// ---------------------------------------------------------------- deleting

SessionUpdate LibrarySession::deleteFolderFiles(int& removedNumber) {
    removedNumber = 0;
    if (!hasFolder())
        return {};
    // The record lived in the info file about to go.
    record_.clear();
    try {
        removedNumber = fm::deleteFolderFiles(catalogue_, section_, sectionLocation_, folder_);
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
    return {true, {}, {}};
}

SessionUpdate LibrarySession::deleteSection(const SectionDeleteOptions& options) {
    if (sectionNumber_ == 0)
        return {};
    record_.clear();
    try {
        fm::deleteSection(catalogue_, sectionNumber_, options);
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
    if (options.sectionInfo) {
        clear();
        return {true, {}, {}};
    }
    return {true, directory(), {}};
}

// ------------------------------------------------------------------ moving

std::string LibrarySession::folderAt(int sectionNumber, int folderNumber) const {
    if (sectionNumber < 1 || sectionNumber > catalogue_.sectionCount() || folderNumber < 1)
        return {};
    const std::string section = catalogue_.sectionName(sectionNumber);
    if (section.empty())
        return {};
    const std::vector<std::string> folders = catalogue_.folderNames(section);
    if (folderNumber > static_cast<int>(folders.size()))
        return {};
    return folders[folderNumber - 1];
}

FolderMoveUpdate LibrarySession::moveFolderToSection(int sourceSection, int folderNumber,
                                                     int targetSection) {
    FolderMoveUpdate update;
    const int sections = catalogue_.sectionCount();
    if (sourceSection < 1 || sourceSection > sections || targetSection < 1 ||
        targetSection > sections || sourceSection == targetSection)
        return update;
    const std::string source = catalogue_.sectionName(sourceSection);
    const std::string target = catalogue_.sectionName(targetSection);
    const std::string old = folderAt(sourceSection, folderNumber);
    const int folderCount =
        source.empty() ? 0 : static_cast<int>(catalogue_.folderNames(source).size());
    FolderMove move;
    try {
        move = moveFolderContents(catalogue_, sourceSection, folderNumber, targetSection);
    } catch (const std::exception& e) {
        update.message = e.what();
        return update;
    }
    update.added = true;
    update.targetName = move.targetName;
    if (!move.sourceFound) {
        update.message = moveSourceMissingMessage(old);
        return update;
    }
    // The panel's record may have left with the folder's info file.
    record_.clear();
    update.currentLeft = sectionNumber_ == sourceSection && !folder_.empty() && folder_ == old;
    std::string next;
    if (update.currentLeft) {
        // Chosen among the folders as they stand before the move, numbered
        // as they stand after it.
        const int index = nextCurrentFolderIndex(folderCount, folderNumber);
        if (index >= 0) {
            next = folderAt(sourceSection, index + 1);
            update.nextFolder = index + 1 > folderNumber ? index : index + 1;
        }
    }
    try {
        finishFolderMove(catalogue_, source, folderNumber, old, target, move.targetName);
    } catch (const std::exception& e) {
        update.message = e.what();
    }
    update.removed = true;
    if (update.currentLeft) {
        folder_ = next;
        update.directory = directory();
    }
    return update;
}

// ------------------------------------------------------------------- drops

DropTarget LibrarySession::paneDropTarget(const std::vector<std::string>& paths) const {
    DropTarget target;
    if (paths.empty())
        return target;
    if (catalogue_.sectionCount() == 0) {
        target.message = filemsg::kNoSection;
        return target;
    }
    if (sectionNumber_ == 0 || section_.empty() || catalogue_.folderNames(section_).empty()) {
        target.message = filemsg::kEmptySection;
        return target;
    }
    if (!hasFolder())
        return target;
    target.directory = directory();
    // The files come from this folder.
    if (sameDirectory(directoryOf(paths.front()), target.directory))
        return target;
    target.accepted = true;
    return target;
}

DropTarget LibrarySession::folderDropTarget(int sectionNumber, int folderNumber) const {
    DropTarget target;
    const std::string folder = folderAt(sectionNumber, folderNumber);
    if (folder.empty())
        return target;  // an unnamed entry has no directory to take files
    const std::string location = catalogue_.sectionLocation(sectionNumber);
    if (location.empty())
        return target;
    target.directory = resolveDirectoryCase(location, folder) + "/";
    target.accepted = true;
    return target;
}

DropUpdate LibrarySession::dropOnPane(Prompter& prompter, const std::vector<std::string>& paths,
                                      bool move, const std::function<void()>& pending) {
    DropUpdate update;
    const DropTarget target = paneDropTarget(paths);
    if (!target.accepted) {
        update.message = target.message;
        return update;
    }
    update.accepted = true;
    update.current = true;
    try {
        update.result = dropFiles(prompter, paths, target.directory, move,
                                  droppedFolderOnPaneMessage, std::nullopt, pending);
    } catch (const std::exception& e) {
        update.message = e.what();
    }
    return update;
}

DropUpdate LibrarySession::dropOnFolder(Prompter& prompter, const std::vector<std::string>& paths,
                                        int sectionNumber, int folderNumber, bool move,
                                        const std::function<void()>& pending) {
    DropUpdate update;
    const DropTarget target = folderDropTarget(sectionNumber, folderNumber);
    if (!target.accepted || paths.empty())
        return update;
    update.accepted = true;
    const std::string folder = folderAt(sectionNumber, folderNumber);
    update.current = hasFolder() && sectionNumber == sectionNumber_ && folder == folder_;
    // The panel was saved before the drop; the record it shows may leave
    // with its file, and a later save must not bring it back here.
    record_.clear();
    std::optional<DropRecords> records;
    if (sectionNumber == sectionNumber_) {
        try {
            DropRecords r;
            r.targetInfoFile = catalogue_.folderInfoFile(section_, folder);
            r.sourceInfoFile = infoFile();
            r.sourceDirectory = directory();
            records = r;
        } catch (const std::exception&) {
            // A folder name that cannot name an info file: the files go without records.
        }
    }
    try {
        update.result = dropFiles(prompter, paths, target.directory, move,
                                  droppedFolderOnButtonMessage, records, pending);
    } catch (const std::exception& e) {
        update.message = e.what();
    }
    return update;
}

DropUpdate LibrarySession::dropOnWindow(Prompter& prompter, const std::vector<std::string>& paths,
                                        int sectionNumber, int folderNumber,
                                        const std::function<void()>& afterEach) {
    DropUpdate update;
    const DropTarget target = folderDropTarget(sectionNumber, folderNumber);
    if (!target.accepted)
        return update;
    update.accepted = true;
    update.current = hasFolder() && sectionNumber == sectionNumber_ &&
                     folderAt(sectionNumber, folderNumber) == folder_;
    dropFilesOnWindow(prompter, paths, target.directory, afterEach);
    return update;
}

}  // namespace fm
