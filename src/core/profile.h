// Where the program keeps its INI files: the "program directory".
#pragma once

#include <string>

namespace fm {

// The profile directory, always ending in '/', created when missing:
// $FETCHMOOR_HOME when set; else the executable's directory when it holds
// dlmain.ini (portable use); else $XDG_CONFIG_HOME/fetchmoor/ (or
// ~/.config/fetchmoor/). Read afresh at every call so tests can switch it.
// Directories it creates are 0700; the XDG one is kept at 0700.
std::string programDirectory();

// The full path of an INI file of the profile, e.g. profileFile("dlmain.ini").
std::string profileFile(const std::string& name);

// The root under which the default library and new sections go when no
// root is configured. It is the profile directory, except for the XDG
// profile, where it is the user's download directory followed by
// "Fetchmoor/" (a library does not belong among configuration files).
std::string defaultLibraryRoot();

// The user's download directory from user-dirs.dirs, else ~/Downloads;
// ends in '/'.
std::string userDownloadDirectory();

// The user's documents directory, as `xdg-user-dir DOCUMENTS` names it (from
// user-dirs.dirs), when it exists; else ~/Documents when that exists; else
// the home directory. Ends in '/'.
std::string userDocumentsDirectory();

}  // namespace fm
