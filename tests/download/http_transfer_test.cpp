#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include <atomic>
#include <filesystem>

#include "download/transfer_test_support.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"

namespace fm::test {
namespace {

class HttpTransferTest : public TransferFixture {
  protected:
    TransferOutcome run(const TransferRequest& r, RecordingObserver& obs,
                        TransferOptions options = {}) {
        Transfer t(oneAttempt(options));
        t.start(r, obs);
        return obs.waitFinished();
    }
    static int count(const std::vector<HttpRequestSeen>& reqs, const std::string& method) {
        return static_cast<int>(std::count_if(reqs.begin(), reqs.end(),
                                              [&](const auto& q) { return q.method == method; }));
    }
};

TEST_F(HttpTransferTest, ResumesPartialCopyWithRangeAndReportsInOrder) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, 5000); });
    writePartial(folder + "file.bin", patternBytes(0, 1000));
    RecordingObserver obs;
    const auto out = run(request(server.url("/pub/file.bin")), obs);

    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_FALSE(out.endedEarly);
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 5000));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "HEAD");
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].header("Range"), "bytes=1000-");
    for (const auto& q : reqs) {
        EXPECT_EQ(q.version, "HTTP/1.1");
        EXPECT_EQ(q.target, "/pub/file.bin");
        EXPECT_EQ(q.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(q.header("User-Agent"), TransferOptions::defaultUserAgent()) << q.head;
        EXPECT_FALSE(q.hasHeader("Accept-Encoding")) << q.head;
        EXPECT_FALSE(q.hasHeader("Cache-Control")) << q.head;
    }
    // The order the dialog relies on.
    const std::vector<std::string> order = {
        "log:HTTP/1.0 200 OK",
        "log:Content-Length: 5000",
        "log:Fetchmoor:  Starting download at byte 1000",
        "start:http",
        "log:HTTP/1.0 206 Partial Content",
        "begin:5000/1000",
        "completed:5000",
        "log:Fetchmoor:  End Download",
        "docend",
        "finished",
    };
    long previous = -1;
    for (const auto& e : order) {
        const long at = obs.indexOf(e);
        EXPECT_GT(at, previous) << e << "\n" << obs.dump();
        previous = at;
    }
    EXPECT_EQ(obs.lastProgress(), 5000);
}

// A HEAD reply without a size, or a refused HEAD, does not stop the download: the GET goes
// ahead, the size is what its reply says (unknown: -1), and the file completes as usual.
TEST_F(HttpTransferTest, SizeUnknownIsNotFailure) {
    const std::string body = patternBytes(0, 70000);
    struct Case {
        const char* name;
        int headStatus;   // 200, or the refusal
        bool headLength;  // the HEAD reply names the size
        bool getLength;   // the GET reply names the size; else HTTP/1.0 close or 1.1 chunked
        bool chunked;
        std::int64_t maximum;  // what onDocumentBegin gets
    } cases[] = {
        {"HEAD without length, body until close", 200, false, false, false, -1},
        {"HEAD without length, chunked body", 200, false, false, true, -1},
        {"HEAD without length, GET with length", 200, false, true, false, 70000},
        {"HEAD refused with 405", 405, false, true, false, 70000},
        {"HEAD refused with 403", 403, false, false, true, -1},
        {"HEAD refused with 501", 501, false, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "HEAD") {
                std::vector<std::string> h = {"Content-Type: application/octet-stream"};
                if (c.headLength)
                    h.push_back("Content-Length: 70000");
                x.send(HttpTestServer::reply(c.headStatus, c.headStatus == 200 ? "OK" : "Nope", h));
                return;
            }
            if (c.chunked) {
                std::string reply =
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                for (std::size_t at = 0; at < body.size(); at += 30000) {
                    const std::string piece = body.substr(at, 30000);
                    char size[32];
                    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                    reply += size + piece + "\r\n";
                }
                x.send(reply + "0\r\n\r\n");
                return;
            }
            std::vector<std::string> h;
            if (c.getLength)
                h.push_back("Content-Length: 70000");
            x.send(HttpTestServer::reply(200, "OK", h, body));
        });
        RecordingObserver obs;
        const auto out = run(request(server.url("/file.bin")), obs);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_FALSE(out.endedEarly);
        EXPECT_EQ(readFile(folder + "file.bin"), body);
        EXPECT_TRUE(obs.has("begin:" + std::to_string(c.maximum) + "/0")) << obs.dump();
        EXPECT_TRUE(obs.has("completed:70000")) << obs.dump();
        EXPECT_EQ(count(server.requests(), "GET"), 1);
    }
}

