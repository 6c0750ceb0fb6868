// The native-messaging host: its JSON reader, its framing on real pipes, and
// the translation of the browser's messages into requests to the program.
#include "component/host_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "component/json.h"
#include "component/native_messaging.h"
#include "component/runtime_dir.h"
#include "intercept/binary_check.h"
#include "intercept/tray_channel_protocol.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

// One text exercises the accepted forms: whitespace around the object, a repeated name, an
// exponent, an array of every literal kind, and escapes that include a surrogate pair; then each
// bad text must be refused with a message.
TEST(JsonReader, AcceptsWhatBrowsersSendAndRefusesTheRest) {
    std::string error;
    auto v = json::parse(
        R"( {"type":"intercept","url":"http://h/a b.zip","n":-1.5e3,"x":[true,false,null,{}],)"
        R"("description":"Caf\u00e9 \ud83d\ude00 \"q\"\r\n","type":"caption"} )",
        &error);
    ASSERT_TRUE(v) << error;
    // When a name repeats, get returns the value of its last occurrence, so "intercept" is
    // replaced by "caption".
    EXPECT_EQ(v->get("type")->text, "caption");  // the last of a repeated name
    EXPECT_EQ(v->get("description")->text, "Caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\"\r\n");
    // The exponent is applied: -1.5e3 reads as -1500.
    EXPECT_EQ(v->get("n")->number, -1500);
    // The empty object inside the array counts as one item, so true, false, null and {} make four.
    EXPECT_EQ(v->get("x")->items.size(), 4u);
    // An absent name gives a null pointer, so callers must check it before dereferencing.
    EXPECT_EQ(v->get("missing"), nullptr);

    // An unclosed run of 100000 brackets is listed with the bad inputs, so it must end in a
    // refusal rather than in deep recursion.
    const std::string deep(100000, '[');  // must not exhaust the stack
    // In order: empty text, an unclosed object, a missing value, a missing colon, an unterminated
    // string, a raw tab in a string, a lone high surrogate, a reversed pair, an unknown escape, a
    // misspelled literal, two top-level values, a number followed by junk, and three malformed
    // UTF-8 sequences.
    for (const std::string& bad :
         {std::string(""), std::string("{"), std::string(R"({"a":})"), std::string(R"({"a" 1})"),
          std::string(R"({"a":"unterminated)"), std::string("{\"a\":\"tab\there\"}"),
          std::string(R"({"a":"\ud800"})"), std::string(R"({"a":"\udc00\ud800"})"),
          std::string(R"({"a":"\x"})"), std::string(R"({"a":tru})"), std::string(R"({} {})"),
          std::string(R"({"a":01x})"), std::string("{\"a\":\"\xC0\xAF\"}"),  // overlong '/'
          std::string("{\"a\":\"\xED\xA0\x80\"}"),                           // encoded surrogate
          std::string("{\"a\":\"\xE2\x82\"}"),                               // cut-off character
          deep}) {
        // Only the first 40 bytes go into the failure message, which keeps the deep case readable.
        EXPECT_FALSE(json::parse(bad, &error)) << bad.substr(0, 40);
        EXPECT_FALSE(error.empty());
    }
}

TEST(JsonWriter, QuotesWhatItIsGiven) {
    const std::string text = json::ObjectWriter()
                                 .add("s", std::string("a\"b\\c\r\n\x01", 8))
                                 .add("b", true)
                                 .addRaw("r", "[1]")
                                 .str();
    // add quotes and escapes text and writes booleans bare; addRaw inserts its text unchanged, in
    // the order the calls were made.
    EXPECT_EQ(text, R"({"s":"a\"b\\c\r\n\u0001","b":true,"r":[1]})");
    // Reading the written text back must give the original bytes.
    auto back = json::parse(text, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("s")->text, std::string("a\"b\\c\r\n\x01", 8));
}

// Stands in for the link to the program: it records each address checked and each payload handed
// over, and each call throws once running is false.
class FakeLink : public TrayLink {
  public:
    std::string captionText = "FMR";
    bool download = true;
    bool running = true;
    std::vector<std::string> checked;
    std::vector<std::string> payloads;

    std::string caption() override {
        requireRunning();
        return captionText;
    }
    bool isDownload(const std::string& url) override {
        requireRunning();
        checked.push_back(url);
        return download;
    }
    void intercept(const std::string& payload) override {
        requireRunning();
        payloads.push_back(payload);
    }

  private:
    void requireRunning() const {
        if (!running)
            throw std::runtime_error("Fetchmoor is not running.");
    }
};

// Gives the error text of a reply whose "ok" is false; any other reply comes back prefixed with
// "(no error)", so a mismatch prints the whole reply.
std::string errorOf(const std::string& reply) {
    auto v = json::parse(reply, nullptr);
    if (!v || !v->get("ok") || v->get("ok")->boolean)
        return "(no error) " + reply;
    return v->get("error")->text;
}

