// Downloads from servers as the web of today has them: one HTTP/1.1 connection, names from
// the server and the address, complete copies never continued, automatic retries, the
// browser's cookies, proxies, and FTP paths as the server knows them.
#include <sys/xattr.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "download/range_server.h"
#include "download/transfer_test_support.h"
#include "net/file_names.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"

namespace fm::test {
namespace {

// Waits that cost a test nothing; three retries as the program makes them.
TransferOptions quickRetries() {
    TransferOptions o;
    o.retryWaits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                    std::chrono::milliseconds(1)};
    return o;
}

class WebTransferTest : public TransferFixture {
  protected:
    TransferOutcome run(const TransferRequest& r, RecordingObserver& obs,
                        TransferOptions options = oneAttempt()) {
        Transfer t(options);
        t.start(r, obs);
        return obs.waitFinished();
    }
    // Downloads /first.bin, so that a kept connection has served the server, then `name`
    // (9000 bytes of the pattern), which must arrive whole.
    void runAfterAnother(HttpTestServer& server, const std::string& name, RecordingObserver& obs) {
        RecordingObserver first;
        ASSERT_EQ(run(request(server.url("/first.bin"), "first.bin"), first).result,
                  TransferResult::Completed)
            << first.dump();
        ASSERT_EQ(run(request(server.url("/" + name), name), obs).result, TransferResult::Completed)
            << obs.dump();
        EXPECT_EQ(readFile(folder + name), patternBytes(0, 9000));
    }
};

// An HTTP/1.1 reply that keeps the connection for the next request.
void replyKeepingOpen(HttpExchange& x, const HttpRequestSeen& q, std::int64_t size,
                      const std::vector<std::string>& extra = {}) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
    for (const auto& h : extra)
        head += h + "\r\n";
    x.send(head + "\r\n" + (q.method == "HEAD" ? std::string() : patternBytes(0, size)));
    x.keepOpen();
}

TEST_F(WebTransferTest, HeadAndGetShareOneHttp11Connection) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { replyKeepingOpen(x, q, 9000); });
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 9000));
    EXPECT_EQ(server.connections(), 1);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& q : reqs) {
        EXPECT_EQ(q.version, "HTTP/1.1");
        EXPECT_FALSE(q.hasHeader("Accept-Encoding")) << q.head;
        EXPECT_EQ(q.header("User-Agent"), TransferOptions::defaultUserAgent());
    }
    EXPECT_EQ(TransferOptions::defaultUserAgent().rfind("Fetchmoor/", 0), 0u);
    // Every header line of both replies is in the log.
    const auto events = obs.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "log:HTTP/1.1 200 OK"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "log:Content-Length: 9000"), 2);
}

// A server whose HEAD replies wait, for the paths named, until the same path's GET has come
// in on another connection: proof that the GET went out before the HEAD's reply was seen.
class GetBesideHeadServer {
  public:
    using Reply = std::function<void(const HttpRequestSeen&, HttpExchange&)>;
    GetBesideHeadServer(std::set<std::string> waiting, Reply reply)
        : waiting_(std::move(waiting)),
          reply_(std::move(reply)),
          server_([this](const HttpRequestSeen& q, HttpExchange& x) { serve(q, x); }) {}
    HttpTestServer& server() { return server_; }
    // HEADs that saw their GET arrive first, and those that gave up waiting.
    int headsAfterGet() const { return headsAfterGet_; }
    int headsAlone() const { return headsAlone_; }

  private:
    void serve(const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "GET") {
            // Answered before the HEAD hears of it, so its reply is there before the HEAD's.
            reply_(q, x);
            std::lock_guard lock(mutex_);
            gets_.insert(q.target);
            arrived_.notify_all();
            return;
        }
        if (waiting_.count(q.target)) {
            std::unique_lock lock(mutex_);
            // Bounded, so a GET that never comes fails the test instead of hanging it.
            if (arrived_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return gets_.count(q.target) > 0; }))
                ++headsAfterGet_;
            else
                ++headsAlone_;
        }
        reply_(q, x);
    }
    std::set<std::string> waiting_;
    Reply reply_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::string> gets_;
    std::atomic<int> headsAfterGet_{0};
    std::atomic<int> headsAlone_{0};
    HttpTestServer server_;  // last: its threads stop before the rest goes
};

// A queue of files from one server: once a connection has served it, the GET of a fresh file
// goes out beside its HEAD, so a file costs one round trip, not two. The log and the file stay
// as if the GET had waited for the HEAD's reply, and no connection is opened for nothing.
TEST_F(WebTransferTest, QueuedDownloadsFromOneServerSendTheGetBesideTheHead) {
    GetBesideHeadServer gbh({"/f2.bin", "/f3.bin"}, [](const HttpRequestSeen& q, HttpExchange& x) {
        replyKeepingOpen(x, q, 9000, {q.method == "HEAD" ? "X-Reply: head" : "X-Reply: get"});
    });
    for (const std::string name : {"f1.bin", "f2.bin", "f3.bin"}) {
        SCOPED_TRACE(name);
        RecordingObserver obs;
        const auto out = run(request(gbh.server().url("/" + name), name), obs);
        ASSERT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_EQ(readFile(folder + name), patternBytes(0, 9000));
        // Every line of the GET's reply comes after the HEAD's and after the transfer began.
        const long head = obs.indexOf("log:X-Reply: head");
        const long start = obs.indexOf("start:http");
        const long get = obs.indexOf("log:X-Reply: get");
        EXPECT_TRUE(head >= 0 && head < start && start < get) << obs.dump();
        EXPECT_EQ(obs.indexOf("log:HTTP/1.1 200 OK"), head - 2) << obs.dump();
    }
    EXPECT_EQ(gbh.headsAfterGet(), 2);
    EXPECT_EQ(gbh.headsAlone(), 0);
    EXPECT_LE(gbh.server().connections(), 2);
    EXPECT_EQ(gbh.server().requests().size(), 6u);
}