TEST_F(HttpTransferTest, CompleteFileAsksBeforeDownloadingAgain) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 5000);
        });
        const std::string old(6000, 'x');
        writeFile(folder + "file.bin", old);
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(request(server.url("/file.bin")), obs);
        ASSERT_TRUE(obs.waitFor("question:redownload"));
        t.answer(yes);
        const auto out = obs.waitFinished();
        const auto reqs = server.requests();
        if (yes) {
            EXPECT_EQ(out.result, TransferResult::Completed);
            EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 5000));
            ASSERT_EQ(reqs.size(), 2u);
            EXPECT_FALSE(reqs[1].hasHeader("Range"));
        } else {
            EXPECT_EQ(out.result, TransferResult::Declined);
            EXPECT_TRUE(out.endedEarly && out.aborted);
            EXPECT_EQ(readFile(folder + "file.bin"), old);
            EXPECT_EQ(count(reqs, "GET"), 0);
        }
        EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor:  Starting download"));
    }
}

TEST_F(HttpTransferTest, EmptyFileOnDiskIsReusedWithoutRange) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, 3000); });
    writeFile(folder + "file.bin", "");
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Completed);
    EXPECT_FALSE(server.requests().at(1).hasHeader("Range"));
    EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor:  Starting download"));
    EXPECT_TRUE(obs.has("begin:3000/0"));
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 3000));
}

TEST_F(HttpTransferTest, RangeAnsweredWithWholeFileRestartsTheFile) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        HttpTestServer::serveFile(q, x, 5000, {.honourRange = false});
    });
    writePartial(folder + "file.bin", std::string(1000, 'x'));
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=1000-");
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 5000));  // not 6000 bytes
    EXPECT_TRUE(obs.has("begin:5000/0"));
    EXPECT_TRUE(obs.has("completed:5000"));
}

