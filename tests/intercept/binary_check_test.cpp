// The binary-content check: the block file both sides map, and the decision
// made from a real HEAD request against a loopback server.
#include "intercept/binary_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "component/runtime_dir.h"
#include "download/transfer_engine.h"
#include "intercept/tray_channel_protocol.h"
#include "support/http_test_server.h"
#include "support/temp_profile.h"

using namespace std::chrono_literals;

namespace fm {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BinaryCheckBlockTest : public ::testing::Test {
  protected:
    test::TempProfile profile;
    test::PrivateRuntimeDir runtime{profile};
};

TEST_F(BinaryCheckBlockTest, BothSidesSeeTheLayoutInTheOneFile) {
    ASSERT_EQ(binaryCheckBlockPath(), runtime.dir() + "/fetchmoor/ISBINARYMAP");
    std::string why;
    ASSERT_TRUE(ensurePrivateDirectory(trayRuntimeDirectory(), &why)) << why;

    BinaryCheckBlock component;
    component.create();
    const std::string longUrl = "http://h/" + std::string(2000, 'x');  // longer than a field
    component.setField(0, longUrl);
    component.setField(1, "second");
    component.setField(2, std::string(kBinaryCheckFieldSize, 'z'));  // no terminator at all

    BinaryCheckBlock program;
    ASSERT_EQ(program.open(), BinaryCheckBlock::OpenResult::Opened) << program.error();
    EXPECT_EQ(program.url(), longUrl.substr(0, kBinaryCheckFieldSize));
    EXPECT_EQ(program.field(1), "second");
    EXPECT_EQ(program.field(2), std::string(kBinaryCheckFieldSize, 'z'));
    EXPECT_FALSE(component.answer());
    program.setAnswer(true);
    EXPECT_TRUE(component.answer());  // the same bytes, not a copy

    const std::string bytes = readAll(binaryCheckBlockPath());
    ASSERT_EQ(bytes.size(), kBinaryCheckBlockSize);
    EXPECT_EQ(bytes.substr(0, 9), "http://h/");
    EXPECT_EQ(bytes.substr(1025, 7), std::string("second\0", 7));
    EXPECT_EQ(bytes[2050], 'z');
    EXPECT_EQ(bytes[3075], '\x01');
    program.setAnswer(false);
    EXPECT_EQ(readAll(binaryCheckBlockPath())[3075], '\x00');
}

TEST_F(BinaryCheckBlockTest, CreatingAgainClearsTheOldQuestionAndAnswer) {
    std::string why;
    ASSERT_TRUE(ensurePrivateDirectory(trayRuntimeDirectory(), &why)) << why;
    {
        BinaryCheckBlock first;
        first.create();
        first.setField(0, "http://old/long/address");
        first.setAnswer(true);
    }
    BinaryCheckBlock second;
    second.create();
    EXPECT_EQ(second.url(), "");
    EXPECT_FALSE(second.answer());
}

TEST_F(BinaryCheckBlockTest, ProgramRefusesMissingAndMalformedBlocks) {
    const std::string dir = profile.path("blocks/");
    std::filesystem::create_directories(dir);

    BinaryCheckBlock block;
    EXPECT_EQ(block.open(dir + "none"), BinaryCheckBlock::OpenResult::Missing);
    EXPECT_EQ(block.error(), dir + "none: No such file or directory");
    EXPECT_FALSE(block.isOpen());

    struct Case {
        const char* name;
        std::size_t size;
    };
    for (const Case c : {Case{"empty", 0}, Case{"short", kBinaryCheckBlockSize - 1},
                         Case{"long", kBinaryCheckBlockSize + 1}}) {
        std::ofstream(dir + c.name, std::ios::binary) << std::string(c.size, 'a');
        EXPECT_EQ(block.open(dir + c.name), BinaryCheckBlock::OpenResult::Unusable) << c.name;
        EXPECT_FALSE(block.isOpen()) << c.name;
        EXPECT_EQ(readAll(dir + c.name), std::string(c.size, 'a')) << "nothing written";
    }
    // A link planted at the block's name is not followed, even to a well-formed block.
    std::ofstream(dir + "good", std::ios::binary) << std::string(kBinaryCheckBlockSize, '\0');
    std::filesystem::create_symlink(dir + "good", dir + "link");
    EXPECT_EQ(block.open(dir + "link"), BinaryCheckBlock::OpenResult::Unusable);
    EXPECT_EQ(block.open(dir + "good"), BinaryCheckBlock::OpenResult::Opened);
}

TEST(BinaryCheckDecision, FtpAndEmptyAddressesNeedNoRequest) {
    test::TempProfile profile;
    std::atomic<int> seen{0};
    test::HttpTestServer server([&](const test::HttpRequestSeen&, test::HttpExchange& x) {
        ++seen;
        x.send(test::HttpTestServer::reply(200, "OK", {"Content-Type: text/html"}));
    });
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url : {"ftp://" + hostPort + "/a.zip", "FTP://" + hostPort + "/a",
                                   "fTp://" + hostPort + "/", std::string("ftpx:whatever")})
        EXPECT_TRUE(IsDownloadUrl(url)) << url;
    EXPECT_FALSE(IsDownloadUrl(""));
    EXPECT_EQ(seen.load(), 0);
    EXPECT_EQ(server.requests().size(), 0u);
    // The same server is asked for an http address.
    EXPECT_FALSE(IsDownloadUrl(server.url("/page")));
    EXPECT_EQ(seen.load(), 1);
}

