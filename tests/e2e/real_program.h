// The real program, started as a person starts it: on a private X display,
// with its own profile, home and runtime directories under a test profile.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "support/child_process.h"
#include "support/temp_profile.h"
#include "support/x_display.h"

namespace fm::test {

struct ProgramDirs {
    explicit ProgramDirs(const TempProfile& profile)
        : home(profile.path("home")), runtime(profile.path("run")) {
        std::filesystem::create_directories(home);
        ::mkdir(runtime.c_str(), 0700);
    }
    std::string home;     // HOME; configuration under home/.config
    std::string runtime;  // XDG_RUNTIME_DIR: where the tray channel listens
};

inline std::vector<std::string> programEnv(const TempProfile& profile, const ProgramDirs& dirs,
                                           const std::string& display) {
    std::vector<std::string> env{
        "FETCHMOOR_HOME=" + profile.dir(),
        "HOME=" + dirs.home,
        "XDG_RUNTIME_DIR=" + dirs.runtime,
        "XDG_DATA_HOME=" + dirs.home + "/.local/share",
        "XDG_CACHE_HOME=" + dirs.home + "/.cache",
        "DISPLAY=" + display,
        "QT_QPA_PLATFORM=xcb",
        "QT_LOGGING_RULES=qt.qpa.*=false",
        "LC_ALL=C",
        "LANG=C",
        "PATH=/usr/bin:/bin",
    };
    // A sanitized run's options (its suppressions above all) hold for the program too.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// The library the downloads go to: one section with one folder, the defaults
// of the download dialog.
inline void prepareLibrary(const TempProfile& profile) {
    IniFile(profile.path("dlmain.ini")).update([](IniDocument& d) {
        d.set("Main", "FirstRun", "0");
        d.set("Download", "Speed", "28800");
    });
    IniFile(profile.path("headers.ini")).update([&](IniDocument& d) {
        d.set("Main", "NumHeads", "1");
        d.set("Header1", "Name", "Programs");
        d.set("Header1", "Location", profile.path("lib/Programs/"));
    });
    IniFile(profile.path("Programs.ini")).update([](IniDocument& d) {
        d.set("Main", "NumCats", "1");
        d.set("Cat1", "Name", "Games");
        d.set("Cat1", "Icon", "46");
    });
    std::filesystem::create_directories(profile.path("lib/Programs/Games"));
}

// The first viewable window whose title matches `titleRegex` and that was not
// among `before`; empty when none came within `timeout`.
inline std::string waitForNewWindow(const XDisplay& display, const std::string& titleRegex,
                                    const std::vector<std::string>& before,
                                    std::chrono::milliseconds timeout) {
    std::string found;
    waitUntil(
        [&] {
            for (const std::string& w : display.windows(titleRegex, true))
                if (std::find(before.begin(), before.end(), w) == before.end())
                    found = w;
            return !found.empty();
        },
        timeout);
    return found;
}

inline std::unique_ptr<ChildProcess> startProgram(const TempProfile& profile,
                                                  const ProgramDirs& dirs,
                                                  const XDisplay& display) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{FETCHMOOR_EXE},
                                          programEnv(profile, dirs, display.display()),
                                          profile.path("fetchmoor.log"));
}

}  // namespace fm::test