// A download broken off after 3000 bytes leaves a partial copy with the validators of the
// reply it came from; the server's file may then change, before the next attempt's HEAD or
// between that HEAD and its GET. The next attempt must end with the server's file as it is
// now, byte for byte, and resume only when that is still the copy's file.
TEST_F(HttpTransferTest, ResumeChecksTheServersFileIsTheCopysFile) {
    if (!keepsUserAttributes(folder))
        GTEST_SKIP() << "the file system of " << folder << " keeps no user extended attributes";
    using Options = HttpTestServer::FileOptions;
    const std::string jan1 = "Mon, 01 Jan 2024 00:00:00 GMT";
    const std::string jan2 = "Tue, 02 Jan 2024 00:00:00 GMT";
    const std::string jan1Later = "Mon, 01 Jan 2024 00:00:10 GMT";
    const std::string changedLine =
        "log:Fetchmoor:  The file on the server has changed since the "
        "partial copy was written, starting again at byte 0";
    const std::string wholeLine =
        "log:Fetchmoor:  The server sent the whole file, starting again at byte 0";
    enum class Change { None, BeforeHead, BetweenHeadAndGet };
    struct Case {
        const char* name;
        Options before;  // the file the copy came from (8000 bytes)
        Options after;   // the file on the server now
        std::int64_t afterSize;
        Change change;
        std::string range;    // the Range of the resuming attempt's first GET; empty: none
        std::string ifRange;  // its If-Range; empty: none
        std::string line;     // a log line saying why the copy was dropped; empty: none
    } cases[] = {
        {"strong ETag, unchanged",
         {.etag = "\"v0\""},
         {.etag = "\"v0\""},
         8000,
         Change::None,
         "bytes=3000-",
         "\"v0\"",
         ""},
        {"strong ETag, changed before the HEAD",
         {.etag = "\"v0\""},
         {.version = 1, .etag = "\"v1\""},
         9000,
         Change::BeforeHead,
         "",
         "",
         changedLine},
        // The whole file in reply to the range, and shorter than the copy: emptied first.
        {"strong ETag, changed between HEAD and GET",
         {.etag = "\"v0\""},
         {.version = 1, .etag = "\"v1\""},
         2000,
         Change::BetweenHeadAndGet,
         "bytes=3000-",
         "\"v0\"",
         wholeLine},
        {"changed between HEAD and GET, If-Range ignored",
         {.etag = "\"v0\""},
         {.version = 1, .etag = "\"v1\"", .honourIfRange = false},
         9000,
         Change::BetweenHeadAndGet,
         "bytes=3000-",
         "\"v0\"",
         changedLine},
        {"changed to a file smaller than the copy",
         {.etag = "\"v0\""},
         {.version = 1, .etag = "\"v1\""},
         2000,
         Change::BeforeHead,
         "",
         "",
         changedLine},
        {"strong Last-Modified, unchanged",
         {.lastModified = jan1, .date = jan2},
         {.lastModified = jan1, .date = jan2},
         8000,
         Change::None,
         "bytes=3000-",
         jan1,
         ""},
        {"Last-Modified changed",
         {.lastModified = jan1, .date = jan2},
         {.version = 1, .lastModified = jan2, .date = jan2},
         9000,
         Change::BeforeHead,
         "",
         "",
         changedLine},
        {"Last-Modified too close to its Date to be strong, unchanged",
         {.lastModified = jan1, .date = jan1Later},
         {.lastModified = jan1, .date = jan1Later},
         8000,
         Change::None,
         "bytes=3000-",
         "",
         ""},
        // RFC 9110: no weak entity tag in If-Range, and no date in place of an entity tag.
        {"weak ETag, unchanged",
         {.etag = "W/\"v0\"", .lastModified = jan1, .date = jan2},
         {.etag = "W/\"v0\"", .lastModified = jan1, .date = jan2},
         8000,
         Change::None,
         "bytes=3000-",
         "",
         ""},
        {"weak ETag changed",
         {.etag = "W/\"v0\""},
         {.version = 1, .etag = "W/\"v1\""},
         9000,
         Change::BeforeHead,
         "",
         "",
         changedLine},
        {"no validators, unchanged", {}, {}, 8000, Change::None, "bytes=3000-", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        std::mutex mutex;
        bool serveAfter = false;
        bool switchAfterHead = false;
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            bool after;
            {
                std::lock_guard lock(mutex);
                after = serveAfter;
                if (q.method == "HEAD" && switchAfterHead)
                    serveAfter = true;
            }
            if (after)
                return HttpTestServer::serveFile(q, x, c.afterSize, c.after);
            Options broken = c.before;
            broken.stopAfter = 3000;
            HttpTestServer::serveFile(q, x, 8000, broken);
        });

        RecordingObserver first;
        ASSERT_EQ(run(request(server.url("/file.bin")), first).result, TransferResult::Failed)
            << first.dump();
        ASSERT_EQ(readFile(folder + "file.bin"), patternBytes(0, 3000));
        // Kept from the first body byte on, with the validators the reply named.
        const auto kept = keptOrigin(folder + "file.bin");
        ASSERT_TRUE(kept.has_value());
        EXPECT_NE(kept->find("written=partial"), std::string::npos) << *kept;
        if (!c.before.etag.empty()) {
            EXPECT_NE(kept->find("etag=" + c.before.etag), std::string::npos) << *kept;
        }

        {
            std::lock_guard lock(mutex);
            serveAfter = c.change != Change::BetweenHeadAndGet;
            switchAfterHead = c.change == Change::BetweenHeadAndGet;
        }
        const std::size_t before = server.requests().size();
        RecordingObserver obs;
        const auto out = run(request(server.url("/file.bin")), obs);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, c.afterSize, c.after.version));
        EXPECT_FALSE(obs.has("question:redownload"));
        EXPECT_NE(keptOrigin(folder + "file.bin").value_or("").find("written=complete"),
                  std::string::npos)
            << "a whole file is kept as such";

        const auto reqs = server.requests();
        ASSERT_GE(reqs.size(), before + 2);
        const HttpRequestSeen& get = reqs[before + 1];
        EXPECT_EQ(get.method, "GET");
        EXPECT_EQ(get.header("Range"), c.range);
        EXPECT_EQ(get.hasHeader("If-Range"), !c.ifRange.empty()) << get.head;
        EXPECT_EQ(get.header("If-Range"), c.ifRange);
        if (c.line.empty()) {
            // Resumed: only the missing bytes came.
            EXPECT_TRUE(obs.has("begin:8000/3000")) << obs.dump();
            EXPECT_EQ(reqs.size(), before + 2);
        } else {
            EXPECT_TRUE(obs.has(c.line)) << obs.dump();
            EXPECT_TRUE(obs.has("begin:" + std::to_string(c.afterSize) + "/0")) << obs.dump();
        }
    }
}

