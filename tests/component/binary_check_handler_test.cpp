// The program's answer to the binary-content check, end to end on one
// machine: the component's link writes the block and sends 0x07E8 over a real
// tray channel, the handler asks a loopback HTTP server and writes the answer.
#include "intercept/binary_check_handler.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "component/host_session.h"
#include "component/runtime_dir.h"
#include "intercept/binary_check.h"
#include "intercept/tray_channel_client.h"
#include "support/http_test_server.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

using namespace std::chrono_literals;

namespace fm {
namespace {

// A zero wait only polls the future, so the QTRY macros can keep running the event loop between
// checks instead of blocking it.
template <class T>
bool ready(const std::future<T>& f) {
    return f.wait_for(0s) == std::future_status::ready;
}

// Message boxes as the program shows them: each runs an event loop of its
// own, so requests keep arriving while it is open; it closes once `closeWhen`
// holds.
class ModalPrompter : public Prompter {
  public:
    // By default a box closes at its first 10 ms poll.
    std::function<bool()> closeWhen = [] { return true; };
    std::vector<std::string> texts;
    // open counts boxes shown at the same time, nested inside each other's loops; mostOpen keeps
    // the highest count seen.
    int open = 0, mostOpen = 0;

    // Questions are shown like plain messages and always answer Ok, whatever buttons or default
    // were asked for.
    PromptAnswer ask(const std::string&, const std::string& text, PromptIcon, PromptButtons,
                     std::optional<PromptAnswer>) override {
        message(text);
        return PromptAnswer::Ok;
    }
    void message(const std::string& text) override {
        texts.push_back(text);
        mostOpen = std::max(mostOpen, ++open);
        // The nested loop keeps handling channel requests while the box is open, which is what
        // lets later requests arrive during a message.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (closeWhen())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
        --open;
    }
};

// A 200 reply that carries only a Content-Type header, which is what the check inspects.
std::string typedReply(const std::string& type) {
    return test::HttpTestServer::reply(200, "OK", {"Content-Type: " + type});
}

}  // namespace

class BinaryCheckHandlerTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempProfile> profile_;
    std::unique_ptr<test::PrivateRuntimeDir> runtime_;
    std::unique_ptr<TrayChannelServer> channel_;
    // The member outlives each test, so its recorded texts are cleared in init.
    test::ScriptedPrompter prompter_{PromptAnswer::Ok};

