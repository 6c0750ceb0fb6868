/*
 * Runs the loopback HTTP server that tests script with a handler. Each accepted connection runs
 * serve() on its own acceptor thread. serve() reads a request head up to its blank line, parses it
 * into an HttpRequestSeen, records it under mutex_, and hands it to the handler with an
 * HttpExchange for replies. serveFile() answers HEAD and GET, honouring Range and If-Range, and
 * streams patternBytes in chunks. The destructor sets stopping_ before stopping the acceptor.
 * Every wait here polls in 20 ms steps, so it sees the flag and returns, and the acceptor can then
 * join it.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace fm::test {

// Each byte comes from its absolute offset from + i, so a piece that starts mid-file equals the
// same span of the whole file: from=10, length=3 gives the bytes of positions 10, 11 and 12.
std::string patternBytes(std::int64_t from, std::int64_t length, int version) {
    std::string s(static_cast<std::size_t>(length), '\0');
    for (std::int64_t i = 0; i < length; ++i)
        s[static_cast<std::size_t>(i)] = patternByte(from + i, version);
    return s;
}

namespace {
// Works on a copy, for case-insensitive header name comparison.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// The first header whose name matches in any case wins; an absent header gives "", so use
// hasHeader() to tell absent from empty.
std::string HttpRequestSeen::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (lower(n) == lower(name))
            return v;
    return "";
}

bool HttpRequestSeen::hasHeader(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (lower(n) == lower(name))
            return true;
    return false;
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL makes a closed peer an error
// return rather than SIGPIPE. EINTR is retried, and any other error gives false.
bool HttpExchange::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Polls in 20 ms steps so a stopping server is noticed. Received data is discarded; a recv() of 0
// or an error counts as the peer closing. Timeout or stop gives false.
bool HttpExchange::waitForPeerClose(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[256];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }
    return false;
}

// The setsockopt result is ignored; a smaller send buffer makes send() block after fewer unread
// bytes.
void HttpExchange::limitSendBuffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// Linger on with a zero timeout makes close() send RST instead of FIN. reset_ tells serve() to
// skip its shutdown().
void HttpExchange::resetOnClose() {
    const linger off{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    reset_ = true;
}

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    acceptor_ =
        std::make_unique<LoopbackAcceptor>("test HTTP server", 64, [this](int fd) { serve(fd); });
    port_ = acceptor_->port();
}

// The flag must be set first: stop() joins the connection threads, and serve() only leaves its
// read loop once it sees stopping_.
HttpTestServer::~HttpTestServer() {
    stopping_ = true;
    acceptor_->stop();
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequestSeen> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// One pass of the loop per request on the connection. Bytes after a head stay in buffer for the
// next request.
void HttpTestServer::serve(int fd) {
    ++connections_;
    std::string buffer;
    for (;;) {
        while (buffer.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            buffer.append(buf, static_cast<std::size_t>(n));
        }
        // No complete head means the peer closed, recv failed or the server is stopping; the
        // connection closes with no reply.
        if (buffer.find("\r\n\r\n") == std::string::npos) {
            ::close(fd);
            return;
        }
        // head keeps the CRLF of its last line, and the erase drops the blank line too: "GET /
        // HTTP/1.1\r\nHost: x\r\n\r\nrest" leaves head "GET / HTTP/1.1\r\nHost: x\r\n" and buffer
        // "rest".
        std::string head = buffer.substr(0, buffer.find("\r\n\r\n") + 2);
        buffer.erase(0, head.size() + 2);
        HttpRequestSeen req;
        req.head = head;
        std::size_t pos = head.find("\r\n");
        const std::string requestLine = head.substr(0, pos);
        // The first and last spaces split the request line, so "GET /a b HTTP/1.1" gives target
        // "/a b".
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.rfind(' ');
        req.method = requestLine.substr(0, sp1);
        req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        req.version = requestLine.substr(sp2 + 1);
        pos += 2;
        // Every header line ends in CRLF because head kept it. Lines without a colon are skipped,
        // and leading spaces are stripped from values.
        while (pos < head.size()) {
            const auto end = head.find("\r\n", pos);
            const std::string line = head.substr(pos, end - pos);
            pos = end + 2;
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            req.headers.emplace_back(line.substr(0, colon), value);
        }
        {
            // Recorded before the handler runs, so a test sees the request even while the handler
            // is still sending or waiting.
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        // The exchange shares stopping_, so its waits end when the server shuts down.
        HttpExchange exchange(fd, stopping_);
        handler_(req, exchange);
        if (exchange.keepsOpen() && !stopping_)
            continue;
        // SHUT_WR sends FIN before close(). It is skipped after resetOnClose(), so the zero-linger
        // close sends RST instead.
        if (!exchange.resetsOnClose())
            ::shutdown(fd, SHUT_WR);
        ::close(fd);
        return;
    }
}

std::string HttpTestServer::reply(int status, const std::string& reason,
                                  const std::vector<std::string>& headerLines,
                                  const std::string& body) {
    // reply(404, "Not Found", {}) gives "HTTP/1.0 404 Not Found\r\n\r\n".
    std::string r = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headerLines)
        r += h + "\r\n";
    return r + "\r\n" + body;
}

void HttpTestServer::serveFirstPartThenStall(const HttpRequestSeen& request, HttpExchange& exchange,
                                             std::int64_t size, std::int64_t firstPart,
                                             const std::string& etag) {
    FileOptions options;
    options.etag = etag;
    // A plain GET is promised the full size but gets only firstPart bytes, then is held open for
    // up to 120 s, until the client closes or the server stops. HEAD and ranged requests are
    // served in full.
    if (request.method == "GET" && !request.hasHeader("Range")) {
        exchange.send(reply(200, "OK", {"Content-Length: " + std::to_string(size), "ETag: " + etag},
                            patternBytes(0, firstPart)));
        exchange.waitForPeerClose(std::chrono::seconds(120));
        return;
    }
    serveFile(request, exchange, size, options);
}

void HttpTestServer::serveFile(const HttpRequestSeen& request, HttpExchange& exchange,
                               std::int64_t size, FileOptions options) {
    std::vector<std::string> validators;
    if (!options.etag.empty())
        validators.push_back("ETag: " + options.etag);
    if (!options.lastModified.empty())
        validators.push_back("Last-Modified: " + options.lastModified);
    if (!options.date.empty())
        validators.push_back("Date: " + options.date);
    if (request.method == "HEAD") {
        std::vector<std::string> h = {"Content-Type: application/octet-stream"};
        if (options.lengthInHead)
            h.push_back("Content-Length: " + std::to_string(size));
        h.insert(h.end(), validators.begin(), validators.end());
        exchange.send(reply(200, "OK", h));
        return;
    }
    // stoll reads the leading digits, so "bytes=100-" starts at 100; an end position in the range
    // is not read.
    std::int64_t start = 0;
    const std::string range = request.header("Range");
    if (options.honourRange && range.rfind("bytes=", 0) == 0)
        start = std::stoll(range.substr(6));
    // If-Range compares strongly: a weak entity tag never matches.
    const std::string ifRange = request.header("If-Range");
    // An If-Range that matches neither validator drops the range to a full 200. With ETag
    // "\"v1\"", an If-Range of "\"v1\"" keeps the start.
    if (options.honourIfRange && request.hasHeader("If-Range") &&
        !((ifRange.rfind('"', 0) == 0 && ifRange == options.etag) ||
          ifRange == options.lastModified))
        start = 0;
    // For size 1000 and start 400: Content-Length 600, Content-Range "bytes 400-999/1000", status
    // 206. A start of 0 gives 200 without Content-Range.
    const std::int64_t length = size - start;
    std::vector<std::string> h = {"Content-Length: " + std::to_string(length)};
    if (start > 0)
        h.push_back("Content-Range: bytes " + std::to_string(start) + "-" +
                    std::to_string(size - 1) + "/" + std::to_string(size));
    h.insert(h.end(), validators.begin(), validators.end());
    const std::string head = start > 0 ? reply(206, "Partial Content", h) : reply(200, "OK", h);
    if (!exchange.send(head))
        return;
    // stopAfter caps the body while Content-Length still promises the rest: size 1000, start 400
    // and stopAfter 100 give end 500.
    const std::int64_t end =
        options.stopAfter >= 0 ? std::min(size, start + options.stopAfter) : size;
    // Chunks of 256 KiB bound the memory per send. The first failed send ends the body.
    constexpr std::int64_t kChunk = 256 * 1024;
    for (std::int64_t off = start; off < end; off += kChunk)
        if (!exchange.send(patternBytes(off, std::min(kChunk, end - off), options.version)))
            return;
}

}  // namespace fm::test
