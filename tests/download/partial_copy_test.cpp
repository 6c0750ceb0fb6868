// What a partial copy left by an earlier attempt may be continued by: the state kept with the
// file decides, and a download never ends Completed with a file that is not the server's
// file byte for byte, or that failed its checksum.

#include <filesystem>
#include <mutex>

#include "download/range_server.h"
#include "download/transfer_test_support.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"

namespace fm::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

std::string wrongSha256Of(const std::string& bytes) {
    std::string hex = sha256Hex(bytes);
    hex.back() = hex.back() == '0' ? '1' : '0';
    return hex;
}

// Notes what is kept with the file at the moment its checksum starts being computed: what a
// kill during a long hash would leave behind.
class HashWatchingObserver : public RecordingObserver {
  public:
    explicit HashWatchingObserver(std::string path) : path_(std::move(path)) {}
    void onLogLine(const std::string& line) override {
        if (line.rfind("Fetchmoor:  Checking the file's", 0) == 0) {
            std::lock_guard lock(mutex_);
            keptWhileHashing_ = keptOrigin(path_).value_or("");
        }
        RecordingObserver::onLogLine(line);
    }
    std::optional<std::string> keptWhileHashing() const {
        std::lock_guard lock(mutex_);
        return keptWhileHashing_;
    }

  private:
    std::string path_;
    mutable std::mutex mutex_;
    std::optional<std::string> keptWhileHashing_;
};

class PartialCopyTest : public TransferFixture {
  protected:
    void SetUp() override {
        if (!keepsUserAttributes(folder))
            GTEST_SKIP() << "the file system of " << folder << " keeps no user extended attributes";
    }
    TransferOutcome run(const TransferRequest& r, RecordingObserver& obs) {
        Transfer t(oneAttempt());
        t.start(r, obs);
        return obs.waitFinished();
    }
    static int count(const std::vector<HttpRequestSeen>& reqs, const std::string& method) {
        return static_cast<int>(std::count_if(reqs.begin(), reqs.end(),
                                              [&](const auto& q) { return q.method == method; }));
    }
    static bool restSent(const FtpTestServer& ftp) {
        for (const auto& c : ftp.commands())
            if (c.rfind("REST", 0) == 0)
                return true;
        return false;
    }
};