// A GET sent beside a HEAD that then redirects is dropped: the file comes from where the HEAD
// led, and nothing of the dropped reply reaches the log.
TEST_F(WebTransferTest, AGetBesideTheHeadIsDroppedWhenTheHeadLeadsElsewhere) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/moved.bin" && q.method == "HEAD") {
            x.send("HTTP/1.1 302 Found\r\nLocation: /there.bin\r\nContent-Length: 0\r\n\r\n");
            x.keepOpen();
        } else if (q.target == "/moved.bin") {
            x.send("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\nX-Reply: dropped\r\n\r\n" +
                   patternBytes(0, 9000, 1));
            x.keepOpen();
        } else {
            replyKeepingOpen(x, q, 9000);
        }
    });
    RecordingObserver obs;
    ASSERT_NO_FATAL_FAILURE(runAfterAnother(server, "moved.bin", obs));
    EXPECT_FALSE(obs.has("log:X-Reply: dropped")) << obs.dump();
}

// A server that takes one connection per client at a time refuses the GET beside the HEAD:
// the download makes it again after the HEAD, as if it had never tried, with no retry spent.
TEST_F(WebTransferTest, AGetBesideTheHeadThatTheServerRefusesIsMadeAgainAfterIt) {
    std::atomic<int> busyGets{0};
    GetBesideHeadServer gbh({"/busy.bin"}, [&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/busy.bin" && q.method == "GET" && busyGets++ == 0) {
            x.send("HTTP/1.1 503 One Connection Only\r\nContent-Length: 0\r\n\r\n");
            x.keepOpen();
            return;
        }
        replyKeepingOpen(x, q, 9000);
    });
    RecordingObserver obs;
    ASSERT_NO_FATAL_FAILURE(runAfterAnother(gbh.server(), "busy.bin", obs));
    EXPECT_EQ(gbh.headsAfterGet(), 1);
    EXPECT_EQ(busyGets, 2);
    EXPECT_FALSE(obs.has("log:HTTP/1.1 503 One Connection Only")) << obs.dump();
    EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor:  Retrying")) << obs.dump();
}

// A server that serves one connection at a time leaves the GET beside the HEAD unanswered
// while the HEAD's connection is open: after a short wait the download drops it and makes its
// GET on the HEAD's connection, without a stall or a retry.
TEST_F(WebTransferTest, AGetBesideTheHeadLeftUnansweredIsMadeAgainAfterIt) {
    std::mutex m;
    std::condition_variable cv;
    int gets = 0;
    bool headWaited = false;
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        std::unique_lock lock(m);
        if (q.target == "/one.bin" && q.method == "GET" && ++gets == 1) {
            cv.notify_all();
            // Held, as a server busy with the other connection holds it, until the download
            // has made its GET again (bounded, so a test that fails still ends).
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return gets > 1; });
            x.send("HTTP/1.1 503 Too Late\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (q.target == "/one.bin" && q.method == "HEAD")
            headWaited = cv.wait_for(lock, std::chrono::seconds(20), [&] { return gets > 0; });
        cv.notify_all();
        lock.unlock();
        replyKeepingOpen(x, q, 9000);
    });
    RecordingObserver obs;
    ASSERT_NO_FATAL_FAILURE(runAfterAnother(server, "one.bin", obs));
    EXPECT_TRUE(headWaited);
    EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor:  Retrying")) << obs.dump();
    std::lock_guard lock(m);
    EXPECT_EQ(gets, 2);
}

// Servers that, like lighttpd, answer a range only in an HTTP/1.1 request.
TEST_F(WebTransferTest, RangeHonouredOnlyUnderHttp11ContinuesTheCopy) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        HttpTestServer::serveFile(q, x, 5000, {.honourRange = q.version == "HTTP/1.1"});
    });
    writePartial(folder + "file.bin", patternBytes(0, 1000));
    RecordingObserver obs;
    EXPECT_EQ(run(request(server.url("/file.bin")), obs).result, TransferResult::Completed);
    EXPECT_TRUE(obs.has("begin:5000/1000")) << obs.dump();
    EXPECT_TRUE(obs.has("log:HTTP/1.0 206 Partial Content")) << obs.dump();
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 5000));
}

