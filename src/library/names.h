// Rules for the names of sections, folders and files of the download library.
//
// A section name becomes the name of its folder list "<section>.ini" and part
// of "<section>-<folder>.ini" in the profile directory; a folder name becomes
// a directory below the section; a file name becomes a file in that
// directory. A name that could reach outside those places ("..", "a/b") is
// therefore refused everywhere a name is turned into a path.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace fm {

// Every refusal of the library (bad name, directory not creatable) is one of
// these; what() is the text the user sees.
class LibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A directory that could not be created: "Unable to create directory" for an
// empty path, "Unable to create directory <path>: <reason>" otherwise.
class DirectoryError : public LibraryError {
  public:
    using LibraryError::LibraryError;
};

// The nine characters no section or folder name may hold: \ / : * ? " < > |
inline constexpr std::string_view kForbiddenNameCharacters = "\\/:*?\"<>|";

enum class NameKind { Section, Folder, File };

// True when the name holds one of the nine forbidden characters.
bool hasForbiddenCharacter(std::string_view name);

// The refusal message for a new section or folder name typed by the user, or
// an empty string when the name is acceptable. In the order the dialogs check:
//   forbidden character -> "Section names cannot contain any of the following
//                           characters: \/:*?"<>|" (or "Folder names ...");
//   empty after trimming blanks -> "Please specify a name for the new
//                           section." (or "... the new folder.");
//   "." or ".." (or a control character) -> "\"..\" cannot be used as a
//                           section name." (or folder name).
// File names (kind File) only need to be safe as one path component: empty,
// ".", "..", a '/' or a control character is refused with
// "\"<name>\" cannot be used as a file name.".
// Surrounding blanks are acceptable; the catalogue stores names without them.
std::string nameProblem(std::string_view name, NameKind kind);

// Throws LibraryError with nameProblem()'s message when there is one.
void checkName(std::string_view name, NameKind kind);

// True when the text can stand as one path component without leaving its
// directory: not empty, not "." or "..", no '/' and no NUL. Weaker than
// nameProblem(); used where names read back from the catalogue are joined
// into paths.
bool isSafePathComponent(std::string_view name);

}  // namespace fm
