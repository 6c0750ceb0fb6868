#include "core/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fm {

namespace {

char foldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldChar(c);
    return out;
}

// Whether a (any case) equals b (already folded).
bool equalsFolded(std::string_view a, std::string_view folded) {
    if (a.size() != folded.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldChar(a[i]) != folded[i])
            return false;
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimView(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// A value, key or section name must stay on one line, or a value could
// smuggle a key or a section of its own into the file.
std::string oneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// A name as callers give it, made comparable with the names in the file:
// line breaks become blanks (as set() writes them) and the ends are trimmed.
std::string cleanName(std::string_view s) {
    if (s.find_first_of("\r\n") == std::string_view::npos)
        return std::string(trimView(s));
    return std::string(trimView(oneLine(s)));
}

// fold(cleanName(s)) in one allocation, as it runs at every lookup. Line
// breaks count as blanks when trimming, so trimming first is the same.
std::string foldedName(std::string_view s) {
    std::string out(trimView(s));
    for (char& c : out)
        c = (c == '\r' || c == '\n') ? ' ' : foldChar(c);
    return out;
}

// The length of the longest prefix of at most max bytes that does not end
// inside a UTF-8 sequence. Bytes that are not UTF-8 (the 0xFF separator,
// Latin-1 text) are cut anywhere.
std::size_t utf8SafeCut(std::string_view s, std::size_t max) {
    if (s.size() <= max)
        return s.size();
    auto cont = [&](std::size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    if (!cont(max))
        return max;
    // Walk back over at most three continuation bytes to the lead byte.
    std::size_t lead = max;
    while (lead > 0 && max - lead < 3 && cont(lead - 1))
        --lead;
    if (lead == 0)
        return max;
    --lead;
    unsigned char b = static_cast<unsigned char>(s[lead]);
    std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || lead + len <= max)
        return max;
    // Only a well-formed sequence is kept whole.
    for (std::size_t i = lead + 1; i < lead + len && i < s.size(); ++i) {
        if (!cont(i))
            return max;
    }
    return lead;
}

}  // namespace

// ---------------------------------------------------------------- IniDocument

IniDocument IniDocument::parse(const std::string& bytes) {
    IniDocument doc;
    const std::string_view all(bytes);
    std::size_t pos = 0;
    if (all.starts_with("\xEF\xBB\xBF")) {
        doc.byteOrderMark_ = true;
        pos = 3;
    }
    std::vector<Line>* target = &doc.preamble_;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view raw = all.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);

        std::string_view t = trimView(raw);
        if (!t.empty() && t.front() == '[') {
            // The last ']' closes the name, so a name may itself hold ']'.
            std::size_t close = t.rfind(']');
            std::string_view name =
                trimView(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1));
            Section s;
            s.name = std::string(name);
            s.folded = fold(name);
            if (raw.size() != name.size() + 2 || raw.front() != '[' || raw.back() != ']') {
                s.rawHeader = std::string(raw);
            }
            doc.sections_.push_back(std::move(s));
            target = &doc.sections_.back().lines;
            continue;
        }
        Line& line = target->emplace_back();
        std::size_t eq = raw.find('=');
        if (eq != std::string_view::npos && !t.empty() && t.front() != ';') {
            std::string_view key = trimView(raw.substr(0, eq));
            if (!key.empty()) {
                line.isEntry = true;
                line.key = std::string(key);
                std::string_view value = trimView(raw.substr(eq + 1));
                line.value = std::string(value);
                if (key.size() == eq && value.size() + eq + 1 == raw.size())
                    continue;
            }
        }
        line.raw = std::string(raw);
    }
    doc.reindex();
    return doc;
}