TEST(FileNames, ContentDispositionAndAddress) {
    const struct {
        const char* value;
        std::optional<std::string> name;
    } dispositions[] = {
        {"attachment; filename=\"report.pdf\"", "report.pdf"},
        {"attachment; filename=plain.txt", "plain.txt"},
        {"attachment; filename*=UTF-8''caf%C3%A9%20menu.bin", "caf\xC3\xA9 menu.bin"},
        {"attachment; filename=\"fallback.bin\"; filename*=utf-8''%E2%82%AC.bin",
         "\xE2\x82\xAC.bin"},
        {"attachment; filename*=iso-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
        {"attachment; filename=\"a \\\"quoted\\\" name\"", "a \"quoted\" name"},
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename=\"C:\\\\Windows\\\\evil.exe\"", "evil.exe"},
        {"attachment; filename=\"..\"", std::nullopt},
        {"attachment; filename=\".\"", std::nullopt},
        {"attachment; filename=\"   \"", std::nullopt},
        {"attachment; filename=\"\"", std::nullopt},
        {"attachment; filename=\"dir/\"", std::nullopt},
        {"attachment; filename=\"bad\x01name\"", std::nullopt},
        {"inline", std::nullopt},
    };
    for (const auto& c : dispositions)
        EXPECT_EQ(contentDispositionFileName(c.value), c.name) << c.value;

    const struct {
        const char* url;
        const char* name;
    } urls[] = {
        {"http://h/dl/download.php?id=3", "download.php"},
        {"http://h/dl/caf%C3%A9%20menu.bin", "caf\xC3\xA9 menu.bin"},
        {"https://h/a/b.tar.gz#part", "b.tar.gz"},
        {"http://h/dir/", ""},
        {"http://h", ""},
        {"http://h/%2e%2e", ""},
        {"http://h/a%2Fb.bin", "b.bin"},
        {"ftp://h/pub/100%", "100%"},
    };
    for (const auto& c : urls)
        EXPECT_EQ(urlFileName(c.url), c.name) << c.url;
}

// A name longer than the file system takes is cut on a character boundary before the extension
// it keeps; a numbered name keeps its number and extension within the same room.
TEST(FileNames, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension) {
    const std::string e = "\xC3\xA9";         // two bytes
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const struct {
        const char* what;
        std::string name;
        std::size_t room;
        std::string fitted;
    } cases[] = {
        {"fits already", "report.bin", 10, "report.bin"},
        {"ascii", std::string(300, 'a') + ".bin", 255, std::string(251, 'a') + ".bin"},
        {"two-byte character at the cut", times(e, 150) + ".bin", 255, times(e, 125) + ".bin"},
        {"three-byte character at the cut", times(euro, 100) + ".pdf", 255,
         times(euro, 83) + ".pdf"},
        {"double extension", std::string(300, 'b') + ".tar.gz", 255,
         std::string(248, 'b') + ".tar.gz"},
        {"numeric inner part is no extension", std::string(300, 'c') + ".2024.pdf", 20,
         std::string(16, 'c') + ".pdf"},
        {"long extension is no extension", "name." + std::string(40, 'x'), 20,
         "name." + std::string(15, 'x')},
        {"no extension", times(euro, 10), 10, times(euro, 3)},
        {"leading dot is no extension", "." + std::string(30, 'd'), 8, "." + std::string(7, 'd')},
        {"extension without room for the stem", "ab.longext", 8, "ab.longe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitFileName(c.name, c.room), c.fitted);
    }

    const struct {
        std::string name;
        int n;
        std::size_t room;
        std::string numbered;
    } numbers[] = {
        {"report.bin", 2, 255, "report (2).bin"},
        {"archive.tar.gz", 3, 255, "archive (3).tar.gz"},
        {"README", 2, 255, "README (2)"},
        {".profile", 2, 255, ".profile (2)"},
        {"report.bin", 1, 255, "report.bin"},
        {times(e, 150) + ".bin", 12, 255, times(e, 123) + " (12).bin"},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(numberedFileName(c.name, c.n, c.room), c.numbered) << c.numbered;
}

// A server's name longer than the file system takes (300 bytes) is shortened, keeping its
// extension: the download completes into the shortened file instead of failing.
TEST_F(WebTransferTest, AServersNameTooLongForTheFileSystemIsShortened) {
    if (fileNameLimit(folder) != 255)
        GTEST_SKIP() << "the folder's file system does not take 255-byte names";
    std::string longName;
    for (int i = 0; i < 148; ++i)
        longName += "\xC3\xA9";  // 296 bytes of two-byte characters
    longName += ".bin";
    std::string shortened;
    for (int i = 0; i < 125; ++i)
        shortened += "\xC3\xA9";
    shortened += ".bin";
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        x.send(HttpTestServer::reply(
            200, "OK",
            {"Content-Length: 4000",
             "Content-Disposition: attachment; filename=\"" + longName + "\""},
            q.method == "HEAD" ? "" : patternBytes(0, 4000)));
    });
    RecordingObserver obs;
    const auto out = run(request(server.url("/dl/get?id=1"), "get"), obs);
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_EQ(out.localPath, folder + shortened);
    EXPECT_TRUE(obs.has("name:" + shortened)) << obs.dump();
    EXPECT_EQ(readFile(folder + shortened), patternBytes(0, 4000));
}

