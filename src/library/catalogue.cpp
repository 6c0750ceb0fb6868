/*
 * Reads and edits the download library's catalogue, which is kept as INI files in the profile
 * directory: headers.ini lists the sections, and each "<section>.ini" lists that section's
 * folders. Every method opens a fresh IniFile for the path it needs. It reads through snapshot()
 * or readString() and writes inside a single update() callback, so each change is one
 * read-modify-write of one file. Counts come from entryCount(), which caps the stored count by the
 * entry sections actually present. File and directory names first resolve to an existing spelling
 * that differs only in case, and only then fall back to the spelling given.
 */
#include "library/catalogue.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "library/first_run.h"

namespace fm {

namespace {

// The section that holds NumHeads and NumCats in the list files, and FirstRun in dlmain.ini.
const char* const kMain = "Main";

// Lowercases ASCII letters only; every other byte passes unchanged, so all case matching here is
// ASCII-only.
std::string fold(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Appends '/' unless one is already there; an empty string becomes "/".
std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/')
        p += '/';
    return p;
}

std::string headerSection(int n) {
    return "Header" + std::to_string(n);
}
std::string catSection(int m) {
    return "Cat" + std::to_string(m);
}

// INI values lose surrounding blanks when read back, so a name is stored
// without them; otherwise "Games " would read as "Games" while its
// directory kept the blank, and the folder would show a directory that
// does not exist.
std::string trimBlanks(const std::string& s) {
    // Strips only spaces and tabs, at both ends: "  Games\t" gives "Games", and an all-blank name
    // gives "".
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

int clampCount(std::int64_t n) {
    if (n < 0)
        return 0;
    if (n > 1000000)
        return 1000000;  // a hand-edited absurd count must not hang a loop
    return static_cast<int>(n);
}

// The number of entries of a list: its count key, but never more than the
// file has entry sections ("Header..." or "Cat..."), so a damaged count of
// millions costs no more than the file itself.
int entryCount(const IniDocument& doc, const char* countKey, std::string_view prefix) {
    // Example: NumHeads=900 with sections Header1..Header3 gives 3. A count that is missing or not
    // an integer gives 0 without any scan. Callers pass the prefix in lowercase ("header", "cat"),
    // so "HEADER2" also counts, while a section named exactly the prefix does not.
    std::int64_t count = 0;
    const std::string* countText = doc.find(kMain, countKey);
    if (!countText || !parseIniInteger(*countText, count))
        count = 0;
    const int wanted = clampCount(count);
    if (wanted == 0)
        return 0;
    int present = 0;
    for (const std::string& name : doc.sectionNames()) {
        if (name.size() > prefix.size() && fold(name.substr(0, prefix.size())) == prefix)
            ++present;
    }
    return std::min(wanted, present);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The entry of `dir` (ending in '/') whose name equals `name` but for case,
// restricted to directories when `wantDirectory`. Several variants: the first
// in byte order, so the answer does not depend on the order of readdir.
std::optional<std::string> findCaseVariant(const std::string& dir, const std::string& name,
                                           bool wantDirectory) {
    const std::string wanted = fold(name);
    std::optional<std::string> best;
    // An empty dir lists the working directory, and `dir + entry` is then relative to it.
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string entry = e->d_name;
            // Names of a different length are rejected before any folding.
            if (entry.size() != wanted.size() || fold(entry) != wanted)
                continue;
            // Both kinds are tested with stat, which follows symbolic links, so a link to a
            // directory counts as a directory.
            if (wantDirectory ? !isDirectory(dir + entry) : isDirectory(dir + entry))
                continue;
            // Example: with "Games" and "GAMES" both present, "GAMES" wins, because 'A' (0x41)
            // sorts before 'a' (0x61).
            if (!best || entry < *best)
                best = entry;
        }
        ::closedir(d);
    }
    return best;
}

// Tries the exact spelling first, then a non-directory case variant. With neither, it returns the
// path as spelled, which may not exist yet, so a later write creates it under that spelling.
std::string resolveFileCase(const std::string& dir, const std::string& name) {
    if (pathExists(dir + name))
        return dir + name;
    if (auto variant = findCaseVariant(dir, name, false))
        return dir + *variant;
    return dir + name;
}

// Rewrites an entry of a list with exactly the given keys in the given order,
// so "Name" always precedes the second key and no stray key survives.
void rewriteEntry(IniDocument& doc, const std::string& section,
                  const std::vector<std::pair<std::string, const std::string*>>& keys) {
    // Values are copied before removeSection(), so the pointers may refer to strings held by the
    // document itself; a null pointer leaves that key out.
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [key, value] : keys) {
        if (value)
            values.emplace_back(key, *value);
    }
    doc.removeSection(section);
    for (const auto& [key, value] : values)
        doc.set(section, key, value);
}

// Runs inside one update(), so the shift and the new count land in a single write. Example: with
// count 4 and k = 2, Cat2 takes Cat3's keys, Cat3 takes Cat4's, Cat4 is removed and NumCats
// becomes 3. A key missing from a later entry ends up missing from the earlier one, because each
// entry is rewritten whole.
void removeEntry(IniFile file, const char* countKey, std::string_view prefix,
                 std::string (*entryName)(int), const char* secondKey, int k) {
    file.update([&](IniDocument& doc) {
        const int c = entryCount(doc, countKey, prefix);
        // A k outside 1..c, which includes every k when c is 0, returns and leaves the document as
        // it was read.
        if (k < 1 || k > c)
            return;
        for (int i = k; i < c; ++i) {
            // Copies, since rewriting entry i must not see entry i+1 change.
            std::optional<std::string> name, second;
            if (auto* v = doc.find(entryName(i + 1), "Name"))
                name = *v;
            if (auto* v = doc.find(entryName(i + 1), secondKey))
                second = *v;
            rewriteEntry(
                doc, entryName(i),
                {{"Name", name ? &*name : nullptr}, {secondKey, second ? &*second : nullptr}});
        }
        doc.removeSection(entryName(c));
        doc.set(kMain, countKey, std::to_string(c - 1));
    });
}

struct DefaultFolder {
    const char* name;
    int icon;
};
struct DefaultSection {
    const char* name;
    std::vector<DefaultFolder> folders;
};

// Three sections with ten folders in all; appendFolder() stores each icon number as given.
const std::vector<DefaultSection>& defaultLibrary() {
    static const std::vector<DefaultSection> sections = {
        {"Programs", {{"Productivity", 39}, {"Games", 46}, {"Utilities", 1}, {"Applications", 21}}},
        {"Research", {{"School", 15}, {"Office", 30}, {"Home", 32}}},
        {"Internet", {{"FTP Files", 3}, {"E-Mail Files", 44}, {"Web Files", 43}}},
    };
    return sections;
}

}  // namespace