  private slots:
    // Runs before each test: a fresh profile and runtime dir, then a listening channel whose
    // caption handler always replies "FMR", so caption requests can show the UI thread is still
    // serving.
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        runtime_ = std::make_unique<test::PrivateRuntimeDir>(*profile_);
        channel_ = std::make_unique<TrayChannelServer>();
        channel_->registerHandler(
            TrayMessage::CaptionQuery,
            [](const std::string&, const TrayChannelServer::Reply& reply) { reply("FMR"); });
        QCOMPARE(channel_->listen(), TrayChannelServer::ListenResult::Listening);
        prompter_.shown.clear();
    }
    // Teardown runs in reverse order of creation, so the channel stops before the directories it
    // uses are removed.
    void cleanup() {
        channel_.reset();
        runtime_.reset();
        profile_.reset();
    }

    void answersThroughTheBlock() {
        test::HttpTestServer server([](const test::HttpRequestSeen& q, test::HttpExchange& x) {
            x.send(typedReply(q.target == "/page" ? "text/html" : "application/octet-stream"));
        });
        BinaryCheckHandler handler(prompter_);
        handler.install(*channel_);
        const std::string ftp = "FTP://127.0.0.1:" + std::to_string(server.port()) + "/x.zip";
        // The link blocks until it gets an answer, so it runs on another thread while QTRY spins
        // this thread's loop, which serves the channel.
        auto answers = std::async(std::launch::async, [&] {
            ChannelTrayLink link;
            return std::vector<bool>{link.isDownload(server.url("/file.bin")),
                                     link.isDownload(server.url("/page")), link.isDownload(ftp)};
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(answers), 30000);
        // /file.bin is octet-stream, so true; /page is text/html, so false; the upper-case FTP
        // address counts as a download without any HTTP request.
        QCOMPARE(answers.get(), (std::vector<bool>{true, false, true}));
        QCOMPARE(server.requests().size(), std::size_t(2));  // none for the ftp address
        QVERIFY(prompter_.shown.empty());
        QCOMPARE(handler.runningChecks(), 0);
    }

    void windowsStayResponsiveWhileAServerHangs() {
        std::promise<void> arrived;
        std::atomic<bool> release{false};
        // The server holds the request open until release is set, waking every 50 ms, so the HEAD
        // stays pending for as long as the test needs.
        test::HttpTestServer server([&](const test::HttpRequestSeen&, test::HttpExchange& x) {
            arrived.set_value();
            while (!release)
                x.waitForPeerClose(50ms);
            x.send(typedReply("application/zip"));
        });
        BinaryCheckHandler handler(prompter_);
        handler.install(*channel_);
        auto check = std::async(std::launch::async, [&] {
            ChannelTrayLink link;
            return link.isDownload(server.url("/slow.zip"));
        });
        auto hasArrived = arrived.get_future();
        QTRY_VERIFY_WITH_TIMEOUT(ready(hasArrived), 30000);
        // The UI thread still answers other requests while the HEAD waits.
        auto caption = std::async(std::launch::async, [] { return ChannelTrayLink().caption(); });
        QTRY_VERIFY_WITH_TIMEOUT(ready(caption), 30000);
        QCOMPARE(caption.get(), std::string("FMR"));
        // The check is still unanswered while the caption was answered, so the pending HEAD does
        // not hold up the UI thread.
        QVERIFY(!ready(check));
        QCOMPARE(handler.runningChecks(), 1);
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(ready(check), 30000);
        QVERIFY(check.get());
    }

    void endingTheProgramReleasesAWaitingSender() {
        std::promise<void> arrived;
        test::HttpTestServer server([&](const test::HttpRequestSeen&, test::HttpExchange& x) {
            arrived.set_value();
            x.waitForPeerClose(60s);
        });
        // Held by pointer so the handler can be destroyed while its check is still waiting.
        auto handler = std::make_unique<BinaryCheckHandler>(prompter_);
        handler->install(*channel_);
        auto check = std::async(std::launch::async, [&] {
            ChannelTrayLink link;
            return link.isDownload(server.url("/never"));
        });
        auto hasArrived = arrived.get_future();
        QTRY_VERIFY_WITH_TIMEOUT(ready(hasArrived), 30000);
        handler.reset();  // cancels the HEAD
        QTRY_VERIFY_WITH_TIMEOUT(ready(check), 30000);
        // A cancelled check answers false, not an error, so the sender is released.
        QCOMPARE(check.get(), false);
    }

    // Checks without a block, sent while the box about the first is open,
    // stack no boxes of their own: the next box counts them.
    void missingBlockMessagesComeOneAtATime() {
        ModalPrompter prompter;
        BinaryCheckHandler handler(prompter);
        handler.install(*channel_);
        constexpr int kRequests = 40;
        // The requests go one after another with an empty payload, and each waits up to 30 s for
        // its reply, so every one is answered while the first box stays open.
        auto sent = std::async(std::launch::async, [] {
            int answered = 0;
            for (int i = 0; i < kRequests; ++i) {
                TrayChannelClient c;
                c.connect();
                c.request(TrayMessage::BinaryCheck, "", 30000ms);
                ++answered;
            }
            return answered;
        });
        // The first box stays open until every request has been answered.
        prompter.closeWhen = [&] { return ready(sent); };
        QTRY_VERIFY_WITH_TIMEOUT(ready(sent) && prompter.open == 0, 60000);
        QCOMPARE(sent.get(), kRequests);
        // A peak of one means no request opened a second box inside the first one's loop.
        QCOMPARE(prompter.mostOpen, 1);
        const std::string error = binaryCheckBlockPath() + ": No such file or directory";
        // Of the 40 requests, the first is shown alone; the other 39 fail while it is open and are
        // reported as a count appended to the next box after two carriage returns.
        QCOMPARE(prompter.texts,
                 (std::vector<std::string>{
                     error, error + "\r\r39 more requests failed the same way while the previous "
                                    "message was shown."}));
    }

    void missingOrMalformedBlockIsRefusedAndTheProgramGoesOn() {
        BinaryCheckHandler handler(prompter_);
        handler.install(*channel_);
        const std::string block = binaryCheckBlockPath();
        auto send = [] {
            return std::async(std::launch::async, [] {
                TrayChannelClient c;
                c.connect();
                return c.request(TrayMessage::BinaryCheck, "", 30000ms);
            });
        };
        auto first = send();
        QTRY_VERIFY_WITH_TIMEOUT(ready(first), 30000);
        // A refused check replies with an empty string.
        QCOMPARE(first.get(), std::string());
        QCOMPARE(prompter_.shown, std::vector<std::string>{block + ": No such file or directory"});

        // 100 bytes of 'a' stand as a malformed block: the request is refused without a box, and
        // the file is left byte-for-byte unchanged.
        std::ofstream(block, std::ios::binary) << std::string(100, 'a');
        auto second = send();
        QTRY_VERIFY_WITH_TIMEOUT(ready(second), 30000);
        QCOMPARE(prompter_.shown.size(), std::size_t(1));  // refused without a box
        std::ifstream in(block, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), std::string(100, 'a'));

        // Still serving.
        auto caption = std::async(std::launch::async, [] { return ChannelTrayLink().caption(); });
        QTRY_VERIFY_WITH_TIMEOUT(ready(caption), 30000);
        QCOMPARE(caption.get(), std::string("FMR"));
    }
};

}  // namespace fm

// Creates the application and runs each private slot as a test, with init before it and cleanup
// after it.
QTEST_MAIN(fm::BinaryCheckHandlerTest)
#include "binary_check_handler_test.moc"
