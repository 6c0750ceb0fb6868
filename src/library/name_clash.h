// Names whose INI files would land on a file that already belongs to someone
// else. A section keeps its folder list in "<section>.ini" and every folder
// its records in "<section>-<folder>.ini", all in the profile directory beside
// the program's own files, and the INI facility matches file names without
// regard to case. So a section "Headers" would take over headers.ini, and
// section "A-B" with folder "C" shares "A-B-C.ini" with section "A" and
// folder "B-C". Such names are refused before anything is written.
#pragma once

#include <string>

namespace fm {

class Catalogue;

// The program's own files in the profile directory, without ".ini":
// settings, catalogue, registry store and the downloads list.
bool isProgramFileStem(const std::string& stem);

// The refusal message when renaming section `oldName` (empty: a new section)
// to `newName` would make its folder list or one of its folders' info files
// coincide with the program's files or another entry's file; else "".
std::string sectionFileClash(const Catalogue& catalogue, const std::string& newName,
                             const std::string& oldName);

// Likewise for folder `oldName` (empty: a new folder) becoming folder
// `newName` of `section`; `oldSection` is where it comes from when it moves
// between sections (empty: it stays in `section`).
std::string folderFileClash(const Catalogue& catalogue, const std::string& section,
                            const std::string& newName, const std::string& oldName,
                            const std::string& oldSection = {});

}  // namespace fm
