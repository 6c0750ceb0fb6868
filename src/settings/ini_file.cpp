#include "settings/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace fm {

namespace {

std::string fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A value, key or section name must stay on one line, or a value could
// smuggle a key or a section of its own into the file.
std::string oneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- IniDocument

IniDocument IniDocument::parse(const std::string& bytes) {
    IniDocument doc;
    std::size_t pos = 0;
    std::vector<Line>* target = &doc.preamble_;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string raw = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();

        std::string t = trim(raw);
        if (!t.empty() && t.front() == '[') {
            std::size_t close = t.rfind(']');
            std::string name = trim(close == std::string::npos || close == 0
                                        ? t.substr(1)
                                        : t.substr(1, close - 1));
            Section s;
            s.name = name;
            s.folded = fold(name);
            s.rawHeader = raw;
            doc.sections_.push_back(std::move(s));
            target = &doc.sections_.back().lines;
            continue;
        }
        Line line;
        line.raw = raw;
        std::size_t eq = raw.find('=');
        if (eq != std::string::npos && !t.empty() && t.front() != ';') {
            std::string key = trim(raw.substr(0, eq));
            if (!key.empty()) {
                line.isEntry = true;
                line.key = key;
                line.value = trim(raw.substr(eq + 1));
            }
        }
        target->push_back(std::move(line));
    }
    doc.reindex();
    return doc;
}

std::string IniDocument::serialize() const {
    std::string out;
    auto put = [&out](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            out += l.raw;
            out += '\n';
        }
    };
    put(preamble_);
    for (const Section& s : sections_) {
        out += s.rawHeader;
        out += '\n';
        put(s.lines);
    }
    return out;
}

void IniDocument::reindex() {
    index_.clear();
    index_.reserve(sections_.size());
    for (std::size_t i = 0; i < sections_.size(); ++i) index_.emplace_back(sections_[i].folded, i);
    // Stable sort keeps the first occurrence of a duplicated name first.
    std::stable_sort(index_.begin(), index_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const IniDocument::Section* IniDocument::findSection(const std::string& folded) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), folded,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it == index_.end() || it->first != folded) return nullptr;
    return &sections_[it->second];
}

IniDocument::Section* IniDocument::findSection(const std::string& folded) {
    return const_cast<Section*>(static_cast<const IniDocument*>(this)->findSection(folded));
}

const std::string* IniDocument::find(const std::string& section, const std::string& key) const {
    const Section* s = findSection(fold(section));
    if (!s) return nullptr;
    std::string k = fold(key);
    for (const Line& l : s->lines) {
        if (l.isEntry && l.key.size() == k.size() && fold(l.key) == k) return &l.value;
    }
    return nullptr;
}

