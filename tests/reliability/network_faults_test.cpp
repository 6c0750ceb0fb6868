// Network faults the transfer tests do not already cover: a reset connection, a server that
// sends more than it announced or a range (or REST position) other than the one asked for,
// FTP connections broken off before the data or the final reply is through, and downloads
// broken off many times at random points (aborted, reset, closed, range ignored, control
// connection dropped) that must still end byte-identical to the server's file.
//
// FM_RESUME_ROUNDS sets the rounds per protocol (50 by default); FM_RESUME_SEED the seed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "download/transfer_test_support.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"
#include "support/private_mount.h"

namespace fm::test {
namespace {

class NetworkFaultTest : public TransferFixture {
  protected:
    TransferRequest httpRequest(const std::string& url) {
        TransferRequest r;
        r.url = url;
        r.protocolTag = "http";
        r.targetFileName = "file.bin";
        r.folderDirectory = folder;
        r.fileName = "file.bin";
        return r;
    }
    TransferRequest ftpRequest(const FtpTestServer& server) {
        TransferRequest r;
        r.url = server.urlBase("/pub/") + "file.bin";
        r.protocolTag = "ftp";
        r.targetFileName = "file.bin";
        r.urlBase = server.urlBase("/pub/");
        r.folderDirectory = folder;
        r.fileName = "file.bin";
        return r;
    }
    TransferOutcome run(const TransferRequest& r, RecordingObserver& obs) {
        Transfer t(oneAttempt());
        t.start(r, obs);
        return obs.waitFinished();
    }
    std::string local() const { return readFile(folder + "file.bin"); }
    static unsigned seed(const char* variable) {
        const char* text = std::getenv(variable);
        return text ? static_cast<unsigned>(std::atol(text))
                    : static_cast<unsigned>(std::random_device{}());
    }
    static int rounds() {
        const char* text = std::getenv("FM_RESUME_ROUNDS");
        return text ? std::atoi(text) : 50;
    }
};

constexpr std::int64_t kSize = 8000;

// Replies that break off or overrun, each answered by a later complete download of the file.
TEST_F(NetworkFaultTest, BrokenRepliesLeaveAPrefixThatAResumeCompletes) {
    struct Case {
        const char* name;
        std::function<void(HttpExchange&)> reply;
        TransferResult result;
    };
    const std::string head = HttpTestServer::reply(200, "OK", {"Content-Length: 8000"});
    const Case cases[] = {
        {"reset after 3000 bytes",
         [&](HttpExchange& x) {
             x.send(head + patternBytes(0, 3000));
             x.resetOnClose();
         },
         TransferResult::Failed},
        {"reset before any body byte",
         [&](HttpExchange& x) {
             x.send(head);
             x.resetOnClose();
         },
         TransferResult::Failed},
        {"reset inside the header",
         [&](HttpExchange& x) {
             x.send("HTTP/1.0 200 OK\r\nContent-Le");
             x.resetOnClose();
         },
         TransferResult::Failed},
        {"500 bytes more than announced",
         [&](HttpExchange& x) { x.send(head + patternBytes(0, 8000) + std::string(500, '!')); },
         TransferResult::Completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        std::atomic<bool> broken{true};
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "HEAD" || !broken)
                return HttpTestServer::serveFile(q, x, kSize);
            c.reply(x);
        });
        RecordingObserver obs;
        const auto out = run(httpRequest(server.url("/file.bin")), obs);
        EXPECT_EQ(out.result, c.result) << obs.dump();
        const std::string partial = local();
        // Whatever arrived is the start of the file, never bytes from elsewhere.
        ASSERT_LE(partial.size(), static_cast<std::size_t>(kSize));
        EXPECT_EQ(partial, patternBytes(0, static_cast<std::int64_t>(partial.size())));
        if (c.result == TransferResult::Failed) {
            EXPECT_TRUE(obs.hasPrefix("log:Failed : ")) << obs.dump();
            EXPECT_FALSE(obs.hasPrefix("completed:"));
            broken = false;
            RecordingObserver again;
            EXPECT_EQ(run(httpRequest(server.url("/file.bin")), again).result,
                      TransferResult::Completed)
                << again.dump();
        }
        EXPECT_EQ(local(), patternBytes(0, kSize));
    }
}