struct ReplyCase {
    const char* name;
    std::vector<std::string> replies;  // one whole reply per request, in order
    bool expected;
};

class BinaryCheckReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(BinaryCheckReplies, DecidesFromTheLastReply) {
    test::TempProfile profile;
    const ReplyCase& c = GetParam();
    std::atomic<std::size_t> next{0};
    std::unique_ptr<test::HttpTestServer> server;
    server = std::make_unique<test::HttpTestServer>(
        [&](const test::HttpRequestSeen&, test::HttpExchange& x) {
            const std::size_t i = next++;
            std::string reply = i < c.replies.size() ? c.replies[i] : c.replies.back();
            // "<base>" stands for the server's own address in Location lines.
            const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
            for (auto at = reply.find("<base>"); at != std::string::npos; at = reply.find("<base>"))
                reply.replace(at, 6, base);
            x.send(reply);
        });
    EXPECT_EQ(IsDownloadUrl(server->url("/files/x")), c.expected);
    const auto requests = server->requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& q : requests) {
        EXPECT_EQ(q.method, "HEAD");
        // The download's own client: HTTP/1.1 and the program's User-Agent.
        EXPECT_EQ(q.version, "HTTP/1.1");
        EXPECT_EQ(q.header("User-Agent"), TransferOptions::defaultUserAgent());
    }
}

using S = test::HttpTestServer;
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryCheckReplies,
    ::testing::Values(
        ReplyCase{"Html", {S::reply(200, "OK", {"Content-Type: text/html"})}, false},
        ReplyCase{
            "OctetStream", {S::reply(200, "OK", {"Content-Type: application/octet-stream"})}, true},
        ReplyCase{"ForbiddenBinary",
                  {S::reply(403, "Forbidden", {"Content-Type: application/zip"})},
                  true},
        ReplyCase{
            "ForbiddenText", {S::reply(403, "Forbidden", {"Content-Type: text/html"})}, false},
        ReplyCase{"NotFoundBinary",
                  {S::reply(404, "Not Found", {"Content-Type: application/zip"})},
                  false},
        ReplyCase{"ServerErrorBinary",
                  {S::reply(500, "Oops", {"Content-Type: application/octet-stream"})},
                  true},
        ReplyCase{"LowerCaseHeaderUpperCaseType",
                  {S::reply(200, "OK", {"content-type: TEXT/PLAIN; charset=utf-8"})},
                  false},
        ReplyCase{"TextAnywhereInTheLine",
                  {S::reply(200, "OK", {"Content-Type: application/x; note=text/"})},
                  false},
        ReplyCase{
            "LastContentTypeLineWins",
            {S::reply(200, "OK", {"Content-Type: text/html", "Content-Type: application/pdf"})},
            true},
        ReplyCase{"NoContentType", {S::reply(200, "OK", {"Content-Length: 10"})}, true},
        ReplyCase{"RedirectFromPageToBinary",
                  {S::reply(302, "Found", {"Location: <base>/real.bin", "Content-Type: text/html"}),
                   S::reply(200, "OK", {"Content-Type: application/octet-stream"})},
                  true},
        ReplyCase{"RedirectFromBinaryToPage",
                  {S::reply(301, "Moved",
                            {"Location: <base>/page", "Content-Type: application/octet-stream"}),
                   S::reply(200, "OK", {"Content-Type: text/html"})},
                  false},
        ReplyCase{"RedirectToTypelessReply",
                  {S::reply(302, "Found", {"Location: <base>/t", "Content-Type: text/html"}),
                   S::reply(200, "OK", {})},
                  true},
        ReplyCase{"RedirectToFtp",
                  {S::reply(302, "Found",
                            {"Location: ftp://127.0.0.1:1/x.zip", "Content-Type: text/html"})},
                  true},
        ReplyCase{
            "RedirectToFileRefused",
            {S::reply(302, "Found",
                      {"Location: file:///etc/passwd", "Content-Type: application/octet-stream"})},
            false},
        ReplyCase{
            "EndlessRedirects",
            {S::reply(302, "Found", {"Location: <base>/again", "Content-Type: application/zip"})},
            false},
        ReplyCase{"ConnectionClosedWithoutReply", {std::string()}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryCheckDecision, UnreachableServerIsNoDownload) {
    test::TempProfile profile;
    // A bound socket that never listens: connections to its port are refused, and no one
    // else can take the port while the test holds it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.zip";
    const HeadReply reply = httpHead(url);
    EXPECT_EQ(reply.status, 404);
    EXPECT_FALSE(IsDownloadUrl(url));
    ::close(fd);
}

TEST(BinaryCheckDecision, CancelEndsAHangingRequest) {
    test::TempProfile profile;
    std::promise<void> arrived;
    test::HttpTestServer server([&](const test::HttpRequestSeen&, test::HttpExchange& x) {
        arrived.set_value();
        x.waitForPeerClose(60s);  // never answers
    });
    HeadCancel cancel;
    auto result =
        std::async(std::launch::async, [&] { return httpHead(server.url("/x"), &cancel); });
    ASSERT_EQ(arrived.get_future().wait_for(30s), std::future_status::ready);
    cancel.cancel();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(decideFromHead(result.get()));
}

}  // namespace
}  // namespace fm
