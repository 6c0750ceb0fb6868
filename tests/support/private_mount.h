// A file system mounted for one test process alone: the mount lives in a mount namespace of
// this process, so no other process sees it and nothing stays mounted if the test dies.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace fm::test {

class PrivateMount {
  public:
    // Mounts `type` with `options` at `directory` (created when missing). On failure
    // mounted() is false and why() says what was missing, for the test's skip message.
    PrivateMount(const char* type, const std::string& directory, const char* options = nullptr)
        : directory_(directory) {
        if (::geteuid() != 0) {
            why_ = std::string("mounting a ") + type + " needs root";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        std::filesystem::create_directories(directory);
        if (::mount(type, directory.c_str(), type, 0, options) != 0) {
            why_ = std::string("cannot mount a ") + type + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~PrivateMount() {
        if (mounted_)
            ::umount2(directory_.c_str(), MNT_DETACH);
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

  private:
    std::string directory_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace fm::test