// A 206 reply for a range other than the one asked for is refused and the copy kept as it was.
TEST_F(NetworkFaultTest, RangeFromTheWrongOffsetIsRefused) {
    writePartial(folder + "file.bin", patternBytes(0, 2000));
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "HEAD")
            return HttpTestServer::serveFile(q, x, kSize);
        x.send(HttpTestServer::reply(
            206, "Partial Content", {"Content-Length: 7000", "Content-Range: bytes 1000-7999/8000"},
            patternBytes(1000, 7000)));
    });
    RecordingObserver obs;
    const auto out = run(httpRequest(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Failed);
    EXPECT_TRUE(obs.has("log:Failed : the server sent a range other than the one asked for"))
        << obs.dump();
    EXPECT_EQ(local(), patternBytes(0, 2000));
}

// Many downloads broken off at random points (each a little further than the file holds),
// each resumed by the next; the last one runs to the end, and the file must be the server's
// byte for byte.
TEST_F(NetworkFaultTest, HttpDownloadBrokenOffManyTimesEndsIdentical) {
    constexpr std::int64_t size = 3 * 1024 * 1024 + 17;
    const unsigned s = seed("FM_RESUME_SEED");
    std::mt19937_64 random(s);
    enum class Fault { Abort, Reset, Close, IgnoreRange };
    std::mutex mutex;
    std::int64_t stopAt = -1;  // -1: the whole file
    Fault fault = Fault::Abort;
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        std::int64_t end;
        Fault f;
        {
            std::lock_guard lock(mutex);
            end = stopAt;
            f = fault;
        }
        if (q.method == "HEAD" || end < 0)
            return HttpTestServer::serveFile(q, x, size);
        std::int64_t start = 0;
        const std::string range = q.header("Range");
        if (f != Fault::IgnoreRange && range.rfind("bytes=", 0) == 0)
            start = std::stoll(range.substr(6));
        std::string reply =
            start > 0
                ? HttpTestServer::reply(206, "Partial Content",
                                        {"Content-Length: " + std::to_string(size - start),
                                         "Content-Range: bytes " + std::to_string(start) + "-" +
                                             std::to_string(size - 1) + "/" + std::to_string(size)})
                : HttpTestServer::reply(200, "OK", {"Content-Length: " + std::to_string(size)});
        if (!x.send(reply + patternBytes(start, std::max<std::int64_t>(0, end - start))))
            return;
        if (f == Fault::Reset)
            x.resetOnClose();
        else if (f != Fault::Close)
            x.waitForPeerClose(std::chrono::seconds(30));
    });
    int counts[4] = {};
    std::int64_t inFile = 0;
    for (int round = 0; round < rounds(); ++round) {
        const Fault f = static_cast<Fault>(random() % 4);
        // A point beyond what the file holds, so every round brings new bytes.
        const std::int64_t from = f == Fault::IgnoreRange ? 0 : inFile;
        const std::int64_t end =
            from + 1 + static_cast<std::int64_t>(random() % std::min(size - from - 1, size / 40));
        {
            std::lock_guard lock(mutex);
            stopAt = end;
            fault = f;
        }
        ++counts[static_cast<int>(f)];
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(httpRequest(server.url("/file.bin")), obs);
        if (f == Fault::Abort || f == Fault::IgnoreRange) {
            ASSERT_TRUE(obs.waitForProgress(end)) << "round " << round << " seed " << s;
            t.abort();
        }
        const auto out = obs.waitFinished();
        t.wait();
        ASSERT_NE(out.result, TransferResult::Completed) << "round " << round << obs.dump();
        const std::string partial = local();
        ASSERT_EQ(partial, patternBytes(0, static_cast<std::int64_t>(partial.size())))
            << "round " << round << " seed " << s;
        inFile = static_cast<std::int64_t>(partial.size());
        if (inFile >= size - 2)
            break;
    }
    {
        std::lock_guard lock(mutex);
        stopAt = -1;
    }
    RecordingObserver obs;
    ASSERT_EQ(run(httpRequest(server.url("/file.bin")), obs).result, TransferResult::Completed)
        << obs.dump();
    EXPECT_TRUE(local() == patternBytes(0, size)) << "seed " << s;
    std::printf(
        "http resume: %d aborts, %d resets, %d closes, %d ranges ignored, seed %u; "
        "file identical: %s\n",
        counts[0], counts[1], counts[2], counts[3], s,
        local() == patternBytes(0, size) ? "yes" : "NO");
}

