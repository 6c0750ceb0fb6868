/*
 * Runs a scripted FTP server on loopback for tests. The acceptor hands each control connection to
 * serve(), which reads CRLF-terminated commands and records each one in commands_ under mutex_. It
 * answers them as the FtpScript dictates. PASV opens a fresh listening data socket. RETR sends
 * pattern bytes from the REST offset, and can stall, cut, reset or add bytes as the script asks.
 * stopping_, set by the destructor, makes every wait in serve() give up.
 */
#include "support/ftp_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "support/http_test_server.h"

namespace fm::test {

namespace {

// Binds port 0 so the kernel picks a free port, then reads it back through getsockname into
// `port`. Throws if any step fails.
int listenLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("test FTP server: cannot listen");
    port = ntohs(addr.sin_port);
    return fd;
}

// MSG_NOSIGNAL turns a closed peer into false instead of SIGPIPE. The loop covers partial sends.
bool sendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits for the fd to become readable while the server runs; false when it stops.
bool waitReadable(int fd, const std::atomic<bool>& stopping) {
    // The 20 ms poll timeout means stopping_ is rechecked at least that often. Poll errors just
    // loop.
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

}  // namespace

FtpTestServer::FtpTestServer(FtpScript script) : script_(std::move(script)) {
    acceptor_ =
        std::make_unique<LoopbackAcceptor>("test FTP server", 16, [this](int fd) { serve(fd); });
    port_ = acceptor_->port();
}

// Set first, so serve() calls blocked in waitReadable return within one poll interval.
FtpTestServer::~FtpTestServer() {
    stopping_ = true;
    acceptor_->stop();
}

std::string FtpTestServer::urlBase(const std::string& directory) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + directory;
}

