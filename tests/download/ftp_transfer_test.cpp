#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "download/ftp_transfer.h"
#include "download/transfer_test_support.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"

namespace fm::test {
namespace {

class FtpTransferTest : public TransferFixture {
  protected:
    TransferRequest request(const FtpTestServer& server, bool resume = true) {
        TransferRequest r;
        r.url = server.urlBase("/pub/files/") + "a.bin";
        r.protocolTag = "ftp";
        r.targetFileName = "a.bin";
        r.urlBase = server.urlBase("/pub/files/");
        r.folderDirectory = folder;
        r.fileName = "a.bin";
        r.resume = resume;
        return r;
    }
    static FtpScript script() { return {.files = {{"/pub/files/a.bin", 5000}}}; }
};

TEST_F(FtpTransferTest, FetchesWithTheCommandSequenceAndReportsInOrder) {
    FtpTestServer server(script());
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server), obs);
    const auto out = obs.waitFinished();
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    EXPECT_FALSE(out.endedEarly);
    EXPECT_EQ(out.protocol, TransferProtocol::Ftp);
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 5000));
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{"USER anonymous", "PASS fetchmoor@localhost",
                                        "CWD /pub/files/", "TYPE I", "SIZE a.bin", "MDTM a.bin",
                                        "PASV", "RETR a.bin", "QUIT"}));
    const std::vector<std::string> order = {
        "log:< 220 Test FTP server ready.",
        "log:> USER anonymous",
        "log:< 331 Please specify the password.",
        "start:ftp",
        "log:< 150 Opening BINARY mode data connection for a.bin (5000 bytes).",
        "begin:5000/0",
        "completed:5000",
        "log:< 226 Transfer complete.",
        "docend",
        "log:> QUIT",
        "finished",
    };
    long previous = -1;
    for (const auto& e : order) {
        const long at = obs.indexOf(e);
        EXPECT_GT(at, previous) << e << "\n" << obs.dump();
        previous = at;
    }
}

TEST_F(FtpTransferTest, ContinuesANonEmptyLocalCopyWithRest) {
    FtpTestServer server(script());
    writePartial(folder + "a.bin", patternBytes(0, 1000));
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server), obs);
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    const auto cmds = server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "REST 1000"), cmds.end());
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 5000));
    EXPECT_TRUE(obs.has("begin:5000/1000"));
}

TEST_F(FtpTransferTest, WithoutResumeAnExistingFileIsFetchedFromByteZero) {
    FtpTestServer server(script());
    writeFile(folder + "a.bin", std::string(7000, 'x'));
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server, false), obs);
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed);
    for (const auto& c : server.commands())
        EXPECT_NE(c.rfind("REST", 0), 0u);
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 5000));
}

// A copy longer than the server says the file is cannot be its start: no REST, the file is
// fetched from byte 0 and ends as long as the server's.
TEST_F(FtpTransferTest, ACopyLongerThanTheServersFileStartsAgain) {
    FtpTestServer server(script());
    writePartial(folder + "a.bin", patternBytes(0, 7000));
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server), obs);
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    for (const auto& c : server.commands())
        EXPECT_NE(c.rfind("REST", 0), 0u);
    EXPECT_TRUE(
        obs.has("log:Fetchmoor:  The file on the server has changed since the partial copy "
                "was written, starting again at byte 0"))
        << obs.dump();
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 5000));
}