// FTP transfers broken off on the data or the control connection leave the start of the file,
// still marked as a partial copy of it, and a later resume completes it byte for byte.
TEST_F(NetworkFaultTest, FtpBrokenTransfersLeaveAPrefixThatAResumeCompletes) {
    using End = FtpScript::DataEnd;
    const bool attributes = keepsUserAttributes(folder);
    struct Case {
        const char* name;
        bool byteCountIn150;
        std::int64_t cutAfter;  // -1: the whole file
        End cutBy;
        std::string finalReply;
        std::string logLine;  // the failure's log line; a prefix when it ends in "..."
    } cases[] = {
        {"data closed short, then 226", true, 3000, End::Close, "226 Transfer complete.",
         "log:Fetchmoor:  Download incomplete: 3000 of 8000 bytes arrived"},
        // Without a count SIZE tells how long the file is.
        {"no count, data closed short, then 226", false, 3000, End::Close, "226 Transfer complete.",
         "log:Fetchmoor:  Download incomplete: 3000 of 8000 bytes arrived"},
        {"data closed short, then 426", true, 3000, End::Close,
         "426 Connection closed; transfer aborted.",
         "log:FTP Error#426 - last Response was: '426 Connection closed; transfer aborted.'"},
        {"data closed before its first byte", true, 0, End::Close, "226 Transfer complete.",
         "log:Fetchmoor:  Download incomplete: 0 of 8000 bytes arrived"},
        {"data reset", true, 3000, End::Reset, "426 Connection reset.",
         "log:FTP Error#426 - last Response was: 'data connection failed: ..."},
        {"control dropped after short data", true, 3000, End::Close, "",
         "log:FTP Error#421 - last Response was: 'the server closed the control connection'"},
        {"control dropped before the 226", true, -1, End::Close, "",
         "log:FTP Error#421 - last Response was: 'the server closed the control connection'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        FtpScript script{.files = {{"/pub/file.bin", kSize}}, .byteCountIn150 = c.byteCountIn150};
        script.cutAfter = c.cutAfter;
        script.cutBy = c.cutBy;
        script.finalReply = c.finalReply;
        {
            FtpTestServer broken(script);
            RecordingObserver obs;
            const auto out = run(ftpRequest(broken), obs);
            EXPECT_EQ(out.result, TransferResult::Failed) << obs.dump();
            const std::string prefix = c.logLine.substr(0, c.logLine.size() - 3);
            EXPECT_TRUE(c.logLine.ends_with("...") ? obs.hasPrefix(prefix) : obs.has(c.logLine))
                << obs.dump();
            // Completion only when every byte of the file arrived.
            EXPECT_EQ(obs.hasPrefix("completed:"), c.cutAfter < 0) << obs.dump();
        }
        const std::string partial = local();
        const auto kept = static_cast<std::int64_t>(partial.size());
        if (c.cutBy == End::Close) {
            EXPECT_EQ(kept, c.cutAfter < 0 ? kSize : c.cutAfter);
        }
        ASSERT_LE(kept, kSize);
        EXPECT_EQ(partial, patternBytes(0, kept));
        if (attributes) {
            EXPECT_NE(keptOrigin(folder + "file.bin").value_or("").find("written=partial"),
                      std::string::npos);
        }

        FtpTestServer server({.files = {{"/pub/file.bin", kSize}}});
        RecordingObserver obs;
        EXPECT_EQ(run(ftpRequest(server), obs).result, TransferResult::Completed) << obs.dump();
        const auto cmds = server.commands();
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "REST " + std::to_string(kept)),
                  kept > 0 ? 1 : 0);
        EXPECT_EQ(server.dataBytesSent(), kSize - kept);
        EXPECT_EQ(local(), patternBytes(0, kSize));
        if (attributes) {
            EXPECT_NE(keptOrigin(folder + "file.bin").value_or("").find("written=complete"),
                      std::string::npos);
        }
    }
}

