// The desktop's MIME associations: which installed applications open a file
// of a given MIME type, in the order the desktop prefers them ("Open With").
//
// Read from the freedesktop files: the applications' .desktop entries
// (applications/ under XDG_DATA_HOME and each of XDG_DATA_DIRS, their
// MimeType= lines) and the mimeapps.list files (XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS, then the data directories' applications/, each optionally
// preceded by a "<desktop>-mimeapps.list" for XDG_CURRENT_DESKTOP). A list
// of higher precedence wins: its default application comes first, its
// added associations before those of later lists, and its removed
// associations hide what later lists and the .desktop files claim.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fm::mimeapps {

struct DesktopEntry {
    std::string id;    // "org.gnome.TextEditor.desktop"; subdirectories joined by '-'
    std::string name;  // Name=
    std::string exec;  // Exec=
    std::vector<std::string> mimeTypes;
};

// The [Desktop Entry] group of a .desktop file: an application with a name
// and a command line. nullopt for other types, hidden or NoDisplay entries
// (Hidden=true means deleted; NoDisplay entries are kept, since many
// handlers exist only to open files), and entries without Exec or Name.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& id);

struct AssociationList {
    std::map<std::string, std::vector<std::string>> defaults;  // [Default Applications]
    std::map<std::string, std::vector<std::string>> added;     // [Added Associations]
    std::map<std::string, std::vector<std::string>> removed;   // [Removed Associations]
};

// One mimeapps.list file.
AssociationList parseMimeAppsList(std::string_view text);

// The applications for a file whose MIME types are `types` (its own type
// first, then its broader types, e.g. "text/x-csrc" then "text/plain"),
// without repeats: defaults, then added associations, then the entries that
// claim the type, each in precedence order. `lists` go from the highest
// precedence down; `entries` are the installed applications, each id once.
std::vector<const DesktopEntry*> applicationsFor(const std::vector<std::string>& types,
                                                 const std::vector<AssociationList>& lists,
                                                 const std::vector<DesktopEntry>& entries);

// The program and arguments of an entry's Exec line for one file: quoting
// as freedesktop.org desktop entries quote, %f %F %u %U become the file (a
// path; a file URL for %u %U), %c the name, %% a percent sign, and the other
// field codes are dropped. Without a file code the file is appended. Empty
// when the line is empty or malformed.
std::vector<std::string> commandFor(const DesktopEntry& entry, const std::string& filePath);

// Where the files live, from the environment (XDG_CONFIG_HOME, XDG_CONFIG_DIRS,
// XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CURRENT_DESKTOP, HOME), highest
// precedence first.
std::vector<std::string> mimeAppsListPaths();
std::vector<std::string> applicationDirectories();

// Everything read from disk: the lists in precedence order and every
// application installed (an id found in an earlier directory hides later
// ones).
struct Associations {
    std::vector<AssociationList> lists;
    std::vector<DesktopEntry> entries;
};
Associations loadAssociations();

}  // namespace fm::mimeapps