TEST_F(HttpTransferTest, LowercaseLocationIsFollowedQuietlyAndFetchedOnce) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/old")
            x.send(HttpTestServer::reply(302, "Found", {"location: /new"}));
        else
            HttpTestServer::serveFile(q, x, 2000);
    });
    RecordingObserver obs;
    const auto out = run(request(server.url("/old")), obs);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(obs.has("log:location: /new"));
    EXPECT_FALSE(obs.hasPrefix("redirect:"));
    EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor is redirecting to"));
    const auto reqs = server.requests();
    ASSERT_EQ(count(reqs, "GET"), 1);
    EXPECT_EQ(reqs.back().target, "/new");
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 2000));
}

TEST_F(HttpTransferTest, LocationRedirectStartsAFreshAttemptAtTheNewAddress) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/old")
            x.send(HttpTestServer::reply(302, "Found", {"Location: /new", "Content-Length: 7"},
                                         "moved\r\n"));
        else
            HttpTestServer::serveFile(q, x, 2000);
    });
    RecordingObserver obs;
    const auto out = run(request(server.url("/old")), obs);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    const std::string newUrl = server.url("/new");
    EXPECT_TRUE(obs.has("log:Fetchmoor is redirecting to: " + newUrl)) << obs.dump();
    EXPECT_TRUE(obs.has("redirect:" + newUrl + " tag=http"));
    std::vector<std::string> seen;
    for (const auto& q : server.requests())
        seen.push_back(q.method + " " + q.target);
    EXPECT_EQ(seen, (std::vector<std::string>{"HEAD /old", "HEAD /new", "HEAD /new", "GET /new"}));
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 2000));
}

TEST_F(HttpTransferTest, RedirectToFtpHandsOverToTheFtpTransfer) {
    // The file name also occurring earlier in the address (in the host or a directory)
    // must not cut the address there.
    struct Case {
        std::string directory, name;
    } cases[] = {{"/pub/files/", "setup.exe"}, {"/pub/", "pub"}, {"/pub/", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + c.name);
        std::filesystem::remove(folder + c.name);
        FtpTestServer ftp({.files = {{c.directory + c.name, 4000}}});
        const std::string ftpUrl = ftp.urlBase(c.directory) + c.name;
        HttpTestServer server([&](const HttpRequestSeen&, HttpExchange& x) {
            x.send(HttpTestServer::reply(302, "Found", {"Location: " + ftpUrl}));
        });
        RecordingObserver obs;
        const auto out = run(request(server.url("/get?id=1"), c.name), obs);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_EQ(out.protocol, TransferProtocol::Ftp);
        EXPECT_TRUE(obs.has("handover:" + ftp.urlBase(c.directory) + "|" + c.name)) << obs.dump();
        EXPECT_TRUE(obs.has("redirect:" + ftpUrl + " tag=ftp"));
        EXPECT_EQ(count(server.requests(), "GET"), 0);
        EXPECT_EQ(readFile(folder + c.name), patternBytes(0, 4000));
    }
}

TEST_F(HttpTransferTest, RefusedRedirects) {
    struct Case {
        const char* name;
        std::string location;
        std::string reasonStart;
    } cases[] = {
        {"file scheme", "file:///etc/passwd", "redirect to file:///etc/passwd refused"},
        {"endless loop", "/loop", "more than 20 redirects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpRequestSeen&, HttpExchange& x) {
            x.send(HttpTestServer::reply(302, "Found", {"Location: " + c.location}));
        });
        RecordingObserver obs;
        const auto out = run(request(server.url("/loop")), obs);
        EXPECT_EQ(out.result, TransferResult::Failed);
        // No HTTP status of the server's: none is made up.
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.reason.rfind(c.reasonStart, 0), 0u) << out.reason;
        EXPECT_EQ(out.messageBox, "The download of file.bin failed: " + out.reason + ".");
        EXPECT_TRUE(obs.has("log:Failed : " + out.reason));
        EXPECT_FALSE(std::filesystem::exists(folder + "file.bin"));
        EXPECT_LE(server.requests().size(), 21u);
    }
}

