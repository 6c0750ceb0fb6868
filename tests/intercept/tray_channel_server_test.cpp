// The program's end of the tray channel against the blocking client, over a
// real socket in a private temporary runtime directory.
#include "intercept/tray_channel_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "intercept/tray_channel_client.h"
#include "support/temp_profile.h"

using namespace std::chrono_literals;

namespace fm {
namespace {

constexpr auto kTimeout = 10s;  // generous: only a hang should ever reach it

// Runs a blocking client in a thread while the test's event loop serves it.
template <class F>
auto inThread(F f) {
    return std::async(std::launch::async, std::move(f));
}

template <class T>
bool ready(const std::future<T>& f) {
    return f.wait_for(0s) == std::future_status::ready;
}

}  // namespace

class TrayChannelServerTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempProfile> profile_;
    std::string socket_;

  private slots:
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        socket_ = profile_->path("run/tray");
    }
    void cleanup() { profile_.reset(); }

    void captionRoundTripAndPrivateDirectory() {
        TrayChannelServer server;
        server.registerHandler(TrayMessage::CaptionQuery,
                               [](const std::string&, const TrayChannelServer::Reply& reply) {
                                   reply("FMR - Download Detect Disabled");
                               });
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        struct stat st;
        QCOMPARE(::stat(profile_->path("run").c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);

        auto caption = inThread([this] {
            TrayChannelClient c;
            c.connect(socket_);
            std::string first = c.request(TrayMessage::CaptionQuery, "", kTimeout);
            // The connection stays usable for a second request.
            return first + "|" + c.request(TrayMessage::CaptionQuery, "", kTimeout);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(caption), 10000);
        QCOMPARE(caption.get(),
                 std::string("FMR - Download Detect Disabled|FMR - Download Detect Disabled"));
    }

    void malformedFrameClosesOnlyThatConnection() {
        TrayChannelServer server;
        server.registerHandler(
            TrayMessage::CaptionQuery,
            [](const std::string&, const TrayChannelServer::Reply& reply) { reply("FMR"); });
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        QSignalSpy refused(&server, &TrayChannelServer::connectionRefused);

        struct Bad {
            const char* name;
            std::string bytes;
        };
        const Bad bad[] = {
            {"oversize", std::string("\x4A\0\0\0\x01\0\x10\0", 8)},  // 1 MiB + 1
            {"unknown number", encodeTrayFrame(0x0C, "")},
            {"caption query with payload", encodeTrayFrame(0x0D, "x")},
        };
        for (const Bad& b : bad) {
            TrayChannelClient good;
            auto goodConnected = inThread([&] { good.connect(socket_); });
            QTRY_VERIFY_WITH_TIMEOUT(ready(goodConnected), 10000);
            goodConnected.get();

            auto closed = inThread([&] {
                TrayChannelClient c;
                c.connect(socket_);
                c.sendRaw(b.bytes);
                return c.waitForClose(kTimeout);
            });
            QTRY_VERIFY_WITH_TIMEOUT(ready(closed), 10000);
            QVERIFY2(closed.get(), b.name);

            // The connection opened before the bad one still gets answers.
            auto answer =
                inThread([&] { return good.request(TrayMessage::CaptionQuery, "", kTimeout); });
            QTRY_VERIFY_WITH_TIMEOUT(ready(answer), 10000);
            QCOMPARE(answer.get(), std::string("FMR"));
        }
        QCOMPARE(refused.count(), 3);
        QVERIFY(server.isListening());
    }

    void knownRequestWithoutHandlerClosesConnection() {
        TrayChannelServer server;
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        auto closed = inThread([this] {
            TrayChannelClient c;
            c.connect(socket_);
            c.sendFrame(0x07E8, "");
            return c.waitForClose(kTimeout);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(closed), 10000);
        QVERIFY(closed.get());
    }

    // An intercept request is answered once its dialog is shown: later, from
    // the event loop, and only once however often the reply is called.
    void handlerRepliesLaterAndOnce() {
        TrayChannelServer server;
        std::vector<TrayChannelServer::Reply> pending;
        std::string received;
        server.registerHandler(
            TrayMessage::InterceptRequest,
            [&](const std::string& payload, const TrayChannelServer::Reply& reply) {
                received = payload;
                pending.push_back(reply);
            });
        server.registerHandler(
            TrayMessage::CaptionQuery,
            [](const std::string&, const TrayChannelServer::Reply& reply) { reply("FMR"); });
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        const std::string text("http\rhttp://127.0.0.1/a.zip\rdesc\0", 33);
        auto result = inThread([&] {
            TrayChannelClient c;
            c.connect(socket_);
            c.sendFrame(0x4A, text);
            TrayFrame first = c.receiveFrame(kTimeout);
            // Had the reply gone out twice, the second copy would arrive before this answer.
            std::string caption = c.request(TrayMessage::CaptionQuery, "", kTimeout);
            return std::make_pair(first, caption);
        });
        QTRY_COMPARE_WITH_TIMEOUT(pending.size(), std::size_t(1), 10000);
        QCOMPARE(received, text);
        QVERIFY(!ready(result));
        pending[0]();
        pending[0]("again");
        QTRY_VERIFY_WITH_TIMEOUT(ready(result), 10000);
        auto [first, caption] = result.get();
        QCOMPARE(first.message, 0x4Au);
        QCOMPARE(first.payload, std::string());
        QCOMPARE(caption, std::string("FMR"));
    }

    // A sender that stops in the middle of a frame is dropped once it has
    // been silent for the time-out; a connection idle between frames stays.
    void anUnfinishedFrameIsDroppedAfterItsTimeOut() {
        TrayChannelServer server;
        server.setFrameTimeout(std::chrono::milliseconds(300));
        server.registerHandler(
            TrayMessage::CaptionQuery,
            [](const std::string&, const TrayChannelServer::Reply& reply) { reply("FMR"); });
        QSignalSpy refused(&server, &TrayChannelServer::connectionRefused);
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        auto result = inThread([this] {
            TrayChannelClient idle;
            idle.connect(socket_);
            idle.sendFrame(0x0D, "");
            const std::string first = idle.receiveFrame(kTimeout).payload;
            TrayChannelClient stuck;
            stuck.connect(socket_);
            stuck.sendRaw(std::string("\x0d\x00\x00\x00\x05", 5));  // half a header
            const bool dropped = stuck.waitForClose(kTimeout);
            // The idle one, silent as long, still gets answers.
            const std::string again = idle.request(TrayMessage::CaptionQuery, "", kTimeout);
            return first + " " + again + (dropped ? " dropped" : " kept");
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(result), 30000);
        QCOMPARE(result.get(), std::string("FMR FMR dropped"));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("frame left unfinished"));
    }

    void replyAfterSenderLeftIsHarmless() {
        TrayChannelServer server;
        std::vector<TrayChannelServer::Reply> pending;
        server.registerHandler(TrayMessage::BinaryCheck,
                               [&](const std::string&, const TrayChannelServer::Reply& reply) {
                                   pending.push_back(reply);
                               });
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        auto sent = inThread([this] {
            TrayChannelClient c;
            c.connect(socket_);
            c.sendFrame(0x07E8, "");
        });  // the client closes at once
        QTRY_COMPARE_WITH_TIMEOUT(pending.size(), std::size_t(1), 10000);
        sent.get();
        QTest::qWait(0);
        pending[0]();
    }

    void peerOfAnotherUserIsRefused() {
        TrayChannelServer server;
        server.registerHandler(
            TrayMessage::CaptionQuery,
            [](const std::string&, const TrayChannelServer::Reply& reply) { reply("FMR"); });
        server.setAllowedUid(::geteuid() + 1);
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        auto closed = inThread([this] {
            TrayChannelClient c;
            c.connect(socket_);
            c.sendFrame(0x0D, "");
            return c.waitForClose(kTimeout);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(closed), 10000);
        QVERIFY(closed.get());
    }

    void secondInstanceSeesFirstAndStaleSocketIsReplaced() {
        {
            TrayChannelServer first;
            QCOMPARE(first.listen(socket_), TrayChannelServer::ListenResult::Listening);
            TrayChannelServer second;
            QCOMPARE(second.listen(socket_), TrayChannelServer::ListenResult::AlreadyRunning);
            QVERIFY(first.isListening());
        }
        // A socket file whose owner died without removing it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket_.c_str());
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(QString::fromStdString(socket_)));

        TrayChannelServer server;
        server.registerHandler(
            TrayMessage::CaptionQuery,
            [](const std::string&, const TrayChannelServer::Reply& reply) { reply("FMR"); });
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Listening);
        auto caption = inThread([this] {
            TrayChannelClient c;
            c.connect(socket_);
            return c.request(TrayMessage::CaptionQuery, "", kTimeout);
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready(caption), 10000);
        QCOMPARE(caption.get(), std::string("FMR"));
    }

    void directoryOfAnotherKindFailsListening() {
        { std::ofstream(profile_->path("run")) << "x"; }
        TrayChannelServer server;
        QCOMPARE(server.listen(socket_), TrayChannelServer::ListenResult::Failed);
        QCOMPARE(server.errorString(),
                 QString::fromStdString("Unable to use the directory " + profile_->path("run") +
                                        ": not a directory"));
    }

    void clientReportsProgramNotRunning() {
        TrayChannelClient c;
        try {
            c.connect(socket_);
            QFAIL("connected to nothing");
        } catch (const TrayChannelError& e) {
            QCOMPARE(std::string(e.what()), std::string("Fetchmoor is not running."));
        }
    }
};

}  // namespace fm

QTEST_MAIN(fm::TrayChannelServerTest)
#include "tray_channel_server_test.moc"
