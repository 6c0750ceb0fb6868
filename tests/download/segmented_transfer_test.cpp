// Downloads over several connections against a loopback server that serves byte ranges at a
// paced rate: the file arrives byte for byte whatever a connection or the process suffers.
#include <signal.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "download/range_server.h"
#include "download/segmented_fetch.h"
#include "download/transfer_engine.h"
#include "download/transfer_test_support.h"
#include "support/child_process.h"

namespace fm::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

class SegmentedTransferTest : public TransferFixture {
  protected:
    HttpTestServer server{
        [this](const HttpRequestSeen& r, HttpExchange& e) { serveRanges(r, e, file); }};
    RangeFile file;

    TransferRequest segmented(int connections = 4) {
        TransferRequest r = request(server.url("/big.iso"), "big.iso");
        r.connections = connections;
        return r;
    }
    std::string path() const { return folder + "big.iso"; }
};

TEST_F(SegmentedTransferTest, FileArrivesWholeWhenOneConnectionIsCutOff) {
    file.size = 8 * kMiB + 12345;  // not a multiple of anything
    file.pause = std::chrono::microseconds(500);
    file.dropAfter = 300 * 1024;
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(segmented(4), obs);
    const TransferOutcome outcome = obs.waitFinished();

    ASSERT_EQ(outcome.result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(readFile(path()) == patternBytes(0, file.size)) << "the file differs";
    EXPECT_GE(file.mostActive.load(), 2) << "the connections did not run together";
    // The log names each connection's range once.
    EXPECT_TRUE(obs.hasPrefix("log:Fetchmoor:  Connection 4 fetches bytes ")) << obs.dump();
    EXPECT_TRUE(obs.hasPrefix("log:Fetchmoor:  Connection ") &&
                obs.indexOf("begin:" + std::to_string(file.size) + "/0") >= 0)
        << obs.dump();
    EXPECT_TRUE(obs.has("completed:" + std::to_string(file.size)));
    // Whole: nothing says "segments" any more, and the copy is known as complete.
    const auto origin = keptOrigin(path());
    if (origin) {
        EXPECT_NE(origin->find("written=complete"), std::string::npos) << *origin;
        EXPECT_EQ(origin->find("segments="), std::string::npos) << *origin;
    }
}

// Where segments cannot be had, one connection fetches the file as before.
TEST_F(SegmentedTransferTest, OneConnectionWhereRangesAreNotOffered) {
    struct Case {
        const char* name;
        std::int64_t size;
        bool acceptRanges;
        bool honourRanges;
        int connections;
    };
    const Case cases[] = {
        {"no Accept-Ranges", 6 * kMiB, false, true, 4},
        {"ranges promised but ignored", 6 * kMiB, true, false, 4},
        {"a small file", 1 * kMiB, true, true, 4},
        {"one connection chosen", 6 * kMiB, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path());
        file.size = c.size;
        file.acceptRanges = c.acceptRanges;
        file.honourRanges = c.honourRanges;
        file.mostActive = 0;
        file.bytesSent = 0;
        file.rangedGets = 0;
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(segmented(c.connections), obs);
        ASSERT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
        EXPECT_TRUE(readFile(path()) == patternBytes(0, c.size)) << "the file differs";
        EXPECT_LE(file.bytesSent.load(), 2 * c.size);
        // Where the first reply is not the range asked for, no other connection asks for one.
        if (c.acceptRanges && !c.honourRanges && c.connections > 1) {
            EXPECT_EQ(file.rangedGets.load(), 1);
        }
        if (c.honourRanges) {
            EXPECT_EQ(file.mostActive.load(), 1);
        }
    }
}

// A queue of large files from one server: after a download that went in segments, the next one
// sends no whole-file GET beside its HEAD, which its segments would only drop.
TEST_F(SegmentedTransferTest, AfterSegmentsTheNextDownloadSendsNoGetBesideItsHead) {
    file.size = 6 * kMiB;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(path());
        file.gets = 0;
        file.rangedGets = 0;
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(segmented(4), obs);
        ASSERT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
        EXPECT_TRUE(readFile(path()) == patternBytes(0, file.size)) << "the file differs";
        EXPECT_GE(file.rangedGets.load(), 4);
        EXPECT_EQ(file.gets.load(), file.rangedGets.load());
    }
}

// Bytes gathered for a large write reach the file once the server stops sending, not at the
// stall limit: a kill during a stall keeps what arrived.
TEST_F(SegmentedTransferTest, GatheredBytesReachTheFileWhenTheServerStalls) {
    constexpr std::int64_t kFirstPart = 200000;
    HttpTestServer stalling([](const HttpRequestSeen& q, HttpExchange& x) {
        HttpTestServer::serveFirstPartThenStall(q, x, 8 * kMiB, kFirstPart);
    });
    TransferOptions options = oneAttempt();
    options.httpStallTimeout = std::chrono::minutes(5);
    RecordingObserver obs;
    Transfer t(options);
    t.start(request(stalling.url("/stalls.bin"), "stalls.bin"), obs);
    const bool written = waitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(folder + "stalls.bin", error) == kFirstPart;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10));
    t.abort();
    obs.waitFinished();
    EXPECT_TRUE(written) << obs.dump();
    EXPECT_TRUE(readFile(folder + "stalls.bin") == patternBytes(0, kFirstPart));
}