// Returns a copy under the lock, since serve() threads append to commands_ concurrently.
std::vector<std::string> FtpTestServer::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void FtpTestServer::serve(int fd) {
    std::string inbox;
    std::string cwd = "/";
    int pasvFd = -1;
    std::int64_t rest = 0;
    auto reply = [&](const std::string& line) { return sendAll(fd, line + "\r\n"); };
    sendAll(fd, script_.greeting);
    for (;;) {
        // inbox carries bytes across recv calls, because one recv may hold several commands or
        // only part of one.
        auto nl = inbox.find('\n');
        while (nl == std::string::npos) {
            if (!waitReadable(fd, stopping_))
                goto done;
            char buf[1024];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                goto done;
            inbox.append(buf, static_cast<std::size_t>(n));
            nl = inbox.find('\n');
        }
        std::string line = inbox.substr(0, nl);
        inbox.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(line);
        }
        // The verb is everything up to the first space and is matched case-sensitively. "QUIT"
        // alone gives verb "QUIT" and an empty arg.
        const std::string verb = line.substr(0, line.find(' '));
        const std::string arg =
            line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (verb == "USER") {
            reply("331 Please specify the password.");
        } else if (verb == "PASS") {
            reply("230 Login successful.");
        } else if (verb == "CWD") {
            std::string dir = arg;
            if (dir.empty() || dir.back() != '/')
                dir += '/';
            // A directory exists if some scripted file path starts with it. With a file
            // "/pub/a.bin", "CWD /pub" matches "/pub/", and cwd becomes "/pub/".
            const bool exists =
                std::any_of(script_.files.begin(), script_.files.end(),
                            [&](const auto& f) { return f.first.rfind(dir, 0) == 0; });
            if (exists) {
                cwd = dir;
                reply("250 Directory successfully changed.");
            } else {
                reply("550 Failed to change directory.");
            }
        } else if (verb == "SIZE" || verb == "MDTM") {
            // The key is cwd plus the argument as given: with cwd "/pub/", "SIZE a.bin" looks up
            // "/pub/a.bin".
            const auto file = script_.files.find(cwd + arg);
            if (verb == "SIZE" ? !script_.sizeSupported : script_.modified.empty())
                reply("502 Command not implemented.");
            else if (file == script_.files.end())
                reply("550 Could not get file information.");
            else
                reply("213 " + (verb == "SIZE" ? std::to_string(file->second) : script_.modified));
        } else if (verb == "TYPE") {
            reply("200 Switching to Binary mode.");
        } else if (verb == "PASV") {
            std::uint16_t port = 0;
            // Only the latest PASV listener is kept; an earlier one is closed.
            if (pasvFd >= 0)
                ::close(pasvFd);
            pasvFd = listenLoopback(port);
            // The port is split into high and low bytes: port 40000 becomes 156,64.
            reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ").");
        } else if (verb == "REST") {
            if (script_.restSupported) {
                rest = std::stoll(arg);
                reply("350 Restart position accepted (" + arg + ").");
            } else {
                reply("504 Command not implemented for that parameter.");
            }
        } else if (verb == "RETR") {
            const auto file = script_.files.find(cwd + arg);
            if (file == script_.files.end() || pasvFd < 0) {
                reply("550 Failed to open file.");
                continue;
            }
            // Waits for the client's data connection, accepts exactly one, then drops the
            // listener, so each RETR needs its own PASV.
            if (!waitReadable(pasvFd, stopping_))
                goto done;
            const int data = ::accept4(pasvFd, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(pasvFd);
            pasvFd = -1;
            const std::int64_t size = file->second;
            reply(script_.byteCountIn150
                      ? "150 Opening BINARY mode data connection for " + arg + " (" +
                            std::to_string(size) + " bytes)."
                      : "150 Opening BINARY mode data connection for " + arg + ".");
            // With ignoreRest, REST is accepted but the data still starts at 0.
            const std::int64_t from = script_.ignoreRest ? 0 : rest;
            // For size 1000, REST 200 and stallAfter 300, end is min(1000, 500) = 500, so bytes
            // 200 to 499 are sent. With both limits set, the smaller one wins.
            std::int64_t end = size;
            if (script_.stallAfter >= 0)
                end = std::min(end, from + script_.stallAfter);
            if (script_.cutAfter >= 0)
                end = std::min(end, from + script_.cutAfter);
            constexpr std::int64_t kChunk = 256 * 1024;
            bool sent = true;
            for (std::int64_t off = from; off < end && sent; off += kChunk) {
                const std::int64_t n = std::min(kChunk, end - off);
                // Bytes are generated from the absolute offset, so a resumed part continues the
                // same sequence.
                sent = sendAll(data, patternBytes(off, n, script_.version));
                if (sent)
                    dataBytesSent_ += n;
            }
            // Extra bytes go out only when the send reached the file's real end.
            if (sent && end == size && script_.extraBytes > 0 &&
                sendAll(data, std::string(static_cast<std::size_t>(script_.extraBytes), '!')))
                dataBytesSent_ += script_.extraBytes;
            rest = 0;
            // A stall sends no final reply and keeps reading control commands after the client
            // drops the data connection.
            if (script_.stallAfter >= 0) {
                // Silent until the client gives up and closes the data connection.
                while (waitReadable(data, stopping_)) {
                    char buf[64];
                    if (::recv(data, buf, sizeof buf, 0) <= 0)
                        break;
                }
                ::close(data);
                continue;
            }
            if (script_.cutAfter >= 0 && script_.cutBy == FtpScript::DataEnd::Reset) {
                // SO_LINGER with a zero timeout makes close() send a reset instead of a normal end
                // of stream.
                const linger resetOnClose{1, 0};
                ::setsockopt(data, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
            }
            ::close(data);
            // An empty finalReply also closes the control connection, without a reply.
            if (script_.finalReply.empty())
                goto done;
            reply(script_.finalReply);
        } else if (verb == "QUIT") {
            reply("221 Goodbye.");
            break;
        } else {
            reply("502 Command not implemented.");
        }
    }
done:
    if (pasvFd >= 0)
        ::close(pasvFd);
    ::close(fd);
}

}  // namespace fm::test
