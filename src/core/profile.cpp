#include "core/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ini_file.h"

namespace fm {

namespace {

std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/')
        p += '/';
    return p;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string homeDirectory() {
    return withSlash(envOr("HOME", "/tmp"));
}

void makeDirectories(const std::string& path) {
    // Called at every settings read: one stat() when the directory exists.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    std::string partial;
    for (std::size_t i = 0; i < path.size(); ++i) {
        partial += path[i];
        if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return;
        }
    }
}

// The XDG profile is the program's alone: made 0700 above, and tightened to
// 0700 where an earlier version left it open to others. A profile named by
// FETCHMOOR_HOME or a portable directory keeps its mode (the portable one
// holds the program, which others may run); the files in it are 0600.
void keepPrivate(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(dir.c_str(), 0700);
}

std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

Profile::Profile(std::string directory, Kind kind)
    : directory_(withSlash(std::move(directory))), kind_(kind) {
    makeDirectories(directory_);
    if (kind_ == Kind::Xdg)
        keepPrivate(directory_);
}

Profile::Profile(std::string directory) : Profile(std::move(directory), Kind::Named) {}

Profile Profile::locate() {
    if (const char* home = std::getenv("FETCHMOOR_HOME"); home && *home)
        return Profile(home, Kind::Named);
    if (std::string exeDir = executableDirectory();
        !exeDir.empty() && IniFile(exeDir + "dlmain.ini").exists())
        return Profile(exeDir, Kind::Portable);
    return Profile(withSlash(envOr("XDG_CONFIG_HOME", homeDirectory() + ".config")) + "fetchmoor/",
                   Kind::Xdg);
}

namespace {

std::mutex gCurrentMutex;
std::optional<Profile> gCurrent;

}  // namespace

Profile Profile::current() {
    std::lock_guard lock(gCurrentMutex);
    if (!gCurrent)
        gCurrent = locate();
    return *gCurrent;
}

void Profile::setCurrent(const Profile& profile) {
    std::lock_guard lock(gCurrentMutex);
    gCurrent = profile;
}

void Profile::clearCurrent() {
    std::lock_guard lock(gCurrentMutex);
    gCurrent.reset();
}

std::string programDirectory() {
    const Profile profile = Profile::current();
    // The directory is made again should it have gone while the program runs (one stat()
    // when it is there).
    makeDirectories(profile.directory());
    if (profile.kind() == Profile::Kind::Xdg)
        keepPrivate(profile.directory());
    return profile.directory();
}

std::string profileFile(const std::string& name) {
    return programDirectory() + name;
}

namespace {

// A directory of user-dirs.dirs ("DOWNLOAD", "DOCUMENTS"), ending in '/';
// empty when the file does not name it.
std::string xdgUserDirectory(const std::string& name) {
    const std::string home = homeDirectory();
    std::ifstream in(withSlash(envOr("XDG_CONFIG_HOME", home + ".config")) + "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_" + name + "_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME/", 0) == 0)
            v = home + v.substr(6);
        if (v == "$HOME")
            v = home;
        if (!v.empty() && v.front() == '/')
            return withSlash(v);
    }
    return {};
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string userDownloadDirectory() {
    const std::string dir = xdgUserDirectory("DOWNLOAD");
    return dir.empty() ? homeDirectory() + "Downloads/" : dir;
}

std::string userDocumentsDirectory() {
    if (const std::string dir = xdgUserDirectory("DOCUMENTS"); isDirectory(dir))
        return dir;
    if (const std::string dir = homeDirectory() + "Documents/"; isDirectory(dir))
        return dir;
    return homeDirectory();
}

std::string Profile::defaultLibraryRoot() const {
    if (kind_ == Kind::Xdg)
        return userDownloadDirectory() + "Fetchmoor/";
    return directory_;
}

std::string defaultLibraryRoot() {
    programDirectory();  // made when missing, as every use of the profile does
    return Profile::current().defaultLibraryRoot();
}

}  // namespace fm
