// The INI facility: every setting, the catalogue and the file records live in
// INI files read and written through this class.
//
// Rules shared by all callers:
//  - file, section and key names match without regard to letter case; a file
//    whose name differs only in case from an existing one is that file;
//  - values are trimmed on reading and at most 1023 characters are returned;
//  - an empty value reads as empty text, but as the default for numbers;
//  - every write is atomic: the new contents go to a temporary file that is
//    flushed and renamed over the old one, so a crash or a full disk leaves
//    either the old or the new file, never a half-written one;
//  - files are handled as bytes, so any byte (the 0xFF notes separator, for
//    one) survives a round trip, and lines the parser does not understand are
//    written back unchanged.
//
// Parsed files are cached process-wide and validated by a stat() per call, so
// a read sees every earlier write of this process and of any other.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fm {

// Thrown when the system refuses a write; the text is the one users see.
class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const std::string& path)
        : std::runtime_error("Unable to write to " + path), path_(path) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One parsed file. Cheap to copy around by the cache; callers normally use
// IniFile below and only see IniDocument inside IniFile::update().
class IniDocument {
public:
    static constexpr std::size_t kMaxValueLength = 1023;

    static IniDocument parse(const std::string& bytes);
    std::string serialize() const;

    // Untrimmed-lookups return nullptr when the key is absent.
    const std::string* find(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    std::vector<std::string> sectionNames() const;
    // The key=value lines of a section in file order (keys as written).
    std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;

    void set(const std::string& section, const std::string& key, const std::string& value);
    void removeKey(const std::string& section, const std::string& key);
    void removeSection(const std::string& section);

private:
    struct Line {
        std::string key;    // empty for lines that are not key=value
        std::string value;  // trimmed value
        std::string raw;    // the line exactly as read, for lines we keep verbatim
        bool isEntry = false;
    };
    struct Section {
        std::string name;     // as written in the file
        std::string folded;   // lower-case name, for matching
        std::string rawHeader;
        std::vector<Line> lines;
    };

    Section* findSection(const std::string& folded);
    const Section* findSection(const std::string& folded) const;
    void reindex();

    std::vector<Line> preamble_;    // lines before the first section header
    std::vector<Section> sections_;
    // folded section name -> index of its first occurrence
    std::vector<std::pair<std::string, std::size_t>> index_;  // sorted by name
};

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }
    // The path actually used on disk (an existing file of another case wins).
    std::string resolvedPath() const;
    bool exists() const;

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    std::int64_t readInteger(const std::string& section, const std::string& key,
                             std::int64_t defaultValue) const;
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;
    bool hasKey(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    std::vector<std::string> sectionNames() const;
    std::vector<std::pair<std::string, std::string>> sectionEntries(
        const std::string& section) const;

    // Each of these writes the file once; on refusal IniWriteError is thrown
    // and the file on disk is unchanged.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, std::int64_t value);
    void writeBool(const std::string& section, const std::string& key, bool value);
    void deleteKey(const std::string& section, const std::string& key);
    void eraseSection(const std::string& section);

    // Several changes written as one atomic replacement of the file.
    void update(const std::function<void(IniDocument&)>& change);

    // A snapshot of the parsed file (empty when the file is absent).
    IniDocument snapshot() const;

    // Drops every cached file; for tests that change files behind our back
    // within the same clock tick.
    static void clearCache();
    // Whether writes are forced to stable storage (fdatasync) before the
    // rename. On by default; benchmarks may measure both.
    static void setDurableWrites(bool durable);

private:
    std::string path_;
};

// Parses an integer as the INI rules say: "0x"/"0X" followed by hex digits
// when longer than two characters, else optional sign and decimal digits.
bool parseIniInteger(const std::string& text, std::int64_t& out);

}  // namespace fm