// A download aborted after 2000 bytes leaves a partial copy that keeps what SIZE and MDTM
// said of the file; when the server says otherwise now, the copy is dropped, and only when
// it says the same (or cannot say) is the copy continued with REST.
TEST_F(FtpTransferTest, ResumeChecksTheServersFileIsTheCopysFile) {
    if (!keepsUserAttributes(folder))
        GTEST_SKIP() << "the file system of " << folder << " keeps no user extended attributes";
    const std::string changedLine =
        "log:Fetchmoor:  The file on the server has changed since the "
        "partial copy was written, starting again at byte 0";
    struct Case {
        const char* name;
        FtpScript before;  // the file the copy came from
        FtpScript after;   // the file on the server now
        bool resumed;
    } cases[] = {
        {"unchanged", script(), script(), true},
        {"size changed", script(), {.files = {{"/pub/files/a.bin", 6000}}, .version = 1}, false},
        {"same size, modification time changed",
         script(),
         {.files = {{"/pub/files/a.bin", 5000}}, .version = 1, .modified = "20250101120000"},
         false},
        {"only MDTM known, changed",
         {.files = {{"/pub/files/a.bin", 5000}}, .sizeSupported = false},
         {.files = {{"/pub/files/a.bin", 5000}},
          .version = 1,
          .sizeSupported = false,
          .modified = "20250101120000"},
         false},
        {"no SIZE or MDTM then",
         {.files = {{"/pub/files/a.bin", 5000}}, .sizeSupported = false, .modified = ""},
         script(),
         true},
        {"no SIZE or MDTM now",
         script(),
         {.files = {{"/pub/files/a.bin", 5000}}, .sizeSupported = false, .modified = ""},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "a.bin");
        {
            FtpScript broken = c.before;
            broken.stallAfter = 2000;
            FtpTestServer server(broken);
            ASSERT_EQ(abortAfter(request(server), 2000), "");
        }
        ASSERT_EQ(readFile(folder + "a.bin"), patternBytes(0, 2000));
        EXPECT_NE(keptOrigin(folder + "a.bin").value_or("").find("written=partial"),
                  std::string::npos);

        FtpTestServer server(c.after);
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(request(server), obs);
        EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
        const std::int64_t size = c.after.files.begin()->second;
        EXPECT_TRUE(readFile(folder + "a.bin") == patternBytes(0, size, c.after.version));
        EXPECT_NE(keptOrigin(folder + "a.bin").value_or("").find("written=complete"),
                  std::string::npos)
            << "a whole file is kept as such";
        const auto cmds = server.commands();
        const bool rest = std::find(cmds.begin(), cmds.end(), "REST 2000") != cmds.end();
        EXPECT_EQ(rest, c.resumed);
        EXPECT_EQ(obs.has(changedLine), !c.resumed) << obs.dump();
        EXPECT_EQ(server.dataBytesSent(), c.resumed ? size - 2000 : size);
    }
}

TEST_F(FtpTransferTest, RefusedRestAsksToRestart) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        FtpScript s = script();
        s.restSupported = false;
        FtpTestServer server(s);
        const std::string partial(1000, 'x');
        writePartial(folder + "a.bin", partial);
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(request(server), obs);
        ASSERT_TRUE(obs.waitFor("question:restart")) << obs.dump();
        EXPECT_TRUE(obs.has("log:Site does not permit download resuming."));
        t.answer(yes);
        const auto out = obs.waitFinished();
        const auto cmds = server.commands();
        if (yes) {
            EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
            EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 5000));
            // A second complete session, this time without REST.
            EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "USER anonymous"), 2);
            EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "REST 1000"), 1);
            EXPECT_EQ(cmds.back(), "QUIT");
        } else {
            EXPECT_EQ(out.result, TransferResult::Declined);
            EXPECT_EQ(readFile(folder + "a.bin"), partial);
            EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "RETR a.bin"), 0);
        }
    }
}

TEST_F(FtpTransferTest, ReplyWithoutByteCountCompletesOnTheFinalReply) {
    FtpScript s = script();
    s.byteCountIn150 = false;
    FtpTestServer server(s);
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request(server), obs);
    EXPECT_EQ(obs.waitFinished().result, TransferResult::Completed) << obs.dump();
    // The size SIZE gave stands in for the missing count: the bar and the time left work.
    EXPECT_TRUE(obs.has("begin:5000/0")) << obs.dump();
    EXPECT_LT(obs.indexOf("log:< 226 Transfer complete."), obs.indexOf("completed:5000"));
    EXPECT_LT(obs.indexOf("completed:5000"), obs.indexOf("docend"));
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 5000));
}

TEST_F(FtpTransferTest, StalledDataTimesOutAs426) {
    FtpScript s = script();
    s.stallAfter = 1000;
    FtpTestServer server(s);
    RecordingObserver obs;
    TransferOptions options;
    // Long enough for every step before the stall even on a loaded machine.
    options.ftpTimeout = std::chrono::milliseconds(1000);
    Transfer t(oneAttempt(options));
    t.start(request(server), obs);
    const auto out = obs.waitFinished();
    EXPECT_EQ(out.result, TransferResult::TimedOut) << obs.dump();
    EXPECT_EQ(out.status, 426);
    EXPECT_EQ(out.reason, "426 Timeout");
    EXPECT_TRUE(obs.has("log:FTP Error#426 - last Response was: '426 Timeout'"));
    EXPECT_FALSE(obs.hasPrefix("completed:"));
    EXPECT_EQ(readFile(folder + "a.bin"), patternBytes(0, 1000));
}