// A partial copy whose address now redirects to an ftp:// mirror. FTP's REST appends at the
// copy's size, which is right only for a start of that very FTP file: a copy made of
// segments (holes of zeros between them) or one that an HTTP server's validators describe is
// fetched again from byte 0 after the restart question, never spliced.
TEST_F(PartialCopyTest, CopyRedirectedToFtpIsContinuedByRestOnlyWhenItIsThatFtpFilesStart) {
    constexpr std::int64_t kSize = 6 * kMiB;
    constexpr std::int64_t kSegment = kSize / 4;
    constexpr std::int64_t kStoredPerSegment = 500000;
    // As a segmented download killed mid-way leaves it: the start of each of its four
    // segments on disk, the plan naming the rest, the file as long as its last write.
    std::string segmented(static_cast<std::size_t>(3 * kSegment + kStoredPerSegment), '\0');
    std::string plan = std::to_string(kSize) + ":";
    for (int i = 0; i < 4; ++i) {
        const std::int64_t begin = i * kSegment;
        segmented.replace(static_cast<std::size_t>(begin), kStoredPerSegment,
                          patternBytes(begin, kStoredPerSegment));
        plan += (i ? "," : "") + std::to_string(begin + kStoredPerSegment) + "-" +
                std::to_string(begin + kSegment);
    }
    const std::string prefix = patternBytes(0, 2 * kMiB);
    struct Case {
        const char* name;
        std::string bytes;
        std::string origin;
        bool continuedByRest;
        bool answerYes;  // to the restart question, when it is asked
    };
    const Case cases[] = {
        {"segment plan, restart accepted", segmented,
         "etag=\"seg\"\nwritten=partial\nsegments=" + plan + "\n", false, true},
        {"segment plan, restart declined", segmented,
         "etag=\"seg\"\nwritten=partial\nsegments=" + plan + "\n", false, false},
        {"prefix described by an HTTP server", prefix,
         "if-range=\"h1\"\netag=\"h1\"\nwritten=partial\n", false, true},
        {"prefix of this FTP file", prefix,
         "ftp-size=" + std::to_string(kSize) + "\nftp-mdtm=20240101120000\nwritten=partial\n", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "big.iso";
        std::filesystem::remove(path);
        writePartial(path, c.bytes, c.origin);
        FtpTestServer ftp({.files = {{"/pub/big.iso", kSize}}});
        const std::string ftpUrl = ftp.urlBase("/pub/") + "big.iso";
        HttpTestServer mirrors([&](const HttpRequestSeen&, HttpExchange& x) {
            x.send(HttpTestServer::reply(302, "Found", {"Location: " + ftpUrl}));
        });
        TransferRequest r = request(mirrors.url("/get/big.iso"), "big.iso");
        r.connections = 4;
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(r, obs);
        if (!c.continuedByRest) {
            ASSERT_TRUE(obs.waitFor("question:restart")) << obs.dump();
            t.answer(c.answerYes);
        }
        const TransferOutcome out = obs.waitFinished();

        EXPECT_EQ(restSent(ftp), c.continuedByRest) << obs.dump();
        if (c.answerYes) {
            EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
            EXPECT_TRUE(readFile(path) == patternBytes(0, kSize)) << "the file differs";
        } else {
            EXPECT_EQ(out.result, TransferResult::Declined) << obs.dump();
            EXPECT_TRUE(readFile(path) == c.bytes) << "the declined copy was changed";
            EXPECT_EQ(ftp.dataBytesSent(), 0);
        }
    }
}

// The server's file changed while the copy waited, and the server names no validator that
// could tell (no ETag, no Last-Modified): only its length differs. Whatever tells the length
// (HEAD, or the total of the 206 reply when HEAD was refused or the file changed after it),
// the download starts over and ends with the new file, not the old one's start spliced to
// the new one's tail.
TEST_F(PartialCopyTest, ResumeOfAFileWhoseLengthChangedStartsOver) {
    enum class Change { BeforeHead, BetweenHeadAndGet, HeadRefused };
    struct Case {
        const char* name;
        Change change;
        std::int64_t newSize;
    };
    const Case cases[] = {
        {"longer, told by HEAD", Change::BeforeHead, 12000},
        {"shorter, told by HEAD", Change::BeforeHead, 6000},
        {"smaller than the copy, told by HEAD", Change::BeforeHead, 2000},
        {"longer, told by the 206 after HEAD", Change::BetweenHeadAndGet, 12000},
        {"longer, HEAD refused", Change::HeadRefused, 12000},
        {"shorter, HEAD refused", Change::HeadRefused, 6000},
    };
    constexpr std::int64_t kOldSize = 8000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "file.bin";
        std::filesystem::remove(path);
        std::mutex mutex;
        bool newVersion = false;
        bool switchAfterHead = false;
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            bool serveNew;
            {
                std::lock_guard lock(mutex);
                serveNew = newVersion;
                if (q.method == "HEAD" && switchAfterHead)
                    newVersion = true;
            }
            if (!serveNew)
                return HttpTestServer::serveFile(q, x, kOldSize, {.stopAfter = 3000});
            if (q.method == "HEAD" && c.change == Change::HeadRefused)
                return (void)x.send(HttpTestServer::reply(405, "Not Allowed", {}));
            HttpTestServer::serveFile(q, x, c.newSize, {.version = 1});
        });
        RecordingObserver first;
        ASSERT_EQ(run(request(server.url("/file.bin")), first).result, TransferResult::Failed)
            << first.dump();
        ASSERT_EQ(readFile(path), patternBytes(0, 3000));

        {
            std::lock_guard lock(mutex);
            newVersion = c.change != Change::BetweenHeadAndGet;
            switchAfterHead = c.change == Change::BetweenHeadAndGet;
        }
        RecordingObserver obs;
        const TransferOutcome out = run(request(server.url("/file.bin")), obs);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_TRUE(readFile(path) == patternBytes(0, c.newSize, 1)) << "the file is no v2";
        EXPECT_FALSE(obs.has("question:redownload")) << obs.dump();
        EXPECT_TRUE(
            obs.has("log:Fetchmoor:  The file on the server has changed since the "
                    "partial copy was written, starting again at byte 0"))
            << obs.dump();
    }
}

// A copy of unchanged length and no validators is still continued: the length is no reason
// to start over when it agrees.
TEST_F(PartialCopyTest, ResumeOfAFileOfTheSameLengthWithoutValidatorsContinues) {
    std::atomic<bool> cut{true};
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        HttpTestServer::serveFile(q, x, 8000, {.stopAfter = cut ? 3000 : -1});
    });
    RecordingObserver first;
    ASSERT_EQ(run(request(server.url("/file.bin")), first).result, TransferResult::Failed);
    EXPECT_NE(keptOrigin(folder + "file.bin").value_or("").find("size=8000"), std::string::npos)
        << "the length the copy started with is kept with it";
    cut = false;
    RecordingObserver obs;
    EXPECT_EQ(run(request(server.url("/file.bin")), obs).result, TransferResult::Completed)
        << obs.dump();
    EXPECT_TRUE(obs.has("begin:8000/3000")) << obs.dump();
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 8000));
}