// The server's name is taken from HEAD, or from the GET when HEAD is refused; a chosen name
// (typed by the user, decided by the browser) is never replaced.
TEST_F(WebTransferTest, ServersNameIsUsedUnlessOneWasChosen) {
    struct Case {
        const char* name;
        bool headRefused;
        bool nameChosen;
        std::string disposition;
        std::string expected;  // the file written
    } cases[] = {
        {"from HEAD", false, false, "attachment; filename=\"report.pdf\"", "report.pdf"},
        {"from GET after a refused HEAD", true, false,
         "attachment; filename*=UTF-8''caf%C3%A9%20menu.bin", "caf\xC3\xA9 menu.bin"},
        {"chosen name kept", false, true, "attachment; filename=\"report.pdf\"", "download.php"},
        {"refused name ignored", true, false, "attachment; filename=\"..\"", "download.php"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "HEAD" && c.headRefused) {
                x.send(HttpTestServer::reply(405, "Method Not Allowed", {"Content-Length: 0"}));
                return;
            }
            x.send(HttpTestServer::reply(
                200, "OK", {"Content-Length: 4000", "Content-Disposition: " + c.disposition},
                q.method == "HEAD" ? "" : patternBytes(0, 4000)));
        });
        TransferRequest r = request(server.url("/dl/download.php?id=3"), "download.php");
        r.nameChosen = c.nameChosen;
        RecordingObserver obs;
        const auto out = run(r, obs);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_EQ(out.localPath, folder + c.expected);
        EXPECT_EQ(readFile(folder + c.expected), patternBytes(0, 4000));
        EXPECT_EQ(obs.has("name:" + c.expected), c.expected != "download.php") << obs.dump();
        // Nothing is left under the other name.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// A file that this program finished earlier, or one it did not write, is never taken for the
// start of the server's file: the "File Exists" question, and Yes fetches it from byte 0.
TEST_F(WebTransferTest, CompleteOrUnknownCopyIsNeverContinued) {
    for (const bool earlierDownload : {true, false}) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(std::string(earlierDownload ? "earlier download" : "unknown file") +
                         (yes ? ", Yes" : ", No"));
            std::filesystem::remove(folder + "file.bin");
            std::atomic<int> version{0};
            HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
                HttpTestServer::serveFile(q, x, version == 0 ? 8000 : 12000,
                                          {.version = version.load()});
            });
            if (earlierDownload) {
                RecordingObserver first;
                ASSERT_EQ(run(request(server.url("/file.bin")), first).result,
                          TransferResult::Completed);
            } else {
                writeFile(folder + "file.bin", patternBytes(0, 8000));
            }
            const std::string before = readFile(folder + "file.bin");
            version = 1;  // a newer, larger file at the same address
            RecordingObserver obs;
            Transfer t(oneAttempt());
            t.start(request(server.url("/file.bin")), obs);
            ASSERT_TRUE(obs.waitFor("question:redownload")) << obs.dump();
            t.answer(yes);
            const auto out = obs.waitFinished();
            EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor:  Starting download at byte"));
            if (yes) {
                EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
                EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, 12000, 1));
            } else {
                EXPECT_EQ(out.result, TransferResult::Declined);
                EXPECT_TRUE(readFile(folder + "file.bin") == before);
            }
        }
    }
}

// A server that closes the connection mid-body twice, then serves the rest: one download,
// the file identical, each retry logged and resuming where the copy ends.
TEST_F(WebTransferTest, TransientFailuresAreRetriedAndResume) {
    struct Case {
        const char* name;
        bool serverError;  // 503 instead of a cut body
    } cases[] = {{"closed mid-body", false}, {"503 replies", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        std::atomic<int> gets{0};
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "GET" && ++gets <= 2) {
                if (c.serverError) {
                    x.send(HttpTestServer::reply(503, "Busy", {"Content-Length: 0"}));
                    return;
                }
                return HttpTestServer::serveFile(q, x, 90000,
                                                 {.etag = "\"v0\"", .stopAfter = 20000});
            }
            HttpTestServer::serveFile(q, x, 90000, {.etag = "\"v0\""});
        });
        RecordingObserver obs;
        const auto out = run(request(server.url("/file.bin")), obs, quickRetries());
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, 90000));
        EXPECT_TRUE(obs.has("log:Fetchmoor:  Retrying in 1 ms (retry 1 of 3)")) << obs.dump();
        EXPECT_TRUE(obs.has("log:Fetchmoor:  Retrying in 1 ms (retry 2 of 3)"));
        EXPECT_FALSE(obs.has("log:Fetchmoor:  Retrying in 1 ms (retry 3 of 3)"));
        EXPECT_FALSE(obs.has("question:redownload"));
        const auto reqs = server.requests();
        if (!c.serverError) {
            EXPECT_TRUE(obs.has("log:Fetchmoor:  Starting download at byte 20000"));
            EXPECT_TRUE(obs.has("log:Fetchmoor:  Starting download at byte 40000"));
            EXPECT_EQ(reqs.back().header("Range"), "bytes=40000-");
        }
    }
}

