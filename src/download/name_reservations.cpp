/*
 * Keeps one path per owner in a map guarded by a mutex. take first reuses the owner's current name
 * when it lies directly in the given directory and is either the fitted wanted name or a numbered
 * form of it. Otherwise it walks numbered names in order, skips any path another owner holds or,
 * unless allowed, that already exists on disk, and records the first free one in place of the
 * owner's earlier path. release drops the owner's entry, and heldByOther is only called with the
 * lock held.
 */
#include "download/name_reservations.h"

#include <sys/stat.h>

#include "net/file_names.h"

namespace fm {

namespace {

// Numbered names tried before giving up on finding a free one (the file's open then says why).
constexpr int kMostNumbers = 100000;

// lstat does not follow links, so a symlink counts as existing even when its target is missing.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The n of "stem (n).ext" when `held` is wanted's n-th numbered form; 0 when it is none.
int numberOf(const std::string& held, const std::string& wanted, std::size_t limit) {
    // Example: if the kept extension is ".txt", then "a (3).txt" leaves the body "a (3)" and the
    // digits "3", which gives n 3.
    const std::string extension = keptExtension(wanted);
    if (held.size() <= extension.size() ||
        held.compare(held.size() - extension.size(), extension.size(), extension) != 0)
        return 0;
    const std::string body = held.substr(0, held.size() - extension.size());
    const auto open = body.rfind(" (");
    if (open == std::string::npos || body.back() != ')')
        return 0;
    // The length leaves out the two characters of " (" and the closing ')'.
    const std::string digits = body.substr(open + 2, body.size() - open - 3);
    // Six digits keep stoi within int and still cover kMostNumbers.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int n = std::stoi(digits);
    // A name that parses is still rejected unless it is exactly what numberedFileName builds for
    // n, and n 1 never counts.
    return n >= 2 && numberedFileName(wanted, n, limit) == held ? n : 0;
}

}  // namespace

std::string NameReservations::take(Owner owner, const std::string& directory,
                                   const std::string& wanted, bool fileMayExist) {
    const std::size_t limit = fileNameLimit(directory);
    std::lock_guard lock(mutex_);
    const auto held = paths_.find(owner);
    // The prefix test plus the no-'/' check mean the name is reused only directly in this
    // directory, with no existence check, so a partial file keeps its own name.
    if (held != paths_.end() && held->second.rfind(directory, 0) == 0) {
        const std::string name = held->second.substr(directory.size());
        if (name.find('/') == std::string::npos &&
            (name == fitFileName(wanted, limit) || numberOf(name, wanted, limit) != 0))
            return name;
    }
    for (int n = 1; n <= kMostNumbers; ++n) {
        const std::string name = numberedFileName(wanted, n, limit);
        const std::string path = directory + name;
        if (heldByOther(owner, path) || (!fileMayExist && pathExists(path)))
            continue;
        // Assigning here replaces the owner's earlier path, which gives that path up.
        paths_[owner] = path;
        return name;
    }
    // Every number is taken: the fitted name comes back unrecorded, and the owner's earlier entry
    // is left as it was.
    return fitFileName(wanted, limit);
}

void NameReservations::release(Owner owner) {
    std::lock_guard lock(mutex_);
    paths_.erase(owner);
}

// This is a linear scan over all owners, and the caller must hold mutex_.
bool NameReservations::heldByOther(Owner owner, const std::string& path) const {
    for (const auto& [holder, heldPath] : paths_)
        if (holder != owner && heldPath == path)
            return true;
    return false;
}

}  // namespace fm
