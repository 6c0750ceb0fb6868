// Hand-overs of library files to other programs: the virus scanner, the
// desktop's associated programs, deletion and moving, with the record dates
// that go with them. Nothing is ever passed through a shell interpreter:
// programs get an argument list, documents an absolute path.
//
// Settings read afresh at each use from dlmain.ini, [VirusScanner]:
//   CommandLine  the scanner program; empty means none is configured;
//   Parameters   further arguments after the path, used by the library
//                window's scan only.
//
// Argument lists. Where the scanner was given the quoted path followed by a
// blank and "Parameters" in one string, here the path is ONE argument and
// "Parameters" is split into further arguments by splitParameters().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fm {

class Prompter;

class Clock;
class LibraryView;
class Shell;

// A program with its arguments, as handed to Shell::startProgram.
struct ProgramStart {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const ProgramStart&) const = default;
};

// Splits "Parameters" into arguments: runs of blanks (space, tab) separate
// arguments; a double quote starts or ends a quoted run in which blanks are
// kept; the quotes themselves are dropped, so "" is an empty argument and
// a"b c"d is the one argument "ab cd". Backslashes have no special meaning
// (they are common in scanner switches). An unclosed quote runs to the end.
std::vector<std::string> splitParameters(const std::string& parameters);

// The file path of a listed file: the folder path, a '/' unless it already
// ends in one, and the file name.
std::string filePathIn(const std::string& folderPath, const std::string& fileName);

// The scanner start of the library window's scan: with fewer than two files
// selected, the first selected file's path; with two or more, the folder
// path exactly as given (the whole folder is scanned). Then the split
// "Parameters". nullopt when nothing is selected.
std::optional<ProgramStart> scanStartFor(const std::string& commandLine,
                                         const std::string& parameters,
                                         const std::string& folderPath,
                                         const std::vector<std::string>& selectedFiles);

// "&Scan for Viruses" / "&Scan Folder for Viruses" of the library window
// (mnuScanClick): starts the scanner (see scanStartFor), then writes
// LastScanned: of the first selected file's record (created when absent) for
// a single scan, of every record of the folder's info file for a folder scan.
// Returns today's date for the "Virus Checked:" field; nullopt (and nothing
// done) when no scanner is configured or nothing is selected.
std::optional<std::string> scanSelection(Shell& shell, const Clock& clock,
                                         const std::string& section, const std::string& folder,
                                         const std::string& folderPath,
                                         const std::vector<std::string>& selectedFiles);

// The scan of a finished download (VirusScan). Does nothing
// unless `scanBoxChecked`. Finds the first record (file order) whose name
// equals the file name part of `fullPath` without regard to case and writes
// LastScanned under its stored name; when the library window is showing and
// its first selected file is that record (exact case), shows the date there.
// Then starts the scanner with the full path as its only argument, even when
// no record was found. No scanner configured: dates are written, nothing is
// started.
void virusScan(Shell& shell, const Clock& clock, bool scanBoxChecked, const std::string& fullPath,
               const std::string& section, const std::string& folder, LibraryView* view);

// What a whole downloaded file's record asks for, run once for every completed download
// whether or not a dialog watches it: when the record (found as virusScan() finds it) says
// ScanWhenDone, the scan as virusScan() does it; then, when it says OpenWhen 1, the file is
// opened and LastOpened written (fileExec), or the user is told it could not be opened
// (openFailedText). A file without a record asks for nothing.
void finishDownloadedFile(Shell& shell, Prompter& prompter, const Clock& clock,
                          const std::string& fullPath, const std::string& section,
                          const std::string& folder, LibraryView* view);

// "&Open File(s)" of the library window (mnuOpenClick): for each selected
// file in pane order, opens its path with the associated program and writes
// LastOpened of its record. A file the desktop could not open is said to the
// user (openFailedText) and keeps its date. Returns today's date for the
// "Opened:" field when at least one file was opened, else nullopt.
std::optional<std::string> openSelection(Shell& shell, Prompter& prompter, const Clock& clock,
                                         const std::string& section, const std::string& folder,
                                         const std::string& folderPath,
                                         const std::vector<std::string>& selectedFiles);

// What the user reads when the desktop has no program that opens `path`.
std::string openFailedText(const std::string& path);

// The record of an opened download (FileExec): finds the
// record as virusScan() does and writes LastOpened. Starts nothing.
void fileExec(const Clock& clock, const std::string& fullPath, const std::string& section,
              const std::string& folder);

// Removes one file (DeleteFile): to the Trash when `toTrash`, else for good,
// silently. Pending messages run before and after. The result is returned
// for callers that care; the callers of this system ignore it. The whole
// path is used (never shortened), so a long path cannot delete another file.
bool deleteFile(Shell& shell, const std::string& path, bool toTrash,
                const std::function<void()>& letPendingMessagesRun = {});

// Moves a file or a whole directory silently (MoveFiles).
bool moveFiles(Shell& shell, const std::string& from, const std::string& to);

}  // namespace fm
