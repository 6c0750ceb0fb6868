#include "intercept/tray_channel_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fm {
namespace {

using Clock = std::chrono::steady_clock;

const char kNotRunning[] = "Fetchmoor is not running.";
const char kNoAnswer[] = "Fetchmoor did not answer in time.";
const char kClosed[] = "Fetchmoor closed the connection.";
const char kBadReply[] = "Fetchmoor sent a reply that could not be read.";

// Milliseconds left of a timeout for poll(); -1 waits for ever.
int remainingMs(std::chrono::milliseconds timeout, Clock::time_point start) {
    if (timeout.count() < 0)
        return -1;
    auto left =
        timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TrayChannelClient::~TrayChannelClient() {
    close();
}

void TrayChannelClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    decoder_ = TrayFrameDecoder();
}

void TrayChannelClient::connect(const std::string& socketPath) {
    close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path)
        throw TrayChannelError(kNotRunning);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw TrayChannelError(std::string("Unable to create a socket: ") + std::strerror(errno));
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        throw TrayChannelError(kNotRunning);
    }
    fd_ = fd;
}

void TrayChannelClient::sendRaw(std::string_view bytes) {
    if (fd_ < 0)
        throw TrayChannelError(kNotRunning);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a program that went away must give an error, not kill the sender.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TrayChannelError(kClosed);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TrayChannelClient::sendFrame(std::uint32_t message, std::string_view payload) {
    if (payload.size() > kMaxTrayPayload)
        throw TrayChannelError("The request is too long for Fetchmoor.");
    sendRaw(encodeTrayFrame(message, payload));
}

bool TrayChannelClient::readSome(std::chrono::milliseconds timeout, Clock::time_point start) {
    for (;;) {
        pollfd pfd{fd_, POLLIN, 0};
        int rc = ::poll(&pfd, 1, remainingMs(timeout, start));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            throw TrayChannelError(kClosed);
        }
        if (rc == 0)
            throw TrayChannelError(kNoAnswer);
        char buf[16384];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;  // ECONNRESET and the like: the program dropped us
        }
        if (n == 0)
            return false;
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        return true;
    }
}

TrayFrame TrayChannelClient::receiveFrame(std::chrono::milliseconds timeout) {
    if (fd_ < 0)
        throw TrayChannelError(kNotRunning);
    const auto start = Clock::now();
    TrayFrame frame;
    for (;;) {
        switch (decoder_.next(frame)) {
            case TrayFrameDecoder::Result::Frame:
                return frame;
            case TrayFrameDecoder::Result::Malformed:
                throw TrayChannelError(kBadReply);
            case TrayFrameDecoder::Result::NeedMore:
                break;
        }
        if (!readSome(timeout, start))
            throw TrayChannelError(kClosed);
    }
}

bool TrayChannelClient::waitForClose(std::chrono::milliseconds timeout) {
    if (fd_ < 0)
        return true;
    const auto start = Clock::now();
    try {
        for (;;) {
            if (decoder_.buffered() > 0)
                return false;
            if (!readSome(timeout, start))
                return true;
        }
    } catch (const TrayChannelError&) {
        return false;  // timed out
    }
}

std::string TrayChannelClient::request(TrayMessage message, std::string_view payload,
                                       std::chrono::milliseconds timeout) {
    sendFrame(static_cast<std::uint32_t>(message), payload);
    TrayFrame reply = receiveFrame(timeout);
    if (reply.message != static_cast<std::uint32_t>(message))
        throw TrayChannelError(kBadReply);
    return std::move(reply.payload);
}

void handOverToRunningProgram(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout, const std::string& socketPath) {
    if (const auto problem = argumentListProblem(arguments))
        throw TrayChannelError(*problem);
    TrayChannelClient client;
    client.connect(socketPath);
    client.request(TrayMessage::ShowRequest, encodeArgumentList(arguments), timeout);
}

}  // namespace fm
