// A fresh profile directory for one test: created empty, made the current
// profile, and removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/ini_file.h"
#include "core/profile.h"

namespace fm::test {

class TempProfile {
  public:
    TempProfile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fetchmoor-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern + "/";
        Profile::setCurrent(Profile(dir_));
        // Also in the environment, for what finds its profile by itself: the
        // component library (it keeps its own copy of the profile code) and
        // programs the test starts. Never the user's own profile.
        ::setenv("FETCHMOOR_HOME", dir_.c_str(), 1);
        IniFile::clearCache();
    }
    ~TempProfile() {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
        ::unsetenv("FETCHMOOR_HOME");
        Profile::clearCurrent();
        IniFile::clearCache();
    }
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

    // The profile directory, ending in '/'.
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + name; }
    Profile profile() const { return Profile(dir_); }

  private:
    std::string dir_;
};

}  // namespace fm::test