// Resolves like resolveFileCase, but the case variant must be a directory, and the parent gets a
// '/' first. Example: parent "/lib" and name "games" give "/lib/Games" when only that exists, and
// "/lib/games" when nothing matches.
std::string resolveDirectoryCase(const std::string& parent, const std::string& name) {
    const std::string dir = withSlash(parent);
    if (pathExists(dir + name))
        return dir + name;
    if (auto variant = findCaseVariant(dir, name, true))
        return dir + *variant;
    return dir + name;
}

// Without a given profile, the program directory is used.
std::string Catalogue::profileDirectory() const {
    return profile_ ? profile_->directory() : programDirectory();
}

std::string Catalogue::headersFile() const {
    return resolveFileCase(profileDirectory(), "headers.ini");
}

std::string Catalogue::sectionListFile(const std::string& section) const {
    const std::string name = section + ".ini";
    if (section.empty() || !isSafePathComponent(name)) {
        throw LibraryError("\"" + section + "\" cannot be used as a section name.");
    }
    return resolveFileCase(profileDirectory(), name);
}

int Catalogue::sectionCount() const {
    return entryCount(IniFile(headersFile()).snapshot(), "NumHeads", "header");
}

std::vector<std::string> Catalogue::sectionNames() const {
    // All names are read from one snapshot, so they come from the same state of the file.
    const IniDocument doc = IniFile(headersFile()).snapshot();
    const int count = entryCount(doc, "NumHeads", "header");
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) {
        const std::string* name = doc.find(headerSection(n), "Name");
        names.push_back(name ? *name : std::string());
    }
    return names;
}

std::string Catalogue::sectionName(int sectionNumber) const {
    return IniFile(headersFile()).readString(headerSection(sectionNumber), "Name", "");
}

int Catalogue::headerNumber(const std::string& section) const {
    const std::vector<std::string> names = sectionNames();
    // Scanning from the end makes the highest of duplicate names win: for the names {"A","B","A"},
    // "A" gives 3.
    for (int n = static_cast<int>(names.size()); n >= 1; --n) {
        if (names[static_cast<std::size_t>(n - 1)] == section)
            return n;
    }
    return 0;
}