// A server that sends more than the file holds, whether it said so in the 150 reply's count
// or in SIZE: the copy stops at the file's size and the download fails saying why.
TEST_F(NetworkFaultTest, FtpMoreBytesThanTheFileHoldsAreNotWritten) {
    struct Case {
        const char* name;
        bool byteCountIn150;
        bool sizeSupported;
    } cases[] = {
        {"count and SIZE", true, true},
        {"only the 150 count", true, false},
        {"only SIZE", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        FtpScript script{.files = {{"/pub/file.bin", kSize}},
                         .byteCountIn150 = c.byteCountIn150,
                         .sizeSupported = c.sizeSupported};
        script.extraBytes = 500;
        {
            FtpTestServer server(script);
            RecordingObserver obs;
            EXPECT_EQ(run(ftpRequest(server), obs).result, TransferResult::Failed) << obs.dump();
            EXPECT_TRUE(
                obs.has("log:Fetchmoor:  Download stopped: the server sent more than "
                        "the 8000 bytes of the file"))
                << obs.dump();
            EXPECT_FALSE(obs.hasPrefix("completed:"));
        }
        EXPECT_EQ(local(), patternBytes(0, kSize));
        // A server that sends what it says afterwards finds nothing left to send.
        FtpTestServer server({.files = {{"/pub/file.bin", kSize}}});
        RecordingObserver obs;
        EXPECT_EQ(run(ftpRequest(server), obs).result, TransferResult::Completed) << obs.dump();
        EXPECT_EQ(server.dataBytesSent(), 0);
        EXPECT_EQ(local(), patternBytes(0, kSize));
    }
}

// REST accepted, and then more than the rest of the file sent (the whole file, from byte 0):
// the bytes after the copy's end are not the file's, so the download starts again at byte 0
// instead of appending a second copy.
TEST_F(NetworkFaultTest, FtpMoreThanTheRestAfterRestStartsAgain) {
    const std::string restart =
        "log:Fetchmoor:  The server sent more than the rest of the file after byte 2000, "
        "starting again at byte 0";
    struct Case {
        const char* name;
        bool byteCountIn150;
        bool sizeSupported;
        bool ignoreRest;
        std::int64_t extraBytes;
        TransferResult result;
    } cases[] = {
        {"REST ignored, count and SIZE", true, true, true, 0, TransferResult::Completed},
        {"REST ignored, only the 150 count", true, false, true, 0, TransferResult::Completed},
        {"REST ignored, only SIZE", false, true, true, 0, TransferResult::Completed},
        // The restart meets the overrun again and stops at the file's size.
        {"the rest, then more", true, true, false, 500, TransferResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePartial(folder + "file.bin", patternBytes(0, 2000));
        FtpScript script{.files = {{"/pub/file.bin", kSize}},
                         .byteCountIn150 = c.byteCountIn150,
                         .sizeSupported = c.sizeSupported};
        script.ignoreRest = c.ignoreRest;
        script.extraBytes = c.extraBytes;
        FtpTestServer server(script);
        RecordingObserver obs;
        EXPECT_EQ(run(ftpRequest(server), obs).result, c.result) << obs.dump();
        EXPECT_TRUE(obs.has(restart)) << obs.dump();
        EXPECT_EQ(local(), patternBytes(0, kSize));
        const auto cmds = server.commands();
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "REST 2000"), 1);
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "RETR file.bin"), 2);
        EXPECT_EQ(obs.hasPrefix("completed:"), c.result == TransferResult::Completed);
    }
}