TEST_F(FtpTransferTest, ServerErrorsAreLoggedWithTheLastReply) {
    FtpTestServer server(script());
    struct Case {
        std::string urlBase, name, line;
    } cases[] = {
        {server.urlBase("/nowhere/"), "a.bin",
         "log:FTP Error#550 - last Response was: '550 Failed to change directory.'"},
        {server.urlBase("/pub/files/"), "missing.bin",
         "log:FTP Error#550 - last Response was: '550 Failed to open file.'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TransferRequest r = request(server);
        r.urlBase = c.urlBase;
        r.targetFileName = c.name;
        RecordingObserver obs;
        Transfer t(oneAttempt());
        t.start(r, obs);
        const auto out = obs.waitFinished();
        EXPECT_EQ(out.result, TransferResult::Failed);
        EXPECT_EQ(out.status, 550);
        EXPECT_TRUE(obs.has(c.line)) << obs.dump();
    }
}

// Nothing takes the connection (a port bound and closed again): no server answered, so the
// download ends at once in plain words instead of being retried as if one had.
TEST_F(FtpTransferTest, ARefusedConnectionIsALocalFailureAndNotRetried) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(probe);
    const std::string base = "ftp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/pub/";
    TransferRequest r;
    r.url = base + "a.bin";
    r.protocolTag = "ftp";
    r.targetFileName = "a.bin";
    r.urlBase = base;
    r.folderDirectory = folder;
    r.fileName = "a.bin";
    TransferOptions options;
    options.retryWaits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    RecordingObserver obs;
    Transfer t(options);
    t.start(r, obs);
    const auto out = obs.waitFinished();
    EXPECT_EQ(out.result, TransferResult::Failed) << obs.dump();
    EXPECT_FALSE(obs.hasPrefix("log:Fetchmoor:  Retrying")) << obs.dump();
    EXPECT_FALSE(obs.hasPrefix("log:FTP Error#")) << obs.dump();
    const std::string reason = "can't connect: Connection refused (Error #111)";
    EXPECT_EQ(out.reason, reason);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messageBox, "The download of a.bin failed: " + reason + ".");
    EXPECT_FALSE(std::filesystem::exists(folder + "a.bin"));
}

// A failure that may pass (a 4xx reply, a time-out, a file that came short) is tried again after
// the wait; one that will not (a 5xx reply, more bytes than the file holds, a declined question)
// ends the download at once. The answer of an attempt restarted after "Yes" is its download's.
TEST_F(FtpTransferTest, OnlyFailuresThatMayPassAreRetried) {
    struct Case {
        const char* name;
        FtpScript script;
        bool fileExists;  // a file of unknown origin: the attempt asks before it fetches again
        bool answer;
        TransferResult result;
        bool retried;
        long logins;  // USER commands over the download's attempts
    } cases[] = {
        {"busy greeting (421)",
         {.files = {{"/pub/files/a.bin", 5000}}, .greeting = "421 Too many users.\r\n"},
         false,
         false,
         TransferResult::Failed,
         true,
         0},
        {"missing file (550)",
         {.files = {{"/pub/files/other.bin", 5000}}},
         false,
         false,
         TransferResult::Failed,
         false,
         1},
        {"short data, then 226",
         {.files = {{"/pub/files/a.bin", 5000}}, .cutAfter = 2000},
         false,
         false,
         TransferResult::Failed,
         true,
         2},
        {"short data, then 426",
         {.files = {{"/pub/files/a.bin", 5000}},
          .cutAfter = 2000,
          .finalReply = "426 Connection closed; transfer aborted."},
         false,
         false,
         TransferResult::Failed,
         true,
         2},
        {"stalled data",
         {.files = {{"/pub/files/a.bin", 5000}}, .stallAfter = 1000},
         false,
         false,
         TransferResult::TimedOut,
         true,
         2},
        {"more bytes than the file holds",
         {.files = {{"/pub/files/a.bin", 5000}}, .extraBytes = 500},
         false,
         false,
         TransferResult::Failed,
         false,
         1},
        {"fetched again after Yes, short data",
         {.files = {{"/pub/files/a.bin", 5000}}, .cutAfter = 2000},
         true,
         true,
         TransferResult::Failed,
         true,
         3},
        {"fetching again declined", script(), true, false, TransferResult::Declined, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "a.bin");
        if (c.fileExists)
            writeFile(folder + "a.bin", std::string(1000, 'x'));
        FtpTestServer server(c.script);
        TransferOptions options;
        options.retryWaits = {std::chrono::milliseconds(1)};
        if (c.script.stallAfter >= 0)  // a short time-out for the stall alone
            options.ftpTimeout = std::chrono::milliseconds(1000);
        RecordingObserver obs;
        Transfer t(options);
        t.start(request(server), obs);
        if (c.fileExists) {
            ASSERT_TRUE(obs.waitFor("question:redownload")) << obs.dump();
            t.answer(c.answer);
        }
        EXPECT_EQ(obs.waitFinished().result, c.result) << obs.dump();
        EXPECT_EQ(obs.has("log:Fetchmoor:  Retrying in 1 ms (retry 1 of 1)"), c.retried)
            << obs.dump();
        const auto cmds = server.commands();
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "USER anonymous"), c.logins);
    }
}