// Example: Location "Lib/" in profile directory "/p/" reads as "/p/Lib/".
std::string Catalogue::sectionLocation(int sectionNumber) const {
    const std::string location =
        IniFile(headersFile()).readString(headerSection(sectionNumber), "Location", "");
    // Only a hand-edited catalogue holds a relative Location; taken as it
    // stands it would follow the program's working directory.
    if (!location.empty() && location.front() != '/')
        return profileDirectory() + location;
    return location;
}

std::vector<std::string> Catalogue::folderNames(const std::string& section) const {
    std::vector<std::string> names;
    // Checked here too, so an unusable name gives an empty list rather than the throw from
    // sectionListFile().
    if (section.empty() || !isSafePathComponent(section + ".ini"))
        return names;
    const IniDocument doc = IniFile(sectionListFile(section)).snapshot();
    const int count = entryCount(doc, "NumCats", "cat");
    for (int m = 1; m <= count; ++m) {
        const std::string* name = doc.find(catSection(m), "Name");
        names.push_back(name ? *name : std::string());
    }
    return names;
}

std::string Catalogue::folderName(const std::string& section, int folderNumber) const {
    if (section.empty() || !isSafePathComponent(section + ".ini"))
        return {};
    return IniFile(sectionListFile(section)).readString(catSection(folderNumber), "Name", "");
}

int Catalogue::categoryNumber(const std::string& section, const std::string& folder) const {
    const std::vector<std::string> names = folderNames(section);
    for (int m = static_cast<int>(names.size()); m >= 1; --m) {
        if (names[static_cast<std::size_t>(m - 1)] == folder)
            return m;
    }
    return 0;
}

int Catalogue::folderIcon(const std::string& section, int folderNumber) const {
    if (section.empty() || !isSafePathComponent(section + ".ini"))
        return 0;
    std::int64_t icon =
        IniFile(sectionListFile(section)).readInteger(catSection(folderNumber), "Icon", 0);
    // Values outside 0..1000000 read as 0, which keeps the result within int.
    return icon < 0 || icon > 1000000 ? 0 : static_cast<int>(icon);
}

// The folder name is checked before any path is built, and the result always ends in '/'.
std::string Catalogue::folderDirectory(int sectionNumber, const std::string& folder) const {
    if (!isSafePathComponent(folder)) {
        throw LibraryError("\"" + folder + "\" cannot be used as a folder name.");
    }
    const std::string location = sectionLocation(sectionNumber);
    if (location.empty()) {
        throw LibraryError("No location is recorded for section " + std::to_string(sectionNumber) +
                           ".");
    }
    return resolveDirectoryCase(location, folder) + "/";
}

std::string Catalogue::folderInfoFile(const std::string& section, const std::string& folder) const {
    const std::string name = section + "-" + folder + ".ini";
    if (!isSafePathComponent(name)) {
        throw LibraryError("\"" + name + "\" cannot be used as a file name.");
    }
    return resolveFileCase(profileDirectory(), name);
}

// Works parent-first by recursion. "/a/b/" is trimmed to "/a/b", which first creates "/a" (its
// slash at index 0 stops the recursion) and then "/a/b". An existing directory returns at once. A
// path without '/' is created relative to the working directory. The process umask reduces mode
// 0777.
void Catalogue::createDirectories(const std::string& path) {
    if (path.empty())
        throw DirectoryError("Unable to create directory");
    std::string dir = path;
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (isDirectory(dir))
        return;
    const std::size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0)
        createDirectories(dir.substr(0, slash));
    // When a non-directory of that name exists, mkdir fails with EEXIST, the isDirectory check
    // fails, and the error is thrown.
    if (::mkdir(dir.c_str(), 0777) != 0) {
        const int err = errno;
        // Someone else may have made it meanwhile.
        if (err == EEXIST && isDirectory(dir))
            return;
        throw DirectoryError("Unable to create directory " + dir + ": " + std::strerror(err));
    }
}

// The typed name is checked before trimming. The directory is created before headers.ini is
// touched, so a failed create leaves the catalogue unchanged. The new number is computed inside
// update() from the document being written, so it follows the entries present rather than a larger
// stored NumHeads.
int Catalogue::appendSection(const std::string& typedName, const std::string& location) {
    checkName(typedName, NameKind::Section);
    const std::string name = trimBlanks(typedName);
    if (location.empty())
        throw DirectoryError("Unable to create directory");
    if (location.front() != '/') {
        throw DirectoryError("Unable to create directory " + location +
                             ": the path is not absolute");
    }
    const std::string dir = withSlash(location);
    createDirectories(dir);
    int number = 0;
    IniFile(headersFile()).update([&](IniDocument& doc) {
        number = entryCount(doc, "NumHeads", "header") + 1;
        doc.set(kMain, "NumHeads", std::to_string(number));
        const std::string fresh = dir;
        rewriteEntry(doc, headerSection(number), {{"Name", &name}, {"Location", &fresh}});
    });
    return number;
}

