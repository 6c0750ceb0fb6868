// What the library window is looking at, by identity: the current section
// (number and name, with its location), the current folder (by name) and the
// file whose record the information panel shows (by file name). The window
// renders this state and asks the session to change it; nothing here holds a
// widget or a caption, so a renamed button or a placeholder caption can never
// stand for a folder.
//
// Every operation answers with what the window must show next: the directory
// its file pane lists and, when the user must be told something, the message.
// Refusals come back as the message; the state is then unchanged.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/profile.h"
#include "library/catalogue.h"
#include "library/download_prefill.h"
#include "library/file_drops.h"
#include "library/section_folder_delete_move.h"

namespace fm {

class Prompter;

// --- the Source link's rules ---

// Whether the source field shows a link: the text begins with "http://",
// "https://", "www.", "ftp://" or "ftp." (exactly, letter case included).
bool sourceIsLink(const std::string& text);

// What a click on the source link does with the source text: hand it to the
// desktop, or open a download dialog (".EXE" and ".ZIP" sources) with these
// values.
struct SourceLinkPlan {
    bool download = false;
    std::string url;             // download URL and source field
    std::string protocolTag;     // "ftp" when the text starts with "ftp", else "http"
    std::string fileName;        // after the last '/'
    std::string urlBase;         // the text without its file name
    std::string targetFileName;  // the URL reduced as fileName
};
// The extension: from the last '.', unless a '\' or ':' follows it.
std::string sourceExtension(const std::string& source);
SourceLinkPlan sourceLinkPlan(const std::string& source);
// The address the desktop is given for a source that is no download. A link
// written without its scheme names it by its beginning: "www." is a web
// address, "ftp." an FTP one; without the scheme the desktop would take the
// text for a file path relative to wherever the program runs. Any other text
// goes as it is.
std::string sourceAddress(const std::string& source);

// --- the sidebar ---

struct SidebarFolder {
    std::string name;     // as the catalogue has it; may be empty
    std::string caption;  // the name, or "Category<m>" for an unnamed entry
    int icon = 0;
};

struct SidebarSection {
    std::string name;     // as the catalogue has it; may be empty
    std::string caption;  // the name, or "Header<n>" for an unnamed entry
    // An unnamed section has no folder list to read: it shows no folders.
    std::vector<SidebarFolder> folders;
};

// What the window shows after an operation.
struct SessionUpdate {
    // The operation took effect (a rename to the same name does not).
    bool changed = false;
    // The directory the file pane lists; empty: the pane lists nothing new.
    std::string directory;
    // The text to show the user; empty: nothing to say.
    std::string message;
};

// What the window shows after a folder moved to another section.
struct FolderMoveUpdate {
    // The target section gained the folder under `targetName` (also when the
    // source directory had gone and the move stopped there).
    bool added = false;
    std::string targetName;
    // The folder left the source section's list.
    bool removed = false;
    // It was the current folder; the folder that follows it is current now.
    bool currentLeft = false;
    // That folder's number (from 1) in the source section as it stands after
    // the move; 0: none, the section alone is current.
    int nextFolder = 0;
    // What the file pane lists next when the current folder left.
    std::string directory;
    // A refusal, the missing source, or a failure after the files moved.
    std::string message;
};

// Whether a drop may go on to the drop menu, and where its files would go.
struct DropTarget {
    bool accepted = false;
    std::string directory;  // ends in '/'
    // Why not, for the user; empty: refused without a word.
    std::string message;
};

// What the window shows after files were dropped.
struct DropUpdate {
    bool accepted = false;  // the drop took place (see DropTarget)
    DropResult result;
    // The target is the current folder: its list and panel are shown anew.
    bool current = false;
    std::string message;  // a refused write
};

class LibrarySession {
  public:
    // The library of the process's current profile.
    LibrarySession() = default;
    explicit LibrarySession(const Profile& profile) : catalogue_(profile) {}

    const Catalogue& catalogue() const { return catalogue_; }
    Catalogue& catalogue() { return catalogue_; }

    // The sections and folders the sidebar shows, in catalogue order.
    std::vector<SidebarSection> sidebar() const;

