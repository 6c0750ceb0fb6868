// A kept origin that vouches for the bytes of a file (a segment plan, or "complete") must be
// stored only once those bytes are durable: after a power cut it would otherwise claim data
// that never left the page cache. This binary interposes the file system calls of its own
// process and logs them per file; a claim is faulty when its file was written to after the
// file's last data sync.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "download/partial_origin.h"
#include "download/range_server.h"
#include "download/segmented_fetch.h"
#include "download/transfer_test_support.h"
#include "support/child_process.h"
#include "support/ftp_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class CallKind { Write, Sync, Claim };

struct FileCall {
    CallKind kind;
    dev_t device;
    ino_t inode;
    Clock::time_point at;
};

std::mutex callsMutex;
std::vector<FileCall> calls;

void record(int fd, CallKind kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    std::lock_guard lock(callsMutex);
    calls.push_back({kind, st.st_dev, st.st_ino, Clock::now()});
}

template <typename Function>
Function realCall(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool claimsBytes(const char* name, const void* value, size_t size) {
    if (std::strcmp(name, fm::detail::kPartialOriginAttribute) != 0)
        return false;
    const auto origin =
        fm::detail::PartialOrigin::decode(std::string(static_cast<const char*>(value), size));
    return !origin.segments.empty() || origin.written == fm::detail::kWrittenComplete;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t length) {
    static const auto real = realCall<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t n = real(fd, data, length);
    if (n > 0)
        record(fd, CallKind::Write);
    return n;
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) {
    static const auto real = realCall<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t n = real(fd, data, length, offset);
    if (n > 0)
        record(fd, CallKind::Write);
    return n;
}

ssize_t pwrite64(int fd, const void* data, size_t length, off64_t offset) {
    static const auto real = realCall<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const ssize_t n = real(fd, data, length, offset);
    if (n > 0)
        record(fd, CallKind::Write);
    return n;
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
    static const auto real = realCall<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    const ssize_t n = real(fd, pieces, count, offset);
    if (n > 0)
        record(fd, CallKind::Write);
    return n;
}

int fdatasync(int fd) {
    static const auto real = realCall<int (*)(int)>("fdatasync");
    const int r = real(fd);
    if (r == 0)
        record(fd, CallKind::Sync);
    return r;
}

int fsync(int fd) {
    static const auto real = realCall<int (*)(int)>("fsync");
    const int r = real(fd);
    if (r == 0)
        record(fd, CallKind::Sync);
    return r;
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    static const auto real =
        realCall<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    const int r = real(fd, name, value, size, flags);
    if (r == 0 && claimsBytes(name, value, size))
        record(fd, CallKind::Claim);
    return r;
}

}  // extern "C"

namespace fm::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// What the logged calls say of one file's claims.
struct ClaimAudit {
    int claims = 0;
    int syncs = 0;
    int claimsOverUnsyncedWrites = 0;  // stored while a write was not yet synced
    bool writtenAfterLastClaim = false;
    Clock::time_point firstCall{};
    Clock::time_point lastClaim{};
};

ClaimAudit auditClaims(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    ClaimAudit audit;
    bool unsynced = false;
    std::lock_guard lock(callsMutex);
    for (const FileCall& call : calls) {
        if (call.device != st.st_dev || call.inode != st.st_ino)
            continue;
        if (audit.firstCall == Clock::time_point{})
            audit.firstCall = call.at;
        switch (call.kind) {
            case CallKind::Write:
                unsynced = true;
                audit.writtenAfterLastClaim = true;
                break;
            case CallKind::Sync:
                unsynced = false;
                ++audit.syncs;
                break;
            case CallKind::Claim:
                ++audit.claims;
                audit.claimsOverUnsyncedWrites += unsynced ? 1 : 0;
                audit.writtenAfterLastClaim = false;
                audit.lastClaim = call.at;
                break;
        }
    }
    return audit;
}