std::string IniDocument::serialize() const {
    std::size_t total = 0;
    auto measure = [&total](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            total +=
                (l.raw.empty() && l.isEntry ? l.key.size() + 1 + l.value.size() : l.raw.size()) + 1;
        }
    };
    measure(preamble_);
    for (const Section& s : sections_) {
        total += (s.rawHeader.empty() ? s.name.size() + 2 : s.rawHeader.size()) + 1;
        measure(s.lines);
    }
    std::string out;
    out.reserve(total + 3);
    if (byteOrderMark_)
        out += "\xEF\xBB\xBF";
    auto put = [&out](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            if (l.raw.empty() && l.isEntry) {
                out += l.key;
                out += '=';
                out += l.value;
            } else {
                out += l.raw;
                // A line that itself ends in CR reads back whole only with CRLF after it.
                if (!l.raw.empty() && l.raw.back() == '\r')
                    out += '\r';
            }
            out += '\n';
        }
    };
    put(preamble_);
    for (const Section& s : sections_) {
        if (s.rawHeader.empty()) {
            out += '[';
            out += s.name;
            out += ']';
        } else {
            out += s.rawHeader;
            if (s.rawHeader.back() == '\r')
                out += '\r';
        }
        out += '\n';
        put(s.lines);
    }
    return out;
}