TEST_F(HttpTransferTest, HeadFailuresAreReportedWithTheServersWords) {
    // A port that was free a moment ago and has no listener now.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string closedUrl =
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/file.bin";

    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/missing")
            x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
        else
            x.send(HttpTestServer::reply(200, "OK", {"Content-Length: 12abc"}));
    });
    struct Case {
        std::string url;
        std::string statusAndReason;
        std::string messageBox;  // empty: "Download Failed" with the status and reason
    } cases[] = {
        {server.url("/missing"), "404 Not Found", ""},
        {closedUrl, "404 can't connect: Connection refused (Error #111)", ""},
        {server.url("/weird"), "invalid Content-Length in the reply",
         "The download of file.bin failed: invalid Content-Length in the reply."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RecordingObserver obs;
        const auto out = run(request(c.url), obs);
        EXPECT_EQ(out.result, TransferResult::Failed);
        EXPECT_TRUE(obs.has("log:Failed : " + c.statusAndReason)) << obs.dump();
        EXPECT_EQ(out.messageBox, c.messageBox.empty() ? "Download Failed\r\rServer Response : \"" +
                                                             c.statusAndReason + "\""
                                                       : c.messageBox);
        EXPECT_FALSE(std::filesystem::exists(folder + "file.bin"));
    }
    ::close(probe);
}

TEST_F(HttpTransferTest, ConnectionDroppedMidBodyIsAFailureNotACompletion) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "HEAD")
            return HttpTestServer::serveFile(q, x, 5000);
        x.send(HttpTestServer::reply(200, "OK", {"Content-Length: 5000"}, patternBytes(0, 2000)));
    });
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Failed) << obs.dump();
    EXPECT_TRUE(out.endedEarly);  // no opening of a partial file, no auto-exit
    EXPECT_EQ(out.messageBox.rfind("The download of file.bin failed: the connection broke: ", 0),
              0u)
        << out.messageBox;
    EXPECT_TRUE(obs.hasPrefix("log:Failed : the connection broke: "));
    EXPECT_FALSE(obs.hasPrefix("completed:"));
    EXPECT_FALSE(obs.has("log:Fetchmoor:  End Download"));
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 2000));  // kept for a resume
}

TEST_F(HttpTransferTest, BodyWithoutLengthEndingShortOfTheAnnouncedSizeFails) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "HEAD")
            return HttpTestServer::serveFile(q, x, 5000);
        x.send(HttpTestServer::reply(200, "OK", {}, patternBytes(0, 3000)));
    });
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Failed) << obs.dump();
    EXPECT_TRUE(obs.has("log:Failed : the connection closed after 3000 of 5000 bytes"));
    EXPECT_EQ(out.messageBox,
              "The download of file.bin failed: the connection closed after 3000 of 5000 bytes.");
    EXPECT_FALSE(obs.hasPrefix("completed:"));
}

TEST_F(HttpTransferTest, AbortDuringGetStopsAtOnce) {
    std::atomic<bool> peerClosed{false};
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "HEAD")
            return HttpTestServer::serveFile(q, x, 100000);
        x.send(HttpTestServer::reply(200, "OK", {"Content-Length: 100000"}, patternBytes(0, 1000)));
        peerClosed = x.waitForPeerClose(std::chrono::seconds(30));
    });
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server.url("/file.bin")), obs);
    ASSERT_TRUE(obs.waitForProgress(1000));
    EXPECT_TRUE(t.busy());
    t.abort();
    const auto out = obs.waitFinished();
    t.wait();
    EXPECT_EQ(out.result, TransferResult::Aborted);
    EXPECT_TRUE(out.aborted && out.endedEarly);
    EXPECT_TRUE(obs.has("log:Failed : 404 Connection aborted on request")) << obs.dump();
    EXPECT_FALSE(t.busy());
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 1000));
    server.requests();  // the server's thread sees the close before the server goes
}

