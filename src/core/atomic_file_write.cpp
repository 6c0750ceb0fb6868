#include "core/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "core/ini_internal.h"

namespace fm {

namespace detail {

std::pair<std::string, std::string> splitPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return (dir == "/" ? "/" : dir + "/") + name;
}

}  // namespace detail

using detail::joinPath;
using detail::splitPath;

namespace {

std::atomic<unsigned> gTempCounter{0};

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

}  // namespace

namespace detail {

// Writes the bytes to a temporary file beside the target and renames it
// over the target. Returns false, with the target untouched and no
// temporary file left, on any failure.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, bool durable) {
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
    if (ok && durable)
        ok = ::fdatasync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (durable) {
        // The rename itself must reach the disk too.
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

}  // namespace detail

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

}  // namespace fm
