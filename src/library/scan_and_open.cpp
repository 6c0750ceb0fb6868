/*
 * Hands library files to the virus scanner, the desktop and the file system, and writes the record
 * dates that go with each hand-over. Records are found by comparing the file name part of a path,
 * with ASCII letters folded, against each record name in file order; scanSelection and
 * openSelection pass the selected names straight to touchRecordDate instead. finishDownloadedFile
 * reads ScanWhenDone and OpenWhen from one RecordsSnapshot, then calls virusScan and fileExec,
 * which each read the record names again. The scanner's command line is fetched from dlmain on
 * every call.
 */
#include "library/scan_and_open.h"

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/prompter.h"
#include "core/shell.h"
#include "library/catalogue.h"
#include "library/library_view.h"
#include "library/records.h"
#include "library/short_date.h"

namespace fm {

namespace {

// Only '/' separates: "dl/a/c.zip" gives "c.zip", a name without a slash comes back whole, and a
// path ending in '/' gives an empty name.
std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only A–Z are folded, so bytes outside ASCII, including UTF-8 letters, must match exactly;
// nothing is trimmed either, so " a.zip" and "a.zip" stay different.
std::string fold(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The first record (file order) named like the file, without regard to case;
// empty when there is none.
std::string findRecordIn(const std::vector<std::string>& names, const std::string& fileName) {
    // When two records differ only in case, the one earlier in the file wins.
    const std::string wanted = fold(fileName);
    for (const std::string& name : names) {
        if (fold(name) == wanted)
            return name;
    }
    return {};
}

// Reads the record names afresh on each call, so it sees writes made since any earlier lookup.
std::string findRecord(const std::string& infoFile, const std::string& fileName) {
    return findRecordIn(recordNames(infoFile), fileName);
}

}  // namespace

// Example: /s "C:\x y" "" gives the three arguments "/s", "C:\x y" and an empty one.
std::vector<std::string> splitParameters(const std::string& parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            // Marking the argument as started on a quote is what lets "" produce an empty argument
            // with no characters in it.
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument)
                args.push_back(std::move(current));
            // Resets the moved-from string to a known empty state before the next argument is
            // collected.
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // Flushes the last argument, including one whose quote was never closed.
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}

// An empty folder path gives "/name".
std::string filePathIn(const std::string& folderPath, const std::string& fileName) {
    if (!folderPath.empty() && folderPath.back() == '/')
        return folderPath + fileName;
    return folderPath + "/" + fileName;
}

std::optional<ProgramStart> scanStartFor(const std::string& commandLine,
                                         const std::string& parameters,
                                         const std::string& folderPath,
                                         const std::vector<std::string>& selectedFiles) {
    if (selectedFiles.empty())
        return std::nullopt;
    ProgramStart start;
    start.program = commandLine;
    // Non-empty and fewer than two means exactly one file; with two or more, the folder path goes
    // in unchanged rather than through filePathIn.
    start.args.push_back(selectedFiles.size() < 2 ? filePathIn(folderPath, selectedFiles.front())
                                                  : folderPath);
    for (std::string& arg : splitParameters(parameters))
        start.args.push_back(std::move(arg));
    return start;
}

std::optional<std::string> scanSelection(Shell& shell, const Clock& clock,
                                         const std::string& section, const std::string& folder,
                                         const std::string& folderPath,
                                         const std::vector<std::string>& selectedFiles) {
    const std::string commandLine = dlmain::commandLine();
    // No scanner configured: return before anything is started or written.
    if (commandLine.empty())
        return std::nullopt;
    const std::optional<ProgramStart> start =
        scanStartFor(commandLine, dlmain::parameters(), folderPath, selectedFiles);
    if (!start)
        return std::nullopt;
    // The scanner's own outcome is not ours to judge: the date records the start.
    shell.startProgram(start->program, start->args);
    const std::string infoFile = Catalogue().folderInfoFile(section, folder);
    // The selected name is passed as the record name as it stands, without the case-folded lookup
    // that virusScan uses.
    if (selectedFiles.size() < 2) {
        touchRecordDate(infoFile, selectedFiles.front(), RecordDate::LastScanned, clock);
    } else {
        // Every record of the info file is dated, not only those of the selected files.
        touchAllRecordDates(infoFile, RecordDate::LastScanned, clock);
    }
    return todayText(clock);
}

void virusScan(Shell& shell, const Clock& clock, bool scanBoxChecked, const std::string& fullPath,
               const std::string& section, const std::string& folder, LibraryView* view) {
    // Unchecked box: no date is written and no scanner is started.
    if (!scanBoxChecked)
        return;
    const std::string infoFile = Catalogue().folderInfoFile(section, folder);
    const std::string record = findRecord(infoFile, fileNamePart(fullPath));
    if (!record.empty()) {
        touchRecordDate(infoFile, record, RecordDate::LastScanned, clock);
        // The view may be null; the date is shown only when it is on screen and its first selected
        // name equals the stored record name exactly.
        if (view && view->isShowing() && view->firstSelectedFileName() == record) {
            view->showVirusChecked(todayText(clock));
        }
    }
    // Read after the date is written, so an unconfigured scanner still leaves LastScanned set.
    const std::string commandLine = dlmain::commandLine();
    if (!commandLine.empty())
        shell.startProgram(commandLine, {fullPath});
}

void finishDownloadedFile(Shell& shell, Prompter& prompter, const Clock& clock,
                          const std::string& fullPath, const std::string& section,
                          const std::string& folder, LibraryView* view) {
    // One snapshot serves both reads; the writes made by virusScan come after it and do not affect
    // them.
    const RecordsSnapshot records(Catalogue().folderInfoFile(section, folder));
    const std::string record = findRecordIn(records.names(), fileNamePart(fullPath));
    if (record.empty())
        return;
    const bool scan = records.readBool(record, rec::kScanWhenDone, false);
    // Only OpenWhen exactly 1 opens the file; 0 or any other stored number stops after the scan.
    const bool open = records.readInteger(record, rec::kOpenWhen, 0) == 1;
    // Called whatever `scan` is, because virusScan returns at once when it is false.
    virusScan(shell, clock, scan, fullPath, section, folder, view);
    if (!open)
        return;
    // A failed open writes no LastOpened date.
    if (!shell.openDocument(fullPath)) {
        prompter.message(openFailedText(fullPath));
        return;
    }
    fileExec(clock, fullPath, section, folder);
}

std::string openFailedText(const std::string& path) {
    // "\r" breaks the message into two lines.
    return "Unable to open " + path +
           "\rThe desktop has no program set up to open this kind of file, or the program "
           "could not be started.";
}

std::optional<std::string> openSelection(Shell& shell, Prompter& prompter, const Clock& clock,
                                         const std::string& section, const std::string& folder,
                                         const std::string& folderPath,
                                         const std::vector<std::string>& selectedFiles) {
    const std::string infoFile = Catalogue().folderInfoFile(section, folder);
    bool anyOpened = false;
    // A file that fails to open does not stop the loop; each file that opens gets its own date,
    // under its selected name.
    for (const std::string& file : selectedFiles) {
        const std::string path = filePathIn(folderPath, file);
        if (!shell.openDocument(path)) {
            prompter.message(openFailedText(path));
            continue;
        }
        anyOpened = true;
        touchRecordDate(infoFile, file, RecordDate::LastOpened, clock);
    }
    if (!anyOpened)
        return std::nullopt;
    return todayText(clock);
}

void fileExec(const Clock& clock, const std::string& fullPath, const std::string& section,
              const std::string& folder) {
    const std::string infoFile = Catalogue().folderInfoFile(section, folder);
    const std::string record = findRecord(infoFile, fileNamePart(fullPath));
    if (!record.empty())
        touchRecordDate(infoFile, record, RecordDate::LastOpened, clock);
}

bool deleteFile(Shell& shell, const std::string& path, bool toTrash,
                const std::function<void()>& letPendingMessagesRun) {
    // The callback is optional; an empty std::function is skipped on both sides of the deletion.
    if (letPendingMessagesRun)
        letPendingMessagesRun();
    const bool done = shell.deletePath(path, toTrash);
    if (letPendingMessagesRun)
        letPendingMessagesRun();
    return done;
}

bool moveFiles(Shell& shell, const std::string& from, const std::string& to) {
    return shell.movePath(from, to);
}

}  // namespace fm