// A file whose checksum differs stays a copy that is not known to be whole: neither at the
// moment it is hashed (a kill then) nor after the mismatch is it marked complete, and a
// second start of the same download checks it again instead of taking it for done.
TEST_F(PartialCopyTest, FileThatFailedItsChecksumIsNeverTakenForComplete) {
    RangeFile big;
    big.size = 5 * kMiB;
    HttpTestServer segmentedServer(
        [&](const HttpRequestSeen& q, HttpExchange& x) { serveRanges(q, x, big); });
    HttpTestServer plainServer(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, 5000); });
    struct Case {
        const char* name;
        HttpTestServer& server;
        std::int64_t size;
        int connections;
    };
    const Case cases[] = {
        {"one connection", plainServer, 5000, 1},
        {"segments", segmentedServer, 5 * kMiB, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "file.bin";
        std::filesystem::remove(path);
        TransferRequest r = request(c.server.url("/file.bin"));
        r.connections = c.connections;
        r.checksum = "sha256:" + wrongSha256Of(patternBytes(0, c.size));
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const int getsBefore = count(c.server.requests(), "GET");
            HashWatchingObserver obs(path);
            const TransferOutcome out = run(r, obs);
            EXPECT_EQ(out.result, TransferResult::Failed) << obs.dump();
            EXPECT_FALSE(out.checksumMatched);
            EXPECT_FALSE(obs.hasPrefix("completed:")) << obs.dump();
            ASSERT_TRUE(obs.keptWhileHashing().has_value()) << "never checked:\n" << obs.dump();
            EXPECT_EQ(obs.keptWhileHashing()->find("written=complete"), std::string::npos)
                << "complete before it was checked: " << *obs.keptWhileHashing();
            EXPECT_EQ(keptOrigin(path).value_or("").find("written=complete"), std::string::npos)
                << *keptOrigin(path);
            EXPECT_TRUE(readFile(path) == patternBytes(0, c.size)) << "the file is kept";
            if (start == 2) {
                EXPECT_EQ(count(c.server.requests(), "GET"), getsBefore)
                    << "the whole copy was fetched again";
            }
        }
    }
}

// All bytes are on disk, but the download ended (was killed) before its checksum was
// checked: the next start checks the file and fetches nothing, whatever the check says.
TEST_F(PartialCopyTest, WholeCopyNeverCheckedIsCheckedWithoutFetchingItAgain) {
    const std::string bytes = patternBytes(0, 6000);
    struct Case {
        const char* name;
        std::string origin;
        std::string checksum;
        TransferResult result;
    };
    const Case cases[] = {
        {"validators kept, checksum matches", "etag=\"v0\"\nwritten=partial\nsize=6000\n",
         sha256Hex(bytes), TransferResult::Completed},
        {"older copy without its length, checksum matches", "etag=\"v0\"\nwritten=partial\n",
         sha256Hex(bytes), TransferResult::Completed},
        {"checksum differs", "etag=\"v0\"\nwritten=partial\nsize=6000\n", wrongSha256Of(bytes),
         TransferResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "file.bin";
        std::filesystem::remove(path);
        writePartial(path, bytes, c.origin);
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 6000, {.etag = "\"v0\""});
        });
        TransferRequest r = request(server.url("/file.bin"));
        r.checksum = c.checksum;
        RecordingObserver obs;
        const TransferOutcome out = run(r, obs);
        EXPECT_EQ(out.result, c.result) << obs.dump();
        EXPECT_EQ(out.checksumMatched, c.result == TransferResult::Completed);
        EXPECT_EQ(count(server.requests(), "GET"), 0) << obs.dump();
        EXPECT_FALSE(obs.has("question:redownload")) << obs.dump();
        EXPECT_EQ(readFile(path), bytes);
        const std::string kept = keptOrigin(path).value_or("");
        EXPECT_EQ(kept.find("written=complete") != std::string::npos,
                  c.result == TransferResult::Completed)
            << kept;
        if (c.result == TransferResult::Completed) {
            EXPECT_TRUE(obs.has("completed:6000")) << obs.dump();
        }
    }
}

}  // namespace
}  // namespace fm::test
