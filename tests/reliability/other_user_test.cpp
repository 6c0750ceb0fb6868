// Another user on the same machine (uid 65534, in a forked child) can reach neither the tray
// channel nor the binary-check block, and the peer's user id the channel checks is that user.
// Needs root to become the other user; skipped otherwise.
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "intercept/binary_check.h"
#include "intercept/tray_channel_protocol.h"
#include "support/temp_profile.h"

namespace fm::test {
namespace {

constexpr uid_t kOther = 65534;

// Runs `action` as the other user in a child process; its result (an errno) comes back.
int asOtherUser(const std::function<int()>& action) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
            ::_exit(255);
        ::_exit(action());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

class OtherUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "becoming another user needs root";
        // The profile itself is reachable by everyone, so only the runtime directory's own
        // mode stands between the other user and our files.
        ::chmod(profile.dir().c_str(), 0755);
        ::setenv("XDG_RUNTIME_DIR", profile.dir().c_str(), 1);
        runtime = trayRuntimeDirectory();
        std::string error;
        ASSERT_TRUE(ensurePrivateDirectory(runtime, &error)) << error;
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, trayChannelSocketPath().c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ::chmod(trayChannelSocketPath().c_str(), 0777);  // the worst a socket file can be
        const int block =
            ::open(binaryCheckBlockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ::fchmod(block, 0666);
        ::close(block);
    }
    void TearDown() override {
        if (listener >= 0)
            ::close(listener);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    TempProfile profile;
    std::string runtime;
    int listener = -1;
};

TEST_F(OtherUserTest, ChannelAndBlockAreOutOfReach) {
    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string socket = trayChannelSocketPath(), block = binaryCheckBlockPath();
    EXPECT_EQ(asOtherUser([&] { return connectTo(socket); }), EACCES);
    EXPECT_EQ(asOtherUser([&] {
                  const int fd = ::open(block.c_str(), O_RDONLY);
                  return fd >= 0 ? 0 : errno;
              }),
              EACCES);

    // Without the directory's protection the same child gets through, and then the peer
    // check is what stops it: the channel sees the other user's id.
    ::chmod(runtime.c_str(), 0755);
    EXPECT_EQ(asOtherUser([&] { return connectTo(socket); }), 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(socketPeerUid(peer), std::optional<uid_t>(kOther));
    ::close(peer);
    // The next start takes the directory back.
    std::string error;
    ASSERT_TRUE(ensurePrivateDirectory(runtime, &error)) << error;
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A directory another user made at our name first (in /tmp anyone can) is never used.
TEST_F(OtherUserTest, DirectoryPlantedByAnotherUserIsRefused) {
    const std::string planted = profile.dir() + "planted/";
    ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
    std::string error;
    EXPECT_FALSE(ensurePrivateDirectory(planted, &error));
    EXPECT_NE(error.find("owned by another user"), std::string::npos) << error;
}

}  // namespace
}  // namespace fm::test
