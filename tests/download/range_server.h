// A file served in byte ranges at a paced rate per connection, as mirrors serve large files,
// with faults on demand: a connection dropped mid-way, ranges ignored. Counts what it sends.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/http_test_server.h"

namespace fm::test {

struct RangeFile {
    std::int64_t size = 0;
    std::string etag = "\"segments-v1\"";
    bool acceptRanges = true;  // HEAD says "Accept-Ranges: bytes"
    bool honourRanges = true;  // a GET with a range gets 206; else the whole file
    // Pace of each connection: one piece of `piece` bytes per `pause`.
    std::int64_t piece = 16 * 1024;
    std::chrono::microseconds pause{0};
    // The first range request that starts past byte 0 is cut off (reset) after this many
    // bytes; < 0: none is.
    std::atomic<std::int64_t> dropAfter{-1};
    std::atomic<std::int64_t> bytesSent{0};
    std::atomic<int> rangeRequests{0};
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::atomic<int> gets{0};
    std::atomic<int> rangedGets{0};  // GETs that asked for a range, honoured or not
};

inline void serveRanges(const HttpRequestSeen& request, HttpExchange& exchange, RangeFile& file) {
    std::vector<std::string> h = {"ETag: " + file.etag};
    if (file.acceptRanges)
        h.push_back("Accept-Ranges: bytes");
    if (request.method == "HEAD") {
        h.push_back("Content-Length: " + std::to_string(file.size));
        exchange.keepOpen();
        exchange.send(HttpTestServer::reply(200, "OK", h));
        return;
    }
    ++file.gets;
    if (!request.header("Range").empty())
        ++file.rangedGets;
    std::int64_t first = 0;
    std::int64_t last = file.size - 1;
    const std::string range = request.header("Range");
    const bool ranged = file.honourRanges && range.rfind("bytes=", 0) == 0;
    if (ranged) {
        const auto dash = range.find('-');
        first = std::stoll(range.substr(6, dash - 6));
        if (dash + 1 < range.size())
            last = std::min<std::int64_t>(last, std::stoll(range.substr(dash + 1)));
        ++file.rangeRequests;
    }
    h.push_back("Content-Length: " + std::to_string(last - first + 1));
    if (ranged)
        h.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                    "/" + std::to_string(file.size));
    std::int64_t dropAt = -1;
    if (ranged && first > 0) {
        std::int64_t drop = file.dropAfter.load();
        if (drop >= 0 && file.dropAfter.compare_exchange_strong(drop, -1))
            dropAt = first + drop;
    }
    const int now = ++file.active;
    for (int most = file.mostActive.load();
         now > most && !file.mostActive.compare_exchange_weak(most, now);) {
    }
    bool ok = exchange.send(
        HttpTestServer::reply(ranged ? 206 : 200, ranged ? "Partial Content" : "OK", h));
    for (std::int64_t at = first; ok && at <= last;) {
        if (dropAt >= 0 && at >= dropAt) {
            exchange.resetOnClose();
            ok = false;
            break;
        }
        const std::int64_t n = std::min(file.piece, last + 1 - at);
        ok = exchange.send(patternBytes(at, n));
        if (ok)
            file.bytesSent += n;
        at += n;
        if (file.pause.count() > 0)
            std::this_thread::sleep_for(file.pause);  // the server's pace, not a wait for luck
    }
    --file.active;
    if (ok)
        exchange.keepOpen();
}

}  // namespace fm::test
