#include "report/folder_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/ini_file.h"
#include "library/catalogue.h"
#include "library/records.h"

namespace fm {

namespace {

// One character of a stored text: a valid UTF-8 sequence, or a single byte
// that is not part of one (then the byte's value, as Latin-1 would read it).
// Returns the code point and advances `i`.
char32_t nextCharacter(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    }
    if (len == 0 || i + len > s.size()) {
        ++i;
        return b0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return b0;
    }
    i += len;
    return cp;
}

void appendBlanks(std::string& out, std::int64_t count) {
    if (count > 0)
        out.append(static_cast<std::size_t>(count), ' ');
}

std::int64_t length64(std::string_view text) {
    return static_cast<std::int64_t>(reportLength(text));
}

// Builds one file line: each written field is preceded by the padding the
// field before it asked for (none before the first).
class LineBuilder {
  public:
    explicit LineBuilder(std::string& out) : out_(out) {}
    void put(std::string_view value, std::int64_t paddingAfter) {
        if (!first_)
            appendBlanks(out_, pending_);
        out_.append(value);
        pending_ = paddingAfter;
        first_ = false;
    }

  private:
    std::string& out_;
    std::int64_t pending_ = 0;
    bool first_ = true;
};

// Compares names without regard to ASCII letter case, as the file pane sorts.
int compareFolded(std::string_view a, std::string_view b) {
    auto folded = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = folded(a[i]);
        const int y = folded(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view shown(const std::optional<std::string>& value) {
    return value ? std::string_view(*value) : kReportNoValue;
}

}  // namespace

std::size_t reportLength(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n)
        nextCharacter(text, i);
    return n;
}

std::string folderReportText(const ReportFields& fields, const std::vector<ReportFile>& files) {
    // NW and SW: widest name and widest Source; a file without a Source
    // counts 0 here although its line shows the placeholder.
    std::int64_t nw = 0;
    std::int64_t sw = 0;
    for (const ReportFile& f : files) {
        nw = std::max(nw, length64(f.name));
        if (f.record.source)
            sw = std::max(sw, length64(*f.record.source));
    }

    std::string out;
    if (fields.fileName) {
        out += "FILENAME  ";
        appendBlanks(out, nw - 8);
    }
    if (fields.source) {
        out += "SOURCE";
        appendBlanks(out, sw - 4);
    }
    if (fields.dateDownloaded)
        out += "DOWNLOADED  ";
    if (fields.dateOpened)
        out += "OPENED      ";
    if (fields.virusChecked)
        out += "SCANNED     ";
    if (fields.description)
        out += "DESCRIPTION";
    out += "\r\n\r\n";

    for (const ReportFile& f : files) {
        LineBuilder line(out);
        const ReportRecord& r = f.record;
        if (fields.fileName)
            line.put(f.name, nw + 2 - length64(f.name));
        if (fields.source)
            line.put(shown(r.source), sw + 2 - length64(shown(r.source)));
        if (fields.dateDownloaded)
            line.put(shown(r.dateDownloaded), 12 - length64(shown(r.dateDownloaded)));
        if (fields.dateOpened)
            line.put(shown(r.lastOpened), 12 - length64(shown(r.lastOpened)));
        if (fields.virusChecked)
            line.put(shown(r.lastScanned), 12 - length64(shown(r.lastScanned)));
        if (fields.description)
            line.put(shown(r.desc), 0);
        out += "\r\n";
    }
    return out;
}

std::vector<ReportFile> reportFiles(const std::string& infoFile,
                                    const std::vector<std::string>& names) {
    // One look at the file for the whole folder instead of a file lookup per
    // key, shared rather than copied: a large folder's info file is large.
    return reportFiles(*IniFile(infoFile).document(), names);
}

std::vector<ReportFile> reportFiles(const IniDocument& doc, const std::vector<std::string>& names) {
    // Cut as every record reader cuts, so the report shows what the information panel shows.
    auto value = [&doc](const std::string& name, const char* key) { return doc.read(name, key); };
    std::vector<ReportFile> files;
    files.reserve(names.size());
    for (const std::string& name : names) {
        ReportFile f;
        f.name = name;
        f.record.source = value(name, rec::kSource);
        f.record.dateDownloaded = value(name, rec::kDateDownloaded);
        f.record.lastOpened = value(name, rec::kLastOpened);
        f.record.lastScanned = value(name, rec::kLastScanned);
        f.record.desc = value(name, rec::kDesc);
        files.push_back(std::move(f));
    }
    return files;
}

std::string folderReport(const ReportFields& fields, const ReportSubject& subject) {
    if (subject.section.empty() || subject.folder.empty()) {
        // No current folder: no info file, so every line shows placeholders.
        std::vector<ReportFile> files;
        for (const std::string& name : subject.fileNames)
            files.push_back({name, {}});
        return folderReportText(fields, files);
    }
    const std::string info = Catalogue().folderInfoFile(subject.section, subject.folder);
    return folderReportText(fields, reportFiles(info, subject.fileNames));
}

std::vector<std::string> listFolderFiles(const std::string& directory) {
    std::vector<std::string> names;
    DIR* d = directory.empty() ? nullptr : ::opendir(directory.c_str());
    if (!d)
        return names;
    const int fd = ::dirfd(d);
    while (const dirent* ent = ::readdir(d)) {
        const char* raw = ent->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(fd, raw, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.emplace_back(raw);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = compareFolded(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void saveReportFile(const std::string& path, const std::string& text) {
    auto fail = [&path](int error) {
        throw ReportWriteError("Unable to write to " + path + ": " + std::strerror(error));
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems only report a full disk or a lost server when the
    // data is flushed or the file closed; a report must not claim success then.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

std::vector<PrintedPage> printedPages(const std::string& text, std::size_t columns,
                                      std::size_t rows) {
    columns = std::max<std::size_t>(columns, 1);
    rows = std::max<std::size_t>(rows, 1);
    std::vector<std::u32string> printed;
    auto addLine = [&](std::string_view line) {
        std::u32string chars;
        chars.reserve(line.size());
        for (std::size_t i = 0; i < line.size();) {
            const char32_t c = nextCharacter(line, i);
            chars.push_back(c < 0x20 || (c >= 0x7F && c < 0xA0) ? U' ' : c);
        }
        if (chars.empty()) {
            printed.emplace_back();
            return;
        }
        for (std::size_t at = 0; at < chars.size(); at += columns)
            printed.push_back(chars.substr(at, columns));
    };
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            addLine(std::string_view(text).substr(start));
            break;
        }
        addLine(std::string_view(text).substr(start, end - start));
        start = end + 2;
    }

    std::vector<PrintedPage> pages;
    for (std::size_t at = 0; at < printed.size(); at += rows) {
        const auto from = printed.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to =
            printed.begin() + static_cast<std::ptrdiff_t>(std::min(at + rows, printed.size()));
        pages.emplace_back(from, to);
    }
    if (pages.empty())
        pages.emplace_back();
    return pages;
}

}  // namespace fm