class DurableClaimsTest : public TransferFixture {
  protected:
    void SetUp() override {
        if (!keepsUserAttributes(folder))
            GTEST_SKIP() << "the file system keeps no user extended attributes";
        std::lock_guard lock(callsMutex);
        calls.clear();
    }
    RangeFile file;
    HttpTestServer server{
        [this](const HttpRequestSeen& r, HttpExchange& e) { serveRanges(r, e, file); }};
};

// Whole downloads over every path that stores "complete" (and, in segments, plans): nothing is
// claimed before the bytes are synced.
TEST_F(DurableClaimsTest, CompleteAndPlansAreStoredOnlyOverSyncedBytes) {
    file.size = 6 * kMiB;
    FtpTestServer ftp({.files = {{"/pub/a.bin", 3 * kMiB}}});
    struct Case {
        const char* name;
        int connections;
        bool overFtp;
        std::int64_t size;
    };
    const Case cases[] = {
        {"http, one connection", 1, false, file.size},
        {"http, four connections", 4, false, file.size},
        {"ftp", 1, true, 3 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::to_string(c.connections) + (c.overFtp ? "-ftp" : "-http");
        TransferRequest r = request(server.url("/big.iso"), name);
        if (c.overFtp) {
            r.url = ftp.urlBase("/pub/") + "a.bin";
            r.urlBase = ftp.urlBase("/pub/");
            r.targetFileName = "a.bin";
            r.protocolTag = "ftp";
        }
        r.connections = c.connections;
        TransferOptions options = oneAttempt();
        options.receiveBufferSize = 64 * 1024;  // many writes, so a missing sync shows
        RecordingObserver obs;
        Transfer t(options);
        t.start(r, obs);
        ASSERT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
        ASSERT_EQ(std::filesystem::file_size(folder + name), static_cast<std::uintmax_t>(c.size));
        const ClaimAudit audit = auditClaims(folder + name);
        EXPECT_GE(audit.claims, 1) << "\"complete\" was never stored";
        EXPECT_EQ(audit.claimsOverUnsyncedWrites, 0)
            << "of " << audit.claims << " claims, with " << audit.syncs << " syncs";
        EXPECT_FALSE(audit.writtenAfterLastClaim);
    }
}

// A segmented download keeps its plan at a bounded rate while it runs, each time over synced
// bytes, and once more when it is stopped, over everything it wrote.
TEST_F(DurableClaimsTest, PlanIsKeptAtABoundedRateAndWhenStopped) {
    file.size = 64 * kMiB;
    file.pause = std::chrono::milliseconds(8);  // about 2 MB/s per connection
    TransferOptions options = oneAttempt();
    options.receiveBufferSize = 64 * 1024;
    RecordingObserver obs;
    Transfer t(options);
    TransferRequest r = request(server.url("/big.iso"), "big.iso");
    r.connections = 4;
    t.start(r, obs);
    const bool running = waitUntil([&] { return file.bytesSent.load() >= 12 * kMiB; },
                                   std::chrono::seconds(60), std::chrono::milliseconds(5));
    t.abort();
    ASSERT_EQ(obs.waitFinished().result, TransferResult::Aborted) << obs.dump();
    ASSERT_TRUE(running) << obs.dump();

    const ClaimAudit audit = auditClaims(folder + "big.iso");
    const auto ran = audit.lastClaim - audit.firstCall;
    // One plan before the first byte, one per interval at most, and the stop's.
    const auto bound = 2 + ran / detail::kPlanInterval;
    EXPECT_GE(audit.claims, 2);
    EXPECT_LE(audit.claims, bound)
        << "plans kept in " << std::chrono::duration<double>(ran).count() << " s";
    EXPECT_LE(audit.syncs, audit.claims) << "a sync without a plan that needs it";
    EXPECT_EQ(audit.claimsOverUnsyncedWrites, 0) << "of " << audit.claims << " plans";
    EXPECT_FALSE(audit.writtenAfterLastClaim) << "the stop's plan leaves out the last bytes";
    const auto kept = keptOrigin(folder + "big.iso");
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("segments="), std::string::npos) << *kept;
}

}  // namespace
}  // namespace fm::test