TEST(HostMessages, AnswersTheThreeRequests) {
    FakeLink link;
    EXPECT_EQ(handleHostMessage(R"({"type":"caption"})", link),
              R"({"ok":true,"caption":"FMR","intercepting":true})");
    // A caption ending in "Download Detect Disabled" must report intercepting as false.
    link.captionText = "FMR - Download Detect Disabled";
    EXPECT_EQ(handleHostMessage(R"({"type":"caption"})", link),
              R"({"ok":true,"caption":"FMR - Download Detect Disabled","intercepting":false})");

    EXPECT_EQ(handleHostMessage(R"({"type":"isDownload","url":"https://h/x.zip"})", link),
              R"({"ok":true,"download":true})");
    link.download = false;
    EXPECT_EQ(handleHostMessage(R"({"type":"isDownload","url":"http://h/p"})", link),
              R"({"ok":true,"download":false})");
    // Each address is passed to the link exactly as given and in order, including the one answered
    // false.
    EXPECT_EQ(link.checked, (std::vector<std::string>{"https://h/x.zip", "http://h/p"}));

    // The payload joins tag, address and description with carriage returns and ends in a zero
    // byte; the description's own \r stays as it is.
    EXPECT_EQ(
        handleHostMessage(
            R"({"type":"intercept","tag":"http","url":"https://h/a.zip","description":"Line 1\rLine 2"})",
            link),
        R"({"ok":true})");
    // Without a tag the scheme gives it; https goes the HTTP way.
    handleHostMessage(R"({"type":"intercept","url":"FTP://h/b.zip"})", link);
    handleHostMessage(R"({"type":"intercept","url":"https://h/c","tag":""})", link);
    EXPECT_EQ(link.payloads,
              (std::vector<std::string>{std::string("http\rhttps://h/a.zip\rLine 1\rLine 2") + '\0',
                                        std::string("ftp\rFTP://h/b.zip\r") + '\0',
                                        std::string("http\rhttps://h/c\r") + '\0'}));

    // The browser's context follows the text's zero byte.
    link.payloads.clear();
    // Extra members go into the browser context after the zero byte, and interceptText still
    // returns only the part before it.
    EXPECT_EQ(
        handleHostMessage(
            R"({"type":"intercept","url":"https://h/d","cookie":"s=1","referrer":"https://h/",)"
            R"("userAgent":"B/1","fileName":"d.bin"})",
            link),
        R"({"ok":true})");
    ASSERT_EQ(link.payloads.size(), 1u);
    const BrowserContext context = browserContextOf(link.payloads[0]);
    EXPECT_EQ(interceptText(link.payloads[0]), "http\rhttps://h/d\r");
    EXPECT_EQ(context.cookie, "s=1");
    EXPECT_EQ(context.referer, "https://h/");
    EXPECT_EQ(context.userAgent, "B/1");
    EXPECT_EQ(context.fileName, "d.bin");
    // A member of the wrong kind is refused as a whole rather than skipped.
    EXPECT_EQ(handleHostMessage(R"({"type":"intercept","url":"https://h/d","cookie":7})", link),
              R"({"ok":false,"error":"\"cookie\" must be a text."})");
}

// The checksum the page gave beside the link is passed on; one the request cannot carry is left
// out, and the download still goes to the program.
TEST(HostMessages, PassesThePagesChecksumOnWhenItCanBeCarried) {
    // A well-formed checksum: the "sha256:" prefix followed by 64 hex digits.
    const std::string sha = "sha256:" + std::string(64, 'b');
    struct Case {
        std::string member;  // JSON text of the "checksum" member, "" for none
        std::string carried;
    };
    // The first two forms are carried as written. An empty text and a missing member both give
    // empty. An embedded line break, an escaped zero and a 201-character value are all dropped.
    const Case cases[] = {
        {"\"" + sha + "\"", sha},
        {"\"SHA256 " + std::string(64, 'B') + "\"", "SHA256 " + std::string(64, 'B')},
        {"\"\"", ""},
        {"", ""},
        {"\"sha256:aa\\nCookie: x=1\"", ""},
        {"\"sha256:aa\\u0000\"", ""},
        {"\"" + std::string(201, 'c') + "\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        FakeLink link;
        const std::string message =
            R"({"type":"intercept","url":"https://h/f.iso","cookie":"s=1")" +
            (c.member.empty() ? "" : ",\"checksum\":" + c.member) + "}";
        EXPECT_EQ(handleHostMessage(message, link), R"({"ok":true})");
        ASSERT_EQ(link.payloads.size(), 1u);
        // The text part is the same in every case, so a dropped checksum changes nothing else in
        // the request.
        EXPECT_EQ(interceptText(link.payloads[0]), "http\rhttps://h/f.iso\r");
        const BrowserContext context = browserContextOf(link.payloads[0]);
        EXPECT_EQ(context.checksum, c.carried);
        // The cookie still arrives whenever the checksum is dropped.
        EXPECT_EQ(context.cookie, "s=1");
    }
    // Unlike a checksum that cannot be carried, a checksum of the wrong kind fails the whole
    // message and nothing is handed over.
    FakeLink link;
    EXPECT_EQ(errorOf(handleHostMessage(
                  R"({"type":"intercept","url":"https://h/f.iso","checksum":["x"]})", link)),
              "\"checksum\" must be a text.");
    EXPECT_TRUE(link.payloads.empty());
}

TEST(HostMessages, RefusesUntrustedInputClearly) {
    FakeLink link;
    const std::string longUrl = "http://h/" + std::string(1100, 'a');
    struct Case {
        std::string message;
        std::string error;
    };
    const Case cases[] = {
        {"not json", "The message is not valid JSON: unknown literal at byte 0."},
        {"{\"type\":\"caption\xff\"}", "The message is not valid UTF-8."},
        {"[1,2]", "The message must be a JSON object."},
        {R"({"url":"http://h/"})", "The message has no \"type\"."},
        {R"({"type":7})", "The message has no \"type\"."},
        {R"({"type":"format"})", "Unknown message type \"format\"."},
        {R"({"type":"intercept"})", "The message has no \"url\"."},
        {R"({"type":"intercept","url":17})", "The message has no \"url\"."},
        {R"({"type":"intercept","url":""})", "The address is empty."},
        {R"j({"type":"intercept","url":"javascript:alert(1)"})j",
         "Only http, https and ftp addresses can be handed to Fetchmoor."},
        {R"({"type":"intercept","url":"file:///etc/passwd"})",
         "Only http, https and ftp addresses can be handed to Fetchmoor."},
        {R"({"type":"intercept","url":"http:evil"})",
         "Only http, https and ftp addresses can be handed to Fetchmoor."},
        // A line break would move the address into another field of the request.
        {R"({"type":"intercept","url":"http://h/a\rIE"})",
         "The address contains a control character."},
        {R"({"type":"intercept","url":"http://h/a","tag":"http\rftp"})",
         "A browser tag or an address must not contain a line break."},
        {R"({"type":"intercept","url":"http://h/a","description":"cut\u0000here"})",
         "The request must not contain a zero character."},
        {R"({"type":"intercept","url":"http://h/a","description":{"x":1}})",
         "\"description\" must be a text."},
        {R"({"type":"intercept","url":"http://h/a","tag":false})", "\"tag\" must be a text."},
        {R"({"type":"isDownload","url":")" + longUrl + R"("})",
         "The address is too long to be checked."},
    };
    // Each refused message is printed beside its mismatch, so a failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(handleHostMessage(c.message, link)), c.error) << c.message;
    // None of the refused messages reached the link, neither as a payload nor as a check.
    EXPECT_TRUE(link.payloads.empty());
    EXPECT_TRUE(link.checked.empty());

    // With the program gone, the exception text thrown by the link becomes the error of the reply.
    link.running = false;
    EXPECT_EQ(errorOf(handleHostMessage(R"({"type":"caption"})", link)),
              "Fetchmoor is not running.");
}

// The host's loop on real pipes, as the browser drives it.
class HostPipes : public ::testing::Test {
  protected:
    // toHost carries bytes from the browser side to the host, and fromHost carries its replies
    // back.
    HostPipes() {
        EXPECT_EQ(::pipe(toHost), 0);
        EXPECT_EQ(::pipe(fromHost), 0);
    }
    ~HostPipes() override { closeAll(); }
    // Ends are set to -1 once closed, so a later call never closes a descriptor number twice.
    void closeAll() {
        for (int* fd : {&toHost[0], &toHost[1], &fromHost[0], &fromHost[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
    // Prefixes the body with its 32-bit length in this machine's byte order, copied from the
    // integer itself.
    static std::string frame(const std::string& body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        std::string out(4, '\0');
        std::memcpy(out.data(), &n, 4);
        return out + body;
    }
    // Feeds the bytes, closes the browser's end and runs the host to its end.
    int runWith(const std::string& bytes) {
        // Writing from another thread lets the host drain the pipe while the bytes go in, so a
        // frame larger than the pipe buffer cannot block. Closing the end afterwards gives the
        // host its end of input.
        std::thread writer([&] {
            [[maybe_unused]] auto n = ::write(toHost[1], bytes.data(), bytes.size());
            ::close(toHost[1]);
            toHost[1] = -1;
        });
        const int status = runNativeHost(toHost[0], fromHost[1], link, log);
        writer.join();
        ::close(fromHost[1]);
        fromHost[1] = -1;
        return status;
    }
    std::vector<std::string> replies() {
        std::vector<std::string> out;
        for (;;) {
            // Reading stops at the first result that is not a whole message, which includes the
            // clean end of input.
            NativeRead r = readNativeMessage(fromHost[0]);
            if (r.status != NativeRead::Status::Message)
                return out;
            out.push_back(r.bytes);
        }
    }

    test::TempProfile profile;
    int toHost[2] = {-1, -1};
    int fromHost[2] = {-1, -1};
    FakeLink link;
    std::ostringstream log;
};

TEST_F(HostPipes, AnswersEachMessageUntilTheBrowserCloses) {
    // A bad message is answered and the conversation goes on.
    EXPECT_EQ(runWith(frame(R"({"type":"caption"})") + frame("\xff\xfe") + frame("{}") +
                      frame(R"({"type":"intercept","url":"http://h/f.bin","description":"F"})")),
              0);
    const auto r = replies();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], R"({"ok":true,"caption":"FMR","intercepting":true})");
    EXPECT_EQ(errorOf(r[1]), "The message is not valid UTF-8.");
    EXPECT_EQ(errorOf(r[2]), "The message has no \"type\".");
    EXPECT_EQ(r[3], R"({"ok":true})");
    EXPECT_EQ(link.payloads.size(), 1u);
}

TEST_F(HostPipes, OversizedFrameIsRefusedWithoutReadingIt) {
    // One byte over the limit; the logged count of 1048577 shows the limit is 1048576.
    std::string big = frame(std::string(kMaxNativeMessage + 1, 'x'));
    // Only the length goes over the pipe: the host must not wait for the body.
    EXPECT_EQ(runWith(big.substr(0, 4)), 1);
    const auto r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(errorOf(r[0]), "The message is too large.");
    EXPECT_NE(log.str().find("refused a message of 1048577 bytes"), std::string::npos);
}

TEST_F(HostPipes, MessageOfExactlyTheLimitIsRead) {
    // The prefix is 25 bytes and the closing quote and brace are 2, so 25 + (1048576 − 27) + 2
    // gives exactly the limit.
    std::string body = R"({"type":"caption","pad":")";
    body += std::string(kMaxNativeMessage - body.size() - 2, 'p') + "\"}";
    ASSERT_EQ(body.size(), kMaxNativeMessage);
    EXPECT_EQ(runWith(frame(body)), 0);
    EXPECT_EQ(replies().size(), 1u);
}

TEST_F(HostPipes, CutOffFramesEndTheHostWithoutAReply) {
    for (const std::string& bytes :
         {std::string("\x10\x00", 2), frame(R"({"type":"caption"})").substr(0, 10)}) {
        // Each round needs fresh pipes, since runWith closes their write ends, and a cleared log,
        // so "cut off" comes from this round alone.
        closeAll();
        ASSERT_EQ(::pipe(toHost), 0);
        ASSERT_EQ(::pipe(fromHost), 0);
        log.str("");
        EXPECT_EQ(runWith(bytes), 1);
        EXPECT_TRUE(replies().empty());
        EXPECT_NE(log.str().find("cut off"), std::string::npos);
    }
    EXPECT_TRUE(link.payloads.empty());
}

// A program that takes requests but never answers (hung at start-up, say):
// the check and the hand-over give up after their time-out with a clear
// error instead of holding the browser for ever.
TEST(ChannelLink, RequestsToAProgramThatNeverAnswersTimeOut) {
    test::TempProfile profile;
    test::PrivateRuntimeDir runtime(profile);
    std::string why;
    ASSERT_TRUE(ensurePrivateDirectory(trayRuntimeDirectory(), &why)) << why;
    // The socket listens at the program's own socket path but never accepts, so a connection
    // succeeds while no answer ever comes.
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = trayChannelSocketPath();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    // The copy includes the terminating zero, which the size check above leaves room for.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 8), 0);  // connections wait in the backlog, unanswered

    ChannelTrayLink link;
    link.requestTimeout = std::chrono::milliseconds(300);
    const std::function<void()> requests[] = {
        [&] { link.intercept(std::string("http\rhttp://h/a.zip\r") + '\0'); },
        [&] { link.isDownload("http://h/a.zip"); },
    };
    for (const auto& request : requests) {
        const auto start = std::chrono::steady_clock::now();
        try {
            request();
            // Reaching this line means the request returned instead of timing out.
            ADD_FAILURE() << "answered";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Fetchmoor did not answer in time.");
        }
        // The bound is far above the 300 ms time-out, so only a request that hangs indefinitely
        // fails it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    ::close(server);
}

}  // namespace
}  // namespace fm
