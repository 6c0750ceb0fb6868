// A private XDG_RUNTIME_DIR for one test, inside its temporary profile, so the
// tray socket and the binary-check block never meet a running program's.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/temp_profile.h"

namespace fm::test {

class PrivateRuntimeDir {
  public:
    explicit PrivateRuntimeDir(const TempProfile& profile) : dir_(profile.path("xdg-run")) {
        ::mkdir(dir_.c_str(), 0700);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        if (had_)
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    std::string old_;
    bool had_ = false;
};

}  // namespace fm::test