bool IniDocument::hasSection(const std::string& section) const {
    return findSection(fold(section)) != nullptr;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entries(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (const Section* s = findSection(fold(section))) {
        for (const Line& l : s->lines) {
            if (l.isEntry) out.emplace_back(l.key, l.value);
        }
    }
    return out;
}

void IniDocument::set(const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string cleanKey = trim(oneLine(key));
    const std::string cleanValue = oneLine(value);
    Line line;
    line.isEntry = true;
    line.key = cleanKey;
    line.value = trim(cleanValue);
    line.raw = cleanKey + "=" + cleanValue;

    const std::string cleanSection = trim(oneLine(section));
    Section* s = findSection(fold(cleanSection));
    if (!s) {
        Section fresh;
        fresh.name = cleanSection;
        fresh.folded = fold(cleanSection);
        fresh.rawHeader = "[" + cleanSection + "]";
        fresh.lines.push_back(std::move(line));
        sections_.push_back(std::move(fresh));
        reindex();
        return;
    }
    const std::string k = fold(cleanKey);
    std::size_t lastEntry = std::string::npos;
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
        Line& l = s->lines[i];
        if (!l.isEntry) continue;
        if (fold(l.key) == k) {
            line.key = l.key;  // keep the spelling already in the file
            line.raw = l.key + "=" + cleanValue;
            l = std::move(line);
            return;
        }
        lastEntry = i;
    }
    std::size_t at = lastEntry == std::string::npos ? 0 : lastEntry + 1;
    if (lastEntry == std::string::npos) {
        // No entries yet: go after leading comments, before trailing blank lines.
        at = s->lines.size();
        while (at > 0 && trim(s->lines[at - 1].raw).empty()) --at;
    }
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniDocument::removeKey(const std::string& section, const std::string& key) {
    const std::string fs = fold(section), k = fold(key);
    for (Section& s : sections_) {
        if (s.folded != fs) continue;
        std::erase_if(s.lines, [&](const Line& l) { return l.isEntry && fold(l.key) == k; });
    }
}

void IniDocument::removeSection(const std::string& section) {
    const std::string fs = fold(section);
    auto before = sections_.size();
    std::erase_if(sections_, [&](const Section& s) { return s.folded == fs; });
    if (sections_.size() != before) reindex();
}

// ---------------------------------------------------------------- cache

namespace {

struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Stamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp stampOf(const std::string& path) {
    Stamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The existing file whose name equals the path's name but for case; the
// path itself when there is none.
std::string resolveCase(const std::string& path) {
    auto [dir, name] = splitPath(path);
    const std::string wanted = fold(name);
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string entry = e->d_name;
            if (entry.size() == wanted.size() && fold(entry) == wanted) {
                found = entry;
                if (entry == name) break;
            }
        }
        ::closedir(d);
    }
    if (found.empty()) return path;
    return (dir == "/" ? "/" : dir + "/") + found;
}

bool readWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

struct CacheEntry {
    std::string resolved;
    Stamp stamp;
    timespec dirMtime{};  // for absent files: the directory as last seen
    std::shared_ptr<const IniDocument> doc;
};

std::mutex gCacheMutex;
std::unordered_map<std::string, CacheEntry> gCache;
std::atomic<bool> gDurable{true};
std::atomic<unsigned> gTempCounter{0};

timespec dirMtimeOf(const std::string& path) {
    struct stat st {};
    if (::stat(splitPath(path).first.c_str(), &st) != 0) return {};
    return st.st_mtim;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Caller holds gCacheMutex.
CacheEntry& loadLocked(const std::string& path) {
    CacheEntry& e = gCache[fold(path)];
    if (e.doc) {
        Stamp now = stampOf(e.resolved);
        if (now.exists && now == e.stamp) return e;
        if (!now.exists && !e.stamp.exists && sameTime(dirMtimeOf(path), e.dirMtime)) return e;
    }
    e.dirMtime = dirMtimeOf(path);
    e.resolved = resolveCase(path);
    std::string bytes;
    // Stamp before reading: a change racing with the read makes the next
    // call re-read rather than trust a stale copy.
    e.stamp = stampOf(e.resolved);
    if (e.stamp.exists && readWholeFile(e.resolved, bytes)) {
        e.doc = std::make_shared<const IniDocument>(IniDocument::parse(bytes));
    } else {
        e.stamp = Stamp{};
        e.doc = std::make_shared<const IniDocument>();
    }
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
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes to a temporary file beside the target and renames it
// over the target. Returns false, with the target untouched, on any failure.
bool replaceFile(const std::string& target, const std::string& bytes) {
    auto [dir, name] = splitPath(target);
    std::string temp = (dir == "/" ? "/" : dir + "/") + "." + name + ".tmp-" +
                       std::to_string(::getpid()) + "-" + std::to_string(gTempCounter++);
    struct stat old {};
    bool hadOld = ::stat(target.c_str(), &old) == 0;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    if (ok && hadOld) ::fchmod(fd, old.st_mode & 07777);
    if (ok && gDurable.load()) ok = ::fdatasync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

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

IniDocument IniFile::snapshot() const { return *load(path_); }

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    auto doc = load(path_);
    const std::string* v = doc->find(section, key);
    if (!v) return defaultValue;
    if (v->size() > IniDocument::kMaxValueLength) return v->substr(0, IniDocument::kMaxValueLength);
    return *v;
}

bool parseIniInteger(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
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
            if (d < 0 || v > (UINT64_MAX >> 4)) return false;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        out = static_cast<std::int64_t>(v);
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (p[0] == '-' || p[0] == '+') {
        negative = p[0] == '-';
        i = 1;
    }
    if (i == n) return false;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        std::uint64_t next = v * 10 + static_cast<std::uint64_t>(p[i] - '0');
        if (next / 10 != v || next > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
            return false;
        v = next;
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

std::vector<std::string> IniFile::sectionNames() const { return load(path_)->sectionNames(); }

std::vector<std::pair<std::string, std::string>> IniFile::sectionEntries(
    const std::string& section) const {
    return load(path_)->entries(section);
}

void IniFile::update(const std::function<void(IniDocument&)>& change) {
    std::lock_guard lock(gCacheMutex);
    CacheEntry& e = loadLocked(path_);
    auto next = std::make_shared<IniDocument>(*e.doc);
    change(*next);
    if (!replaceFile(e.resolved, next->serialize())) throw IniWriteError(e.resolved);
    e.stamp = stampOf(e.resolved);
    e.dirMtime = dirMtimeOf(e.resolved);
    e.doc = std::move(next);
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
    update([&](IniDocument& d) { d.set(section, key, value); });
}

void IniFile::writeInteger(const std::string& section, const std::string& key,
                           std::int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(const std::string& section, const std::string& key) {
    if (!hasKey(section, key)) return;
    update([&](IniDocument& d) { d.removeKey(section, key); });
}

void IniFile::eraseSection(const std::string& section) {
    if (!hasSection(section)) return;
    update([&](IniDocument& d) { d.removeSection(section); });
}

void IniFile::clearCache() {
    std::lock_guard lock(gCacheMutex);
    gCache.clear();
}

void IniFile::setDurableWrites(bool durable) { gDurable = durable; }

}  // namespace fm