// Many downloads broken off at random points (aborted while the data stalls, the data
// connection closed or reset, the control connection dropped), each resumed by the next; the
// last one runs to the end, and the file must be the server's byte for byte.
TEST_F(NetworkFaultTest, FtpDownloadBrokenOffManyTimesEndsIdentical) {
    constexpr std::int64_t size = 3 * 1024 * 1024 + 17;
    const unsigned s = seed("FM_RESUME_SEED");
    std::mt19937_64 random(s);
    enum class Fault { Abort, Close, Reset, ControlDrop };
    int counts[4] = {};
    std::int64_t inFile = 0;
    for (int round = 0; round < rounds() && inFile < size - 2; ++round) {
        const Fault f = static_cast<Fault>(random() % 4);
        // Fewer bytes than the file still lacks, so no round completes it.
        const std::int64_t more =
            1 + static_cast<std::int64_t>(random() % std::min(size - inFile - 1, size / 40));
        FtpScript script{.files = {{"/pub/file.bin", size}}};
        if (f == Fault::Abort)
            script.stallAfter = more;
        else
            script.cutAfter = more;
        if (f == Fault::Reset)
            script.cutBy = FtpScript::DataEnd::Reset;
        if (f == Fault::ControlDrop)
            script.finalReply.clear();
        ++counts[static_cast<int>(f)];
        FtpTestServer server(script);
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(ftpRequest(server), obs);
        if (f == Fault::Abort) {
            ASSERT_TRUE(obs.waitForProgress(inFile + more)) << "round " << round << " seed " << s;
            t.abort();
        }
        const auto out = obs.waitFinished();
        t.wait();
        ASSERT_EQ(out.result, f == Fault::Abort ? TransferResult::Aborted : TransferResult::Failed)
            << "round " << round << " seed " << s << obs.dump();
        const std::string partial = local();
        ASSERT_EQ(partial, patternBytes(0, static_cast<std::int64_t>(partial.size())))
            << "round " << round << " seed " << s;
        inFile = static_cast<std::int64_t>(partial.size());
    }
    FtpTestServer server({.files = {{"/pub/file.bin", size}}});
    RecordingObserver obs;
    ASSERT_EQ(run(ftpRequest(server), obs).result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(local() == patternBytes(0, size)) << "seed " << s;
    std::printf(
        "ftp resume: %d aborts, %d closes, %d resets, %d control drops, seed %u; "
        "file identical: %s\n",
        counts[0], counts[1], counts[2], counts[3], s,
        local() == patternBytes(0, size) ? "yes" : "NO");
}

// The download folder on a file system that keeps no user extended attributes (a ramfs,
// mounted in a mount namespace of this test process alone, so nothing stays mounted if the
// test dies; needs root, others get the test skipped with the reason).
class NoAttributesTest : public NetworkFaultTest {
  protected:
    void SetUp() override {
        ramfs.emplace("ramfs", profile.dir() + "ramfs/");
        if (!ramfs->mounted())
            GTEST_SKIP() << ramfs->why();
        folder = profile.dir() + "ramfs/Library/";
        std::filesystem::create_directories(folder);
        if (keepsUserAttributes(folder))
            GTEST_SKIP() << "this kernel's ramfs keeps user extended attributes";
    }
    std::optional<PrivateMount> ramfs;  // unmounted before the profile goes
};

// Without a kept origin the retries of one download still continue its copy (the download
// remembers what it wrote); a copy left by an earlier download is of unknown origin there,
// so it is never continued: the "File Exists" question, and Yes fetches it from byte 0.
TEST_F(NoAttributesTest, CopiesResumeWithinADownloadAndAreAskedAboutLater) {
    HttpTestServer::FileOptions options{.etag = "\"v0\""};
    std::atomic<int> gets{0};
    HttpTestServer http([&](const HttpRequestSeen& q, HttpExchange& x) {
        HttpTestServer::FileOptions o = options;
        if (q.method == "GET" && ++gets == 1)
            o.stopAfter = 3000;
        HttpTestServer::serveFile(q, x, kSize, o);
    });
    TransferOptions retries;
    retries.retryWaits = {std::chrono::milliseconds(1)};
    RecordingObserver first;
    {
        Transfer t(retries);
        t.start(httpRequest(http.url("/file.bin")), first);
        EXPECT_EQ(first.waitFinished().result, TransferResult::Completed) << first.dump();
    }
    EXPECT_EQ(http.requests().back().header("Range"), "bytes=3000-");
    EXPECT_EQ(local(), patternBytes(0, kSize));

    std::filesystem::remove(folder + "file.bin");
    {
        FtpTestServer stalling({.files = {{"/pub/file.bin", kSize}}, .stallAfter = 2000});
        ASSERT_EQ(abortAfter(ftpRequest(stalling), 2000), "");
    }
    EXPECT_FALSE(keptOrigin(folder + "file.bin"));
    FtpTestServer ftp({.files = {{"/pub/file.bin", kSize}}});
    RecordingObserver second;
    {
        Transfer t(oneAttempt());
        t.start(ftpRequest(ftp), second);
        ASSERT_TRUE(second.waitFor("question:redownload")) << second.dump();
        t.answer(true);
        EXPECT_EQ(second.waitFinished().result, TransferResult::Completed) << second.dump();
    }
    const auto cmds = ftp.commands();
    for (const auto& c : cmds)
        EXPECT_NE(c.rfind("REST", 0), 0u) << c;
    EXPECT_EQ(local(), patternBytes(0, kSize));

    for (const auto* o : {&first, &second})
        for (const auto& e : o->events())
            EXPECT_EQ(e.find("Fetchmoor:  The file"), std::string::npos) << e;
}

}  // namespace
}  // namespace fm::test