TEST_F(HttpTransferTest, StalledServerStillGetsItsLastBytesReported) {
    std::atomic<bool> firstSeen{false};
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "HEAD")
            return HttpTestServer::serveFile(q, x, 100000);
        x.send(HttpTestServer::reply(200, "OK", {"Content-Length: 100000"}, patternBytes(0, 1000)));
        for (int i = 0; i < 3000 && !firstSeen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Arrives well inside the progress interval after the first report; then the
        // server stalls, and nothing else would ever bring the count up to date.
        x.send(patternBytes(1000, 2000));
        x.waitForPeerClose(std::chrono::seconds(30));
    });
    TransferOptions options;
    options.progressInterval = std::chrono::milliseconds(1500);
    RecordingObserver obs;
    Transfer t(oneAttempt(options));
    t.start(request(server.url("/file.bin")), obs);
    ASSERT_TRUE(obs.waitForProgress(1000));
    firstSeen = true;
    EXPECT_TRUE(obs.waitForProgress(3000)) << "the count stayed behind while the server stalled";
    t.abort();
    obs.waitFinished();
    t.wait();
}

// A server that accepts and then sends nothing more ends the request after the stall limit,
// wherever it stalls; the bytes that came stay, and the next attempt continues them.
TEST_F(HttpTransferTest, StalledServerTimesOutAndTheCopyResumes) {
    enum class Stall { HeadBeforeHeaders, GetBeforeHeaders, GetMidBody };
    struct Case {
        const char* name;
        Stall stall;
        std::int64_t kept;  // bytes in the file afterwards; -1: no file
    } cases[] = {
        {"HEAD before its headers", Stall::HeadBeforeHeaders, -1},
        {"GET before its headers", Stall::GetBeforeHeaders, 0},
        {"GET mid-body", Stall::GetMidBody, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        std::atomic<bool> stalling{true};
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (stalling && q.method == (c.stall == Stall::HeadBeforeHeaders ? "HEAD" : "GET")) {
                if (c.stall == Stall::GetMidBody)
                    x.send(HttpTestServer::reply(200, "OK", {"Content-Length: 8000"},
                                                 patternBytes(0, 3000)));
                // Silent until the client gives up.
                x.waitForPeerClose(std::chrono::seconds(60));
                return;
            }
            HttpTestServer::serveFile(q, x, 8000);
        });
        TransferOptions options;
        // Long enough for every step before the stall even on a loaded machine.
        options.httpStallTimeout = std::chrono::milliseconds(1500);
        RecordingObserver obs;
        const auto out = run(request(server.url("/file.bin")), obs, options);
        EXPECT_EQ(out.result, TransferResult::TimedOut) << obs.dump();
        EXPECT_TRUE(out.endedEarly && out.aborted);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.reason, "timed out: the server sent nothing for 1500 ms");
        EXPECT_TRUE(obs.has("log:Failed : timed out: the server sent nothing for 1500 ms"))
            << obs.dump();
        EXPECT_EQ(
            out.messageBox,
            "The download of file.bin failed: timed out: the server sent nothing for 1500 ms.");
        EXPECT_FALSE(obs.hasPrefix("completed:"));
        if (c.kept < 0)
            EXPECT_FALSE(std::filesystem::exists(folder + "file.bin"));
        else
            EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, c.kept));

        stalling = false;
        RecordingObserver again;
        EXPECT_EQ(run(request(server.url("/file.bin")), again).result, TransferResult::Completed)
            << again.dump();
        EXPECT_EQ(server.requests().back().header("Range"),
                  c.kept > 0 ? "bytes=" + std::to_string(c.kept) + "-" : "");
        EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 8000));
    }
}

