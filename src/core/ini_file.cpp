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

#include "core/ini_internal.h"

namespace fm {

using detail::equalsFolded;
using detail::fold;
using detail::joinPath;
using detail::splitPath;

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

IniDocument IniFile::snapshot() const {
    return *load(path_);
}

std::shared_ptr<const IniDocument> IniFile::document() const {
    return load(path_);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return load(path_)->read(section, key).value_or(defaultValue);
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
    if (!detail::replaceFileAtomically(e.resolved, bytes, gDurable.load())) {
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
