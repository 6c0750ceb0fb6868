// Folder report: for any folder info file and any listed names, the report has the heading,
// an empty line and one line per listed file; every value sits in its column as counted in
// characters (so the text and the printed page agree), records are cut without splitting a
// character, and the printed layout keeps every character, no line wider than the page and
// no page longer than asked.
//
// Input: byte 0 picks the fields (bits 0-5, in report order) and, with bit 6, lists every
// record of the file as well; bytes 1 and 2 are the printed page's columns and rows; then the
// folder info file up to the first NUL, then the listed names separated by NULs (a NUL can be
// in no file name).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "report/folder_report.h"
#include "core/ini_file.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "report invariant broken: %s\n", what);
        std::abort();
    }
}

// Wide enough that no line of a 4 KiB input is continued.
constexpr std::size_t kWide = 1 << 20;

// Characters of a text as a printed line shows them (control characters as blanks).
std::u32string printed(const std::string& text) {
    const auto pages = fm::printedPages(text, kWide, kWide);
    return pages.front().empty() ? std::u32string() : pages.front().front();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A record value as the report took it from the stored one: a prefix of at most the readers'
// limit, the whole value when it fits, and never a character cut in two.
void checkCut(const std::optional<std::string>& shown, const std::string* stored) {
    check(shown.has_value() == (stored != nullptr), "a value is shown exactly when it is stored");
    if (!stored)
        return;
    check(shown->size() <= fm::IniDocument::kMaxValueLength, "value within the readers' limit");
    check(stored->compare(0, shown->size(), *shown) == 0, "value is a prefix of the stored one");
    if (stored->size() <= fm::IniDocument::kMaxValueLength)
        check(*shown == *stored, "a short value is shown whole");
    check(fm::reportLength(*shown) + fm::reportLength(stored->substr(shown->size())) ==
              fm::reportLength(*stored),
          "the cut splits no character");
}

// One column of a line: the value as printed and the width it is padded to (0: the last
// column of the line, not padded).
struct Cell {
    std::u32string value;
    std::size_t width;
};

// A printed line is its cells in order, each padded with blanks to its width. A value that
// fills its column runs straight into the next one, where the bytes at the seam may read as
// one character, so that value and the columns after it are not checked.
void checkCells(const std::u32string& line, const std::vector<Cell>& cells, const char* what) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const bool last = i + 1 == cells.size();
        if (!last && c.value.size() >= c.width)
            return;
        check(line.compare(at, c.value.size(), c.value) == 0, what);
        if (last) {
            check(at + c.value.size() == line.size(), what);
            return;
        }
        for (std::size_t k = at + c.value.size(); k < at + c.width; ++k)
            check(k < line.size() && line[k] == U' ', what);
        at += c.width;
    }
    check(at == line.size(), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t columns = data[1];
    const std::size_t rows = data[2];
    const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);

    const fm::ReportFields fields{(flags & 1) != 0, (flags & 2) != 0,  (flags & 4) != 0,
                                  (flags & 8) != 0, (flags & 16) != 0, (flags & 32) != 0};
    const auto nul = rest.find('\0');
    const fm::IniDocument doc = fm::IniDocument::parse(rest.substr(0, nul));
    std::vector<std::string> names;
    if (nul != std::string::npos) {
        std::size_t start = nul + 1;
        for (;;) {
            const auto end = rest.find('\0', start);
            names.push_back(rest.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    if (flags & 64)
        for (const std::string& section : doc.sectionNames())
            names.push_back(section);

    const std::vector<fm::ReportFile> files = fm::reportFiles(doc, names);
    check(files.size() == names.size(), "one entry per listed name");
    bool breaks = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fm::ReportFile& f = files[i];
        check(f.name == names[i], "names kept in the listed order");
        const fm::ReportRecord& r = f.record;
        checkCut(r.source, doc.find(f.name, "Source"));
        checkCut(r.dateDownloaded, doc.find(f.name, "DateDownloaded"));
        checkCut(r.lastOpened, doc.find(f.name, "LastOpened"));
        checkCut(r.lastScanned, doc.find(f.name, "LastScanned"));
        checkCut(r.desc, doc.find(f.name, "Desc"));
        for (const auto* v : {&r.source, &r.dateDownloaded, &r.lastOpened, &r.lastScanned, &r.desc})
            breaks = breaks || (*v && hasLineBreak(**v));
        breaks = breaks || hasLineBreak(f.name);
    }

    const std::string text = fm::folderReportText(fields, files);
    check(text.size() >= 4 && text.compare(text.size() - 2, 2, "\r\n") == 0,
          "every line ends in CR LF");

    // Without a report the dialog has no folder: the same lines, all placeholders.
    std::vector<fm::ReportFile> bare;
    for (const std::string& name : names)
        bare.push_back({name, {}});
    check(fm::folderReport(fields, {"", "", names}) == fm::folderReportText(fields, bare),
          "a report without a folder shows placeholders");

    // The printed layout on the fuzzer's page: nothing lost, nothing too wide or too long.
    const auto pages = fm::printedPages(text, columns, rows);
    const std::size_t pageColumns = std::max<std::size_t>(columns, 1);
    const std::size_t pageRows = std::max<std::size_t>(rows, 1);
    check(!pages.empty(), "at least one page");
    std::size_t printedChars = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        check(pages[p].size() <= pageRows, "a page holds at most its rows");
        check(p + 1 == pages.size() || pages[p].size() == pageRows, "only the last page is short");
        for (const std::u32string& line : pages[p]) {
            check(line.size() <= pageColumns, "a printed line fits the page");
            for (const char32_t c : line)
                check(c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c <= 0x10FFFF &&
                          !(c >= 0xD800 && c <= 0xDFFF),
                      "only printable characters are printed");
            printedChars += line.size();
        }
    }
    const std::vector<std::string> lines = splitLines(text);
    // The text ends in CR LF, so the split leaves one empty piece after it.
    check(lines.back().empty(), "nothing follows the last line");
    std::size_t reportChars = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        reportChars += fm::reportLength(lines[i]);
    check(printedChars == reportChars, "printing keeps every character of the report");

    // A line break inside a name or a value starts a line of its own, so the line-by-line
    // layout below only holds without them.
    if (breaks)
        return 0;
    check(lines.size() == files.size() + 3, "heading, empty line, one line per file");
    check(lines[1].empty(), "the second line is empty");

    std::size_t nw = 0;
    std::size_t sw = 0;
    for (const fm::ReportFile& f : files) {
        nw = std::max(nw, printed(f.name).size());
        if (f.record.source)
            sw = std::max(sw, printed(*f.record.source).size());
    }
    auto cells = [&](const std::u32string(&values)[6], const std::size_t(&widths)[6]) {
        const bool on[6] = {fields.fileName,   fields.source,       fields.dateDownloaded,
                            fields.dateOpened, fields.virusChecked, fields.description};
        std::vector<Cell> out;
        for (int i = 0; i < 6; ++i)
            if (on[i])
                out.push_back({values[i], widths[i]});
        return out;
    };
    const std::u32string headings[6] = {U"FILENAME", U"SOURCE",  U"DOWNLOADED",
                                        U"OPENED",   U"SCANNED", U"DESCRIPTION"};
    // The heading pads every title but the last to its column, even at the end of the line.
    std::vector<Cell> heading = cells(headings, {std::max<std::size_t>(10, nw + 2),
                                                 std::max<std::size_t>(6, sw + 2), 12, 12, 12, 0});
    std::u32string expectedHeading;
    for (const Cell& c : heading)
        expectedHeading +=
            c.value + std::u32string(c.width - std::min(c.width, c.value.size()), U' ');
    check(printed(lines[0]) == expectedHeading, "heading titles in their columns");

    auto shown = [](const std::optional<std::string>& v) {
        return printed(v ? *v : std::string(fm::kReportNoValue));
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fm::ReportRecord& r = files[i].record;
        const std::u32string values[6] = {printed(files[i].name),  shown(r.source),
                                          shown(r.dateDownloaded), shown(r.lastOpened),
                                          shown(r.lastScanned),    shown(r.desc)};
        checkCells(printed(lines[i + 2]), cells(values, {nw + 2, sw + 2, 12, 12, 12, 0}),
                   "file line values in their columns");
    }
    return 0;
}