TEST_F(FtpTransferTest, AbortWhileTheDataStalls) {
    FtpScript s = script();
    s.stallAfter = 1000;
    FtpTestServer server(s);
    RecordingObserver obs;
    Transfer t(oneAttempt());  // the 30 s time-out is far away: only the abort can end this quickly
    t.start(request(server), obs);
    ASSERT_TRUE(obs.waitForProgress(1000));
    t.abort();
    const auto out = obs.waitFinished();
    EXPECT_EQ(out.result, TransferResult::Aborted);
    EXPECT_TRUE(out.aborted && out.endedEarly);
}

// Greetings of several lines are read to their end; a line that never ends (or ends too late)
// fails the transfer at once instead of filling memory until the time-out.
TEST_F(FtpTransferTest, GreetingLines) {
    const std::string tooLong =
        "log:FTP Error#421 - last Response was: 'the server sent a reply line longer than 8192 "
        "bytes'";
    struct Case {
        const char* name;
        std::string greeting;
        TransferResult result;
        std::vector<std::string> logLines;
    } cases[] = {
        {"several lines",
         "220-Welcome\r\n220-to the\r\n  test server\r\n220 Ready.\r\n",
         TransferResult::Completed,
         {"log:< 220-Welcome", "log:<   test server", "log:< 220 Ready.", "log:> USER anonymous"}},
        {"no line end", std::string(100000, 'x'), TransferResult::Failed, {tooLong}},
        {"line end too late",
         "220 " + std::string(9000, 'x') + "\r\n",
         TransferResult::Failed,
         {tooLong}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpScript s = script();
        s.greeting = c.greeting;
        FtpTestServer server(s);
        RecordingObserver obs;
        TransferOptions options;
        options.ftpTimeout = std::chrono::seconds(60);  // far beyond the test's own deadline
        Transfer t(oneAttempt(options));
        t.start(request(server), obs);
        const auto out = obs.waitFinished();
        EXPECT_EQ(out.result, c.result) << obs.dump();
        long previous = -1;
        for (const auto& line : c.logLines) {
            EXPECT_GT(obs.indexOf(line), previous) << line << "\n" << obs.dump();
            previous = obs.indexOf(line);
        }
        if (c.result == TransferResult::Failed) {
            EXPECT_EQ(out.status, 421);
        }
    }
}

TEST(FtpTransferParts, Location) {
    TempProfile profile;
    struct Loc {
        std::string base, host, port, dir;
    } locs[] = {
        {"ftp://ftp.example.org/pub/files/", "ftp.example.org", "21", "/pub/files/"},
        {"ftp://127.0.0.1:2121/a/", "127.0.0.1", "2121", "/a/"},
        {"ftp://host", "host", "21", ""},
        {"ftp://[::1]:2121/x/", "::1", "2121", "/x/"},
    };
    for (const auto& l : locs) {
        const auto got = detail::ftpLocationOf(l.base);
        EXPECT_EQ(got.host, l.host) << l.base;
        EXPECT_EQ(got.port, l.port) << l.base;
        EXPECT_EQ(got.directory, l.dir) << l.base;
    }
}

}  // namespace
}  // namespace fm::test