TEST_F(WebTransferTest, FailureThatRemainsIsSaidInPlainWords) {
    std::atomic<int> gets{0};
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.method == "GET")
            ++gets;
        x.send(HttpTestServer::reply(503, "Service Unavailable", {"Content-Length: 0"}));
    });
    RecordingObserver obs;
    const auto out = run(request(server.url("/file.bin")), obs, quickRetries());
    EXPECT_EQ(out.result, TransferResult::Failed);
    EXPECT_EQ(out.messageBox, "Download Failed\r\rServer Response : \"503 Service Unavailable\"");
    EXPECT_EQ(server.requests().size(), 4u);  // the HEAD of each of four attempts
    EXPECT_FALSE(std::filesystem::exists(folder + "file.bin"));
    // Permanent refusals are not retried.
    HttpTestServer missing([](const HttpRequestSeen&, HttpExchange& x) {
        x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
    });
    RecordingObserver none;
    EXPECT_EQ(run(request(missing.url("/file.bin")), none, quickRetries()).result,
              TransferResult::Failed);
    EXPECT_EQ(missing.requests().size(), 1u);
}

// A server that refuses for now and says for how long (Retry-After) is left alone that long
// before the next request, however short the program's own waits: in seconds or as a date, on
// the HEAD or on the GET sent beside it.
TEST_F(WebTransferTest, RetryAfterSetsTheNextWait) {
    struct Case {
        const char* name;
        const char* refused;  // the method refused once
        bool warm;  // a download from the server comes first, so the GET goes beside the HEAD
        int status;
        std::vector<std::string> refusal;
    } cases[] = {
        {"503 to the HEAD, in seconds", "HEAD", false, 503, {"Retry-After: 1"}},
        {"429 to the HEAD, as a date",
         "HEAD",
         false,
         429,
         {"Date: Sun, 06 Nov 1994 08:49:37 GMT", "Retry-After: Sun, 06 Nov 1994 08:49:38 GMT"}},
        {"503 to the GET beside the HEAD", "GET", true, 503, {"Retry-After: 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        std::mutex m;
        std::vector<std::chrono::steady_clock::time_point> arrivals;  // of the refused method
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.target == "/file.bin" && q.method == c.refused) {
                std::lock_guard lock(m);
                arrivals.push_back(std::chrono::steady_clock::now());
                if (arrivals.size() == 1) {
                    auto lines = c.refusal;
                    lines.push_back("Content-Length: 0");
                    x.send(HttpTestServer::reply(c.status, "Not Now", lines));
                    return;
                }
            }
            replyKeepingOpen(x, q, 9000);
        });
        if (c.warm) {
            RecordingObserver first;
            ASSERT_EQ(run(request(server.url("/first.bin"), "first.bin"), first).result,
                      TransferResult::Completed)
                << first.dump();
        }
        RecordingObserver obs;
        ASSERT_EQ(run(request(server.url("/file.bin")), obs, quickRetries()).result,
                  TransferResult::Completed)
            << obs.dump();
        EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 9000));
        EXPECT_TRUE(
            obs.has("log:Fetchmoor:  The server asked to wait 1 second before the next request"))
            << obs.dump();
        EXPECT_TRUE(obs.has("log:Fetchmoor:  Retrying in 1 second (retry 1 of 3)"));
        std::lock_guard lock(m);
        ASSERT_EQ(arrivals.size(), 2u);
        EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::seconds(1));
    }
}

// After a server refused for now (429, 503), the next download from it sends its GET only
// after its HEAD, over the same connection: two requests at once are what a busy server needs
// least. A 429 is retried like a 503.
TEST_F(WebTransferTest, AServerThatRefusedForNowGetsNoGetBesideTheNextHead) {
    for (const int status : {429, 503}) {
        SCOPED_TRACE(status);
        std::filesystem::remove(folder + "busy.bin");
        std::filesystem::remove(folder + "next.bin");
        std::mutex m;
        std::map<std::string, std::thread::id> connectionOf;  // "GET /next.bin": its server thread
        std::atomic<int> busyHeads{0};
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            {
                std::lock_guard lock(m);
                connectionOf[q.method + " " + q.target] = std::this_thread::get_id();
            }
            if (q.target == "/busy.bin" && q.method == "HEAD" && busyHeads++ == 0) {
                x.send(HttpTestServer::reply(status, "Not Now", {"Content-Length: 0"}));
                return;
            }
            replyKeepingOpen(x, q, 9000);
        });
        RecordingObserver busy;
        ASSERT_EQ(run(request(server.url("/busy.bin"), "busy.bin"), busy, quickRetries()).result,
                  TransferResult::Completed)
            << busy.dump();
        EXPECT_TRUE(busy.has("log:Fetchmoor:  Retrying in 1 ms (retry 1 of 3)")) << busy.dump();
        RecordingObserver next;
        ASSERT_EQ(run(request(server.url("/next.bin"), "next.bin"), next).result,
                  TransferResult::Completed)
            << next.dump();
        EXPECT_EQ(readFile(folder + "next.bin"), patternBytes(0, 9000));
        std::lock_guard lock(m);
        ASSERT_EQ(connectionOf.count("GET /next.bin"), 1u);
        EXPECT_EQ(connectionOf["HEAD /next.bin"], connectionOf["GET /next.bin"]);
    }
}

