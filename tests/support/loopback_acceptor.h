// The listening half of the loopback test servers: a port of its own on
// 127.0.0.1 (chosen by the system), and a thread per accepted connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fm::test {

class LoopbackAcceptor {
  public:
    using Serve = std::function<void(int fd)>;

    // sin_port is left zero, so the system picks the port, and getsockname() reads it back. Any
    // failing step closes the socket and throws before the thread starts.
    LoopbackAcceptor(const std::string& what, int backlog, Serve serve) : serve_(std::move(serve)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listenFd_, backlog) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
            if (listenFd_ >= 0)
                ::close(listenFd_);
            throw std::runtime_error(what + ": cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackAcceptor() { stop(); }
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    std::uint16_t port() const { return port_; }

    // Stops accepting and joins every connection's thread. The owner makes its
    // serve functions return first (they poll its stopping flag).
    void stop() {
        // A thread that is no longer joinable means stop() already ran, so the destructor's call
        // after an explicit stop does nothing.
        if (!acceptor_.joinable())
            return;
        // One byte on the pipe wakes acceptLoop()'s poll; the write result is not needed.
        [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], "x", 1);
        // The acceptor is joined first, so no thread is added to connections_ while they are
        // joined.
        acceptor_.join();
        for (auto& t : connections_)
            t.join();
        ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

  private:
    // Waits without a timeout on both descriptors. The stop pipe is checked before the listening
    // socket, so a pending connection never delays a stop. A failed accept is skipped.
    void acceptLoop() {
        for (;;) {
            pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            if (p[1].revents)
                return;
            if (!p[0].revents)
                continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve_(fd); });
        }
    }

    Serve serve_;
    int listenFd_ = -1;
    // [0] is polled by acceptLoop(); [1] is written by stop().
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace fm::test