// sectionListFile() runs first, so an unusable section name throws before any directory is
// created; folderDirectory() throws when the section has no Location. The value returned is the
// count read back after the write, not the number computed inside the callback.
int Catalogue::appendFolder(int sectionNumber, const std::string& section,
                            const std::string& typedFolder, int icon) {
    checkName(typedFolder, NameKind::Folder);
    const std::string folder = trimBlanks(typedFolder);
    const std::string listFile = sectionListFile(section);
    createDirectories(folderDirectory(sectionNumber, folder));
    IniFile list(listFile);
    list.update([&](IniDocument& doc) {
        const int number = entryCount(doc, "NumCats", "cat") + 1;
        doc.set(kMain, "NumCats", std::to_string(number));
        const std::string iconText = std::to_string(icon);
        rewriteEntry(doc, catSection(number), {{"Name", &folder}, {"Icon", &iconText}});
    });
    return entryCount(list.snapshot(), "NumCats", "cat");
}

// A missing headers.ini is left absent rather than created by an update.
void Catalogue::removeSectionEntry(int sectionNumber) {
    IniFile headers(headersFile());
    if (!headers.exists())
        return;
    removeEntry(headers, "NumHeads", "header", headerSection, "Location", sectionNumber);
}

void Catalogue::removeFolderEntry(const std::string& section, int folderNumber) {
    IniFile list(sectionListFile(section));
    if (!list.exists())
        return;
    removeEntry(list, "NumCats", "cat", catSection, "Icon", folderNumber);
}

// Bounds are checked on a snapshot. Inside update(), all four values are copied before either
// entry is rewritten, so the second rewrite still sees the first entry's old values. A key missing
// from one entry ends up missing from the other.
void Catalogue::exchangeFolderEntries(const std::string& section, int first, int second) {
    if (first == second)
        return;
    IniFile list(sectionListFile(section));
    const int count = entryCount(list.snapshot(), "NumCats", "cat");
    if (first < 1 || second < 1 || first > count || second > count)
        return;
    list.update([&](IniDocument& doc) {
        auto copyOf = [&](int m, const char* key) -> std::optional<std::string> {
            if (auto* v = doc.find(catSection(m), key))
                return *v;
            return std::nullopt;
        };
        auto n1 = copyOf(first, "Name"), i1 = copyOf(first, "Icon");
        auto n2 = copyOf(second, "Name"), i2 = copyOf(second, "Icon");
        rewriteEntry(doc, catSection(first),
                     {{"Name", n2 ? &*n2 : nullptr}, {"Icon", i2 ? &*i2 : nullptr}});
        rewriteEntry(doc, catSection(second),
                     {{"Name", n1 ? &*n1 : nullptr}, {"Icon", i1 ? &*i1 : nullptr}});
    });
}

// Each section is appended after any existing ones, and its folders go under the number
// appendSection() returns. A throw stops the build midway and keeps whatever was already written.
void Catalogue::createDefaultLibrary() {
    for (const DefaultSection& section : defaultLibrary()) {
        // Read afresh for each section, as another window may change it.
        std::string root = dlmain::firstRunRoot();
        // An empty root falls back to the profile's default root, or to the global default when
        // there is no profile; a relative root is taken under the profile directory.
        if (root.empty()) {
            root = profile_ ? profile_->defaultLibraryRoot() : defaultLibraryRoot();
        } else if (root.front() != '/') {
            root = profileDirectory() + root;
        }
        // The number returned, not a fixed 1..3: a catalogue that already
        // holds sections must not get these folders under its own sections.
        const int number = appendSection(section.name, withSlash(root) + section.name + "/");
        for (const DefaultFolder& folder : section.folders) {
            appendFolder(number, section.name, folder.name, folder.icon);
        }
    }
}

// FirstRun is written only after the default library is built. If building throws, the exception
// passes through and FirstRun stays as it was, so the next call tries again.
bool Catalogue::createDefaultLibraryIfFirstRun() {
    IniFile settings(profileDirectory() + "dlmain.ini");
    // A library without settings (lost or set aside as damaged) is no first
    // run: the default library would land on top of the user's own.
    if (!settings.readBool(kMain, "FirstRun", true) || libraryExists())
        return false;
    createDefaultLibrary();
    settings.writeBool(kMain, "FirstRun", false);
    return true;
}

}  // namespace fm