// A GET sent beside the HEAD that the download then drops (the file goes in segments) is
// closed at once: it takes in little of the body a server sends as fast as it can.
TEST_F(WebTransferTest, ADroppedGetBesideTheHeadPullsLittleOfItsBody) {
    constexpr std::int64_t kSize = 8 * 1024 * 1024;
    constexpr std::int64_t kPiece = 64 * 1024;
    RangeFile file;
    file.size = kSize;
    file.piece = 256 * 1024;
    std::mutex m;
    std::condition_variable ended;
    bool wholeEnded = false;
    std::int64_t wholeSent = 0;  // body bytes of the whole-file GET that left the server
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target != "/big.bin")
            return replyKeepingOpen(x, q, 9000);
        if (q.method != "GET" || !q.header("Range").empty())
            return serveRanges(q, x, file);
        x.limitSendBuffer(static_cast<int>(kPiece));
        std::int64_t sent = 0;
        if (x.send(HttpTestServer::reply(
                200, "OK", {"Content-Length: " + std::to_string(kSize), "ETag: " + file.etag})))
            for (; sent < kSize && x.send(patternBytes(sent, kPiece)); sent += kPiece) {
            }
        std::lock_guard lock(m);
        wholeEnded = true;
        wholeSent = sent;
        ended.notify_all();
    });
    RecordingObserver first;
    ASSERT_EQ(run(request(server.url("/first.bin"), "first.bin"), first).result,
              TransferResult::Completed)
        << first.dump();
    TransferRequest r = request(server.url("/big.bin"), "big.bin");
    r.connections = 4;
    RecordingObserver obs;
    ASSERT_EQ(run(r, obs).result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(readFile(folder + "big.bin") == patternBytes(0, kSize)) << "the file differs";
    std::unique_lock lock(m);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(30), [&] { return wholeEnded; }))
        << "no whole-file GET went beside the HEAD, or it was never closed";
    EXPECT_LE(wholeSent, 1024 * 1024) << "of " << kSize;
}

// A HEAD that leads to an ftp:// address drops the GET sent beside it: that GET is closed
// before the FTP download starts, not held open (its body waiting) until that download ends.
TEST_F(WebTransferTest, AGetBesideAHeadThatLeadsToFtpIsClosedBeforeTheFtpDownload) {
    FtpScript script{.files = {{"/pub/a.bin", 5000}}};
    script.stallAfter = 1000;  // the FTP download goes on until the test ends it
    FtpTestServer ftp(script);
    std::mutex m;
    std::condition_variable closed;
    bool getClosed = false;
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target != "/mirror.bin")
            return replyKeepingOpen(x, q, 9000);
        if (q.method == "HEAD") {
            x.send("HTTP/1.1 302 Found\r\nLocation: " + ftp.urlBase("/pub/") +
                   "a.bin\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        x.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + patternBytes(0, 1000));
        const bool gone = x.waitForPeerClose(std::chrono::seconds(30));
        std::lock_guard lock(m);
        getClosed = gone;
        closed.notify_all();
    });
    RecordingObserver first;
    ASSERT_EQ(run(request(server.url("/first.bin"), "first.bin"), first).result,
              TransferResult::Completed)
        << first.dump();
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server.url("/mirror.bin"), "a.bin"), obs);
    ASSERT_TRUE(obs.waitForProgress(1000)) << obs.dump();  // the FTP download is under way
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(closed.wait_for(lock, std::chrono::seconds(10), [&] { return getClosed; }))
            << "the GET beside the HEAD is still open";
    }
    t.abort();
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Aborted) << obs.dump();
}

// The browser's cookies, Referer and User-Agent go with every request to the download's
// site, resumes included, never to another host, and never into the log.
TEST_F(WebTransferTest, BrowserContextTravelsWithTheDownload) {
    const std::string cookie = "session=s3cr3t; theme=dark";
    std::atomic<int> gets{0};
    HttpTestServer elsewhere([&](const HttpRequestSeen& q, HttpExchange& x) {
        HttpTestServer::serveFile(q, x, 30000, {.etag = "\"v0\""});
    });
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.header("Cookie") != cookie || q.header("Referer") != "http://site/page" ||
            q.header("User-Agent") != "TestBrowser/1") {
            x.send(HttpTestServer::reply(403, "Forbidden", {"Content-Length: 0"}));
            return;
        }
        if (q.target == "/away") {
            // Another host: the cookies stay behind.
            x.send(HttpTestServer::reply(
                302, "Found",
                {"Location: http://localhost:" + std::to_string(elsewhere.port()) + "/f"}));
            return;
        }
        const bool cut = q.method == "GET" && ++gets == 1;
        HttpTestServer::serveFile(q, x, 30000, {.etag = "\"v0\"", .stopAfter = cut ? 10000 : -1});
    });
    TransferRequest r = request(server.url("/file.bin"));
    r.cookie = cookie;
    r.referer = "http://site/page";
    r.userAgent = "TestBrowser/1";
    RecordingObserver obs;
    EXPECT_EQ(run(r, obs, quickRetries()).result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, 30000));
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=10000-");
    EXPECT_TRUE(obs.has("log:Cookie: <hidden>"));
    for (const auto& e : obs.events())
        EXPECT_EQ(e.find("s3cr3t"), std::string::npos) << e;

    // Without them the server refuses.
    std::filesystem::remove(folder + "file.bin");
    RecordingObserver bare;
    EXPECT_EQ(run(request(server.url("/file.bin")), bare).result, TransferResult::Failed);

    TransferRequest away = r;
    away.url = server.url("/away");
    away.fileName = "f.bin";
    RecordingObserver moved;
    EXPECT_EQ(run(away, moved).result, TransferResult::Completed) << moved.dump();
    for (const auto& q : elsewhere.requests()) {
        EXPECT_FALSE(q.hasHeader("Cookie")) << q.head;
        EXPECT_EQ(q.header("User-Agent"), "TestBrowser/1");
    }
}

