// Certificates are verified: a loopback HTTPS server with a certificate made at test time
// (the openssl command) is refused while its issuer is unknown or the host name does not
// match, with a message that says so, and trusted once its certificate is given as caFile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/transfer_test_support.h"
#include "support/http_test_server.h"

namespace fm::test {
namespace {

constexpr std::int64_t kSize = 100000;

// One connection at a time: TLS handshake, one request, a reply for a file of kSize bytes.
class TlsServer {
  public:
    // Answers a request's head; by default with the file.
    using Answer = std::function<std::string(const std::string& head)>;

    TlsServer(const std::string& cert, const std::string& key, Answer answer = fileReply)
        : answer_(std::move(answer)) {
        // A client that gives up closes early; writing to it must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test TLS server: bad certificate or key");
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("test TLS server: cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~TlsServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    std::string url(const std::string& host) const {
        return "https://" + host + ":" + std::to_string(port_) + "/file.bin";
    }
    int handshakes() const { return handshakes_; }
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    static std::string fileReply(const std::string& head) {
        return HttpTestServer::reply(200, "OK", {"Content-Length: " + std::to_string(kSize)},
                                     head.rfind("GET", 0) == 0 ? patternBytes(0, kSize) : "");
    }

  private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1) {
                ++handshakes_;
                std::string head;
                char buf[1024];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    head.append(buf, static_cast<std::size_t>(n));
                }
                {
                    std::lock_guard lock(mutex_);
                    heads_.push_back(head);
                }
                const std::string reply = answer_(head);
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ERR_clear_error();
            ::close(c);
        }
    }

    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

class TlsTest : public TransferFixture {
  protected:
    void SetUp() override {
        cert = profile.path("cert.pem");
        key = profile.path("key.pem");
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "the openssl command could not make a certificate";
    }
    TransferOutcome download(const std::string& url, const std::string& caFile,
                             RecordingObserver& obs, const std::string& cookie = {}) {
        TransferRequest r;
        r.url = url;
        r.cookie = cookie;
        r.protocolTag = "http";  // the dialog hands https over as http
        r.folderDirectory = folder;
        r.fileName = r.targetFileName = "file.bin";
        TransferOptions options;
        options.caFile = caFile;
        Transfer t(oneAttempt(options));
        t.start(r, obs);
        return obs.waitFinished();
    }
    std::string cert, key;
};

TEST_F(TlsTest, CertificatesAndHostNamesAreVerified) {
    TlsServer server(cert, key);
    struct Case {
        const char* name;
        std::string url;
        std::string caFile;
        bool accepted;
    };
    const Case cases[] = {
        // An empty CA file stands for the system's store, which does not know our issuer.
        {"self-signed, unknown issuer", server.url("127.0.0.1"), profile.path("none.pem"), false},
        {"trusted issuer, other host name", server.url("localhost"), cert, false},
        {"trusted issuer", server.url("127.0.0.1"), cert, true},
    };
    writeFile(profile.path("none.pem"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "file.bin");
        RecordingObserver obs;
        const auto out = download(c.url, c.caFile, obs);
        if (c.accepted) {
            EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
            EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, kSize));
        } else {
            EXPECT_EQ(out.result, TransferResult::Failed);
            EXPECT_NE(out.reason.find("certificate was not accepted"), std::string::npos)
                << out.reason;
            EXPECT_NE(out.messageBox.find("certificate was not accepted"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(folder + "file.bin"));
        }
    }
}

// With no CA file the system's store is used, and it does not trust a certificate made here.
TEST_F(TlsTest, SystemStoreRefusesASelfSignedCertificate) {
    TlsServer server(cert, key);
    RecordingObserver obs;
    const auto out = download(server.url("127.0.0.1"), "", obs);
    EXPECT_EQ(out.result, TransferResult::Failed);
    EXPECT_NE(out.reason.find("the server's certificate was not accepted"), std::string::npos)
        << out.reason;
}

// A certificate authority added the way curl takes one from the environment is trusted.
TEST_F(TlsTest, AuthorityFromTheEnvironmentIsTrusted) {
    TlsServer server(cert, key);
    const std::string dir = profile.path("ca-dir/");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(cert, dir + "ca.pem");
    const bool hashed = std::system(("openssl rehash '" + dir + "' 2>/dev/null").c_str()) == 0;
    struct Case {
        const char* variable;
        std::string value;
    } cases[] = {{"CURL_CA_BUNDLE", cert}, {"SSL_CERT_FILE", cert}, {"SSL_CERT_DIR", dir}};
    for (const Case& c : cases) {
        if (std::string(c.variable) == "SSL_CERT_DIR" && !hashed)
            continue;  // no openssl to name the directory's files
        SCOPED_TRACE(c.variable);
        std::filesystem::remove(folder + "file.bin");
        ::setenv(c.variable, c.value.c_str(), 1);
        RecordingObserver obs;
        const auto out = download(server.url("127.0.0.1"), "", obs);
        ::unsetenv(c.variable);
        EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
        EXPECT_TRUE(readFile(folder + "file.bin") == patternBytes(0, kSize));
    }
}

// The cookies of an https page never travel in clear: a redirect to plain http on the same
// host takes none along, while the https requests carry them.
TEST_F(TlsTest, CookiesOfAnHttpsPageAreNotSentOverPlainHttp) {
    HttpTestServer plain(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    TlsServer server(cert, key, [&](const std::string&) {
        return HttpTestServer::reply(302, "Found",
                                     {"Location: " + plain.url("/file.bin"), "Content-Length: 0"});
    });
    RecordingObserver obs;
    const auto out = download(server.url("127.0.0.1"), cert, obs, "session=s3cr3t");
    EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
    const auto heads = server.heads();
    ASSERT_FALSE(heads.empty());
    for (const std::string& head : heads)
        EXPECT_NE(head.find("Cookie: session=s3cr3t"), std::string::npos) << head;
    ASSERT_FALSE(plain.requests().empty());
    for (const auto& q : plain.requests())
        EXPECT_FALSE(q.hasHeader("Cookie")) << q.head;
}

}  // namespace
}  // namespace fm::test