// SIGKILL in the middle: the next run fetches only what the file lacks, segment by segment.
TEST_F(SegmentedTransferTest, KilledDownloadResumesEverySegment) {
    if (!keepsUserAttributes(folder))
        GTEST_SKIP() << "the file system keeps no user extended attributes";
    file.size = 8 * kMiB;
    // About 0.5 MB/s per connection: the plan is kept once per interval, and the kill must
    // come after one kept while bytes arrived, with much still missing.
    file.pause = std::chrono::milliseconds(32);
    constexpr std::int64_t kBuffer = 64 * 1024;
    ChildProcess child({SEGMENT_FETCH_CHILD, server.url("/big.iso"), folder, "big.iso", "4",
                        std::to_string(kBuffer)},
                       {});
    ASSERT_TRUE(child.started());
    // What the server had sent when, to tell what arrived in the last interval before the kill.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> sent;
    std::optional<std::string> firstPlan;
    const bool midway = waitUntil(
        [&] {
            sent.emplace_back(std::chrono::steady_clock::now(), file.bytesSent.load());
            const auto origin = keptOrigin(path());
            if (!origin || origin->find("segments=") == std::string::npos)
                return false;
            if (!firstPlan)
                firstPlan = origin;
            return origin != firstPlan && file.bytesSent.load() >= 3 * kMiB;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(5));
    child.kill();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(midway) << child.log();
    ASSERT_LT(file.bytesSent.load(), file.size) << "the download ended before the kill";
    const auto kept = keptOrigin(path());
    ASSERT_TRUE(kept && kept->find("segments=") != std::string::npos);

    const std::int64_t sentBefore = file.bytesSent.load();
    // One connection now, so that every byte the server sends is one the file takes: it
    // walks through the ranges the plan says are missing, each from where it stopped.
    file.pause = std::chrono::microseconds(0);
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(segmented(1), obs);
    ASSERT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(readFile(path()) == patternBytes(0, file.size)) << "the file differs";
    EXPECT_TRUE(obs.hasPrefix("log:Fetchmoor:  Continuing the segments with ")) << obs.dump();
    const std::string plan = kept->substr(kept->find("segments=") + 9);
    std::size_t at = plan.find(':') + 1;
    int ranges = 0;
    while (at < plan.size()) {
        const auto dash = plan.find('-', at);
        auto comma = plan.find_first_of(",\n", dash);
        if (comma == std::string::npos)
            comma = plan.size();
        const std::string from = plan.substr(at, dash - at);
        const std::int64_t to = std::stoll(plan.substr(dash + 1, comma - dash - 1));
        EXPECT_TRUE(obs.has("log:Fetchmoor:  Connection 1 fetches bytes " + from + " to " +
                            std::to_string(to - 1)))
            << from << "-" << to << "\n"
            << obs.dump();
        ++ranges;
        at = plan[comma] == '\n' ? plan.size() : comma + 1;
    }
    EXPECT_GE(ranges, 4) << "every connection had a range of its own: " << plan;
    // Fetched twice at most: what arrived since the last kept plan (one interval, with room
    // for the scheduler), what each connection had gathered but not yet written, and what
    // was on its way when the process died.
    const auto intervalStart = killed - detail::kPlanInterval - std::chrono::milliseconds(250);
    std::int64_t sentAtIntervalStart = 0;
    for (const auto& [at, bytes] : sent)
        if (at <= intervalStart)
            sentAtIntervalStart = bytes;
    const std::int64_t lastInterval = sentBefore - sentAtIntervalStart;
    const std::int64_t twice = file.bytesSent.load() - file.size;
    EXPECT_LE(twice, lastInterval + 4 * (kBuffer + 2 * file.piece))
        << "fetched twice: " << twice << " (" << sentBefore << " before the kill, " << lastInterval
        << " in the last interval)";
    EXPECT_LT(lastInterval, file.size - sentBefore) << "the kept plan's interval is too long";
}

// The expected checksum decides whether the file is done.
TEST_F(SegmentedTransferTest, ChecksumMatchCompletesAndMismatchFails) {
    file.size = 5 * kMiB;
    const std::string good = sha256Hex(patternBytes(0, file.size));
    struct Case {
        std::string checksum;
        TransferResult result;
        bool matched;
    };
    const Case cases[] = {
        {"sha256:" + good, TransferResult::Completed, true},
        {"SHA-256 " + good.substr(0, 63) + (good.back() == '0' ? "1" : "0"), TransferResult::Failed,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checksum);
        std::filesystem::remove(path());
        RecordingObserver obs;
        Transfer t(oneAttempt());
        TransferRequest r = segmented(4);
        r.checksum = c.checksum;
        t.start(r, obs);
        const TransferOutcome outcome = obs.waitFinished();
        EXPECT_EQ(outcome.result, c.result) << obs.dump();
        EXPECT_EQ(outcome.checksumAlgorithm, "SHA-256");
        EXPECT_EQ(outcome.checksumMatched, c.matched);
        EXPECT_EQ(obs.hasPrefix("completed:"), c.matched) << obs.dump();
        // A file that differs is kept, and the user is told plainly.
        EXPECT_EQ(std::filesystem::file_size(path()), static_cast<std::uintmax_t>(file.size));
        if (!c.matched) {
            EXPECT_NE(outcome.messageBox.find("checksum differs"), std::string::npos)
                << outcome.messageBox;
        }
    }
}

}  // namespace
}  // namespace fm::test