// A proxy from the environment, and one of the Options that takes precedence over it. The
// test's proxy serves every address it is asked for; the address itself does not resolve.
TEST_F(WebTransferTest, ProxiesFromTheEnvironmentAndTheOptions) {
    HttpTestServer proxy([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target.rfind("http://fetchmoor-test.invalid/", 0) != 0) {
            x.send(HttpTestServer::reply(400, "Not a proxy request", {"Content-Length: 0"}));
            return;
        }
        HttpTestServer::serveFile(q, x, 6000);
    });
    const std::string url = "http://fetchmoor-test.invalid/file.bin";
    const char* saved = std::getenv("http_proxy");
    const std::string savedValue = saved ? saved : "";
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had)
                ::setenv("http_proxy", value.c_str(), 1);
            else
                ::unsetenv("http_proxy");
        }
    } restore{saved != nullptr, savedValue};

    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    RecordingObserver fromEnvironment;
    EXPECT_EQ(run(request(url), fromEnvironment).result, TransferResult::Completed)
        << fromEnvironment.dump();
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 6000));

    // A proxy of the Options wins over the environment's, which here leads nowhere.
    std::filesystem::remove(folder + "file.bin");
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    TransferRequest r = request(url);
    r.proxy = proxy.url("");
    RecordingObserver fromOptions;
    EXPECT_EQ(run(r, fromOptions).result, TransferResult::Completed) << fromOptions.dump();
    EXPECT_EQ(readFile(folder + "file.bin"), patternBytes(0, 6000));
    EXPECT_EQ(proxy.requests().size(), 4u);
}

class WebFtpTest : public TransferFixture {
  protected:
    TransferRequest request(const FtpTestServer& server, const std::string& remote,
                            const std::string& local) {
        TransferRequest r;
        r.url = server.urlBase("/pub/caf%C3%A9/") + remote;
        r.protocolTag = "ftp";
        r.targetFileName = remote;
        r.urlBase = server.urlBase("/pub/caf%C3%A9/");
        r.folderDirectory = folder;
        r.fileName = local;
        return r;
    }
};

TEST_F(WebFtpTest, PathIsSentDecodedAndAFailedRetrLeavesNoFile) {
    FtpTestServer server({.files = {{"/pub/caf\xC3\xA9/my file.bin", 5000}}});
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server, "my%20file.bin", "my file.bin"), obs);
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    const auto cmds = server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "CWD /pub/caf\xC3\xA9/"), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RETR my file.bin"), cmds.end());
    EXPECT_EQ(readFile(folder + "my file.bin"), patternBytes(0, 5000));

    RecordingObserver missing;
    Transfer t2(oneAttempt());
    t2.start(request(server, "gone.bin", "gone.bin"), missing);
    const auto out = missing.waitFinished();
    EXPECT_EQ(out.result, TransferResult::Failed);
    EXPECT_EQ(out.status, 550);
    EXPECT_FALSE(out.messageBox.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "gone.bin"));
}

TEST_F(WebFtpTest, CompleteEarlierDownloadIsNotContinued) {
    FtpScript first{.files = {{"/pub/caf\xC3\xA9/a.bin", 5000}}};
    {
        FtpTestServer server(first);
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(request(server, "a.bin", "a.bin"), obs);
        ASSERT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    }
    FtpScript newer{.files = {{"/pub/caf\xC3\xA9/a.bin", 8000}}, .version = 1};
    FtpTestServer server(newer);
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server, "a.bin", "a.bin"), obs);
    ASSERT_TRUE(obs.waitFor("question:redownload")) << obs.dump();
    t.answer(true);
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    const auto cmds = server.commands();
    for (const auto& c : cmds)
        EXPECT_NE(c.rfind("REST", 0), 0u) << c;
    EXPECT_TRUE(readFile(folder + "a.bin") == patternBytes(0, 8000, 1));
}

