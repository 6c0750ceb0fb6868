// A full disk: the profile lives on a 1 MiB tmpfs mounted in a mount namespace of the test
// process alone (so nothing is left mounted if the test dies). Needs root, as CI has; other
// users get the test skipped with the reason.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "download/transfer_test_support.h"
#include "library/records.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"
#include "support/private_mount.h"

namespace fm::test {
namespace {

class FixedClock : public Clock {
  public:
    std::time_t now() const override { return 1700000000; }
};

class DiskFullTest : public ::testing::Test {
  protected:
    void SetUp() override {
        small = profile.dir() + "small/";
        tmpfs.emplace("tmpfs", small, "size=1m");
        if (!tmpfs->mounted())
            GTEST_SKIP() << tmpfs->why();
        Profile::setCurrent(Profile(small));
        IniFile::clearCache();
        folder = small + "Library/";
        std::filesystem::create_directories(folder);
    }
    void grow() { ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT, "size=4m"), 0); }

    TempProfile profile;
    std::string small, folder;
    std::optional<PrivateMount> tmpfs;  // unmounted before the profile goes
};

constexpr std::int64_t kSize = 1536 * 1024;  // more than the file system holds

TEST_F(DiskFullTest, DownloadFailsClearlyKeepsItsPrefixAndResumesWithSpace) {
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "ftp" : "http");
        std::filesystem::remove(folder + "file.bin");
        const std::string info = small + "Sec-F.ini";
        dlmain::setSpeed(12345);
        DownloadRecord record;
        record.desc = "before";
        saveDownloadRecord(info, "file.bin", record, FixedClock());
        const std::string settingsBefore = readFile(small + "dlmain.ini");
        const std::string recordsBefore = readFile(info);

        HttpTestServer http([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, kSize);
        });
        FtpTestServer ftpServer({.files = {{"/pub/file.bin", kSize}}});
        TransferRequest r;
        r.folderDirectory = folder;
        r.fileName = r.targetFileName = "file.bin";
        if (ftp) {
            r.protocolTag = "ftp";
            r.urlBase = ftpServer.urlBase("/pub/");
            r.url = r.urlBase + "file.bin";
        } else {
            r.protocolTag = "http";
            r.url = http.url("/file.bin");
        }
        auto download = [&](RecordingObserver& obs) {
            Transfer t(oneAttempt());
            t.start(r, obs);
            return obs.waitFinished();
        };

        RecordingObserver full;
        const auto out = download(full);
        EXPECT_EQ(out.result, TransferResult::Failed) << full.dump();
        const std::string why =
            "Unable to write to " + folder + "file.bin: No space left on device";
        EXPECT_NE(out.reason.find(why), std::string::npos) << out.reason;
        // The log says why: HTTP as the failure line of the body request, FTP as a line of its own.
        EXPECT_TRUE(full.has("log:" + (ftp ? why : "Failed : " + why))) << full.dump();
        // And the user is told in a message box, in plain words.
        EXPECT_EQ(out.messageBox, "The download of file.bin failed: " + why + ".");
        EXPECT_FALSE(full.hasPrefix("completed:"));
        const std::string partial = readFile(folder + "file.bin");
        EXPECT_GT(partial.size(), 0u);
        EXPECT_EQ(partial, patternBytes(0, static_cast<std::int64_t>(partial.size())));

        // Settings and records refuse the write with the users' message and stay as they were.
        try {
            record.desc = "after";
            saveDownloadRecord(info, "other.bin", record, FixedClock());
            ADD_FAILURE() << "a record was written to a full disk";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + info);
        }
        EXPECT_THROW(dlmain::setSpeed(999), IniWriteError);
        EXPECT_EQ(readFile(small + "dlmain.ini"), settingsBefore);
        EXPECT_EQ(readFile(info), recordsBefore);
        for (const auto& e : std::filesystem::directory_iterator(small))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

        grow();
        RecordingObserver later;
        ASSERT_EQ(download(later).result, TransferResult::Completed) << later.dump();
        EXPECT_TRUE(later.has("log:Fetchmoor:  Starting download at byte " +
                              std::to_string(partial.size())) ||
                    ftp)
            << later.dump();
        EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, kSize));
        dlmain::setSpeed(999);
        EXPECT_EQ(dlmain::speed(), 999);
        // Full again for the next protocol.
        std::filesystem::remove(folder + "file.bin");
        ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT, "size=1m"), 0);
    }
}

}  // namespace
}  // namespace fm::test
