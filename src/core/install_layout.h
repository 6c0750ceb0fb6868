// Where the program's companion files lie. Two layouts are known:
//  - beside the executable: the build tree and a portable copy keep the
//    component (FMRAuto.dll), the host (fetchmoor-host), help/ and
//    extension/ in the executable's own directory;
//  - installed: the executable in <prefix>/bin, the component and the host in
//    <prefix>/libexec/fetchmoor/, the help and the extension in
//    <prefix>/share/fetchmoor/ (the directories the build was configured with).
// The first that holds the file wins, so a copy beside the executable always
// takes precedence.
#pragma once

#include <string>

namespace fm {

// The component's file name; the host lies in the same directory.
inline constexpr const char* kComponentFileName = "FMRAuto.dll";
// The desktop entry's id (its file name without ".desktop"), which the
// AppStream metadata also names.
inline constexpr const char* kDesktopEntryId = "org.fetchmoor.Fetchmoor";

namespace layout {

// The installed directories relative to the executable's, each ending in '/'
// (e.g. "../libexec/fetchmoor/", "../share/fetchmoor/").
std::string installedComponentSubdirectory();
std::string installedDataSubdirectory();

// `executableDirectory` ends in '/'; the directories returned end in '/' and
// are resolved (no "..", no symbolic links). The component's directory: the
// executable's when it holds FMRAuto.dll, else the installed one when that
// holds it, else the executable's (where the missing file is then reported).
std::string componentDirectory(const std::string& executableDirectory);
// The HTML help document, or empty when neither layout holds it.
std::string helpDocument(const std::string& executableDirectory);
// The browser extension's folder (holding manifest.json), or empty.
std::string extensionDirectory(const std::string& executableDirectory);

}  // namespace layout
}  // namespace fm