// An ftp:// address with a proxy goes to that HTTP proxy as "GET ftp://..."; one exempt by
// no_proxy goes straight to the FTP server with our own client.
class FtpThroughProxyTest : public TransferFixture {
  protected:
    static constexpr std::int64_t kSize = 7000;
    FtpTestServer ftp{{.files = {{"/pub/file.bin", kSize}}}};
    const std::string ftpUrl = ftp.urlBase("/pub/") + "file.bin";
    HttpTestServer proxy{[url = ftpUrl](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target != url) {
            x.send(HttpTestServer::reply(400, "Not a proxy request", {"Content-Length: 0"}));
            return;
        }
        HttpTestServer::serveFile(q, x, kSize);
    }};
    // No proxy of the machine running the tests takes part.
    ScopedEnv env[7] = {{"ftp_proxy", nullptr}, {"FTP_PROXY", nullptr}, {"all_proxy", nullptr},
                        {"ALL_PROXY", nullptr}, {"no_proxy", nullptr},  {"NO_PROXY", nullptr},
                        {"http_proxy", nullptr}};

    TransferRequest ftpRequest(const std::string& optionsProxy = {}) {
        TransferRequest r;
        r.url = ftpUrl;
        r.protocolTag = "ftp";
        r.targetFileName = "file.bin";
        r.urlBase = ftp.urlBase("/pub/");
        r.folderDirectory = folder;
        r.fileName = "file.bin";
        r.proxy = optionsProxy;
        return r;
    }
    TransferOutcome run(const TransferRequest& r, RecordingObserver& obs) {
        Transfer t(oneAttempt());
        t.start(r, obs);
        return obs.waitFinished();
    }
};

TEST_F(FtpThroughProxyTest, OptionsFtpProxyAndAllProxyLeadThroughTheProxyNoProxyGoesDirect) {
    // The proxy's URL with credentials, which the log must never show.
    const std::string withCredentials = "http://user:s3cr3t@" + proxy.url("").substr(7);
    struct Case {
        const char* what;
        std::string optionsProxy;
        std::vector<std::pair<const char*, std::string>> environment;
        bool throughProxy;
    };
    const std::vector<Case> cases = {
        // The Options' proxy wins over an environment that leads nowhere.
        {"options", withCredentials, {{"ftp_proxy", "http://127.0.0.1:9"}}, true},
        {"ftp_proxy",
         "",
         {{"ftp_proxy", withCredentials}, {"all_proxy", "http://127.0.0.1:9"}},
         true},
        {"all_proxy", "", {{"all_proxy", withCredentials}}, true},
        {"no_proxy",
         withCredentials,
         {{"ftp_proxy", withCredentials}, {"no_proxy", "127.0.0.1"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (const auto& [name, value] : c.environment)
            set.push_back(std::make_unique<ScopedEnv>(name, value));
        std::filesystem::remove(folder + "file.bin");
        const auto proxiedBefore = proxy.requests().size();
        const auto commandsBefore = ftp.commands().size();

        RecordingObserver obs;
        const auto out = run(ftpRequest(c.optionsProxy), obs);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_EQ(out.protocol, c.throughProxy ? TransferProtocol::Http : TransferProtocol::Ftp);
        EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, kSize));
        const std::string logged =
            "log:Fetchmoor:  Using the proxy " + proxy.url("") + " for this FTP address";
        EXPECT_EQ(obs.has(logged), c.throughProxy) << obs.dump();
        for (const auto& e : obs.events())
            EXPECT_EQ(e.find("s3cr3t"), std::string::npos) << e;
        if (c.throughProxy) {
            EXPECT_GT(proxy.requests().size(), proxiedBefore);
            EXPECT_EQ(proxy.requests().back().method, "GET");
            EXPECT_EQ(proxy.requests().back().target, ftpUrl);
            EXPECT_EQ(ftp.commands().size(), commandsBefore);
        } else {
            EXPECT_EQ(proxy.requests().size(), proxiedBefore);
            const auto cmds = ftp.commands();
            EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RETR file.bin"), cmds.end());
        }
    }
}

TEST_F(FtpThroughProxyTest, PartialCopyIsContinuedThroughTheProxyByRange) {
    ScopedEnv through("ftp_proxy", proxy.url(""));
    writePartial(folder + "file.bin", patternBytes(0, 2500));
    RecordingObserver obs;
    EXPECT_EQ(run(ftpRequest(), obs).result, TransferResult::Completed) << obs.dump();
    EXPECT_TRUE(obs.has("begin:7000/2500")) << obs.dump();
    EXPECT_EQ(proxy.requests().back().header("Range"), "bytes=2500-");
    EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, kSize));
    EXPECT_TRUE(ftp.commands().empty());
}

// An HTTP download that a redirect sends to an ftp:// address keeps to the proxy for it.
TEST_F(FtpThroughProxyTest, RedirectToAnFtpAddressGoesThroughItsProxy) {
    HttpTestServer web([url = ftpUrl](const HttpRequestSeen&, HttpExchange& x) {
        x.send(HttpTestServer::reply(302, "Found", {"Location: " + url, "Content-Length: 0"}));
    });
    ScopedEnv through("ftp_proxy", proxy.url(""));
    RecordingObserver obs;
    EXPECT_EQ(run(request(web.url("/file.bin")), obs).result, TransferResult::Completed)
        << obs.dump();
    EXPECT_TRUE(
        obs.has("log:Fetchmoor:  Using the proxy " + proxy.url("") + " for this FTP address"))
        << obs.dump();
    EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, kSize));
    ASSERT_FALSE(proxy.requests().empty());
    EXPECT_EQ(proxy.requests().back().target, ftpUrl);
    EXPECT_TRUE(ftp.commands().empty());
}

}  // namespace
}  // namespace fm::test
