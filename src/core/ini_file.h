// The INI facility: every setting, the catalogue and the file records live in
// INI files read and written through this class.
//
// Rules shared by all callers:
//  - file, section and key names match without regard to letter case; a file
//    whose name differs only in case from an existing one is that file;
//  - names given by callers are trimmed as the names in the file are, and
//    matched without regard to ASCII letter case (other bytes compare
//    exactly, so two file names that differ only in an accented letter keep
//    two records);
//  - values are trimmed on reading and readString returns at most 1023 bytes
//    (never cutting a UTF-8 character in two);
//  - an empty value reads as empty text, but as the default for numbers;
//  - a file that cannot be written is refused, even where replacing it by
//    rename would succeed: a read-only file stays read-only;
//  - every write is atomic: the new contents go to a temporary file that is
//    flushed and renamed over the old one, so a crash or a full disk leaves
//    either the old or the new file, never a half-written one;
//  - files are private to the user: a new file is 0600, and a rewritten one
//    keeps its owner's permission bits without any for group and others
//    (a record's Source may hold a password);
//    the temporary files a crash leaves (".<name>.tmp-<pid>-<n>") are removed
//    before the first write of that file by a later process;
//  - files are handled as bytes, so any byte (the 0xFF notes separator, for
//    one) survives a round trip, and lines the parser does not understand are
//    written back unchanged.
//
// Parsed files are cached process-wide and validated by a stat() per call, so
// a read sees every earlier write of this process and of any other. A file
// whose change time is too recent to tell apart from a change within the
// same timestamp tick is also compared byte for byte until it has aged (100
// ms, or 2 s on file systems without sub-second timestamps), so even a
// same-size rewrite in the same millisecond is seen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    // The trimmed (not truncated) value, or nullptr when the key is absent.
    // With duplicated sections or keys the first one in the file counts.
    const std::string* find(const std::string& section, const std::string& key) const;
    // The value as IniFile::readString returns it (cut to kMaxValueLength bytes
    // without splitting a UTF-8 character), or nothing when the key is absent;
    // for callers that read many keys from one snapshot.
    std::optional<std::string> read(const std::string& section, const std::string& key) const;
    // The value whole, however long, or nothing when the key is absent: for the program's own
    // files (the downloads list), which are not bound by the limit of readString.
    std::optional<std::string> readWhole(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    std::vector<std::string> sectionNames() const;
    // The key=value lines of a section in file order (keys as written).
    std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;
    // The sections holding the key, each with the value find() gives, in
    // file order; one pass over the file instead of a lookup per section.
    std::vector<std::pair<std::string, std::string>> sectionsWithKey(const std::string& key) const;

    // Replaces the first such key of the section, else appends it after the
    // section's last entry; a new section goes at the end of the file. Line
    // breaks in names and values become blanks so nothing can smuggle in a
    // line of its own; a key that could not be read back as itself (empty,
    // holding '=', or starting with '[' or ';') throws std::invalid_argument.
    void set(const std::string& section, const std::string& key, const std::string& value);
    // Remove every occurrence (duplicated sections and keys included).
    void removeKey(const std::string& section, const std::string& key);
    void removeSection(const std::string& section);

  private:
    struct Line {
        std::string key;    // empty for lines that are not key=value
        std::string value;  // trimmed value
        // The line exactly as read (without its line break). Left empty for
        // an entry that reads "key=value" exactly, which serialize() rebuilds;
        // that saves an allocation per line on large files.
        std::string raw;
        bool isEntry = false;
    };
    struct Section {
        std::string name;       // as written in the file
        std::string folded;     // lower-case name, for matching
        std::string rawHeader;  // empty when it is exactly "[name]"
        std::vector<Line> lines;
    };

    Section* findSection(const std::string& section);
    const Section* findSection(const std::string& section) const;
    void reindex();

    // A UTF-8 byte-order mark some editors put first: skipped when parsing so
    // the first section header is recognised, and written back.
    bool byteOrderMark_ = false;
    std::vector<Line> preamble_;  // lines before the first section header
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

    // Several changes written as one atomic replacement of the file. The
    // change must not call IniFile itself (the cache is locked meanwhile). If
    // it throws, or the write is refused, nothing is written.
    void update(const std::function<void(IniDocument&)>& change);

    // A snapshot of the parsed file (empty when the file is absent).
    IniDocument snapshot() const;
    // The parsed file itself, shared and never changed (a later write makes
    // a new one): for readers of many keys, without the copy of snapshot().
    std::shared_ptr<const IniDocument> document() const;

    // Drops every cached file; for tests that change files behind our back
    // within the same clock tick.
    static void clearCache();
    // Whether writes are forced to stable storage (fdatasync) before the
    // rename. On by default; benchmarks may measure both.
    static void setDurableWrites(bool durable);
    // How old a file's change time must be before an unchanged stat() is
    // trusted without comparing contents. Tests set 0 to exercise the
    // stat-only path, benchmarks a large value to measure the comparing
    // path; a negative value restores the default. Nothing else should
    // change it.
    static void setTrustAge(std::int64_t nanoseconds);

  private:
    std::string path_;
};

// Parses an integer as the INI rules say: "0x"/"0X" followed by hex digits
// when longer than two characters, else optional sign and decimal digits.
bool parseIniInteger(const std::string& text, std::int64_t& out);

// The whole of a regular file into `out`; false when it cannot be opened or
// read (a directory included).
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace fm