void IniDocument::reindex() {
    index_.clear();
    index_.reserve(sections_.size());
    for (std::size_t i = 0; i < sections_.size(); ++i)
        index_.emplace_back(sections_[i].folded, i);
    // Stable sort keeps the first occurrence of a duplicated name first.
    std::stable_sort(index_.begin(), index_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const IniDocument::Section* IniDocument::findSection(const std::string& section) const {
    const std::string folded = foldedName(section);
    auto it =
        std::lower_bound(index_.begin(), index_.end(), folded,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it == index_.end() || it->first != folded)
        return nullptr;
    return &sections_[it->second];
}

IniDocument::Section* IniDocument::findSection(const std::string& section) {
    return const_cast<Section*>(static_cast<const IniDocument*>(this)->findSection(section));
}

const std::string* IniDocument::find(const std::string& section, const std::string& key) const {
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    const std::string k = foldedName(key);
    for (const Line& l : s->lines) {
        if (l.isEntry && equalsFolded(l.key, k))
            return &l.value;
    }
    return nullptr;
}

std::optional<std::string> IniDocument::read(const std::string& section,
                                             const std::string& key) const {
    const std::string* v = find(section, key);
    if (!v)
        return std::nullopt;
    return v->substr(0, utf8SafeCut(*v, kMaxValueLength));
}

bool IniDocument::hasSection(const std::string& section) const {
    return findSection(section) != nullptr;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entries(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (const Section* s = findSection(section)) {
        for (const Line& l : s->lines) {
            if (l.isEntry)
                out.emplace_back(l.key, l.value);
        }
    }
    return out;
}

void IniDocument::set(const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string cleanKey = cleanName(key);
    if (cleanKey.empty() || cleanKey.find('=') != std::string::npos || cleanKey.front() == '[' ||
        cleanKey.front() == ';') {
        throw std::invalid_argument("Invalid INI key \"" + key + "\"");
    }
    const std::string cleanValue = oneLine(value);
    Line line;
    line.isEntry = true;
    line.key = cleanKey;
    line.value = std::string(trimView(cleanValue));
    // Keep blanks around the value as given; the reader trims them anyway.
    if (line.value.size() != cleanValue.size())
        line.raw = cleanKey + "=" + cleanValue;

    const std::string cleanSection = cleanName(section);
    Section* s = findSection(cleanSection);
    if (!s) {
        Section fresh;
        fresh.name = cleanSection;
        fresh.folded = fold(cleanSection);
        fresh.lines.push_back(std::move(line));
        sections_.push_back(std::move(fresh));
        auto at = std::upper_bound(
            index_.begin(), index_.end(), sections_.back().folded,
            [](const std::string& k, const auto& entry) { return k < entry.first; });
        index_.emplace(at, sections_.back().folded, sections_.size() - 1);
        return;
    }
    const std::string k = fold(cleanKey);
    std::size_t lastEntry = std::string::npos;
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
        Line& l = s->lines[i];
        if (!l.isEntry)
            continue;
        if (equalsFolded(l.key, k)) {
            // Keep the spelling already in the file.
            line.key = l.key;
            if (!line.raw.empty())
                line.raw = l.key + "=" + cleanValue;
            l = std::move(line);
            return;
        }
        lastEntry = i;
    }
    std::size_t at = lastEntry + 1;
    if (lastEntry == std::string::npos) {
        // No entries yet: go after leading comments, before trailing blank lines.
        at = s->lines.size();
        while (at > 0 && !s->lines[at - 1].isEntry && trimView(s->lines[at - 1].raw).empty())
            --at;
    }
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniDocument::removeKey(const std::string& section, const std::string& key) {
    const std::string fs = foldedName(section), k = foldedName(key);
    for (Section& s : sections_) {
        if (s.folded != fs)
            continue;
        std::erase_if(s.lines, [&](const Line& l) { return l.isEntry && equalsFolded(l.key, k); });
    }
}

void IniDocument::removeSection(const std::string& section) {
    const std::string fs = foldedName(section);
    auto before = sections_.size();
    std::erase_if(sections_, [&](const Section& s) { return s.folded == fs; });
    if (sections_.size() != before)
        reindex();
}

// ---------------------------------------------------------------- cache

namespace {

// How old a change time must be before an unchanged stat() is proof of
// unchanged contents. File timestamps come from a coarse clock (one timer
// tick, up to 10 ms), so a rewrite of the same size within that tick leaves
// every stat field as it was; until the change time is older than that, the
// contents are compared. File systems that keep sub-second timestamps need
// only a tick (we allow 100 ms); one whose change time has no sub-second
// part may keep whole or even double seconds (FAT), so there we wait 2 s.
// Comparing a large file costs a full read, hence the short window where the
// file system allows it.
constexpr std::int64_t kFineTrustAgeNs = 100'000'000;
constexpr std::int64_t kCoarseTrustAgeNs = 2'000'000'000;
std::atomic<std::int64_t> gTrustAgeOverrideNs{-1};

std::int64_t nanos(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanos(t);
}

struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    bool operator==(const Stamp& o) const = default;
};

Stamp stampOf(const std::string& path, bool wantDirectory = false) {
    Stamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return s;
    if (wantDirectory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = nanos(st.st_mtim);
    s.ctime = nanos(st.st_ctim);
    return s;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return (dir == "/" ? "/" : dir + "/") + name;
}

// The existing file whose name equals the path's name but for case; the
// path itself when there is none or when the exact name exists.
std::string resolveCase(const std::string& path) {
    auto [dir, name] = splitPath(path);
    const std::string wanted = fold(name);
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string_view entry = e->d_name;
            if (equalsFolded(entry, wanted)) {
                found = std::string(entry);
                if (entry == name)
                    break;
            }
        }
        ::closedir(d);
    }
    if (found.empty())
        return path;
    return joinPath(dir, found);
}

struct CacheEntry {
    std::string resolved;  // the file on disk (case resolved)
    Stamp stamp;           // of the file, as loaded
    Stamp dirStamp;        // of its directory, for a file that was absent
    // False while the change time is too recent to rely on the stamp; the
    // bytes are then kept to compare with the file at the next call.
    bool trusted = false;
    std::string bytes;
    // The file exists but could not be read: writing it would replace
    // contents we never saw, so writes are refused.
    bool unreadable = false;
    std::shared_ptr<IniDocument> doc;
};

std::mutex gCacheMutex;
// Keyed by the path exactly as given: two spellings of one file get two
// entries, each validated against the disk, so they can never disagree.
std::unordered_map<std::string, CacheEntry> gCache;
std::atomic<bool> gDurable{true};
std::atomic<unsigned> gTempCounter{0};

bool oldEnough(std::int64_t changeTime, std::int64_t now) {
    std::int64_t age = gTrustAgeOverrideNs.load();
    if (age < 0)
        age = changeTime % 1'000'000'000 != 0 ? kFineTrustAgeNs : kCoarseTrustAgeNs;
    return changeTime + age < now;
}

void keepBytesUnlessTrusted(CacheEntry& e, std::string&& bytes) {
    if (e.trusted) {
        e.bytes.clear();
        e.bytes.shrink_to_fit();
    } else {
        e.bytes = std::move(bytes);
    }
}

// Caller holds gCacheMutex.
CacheEntry& loadLocked(const std::string& path) {
    CacheEntry& e = gCache[path];
    if (e.doc && e.trusted) {
        // The usual case: one stat() says nothing changed.
        if (e.stamp.exists ? stampOf(e.resolved) == e.stamp
                           : stampOf(splitPath(path).first, true) == e.dirStamp) {
            return e;
        }
    }
    // The time is taken before the stat() it is compared with: a change
    // after that moment gets a later change time than the one we saw.
    const std::int64_t now = nowNs();
    if (e.doc && !e.trusted && e.stamp.exists) {
        Stamp current = stampOf(e.resolved);
        std::string bytes;
        if (current == e.stamp && readWholeFile(e.resolved, bytes)) {
            if (bytes != e.bytes) {
                e.doc = std::make_shared<IniDocument>(IniDocument::parse(bytes));
            }
            e.trusted = oldEnough(current.ctime, now);
            keepBytesUnlessTrusted(e, std::move(bytes));
            return e;
        }
    }
    e.dirStamp = stampOf(splitPath(path).first, true);
    e.resolved = resolveCase(path);
    e.stamp = stampOf(e.resolved);
    std::string bytes;
    e.unreadable = false;
    if (e.stamp.exists && readWholeFile(e.resolved, bytes)) {
        e.doc = std::make_shared<IniDocument>(IniDocument::parse(bytes));
        e.trusted = oldEnough(e.stamp.ctime, now);
    } else {
        e.unreadable = e.stamp.exists;
        e.doc = std::make_shared<IniDocument>();
        e.trusted = !e.unreadable && e.dirStamp.exists && oldEnough(e.dirStamp.ctime, now);
    }
    keepBytesUnlessTrusted(e, std::move(bytes));
    return e;
}

std::shared_ptr<const IniDocument> load(const std::string& path) {
    std::lock_guard lock(gCacheMutex);
    return loadLocked(path).doc;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a write must replace: the target of a symbolic link (so a linked
// settings file stays linked), else the path itself.
std::string writeTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string out = real;
            std::free(real);
            return out;
        }
    }
    return path;
}

// Temporary files that writers killed mid-write left beside a target:
// ".<name>.tmp-<pid>-<n>" of a process that no longer exists. Swept before the
// first write of each target in this process, so crashes cannot pile up
// copies of a file; files of live processes (or an unreadable pid) are kept.
void sweepDeadTemporaries(const std::string& dir, const std::string& name) {
    static std::mutex mutex;
    static std::unordered_set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(joinPath(dir, name)).second)
            return;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const std::string prefix = "." + name + ".tmp-";
    while (const dirent* e = ::readdir(d)) {
        const std::string_view entry = e->d_name;
        if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view rest = entry.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::atol(std::string(rest.substr(0, dash)).c_str()));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Writes the bytes to a temporary file beside the target and renames it
// over the target. Returns false, with the target untouched and no
// temporary file left, on any failure.
bool replaceFile(const std::string& path, const std::string& bytes) {
    const std::string target = writeTarget(path);
    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    // Renaming would get past a read-only file; the system refuses to write
    // to it, so we refuse too.
    if (hadOld && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return false;

    auto [dir, name] = splitPath(target);
    sweepDeadTemporaries(dir, name);
    std::string temp;
    int fd = -1;
    // A temporary file left by a crashed process may hold our name: try others.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = joinPath(dir, "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(gTempCounter++));
        // Private from the start: records may hold "user:password@" in a
        // Source, so no other user may read the data, not even briefly.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The mode is settled before any data is written. A file that existed
    // keeps its owner's bits but loses what it granted others.
    bool ok = !hadOld || ::fchmod(fd, old.st_mode & 0700) == 0;
    ok = ok && writeAll(fd, bytes);
    if (ok && gDurable.load())
        ok = ::fdatasync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (gDurable.load()) {
        // The rename itself must reach the disk too.
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------- IniFile

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::resolvedPath() const {
    std::lock_guard lock(gCacheMutex);
    return loadLocked(path_).resolved;
}

bool IniFile::exists() const {
    std::lock_guard lock(gCacheMutex);
    return loadLocked(path_).stamp.exists;
}

IniDocument IniFile::snapshot() const {
    return *load(path_);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return load(path_)->read(section, key).value_or(defaultValue);
}

bool parseIniInteger(const std::string& text, std::int64_t& out) {
    if (text.empty())
        return false;
    const char* p = text.c_str();
    std::size_t n = text.size();
    if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        std::uint64_t v = 0;
        for (std::size_t i = 2; i < n; ++i) {
            char c = p[i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0 || v > (UINT64_MAX >> 4))
                return false;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        // Sixteen hex digits are a 64-bit pattern: 0xFFFFFFFFFFFFFFFF is -1.
        out = static_cast<std::int64_t>(v);
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (p[0] == '-' || p[0] == '+') {
        negative = p[0] == '-';
        i = 1;
    }
    if (i == n)
        return false;
    const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        const auto d = static_cast<std::uint64_t>(p[i] - '0');
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

std::int64_t IniFile::readInteger(const std::string& section, const std::string& key,
                                  std::int64_t defaultValue) const {
    std::int64_t v;
    return parseIniInteger(readString(section, key, ""), v) ? v : defaultValue;
}

bool IniFile::readBool(const std::string& section, const std::string& key,
                       bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::hasKey(const std::string& section, const std::string& key) const {
    return load(path_)->find(section, key) != nullptr;
}

bool IniFile::hasSection(const std::string& section) const {
    return load(path_)->hasSection(section);
}

std::vector<std::string> IniFile::sectionNames() const {
    return load(path_)->sectionNames();
}

std::vector<std::pair<std::string, std::string>> IniFile::sectionEntries(
    const std::string& section) const {
    return load(path_)->entries(section);
}

void IniFile::update(const std::function<void(IniDocument&)>& change) {
    std::lock_guard lock(gCacheMutex);
    CacheEntry& e = loadLocked(path_);
    if (e.unreadable)
        throw IniWriteError(e.resolved);
    // Change the cached document in place when no reader holds it (the
    // usual case; copying a large file would dominate a one-key write).
    const bool inPlace = e.doc.use_count() == 1;
    std::shared_ptr<IniDocument> next = inPlace ? e.doc : std::make_shared<IniDocument>(*e.doc);
    std::string bytes;
    try {
        change(*next);
        bytes = next->serialize();
    } catch (...) {
        if (inPlace)
            e.doc.reset();  // reload from disk at the next call
        throw;
    }
    if (!replaceFile(e.resolved, bytes)) {
        if (inPlace)
            e.doc.reset();
        throw IniWriteError(e.resolved);
    }
    e.stamp = stampOf(e.resolved);
    e.dirStamp = stampOf(splitPath(path_).first, true);
    e.doc = std::move(next);
    // Another writer may follow within the same tick: compare until it ages.
    e.trusted = false;
    e.bytes = std::move(bytes);
    if (!e.stamp.exists)
        e.doc.reset();  // replaced behind a symbolic link: reload
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
    update([&](IniDocument& d) { d.set(section, key, value); });
}

void IniFile::writeInteger(const std::string& section, const std::string& key, std::int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(const std::string& section, const std::string& key) {
    if (!hasKey(section, key))
        return;
    update([&](IniDocument& d) { d.removeKey(section, key); });
}

void IniFile::eraseSection(const std::string& section) {
    if (!hasSection(section))
        return;
    update([&](IniDocument& d) { d.removeSection(section); });
}

void IniFile::clearCache() {
    std::lock_guard lock(gCacheMutex);
    gCache.clear();
}

void IniFile::setDurableWrites(bool durable) {
    gDurable = durable;
}

void IniFile::setTrustAge(std::int64_t nanoseconds) {
    gTrustAgeOverrideNs = nanoseconds;
}

}  // namespace fm
