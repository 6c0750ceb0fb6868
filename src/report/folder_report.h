// The folder report: one line per file of the current folder with the fields
// the user picked from the file records, saved as a text file or printed.
//
// Where the file list comes from: the report lists exactly the files the
// library window's file pane lists, in the pane's display order (all of them,
// selected or not, with or without a record). The report dialog takes that
// list from the pane when OK is pressed. listFolderFiles() below gives the
// same files in the pane's initial order (by name) for callers without a pane.
//
// Lengths and padding count characters: a UTF-8 sequence is one character
// and every byte that is not part of a valid sequence (0xFF, for one) is one
// character too, so columns stay aligned for accented names as they do for
// plain ones. Lengths and padding use 64-bit sizes, so very long values only
// make long lines.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

class IniDocument;

// The six check boxes of the report dialog, in report order; the defaults
// are the boxes' initial states.
struct ReportFields {
    bool fileName = true;
    bool source = true;
    bool dateDownloaded = true;
    bool dateOpened = false;
    bool virusChecked = false;
    bool description = true;
};

// What a file line shows for an absent key.
inline constexpr std::string_view kReportNoValue = "----------";

// The record values a file line can show; nullopt where the key is absent
// (all of them for a file without a record). A present but empty value is
// shown empty, not as the placeholder.
struct ReportRecord {
    std::optional<std::string> source;          // "Source"
    std::optional<std::string> dateDownloaded;  // "DateDownloaded"
    std::optional<std::string> lastOpened;      // "LastOpened"
    std::optional<std::string> lastScanned;     // "LastScanned"
    std::optional<std::string> desc;            // "Desc"
};

struct ReportFile {
    std::string name;  // without path
    ReportRecord record;
};

// The report text: the heading line, an empty line, then one line per file
// in the given order; every line ends in "\r\n", nothing follows the last.
std::string folderReportText(const ReportFields& fields, const std::vector<ReportFile>& files);

// The record of each listed name from a folder info file, read once. Names
// match records as every record reader does (without regard to ASCII case),
// and values are cut as those readers cut them. A missing file means no
// records.
std::vector<ReportFile> reportFiles(const std::string& infoFile,
                                    const std::vector<std::string>& names);
// The same from a folder info file already parsed.
std::vector<ReportFile> reportFiles(const IniDocument& records,
                                    const std::vector<std::string>& names);

// What the report covers: the current section and folder and the files the
// pane lists, in its order.
struct ReportSubject {
    std::string section;  // empty when there is none
    std::string folder;   // empty when there is none
    std::vector<std::string> fileNames;
};

// The report of a subject, with the records of its folder info file. Throws
// LibraryError when the section and folder names cannot form that file's name.
std::string folderReport(const ReportFields& fields, const ReportSubject& subject);

// The regular files of a directory (links to files included, hidden files
// included, no directories) as the file pane first lists them: by name
// without regard to ASCII case, then byte by byte. Empty when the directory
// cannot be read.
std::vector<std::string> listFolderFiles(const std::string& directory);

// Characters of a text as the report counts them (see above).
std::size_t reportLength(std::string_view text);

// --- saving ---

// A report file that could not be written; what() is the text users see:
// "Unable to write to <path>: <system reason>".
class ReportWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Creates or replaces the file with the text. Every failure, including one
// that only shows when the data reaches the disk (a full disk at close), is
// thrown; a partly written file may remain.
void saveReportFile(const std::string& path, const std::string& text);

// --- printing ---

// The report laid out for a page of `columns` characters by `rows` lines:
// each report line becomes one printed line, or several when it is longer
// than `columns` (the rest continues on the next printed lines); pages hold
// `rows` printed lines each. Characters are decoded as above (a byte that is
// not valid UTF-8 stands for itself, as in Latin-1) and control characters
// print as blanks. At least one page; zero columns or rows count as one.
using PrintedPage = std::vector<std::u32string>;
std::vector<PrintedPage> printedPages(const std::string& text, std::size_t columns,
                                      std::size_t rows);

}  // namespace fm