// The limit counts from the last bytes received, not from the start: a slow server that
// keeps sending for longer than the limit in all is never cut off.
TEST_F(HttpTransferTest, SlowButSteadyServerIsNotTimedOut) {
    constexpr auto kLimit = std::chrono::milliseconds(1500);
    constexpr std::int64_t kPiece = 100;
    std::atomic<std::int64_t> size{0};
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "HEAD")
            return HttpTestServer::serveFile(q, x, size);
        x.send(HttpTestServer::reply(200, "OK", {"Content-Length: " + std::to_string(size)}));
        for (std::int64_t off = 0; off < size; off += kPiece) {
            // The pacing is the point: a piece every 50 ms, far inside the limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!x.send(patternBytes(off, kPiece)))
                return;
        }
    });
    // 70 pieces take 3.5 s: more than twice the limit.
    size = 70 * kPiece;
    TransferOptions options;
    options.httpStallTimeout = kLimit;
    RecordingObserver obs;
    const auto started = std::chrono::steady_clock::now();
    const auto out = run(request(server.url("/file.bin")), obs, options);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_GT(std::chrono::steady_clock::now() - started, 2 * kLimit);
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, size));
}

TEST_F(HttpTransferTest, TwoTransfersRunAtOnce) {
    std::mutex m;
    std::condition_variable cv;
    int gets = 0;
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "GET") {
            // Each GET waits for the other: only concurrent transfers get past this.
            std::unique_lock lock(m);
            ++gets;
            cv.notify_all();
            if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return gets >= 2; }))
                return;
        }
        HttpTestServer::serveFile(q, x, q.target == "/a" ? 300000 : 200000);
    });
    RecordingObserver obsA, obsB;
    Transfer a, b;
    a.start(request(server.url("/a"), "a.bin"), obsA);
    b.start(request(server.url("/b"), "b.bin"), obsB);
    EXPECT_EQ(obsA.waitFinished().result, TransferResult::Completed);
    EXPECT_EQ(obsB.waitFinished().result, TransferResult::Completed);
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 300000));
    EXPECT_EQ(readFile(folder + "b.bin"), patternBytes(0, 200000));
}

TEST_F(HttpTransferTest, ResumesBeyondFourGibibytes) {
    const std::int64_t size = (std::int64_t{1} << 32) + 5000;
    const std::int64_t have = (std::int64_t{1} << 32) + 1000;
    HttpTestServer server(
        [&](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, size); });
    {
        // A sparse partial copy: only its length matters to the resume.
        std::ofstream f(folder + "big.iso", std::ios::binary);
    }
    std::filesystem::resize_file(folder + "big.iso", static_cast<std::uintmax_t>(have));
    const std::string origin = "written=partial\n";
    ::setxattr((folder + "big.iso").c_str(), detail::kPartialOriginAttribute, origin.data(),
               origin.size(), 0);
    RecordingObserver obs;
    const auto out = run(request(server.url("/big.iso"), "big.iso"), obs);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=4294968296-");
    EXPECT_TRUE(obs.has("log:Fetchmoor:  Starting download at byte 4294968296"));
    EXPECT_TRUE(obs.has("begin:4294972296/4294968296"));
    EXPECT_TRUE(obs.has("completed:4294972296"));
    EXPECT_EQ(out.bytesInFile, size);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(folder + "big.iso")), size);
    std::ifstream in(folder + "big.iso", std::ios::binary);
    in.seekg(have);
    std::string tail(4000, '\0');
    in.read(tail.data(), 4000);
    EXPECT_EQ(tail, patternBytes(have, 4000));
}

TEST_F(HttpTransferTest, NeverWritesThroughASymlinkOrOutsideTheFolder) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, 1000); });
    writeFile(profile.path("victim"), "secret");
    std::filesystem::create_symlink(profile.path("victim"), folder + "file.bin");
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Failed);
    EXPECT_NE(out.messageBox.find("symbolic link"), std::string::npos) << out.messageBox;
    EXPECT_EQ(readFile(profile.path("victim")), "secret");

    for (const std::string name : {"", ".", "..", "../victim", "a/b"}) {
        SCOPED_TRACE(name);
        HttpTestServer quiet([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 1000);
        });
        RecordingObserver o;
        const auto r = run(request(quiet.url("/file.bin"), name), o);
        EXPECT_EQ(r.result, TransferResult::Failed);
        EXPECT_FALSE(r.messageBox.empty());
        EXPECT_TRUE(quiet.requests().empty());  // refused before anything else
    }
    EXPECT_EQ(readFile(profile.path("victim")), "secret");
}

}  // namespace
}  // namespace fm::test
