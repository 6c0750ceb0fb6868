// A fresh profile directory for one test: created empty, selected through
// FETCHMOOR_HOME, and removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/ini_file.h"

namespace fm::test {

class TempProfile {
public:
    TempProfile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fetchmoor-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern + "/";
        ::setenv("FETCHMOOR_HOME", dir_.c_str(), 1);
        IniFile::clearCache();
    }
    ~TempProfile() {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
        ::unsetenv("FETCHMOOR_HOME");
        IniFile::clearCache();
    }
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

    // The profile directory, ending in '/'.
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + name; }

private:
    std::string dir_;
};

}  // namespace fm::test