    // --- the current state ---
    // Section number from 1; 0 when no section is current.
    int sectionNumber() const { return sectionNumber_; }
    const std::string& section() const { return section_; }
    // Where the section's folder directories are (ends in '/'); empty when none.
    const std::string& sectionLocation() const { return sectionLocation_; }
    // The current folder's name; empty when no folder is current.
    const std::string& folder() const { return folder_; }
    bool hasFolder() const { return sectionNumber_ > 0 && !folder_.empty(); }
    // The file whose record the panel shows; empty when none.
    const std::string& record() const { return record_; }
    // The current folder's directory, with the case of an existing directory
    // and a final '/'; the section's location when no folder is current;
    // empty when no section is current.
    std::string directory() const;
    // The current folder's info file; empty when no folder is current or
    // the names cannot form one.
    std::string infoFile() const;

    // --- selection ---
    // Section `number` (from 1) becomes current with no folder; the pane
    // lists its location. Out of range: nothing is current.
    SessionUpdate selectSection(int number);
    // Folder `name` of the current section becomes current; the record of
    // the folder left behind is let go, so a save before the new folder's
    // files are listed cannot write it into the new folder.
    SessionUpdate selectFolder(const std::string& name);
    void selectRecord(const std::string& fileName) { record_ = fileName; }
    void clearRecord() { record_.clear(); }
    // Nothing current (the library has no sections).
    void clear();

    // --- renames of the current section and folder ---
    // The typed name is checked and applied on disk and in the catalogue
    // (library/section_folder_ops.h); a refusal comes back as the message.
    SessionUpdate renameSection(const std::string& typedName);
    SessionUpdate renameFolder(const std::string& typedName);

    // --- deleting ---
    // The current folder's directory, files and info file go; its catalogue
    // entry stays for the window to remove (Catalogue::removeFolderEntry)
    // once it has chosen the next current folder. The record is let go.
    // Answers the folder's number in `removedNumber` (0: not listed).
    SessionUpdate deleteFolderFiles(int& removedNumber);
    // The current section as the Confirm Delete dialog's options say
    // (library/section_folder_delete_move.h). When its catalogue entry goes,
    // nothing is current afterwards; otherwise the state stays and the pane
    // lists what is left.
    SessionUpdate deleteSection(const SectionDeleteOptions& options);

    // --- moving a folder to another section ---
    // Folder `folderNumber` of section `sourceSection` goes to section
    // `targetSection` with its files, icon and records
    // (library/section_folder_delete_move.h). A refusal changes nothing and
    // comes back as the message. When it was the current folder, the one
    // that follows it becomes current.
    FolderMoveUpdate moveFolderToSection(int sourceSection, int folderNumber, int targetSection);

    // --- drops ---
    // Files dropped on the file pane go into the current folder, without
    // records. Refused with a message when the library has no section or the
    // current section no folder; silently when no folder is current or the
    // files come from the current folder itself.
    DropTarget paneDropTarget(const std::vector<std::string>& paths) const;
    // Files dropped on folder `folderNumber` of section `sectionNumber` (its
    // button); an unnamed entry has no directory and refuses them silently.
    DropTarget folderDropTarget(int sectionNumber, int folderNumber) const;
    // The drop itself, after the drop menu chose move or copy (see
    // dropFiles; `pending` runs after each file). A drop on a folder of the
    // current section carries each file's record from the current folder's
    // info file; the panel's record is let go, as it may leave with its file.
    DropUpdate dropOnPane(Prompter& prompter, const std::vector<std::string>& paths, bool move,
                          const std::function<void()>& pending = {});
    DropUpdate dropOnFolder(Prompter& prompter, const std::vector<std::string>& paths,
                            int sectionNumber, int folderNumber, bool move,
                            const std::function<void()>& pending = {});
    // Files dropped elsewhere on the window while the pointer is over folder
    // `folderNumber` of section `sectionNumber`: moved there, as
    // dropFilesOnWindow does; refused silently as folderDropTarget says.
    DropUpdate dropOnWindow(Prompter& prompter, const std::vector<std::string>& paths,
                            int sectionNumber, int folderNumber,
                            const std::function<void()>& afterEach = {});

    // --- the Source link ---
    // Nothing (not a link), the address the desktop opens, or the download
    // the dialog starts with: the same address into the current section and
    // folder under the listed file's name, so a partial file is continued.
    using SourceLink = std::variant<std::monostate, std::string, DownloadPrefill>;
    SourceLink sourceLink(const std::string& sourceText, const std::string& description,
                          const std::string& listedFileName) const;

  private:
    // Folder `folderNumber`'s name in section `sectionNumber`; empty when
    // either is out of range or the entry is unnamed.
    std::string folderAt(int sectionNumber, int folderNumber) const;

    Catalogue catalogue_;
    int sectionNumber_ = 0;
    std::string section_;
    std::string sectionLocation_;
    std::string folder_;
    std::string record_;
};

}  // namespace fm
